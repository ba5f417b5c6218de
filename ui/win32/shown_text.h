#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::ui {

// The whole text of an edit box, and the text its edit control shows of it. An edit control lays out a line in a
// time that grows with the square of its length (a line of 10,000 characters without a space takes a second under
// wine), so a line longer than kLongestShownLine is shown cut: its first kShownPart characters, then kCutMark in
// place of the rest. The mark stands for the hidden rest of its line: an edit before it lands before the rest, an
// edit after it after the rest, and deleting it deletes the rest. Everything else is shown as it is, so a text
// without long lines is shown unchanged. Positions are in UTF-16 code units; a surrogate pair is never cut.
class ShownText {
public:
    static constexpr std::size_t kLongestShownLine = 512;
    static constexpr std::size_t kShownPart = 256;
    static constexpr wchar_t kCutMark = L'\x2026'; // …

    // A change the edit control must make: replace what it shows from start to end (end not included) with shown.
    struct Change {
        std::size_t start = 0;
        std::size_t end = 0;
        std::wstring shown;
        // True when the change made or removed a cut: an undo record of the control would no longer fit.
        bool cutsChanged = false;
    };

    const std::wstring& Text() const { return m_text; }
    const std::wstring& Shown() const { return m_shown; }
    bool HasCuts() const { return !m_cuts.empty(); }

    // Replaces the text from start to end with replacement (positions in the text, clamped to it); the change to
    // the shown text covers every line the replacement touches.
    Change Replace(std::size_t start, std::size_t end, std::wstring_view replacement);

    // The control shows nowShown after an edit of its own (the user's typing), with the caret at caret: takes the
    // edit into the text. Returns the further change the control must make when the edited lines are shown
    // otherwise now (a line got longer than the bound, a mark was deleted), in the positions of nowShown.
    std::optional<Change> FollowShownEdit(std::wstring_view nowShown, std::size_t caret);

    // The text position at a shown position: at a mark's start the start of the hidden rest, right after a mark
    // its end.
    std::size_t TextPosition(std::size_t shownPosition) const;
    // The shown position of a text position; a position in a hidden rest is shown at its mark.
    std::size_t ShownPosition(std::size_t textPosition) const;

private:
    // One long line's hidden rest: where it starts in the text, its length, and where its mark is shown.
    struct Cut {
        std::size_t textStart;
        std::size_t length;
        std::size_t shownAt;
    };

    // Appends to shown what text's lines from start to end show, and their cuts to cuts.
    void Show(std::size_t start, std::size_t end, std::size_t shownStart, std::wstring& shown,
              std::vector<Cut>& cuts) const;

    std::wstring m_text;
    std::wstring m_shown;
    std::vector<Cut> m_cuts; // in text order
};

} // namespace morvane::ui
