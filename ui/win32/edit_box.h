#pragma once

#include "ui/win32/shown_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <windows.h>

namespace morvane::ui {

// A multi-line edit control of the window whose whole text the program keeps (ShownText): the control shows long
// lines cut, so that it lays out any text quickly, while everything that reads or changes the box (the program,
// the clipboard's Copy, Cut and Paste, WM_GETTEXT and WM_SETTEXT from any program, the user's typing) works on the
// whole text. Usage: Attach once the control exists; the window hands every EN_CHANGE of the control to
// FollowEdit.
class EditBox {
public:
    EditBox() = default;
    ~EditBox();
    EditBox(const EditBox&) = delete;
    EditBox& operator=(const EditBox&) = delete;

    void Attach(HWND box);
    HWND Handle() const { return m_box; }

    // The whole text, line breaks as the box holds them (CR LF).
    const std::wstring& Text() const { return m_text.Text(); }
    // Replaces the whole text; the caret goes to the start and nothing is left to undo.
    void SetText(std::wstring_view text);
    // Appends text at the end, at a cost in proportion to text and to the box's last line; the caret goes to the end.
    void Append(std::wstring_view text);
    // Takes the control's own edit (the user's typing) into the text. False when the change was the program's.
    bool FollowEdit();
    // Goes up with every change of the text, whoever made it.
    std::uint64_t Version() const { return m_version; }

private:
    static LRESULT CALLBACK Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
    // Replaces the text between start and end (text positions) with replacement and shows it; the caret goes after
    // the replacement. The user's change can be undone with the control's Undo when it makes or removes no cut.
    void Replace(std::size_t start, std::size_t end, std::wstring_view replacement, bool usersChange);
    // Makes the control show change, past this class's handling of the control's messages.
    void Show(const ShownText::Change& change, bool undoable);
    // The text positions of the control's selection.
    std::pair<std::size_t, std::size_t> Selection() const;
    // Puts the whole text of the selection on the clipboard; false if the clipboard could not be had.
    bool CopySelection() const;
    std::wstring ShownInControl() const;

    HWND m_box = nullptr;
    ShownText m_text;
    std::uint64_t m_version = 0;
    // While set, the control's messages go past this class straight to the control.
    mutable int m_passThrough = 0;
};

} // namespace morvane::ui
