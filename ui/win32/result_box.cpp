#include "ui/win32/result_box.h"

#include "ui/win32/wide_text.h"

#include <utility>

namespace morvane::ui {
namespace {

// The longest a word appended waits to be shown; past the most text that waits, it is shown at the next turn of the
// message loop.
constexpr UINT kShowDelayMs = 50;
constexpr std::size_t kMostPending = std::size_t{1} << 16U;

} // namespace

void ResultBox::Attach(HWND box, HWND owner) {
    m_box.Attach(box);
    m_owner = owner;
}

Text ResultBox::Read() {
    ShowPending();
    if (m_read.version != m_box.Version()) {
        m_read = {TextFromWide(m_box.Text()), m_box.Version()};
    }
    return m_read.text;
}

void ResultBox::Set(const Text& text) {
    m_pending.clear();
    KillTimer(m_owner, kShowTimer);
    m_box.SetText(WideFromText(text));
    m_lines.Reset();
    m_lines.Append(text);
    m_linesStale = false;
}

void ResultBox::Append(const Text& text) {
    if (m_pending.empty()) {
        SetTimer(m_owner, kShowTimer, kShowDelayMs, nullptr);
    }
    m_pending += WideFromText(text);
    m_lines.Append(text);
    if (m_pending.size() >= kMostPending) {
        // Not at once: a job waits for this append, and under wine putting a seed's 10,000 lines into the control
        // takes a quarter of a second, which the job's pause then covers instead of adding to.
        SetTimer(m_owner, kShowTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

void ResultBox::ShowPending() {
    KillTimer(m_owner, kShowTimer);
    if (m_pending.empty()) {
        return;
    }
    // Taken out first: the box's own messages below find nothing waiting.
    const std::wstring wide = std::exchange(m_pending, {});
    m_box.Append(wide);
}

std::size_t ResultBox::CountLines() {
    if (m_linesStale) {
        m_lines.Reset();
        m_lines.Append(Read());
        m_linesStale = false;
    }
    return m_lines.Count();
}

void ResultBox::BeforeMessage(UINT message) {
    if (m_pending.empty()) {
        return;
    }
    const bool readsOrEdits = message == WM_GETTEXT || message == WM_GETTEXTLENGTH ||
                              (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                              (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) || message == WM_PASTE ||
                              message == WM_CUT || message == WM_CLEAR || message == WM_UNDO ||
                              message == WM_CONTEXTMENU || message == WM_SETFOCUS || message == EM_GETLINECOUNT;
    if (readsOrEdits) {
        ShowPending();
    }
}

void ResultBox::FollowEdit() {
    if (m_box.FollowEdit()) {
        m_linesStale = true; // the user edited it
    }
}

const std::wstring* ResultBox::WideIfRead(const Text& text) const {
    return m_read.version == m_box.Version() && text == m_read.text ? &m_box.Text() : nullptr;
}

} // namespace morvane::ui
