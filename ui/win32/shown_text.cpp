#include "ui/win32/shown_text.h"

#include <algorithm>
#include <iterator>

namespace morvane::ui {
namespace {

bool IsLineBreak(wchar_t c) {
    return c == L'\r' || c == L'\n';
}

bool IsLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The start of the line that holds position (the position after the last line break before it).
std::size_t LineStart(const std::wstring& text, std::size_t position) {
    while (position > 0 && !IsLineBreak(text[position - 1])) {
        --position;
    }
    return position;
}

// The end of the line that holds position (its line break, or the end of the text).
std::size_t LineEnd(const std::wstring& text, std::size_t position) {
    while (position < text.size() && !IsLineBreak(text[position])) {
        ++position;
    }
    return position;
}

} // namespace

void ShownText::Show(std::size_t start, std::size_t end, std::size_t shownStart, std::wstring& shown,
                     std::vector<Cut>& cuts) const {
    std::size_t position = start;
    while (position < end) {
        const std::size_t lineEnd = LineEnd(m_text, position);
        if (lineEnd - position > kLongestShownLine) {
            std::size_t part = kShownPart;
            if (IsLowSurrogate(m_text[position + part])) {
                --part; // the pair stays whole, hidden
            }
            shown.append(m_text, position, part);
            cuts.push_back({position + part, lineEnd - position - part, shownStart + shown.size()});
            shown += kCutMark;
        } else {
            shown.append(m_text, position, lineEnd - position);
        }
        // The line break (CR LF, or a lone CR or LF) is shown as it is.
        position = lineEnd;
        while (position < end && IsLineBreak(m_text[position])) {
            shown += m_text[position];
            ++position;
        }
    }
}

ShownText::Change ShownText::Replace(std::size_t start, std::size_t end, std::wstring_view replacement) {
    end = std::min(end, m_text.size());
    start = std::min(start, end);
    // The whole lines that the replacement touches are shown again: joining or splitting lines can make a line
    // long or short.
    const std::size_t linesStart = LineStart(m_text, start);
    const std::size_t oldLinesEnd = LineEnd(m_text, end);
    const std::size_t shownStart = ShownPosition(linesStart);
    const std::size_t shownEnd = ShownPosition(oldLinesEnd);
    m_text.replace(start, end - start, replacement);
    const std::size_t newLinesEnd = oldLinesEnd - (end - start) + replacement.size();

    const auto firstCut =
        std::lower_bound(m_cuts.begin(), m_cuts.end(), linesStart,
                         [](const Cut& cut, std::size_t position) { return cut.textStart < position; });
    const auto laterCut =
        std::lower_bound(firstCut, m_cuts.end(), oldLinesEnd,
                         [](const Cut& cut, std::size_t position) { return cut.textStart < position; });
    Change change{.start = shownStart, .end = shownEnd, .shown = {}, .cutsChanged = false};
    std::vector<Cut> cuts;
    Show(linesStart, newLinesEnd, shownStart, change.shown, cuts);
    change.cutsChanged = firstCut != laterCut || !cuts.empty();

    const auto textShift = static_cast<std::ptrdiff_t>(replacement.size()) - static_cast<std::ptrdiff_t>(end - start);
    const auto shownShift =
        static_cast<std::ptrdiff_t>(change.shown.size()) - static_cast<std::ptrdiff_t>(shownEnd - shownStart);
    for (auto later = laterCut; later != m_cuts.end(); ++later) {
        later->textStart += textShift;
        later->shownAt += shownShift;
    }
    const auto at = m_cuts.erase(firstCut, laterCut);
    m_cuts.insert(at, cuts.begin(), cuts.end());
    m_shown.replace(shownStart, shownEnd - shownStart, change.shown);
    return change;
}

std::optional<ShownText::Change> ShownText::FollowShownEdit(std::wstring_view nowShown, std::size_t caret) {
    const std::wstring_view before = m_shown;
    caret = std::min(caret, nowShown.size());
    // What changed is what lies between the common start and the common end. Typing leaves the caret after what
    // it put in, so the common end does not reach before the caret: a mark typed next to a mark then goes where
    // the user typed it.
    std::size_t sameEnd = 0;
    const std::size_t mostSameEnd = std::min(before.size(), nowShown.size() - caret);
    while (sameEnd < mostSameEnd && before[before.size() - 1 - sameEnd] == nowShown[nowShown.size() - 1 - sameEnd]) {
        ++sameEnd;
    }
    std::size_t sameStart = 0;
    const std::size_t mostSameStart = std::min(before.size(), nowShown.size()) - sameEnd;
    while (sameStart < mostSameStart && before[sameStart] == nowShown[sameStart]) {
        ++sameStart;
    }
    const std::size_t beforeEnd = before.size() - sameEnd;
    const std::size_t nowEnd = nowShown.size() - sameEnd;
    if (sameStart == beforeEnd && sameStart == nowEnd) {
        return std::nullopt;
    }
    const std::size_t beforeSize = before.size(); // before views the shown text, which Replace changes
    const std::wstring inserted(nowShown.substr(sameStart, nowEnd - sameStart));
    Change change = Replace(TextPosition(sameStart), TextPosition(beforeEnd), inserted);
    // The change is in the positions of the shown text before the edit; the control shows the edit already, which
    // lies inside the lines the change covers.
    change.end = change.end + nowShown.size() - beforeSize;
    if (nowShown.substr(change.start, change.end - change.start) == change.shown) {
        return std::nullopt;
    }
    return change;
}

std::size_t ShownText::TextPosition(std::size_t shownPosition) const {
    // The last mark that ends at or before the position.
    const auto after =
        std::upper_bound(m_cuts.begin(), m_cuts.end(), shownPosition,
                         [](std::size_t position, const Cut& cut) { return position < cut.shownAt + 1; });
    if (after == m_cuts.begin()) {
        return shownPosition;
    }
    const Cut& cut = *std::prev(after);
    return cut.textStart + cut.length + (shownPosition - cut.shownAt - 1);
}

std::size_t ShownText::ShownPosition(std::size_t textPosition) const {
    // The last cut whose hidden rest starts before the position.
    const auto after = std::upper_bound(m_cuts.begin(), m_cuts.end(), textPosition,
                                        [](std::size_t position, const Cut& cut) { return position <= cut.textStart; });
    if (after == m_cuts.begin()) {
        return textPosition;
    }
    const Cut& cut = *std::prev(after);
    if (textPosition < cut.textStart + cut.length) {
        return cut.shownAt;
    }
    return cut.shownAt + 1 + (textPosition - cut.textStart - cut.length);
}

} // namespace morvane::ui
