#pragma once

#include "mining/text.h"
#include "ui/win32/edit_box.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <windows.h>

namespace morvane::ui {

// The result box: an EditBox that a job appends words to, over the core's texts (GBK, CR LF). An edit control takes
// milliseconds for each replacement, however short, so a job's words, which come a seed at a time, wait and go in
// together: when the timer fires, when enough wait, and before anything reads or edits the box (BeforeMessage) or
// the job's end shows. The box also keeps its line count as text is set and appended (the waiting words included),
// recounted after the user's edits, and its core text as last read, so that reading it again converts nothing.
// Usage: Attach once the control exists; the window hands the timer kShowTimer, every message to the control
// (BeforeMessage) and every EN_CHANGE of it (FollowEdit) here.
class ResultBox {
public:
    // The timer, on the owner window, that shows the waiting words.
    static constexpr UINT_PTR kShowTimer = 1;

    void Attach(HWND box, HWND owner);
    EditBox& Edit() { return m_box; }
    const EditBox& Edit() const { return m_box; }

    // The whole text as core text, the waiting words included.
    Text Read();
    // Replaces the whole text; what waits would have been replaced with the rest.
    void Set(const Text& text);
    // Appends text after what waits, at a cost in proportion to text.
    void Append(const Text& text);
    // The number of lines, as SplitLines counts them.
    std::size_t CountLines();
    // Puts the waiting words into the box, in one replacement.
    void ShowPending();
    // Before the control handles message: what reads or edits the box (a screen reader, another program, keys, a
    // mouse button, the clipboard) finds the words appended so far in it, in their place. The pointer merely passing
    // over the box changes nothing and leaves them waiting.
    void BeforeMessage(UINT message);
    // The control's EN_CHANGE: takes the user's edit into the text.
    void FollowEdit();
    // The box's wide text when text is its core text as last read (reading gives '?' for whatever GBK lacks, so the
    // box's own text is the true one); null otherwise.
    const std::wstring* WideIfRead(const Text& text) const;

private:
    // A core text as last read, with the box's version then.
    struct ReadText {
        Text text;
        std::uint64_t version = ~std::uint64_t{0};
    };

    EditBox m_box;
    HWND m_owner = nullptr;
    ReadText m_read;
    std::wstring m_pending;
    LineCounter m_lines;
    bool m_linesStale = false;
};

} // namespace morvane::ui
