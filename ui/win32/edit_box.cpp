/*
 * Subclasses a multi-line edit control so that it shows ShownText's cut form while the program,
 * the clipboard and other programs work on the whole text. Replace and SetText change m_text
 * first, and then Show writes the resulting change into the control. m_passThrough lets the
 * class's own messages reach the control without Proc answering them from the whole text.
 * FollowEdit folds the control's own edits back into m_text. m_version rises on every change.
 */
#include "ui/win32/edit_box.h"

#include "ui/win32/shell_dialogs.h"

#include <commctrl.h>
#include <optional>

namespace morvane::ui {
namespace {

// Together with Proc, it names this subclass when it is removed, leaving any other subclass of the
// same control in place.
constexpr UINT_PTR kSubclassId = 1;

// The clipboard's Unicode text, if it holds any.
std::optional<std::wstring> ClipboardText(HWND owner) {
    // If the clipboard cannot be opened, the result is empty, and a paste then changes nothing.
    if (OpenClipboard(owner) == FALSE) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            // The data ends at its NUL, or at the end of its memory block if a program left the NUL out.
            const std::wstring_view block(chars, GlobalSize(data) / sizeof(wchar_t));
            // When no NUL is found, find returns npos and substr keeps the whole block.
            text.emplace(block.substr(0, block.find(L'\0')));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

} // namespace

EditBox::~EditBox() {
    // The WM_NCDESTROY handler has already removed the subclass and set m_box to null in that
    // case.
    if (m_box != nullptr && IsWindow(m_box)) {
        RemoveWindowSubclass(m_box, Proc, kSubclassId);
    }
}

void EditBox::Attach(HWND box) {
    m_box = box;
    // This object's address is the subclass data, so it must outlive the control's subclass.
    SetWindowSubclass(box, Proc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    // Takes the control's present text in as the whole text, shows its cut form and leaves nothing
    // to undo.
    SetText(ShownInControl());
}

std::wstring EditBox::ShownInControl() const {
    // Lets WM_GETTEXT reach the control itself; otherwise Proc would answer with the whole text.
    ++m_passThrough;
    const int length = GetWindowTextLengthW(m_box);
    std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(m_box, shown.data(), length + 1);
    shown.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    --m_passThrough;
    return shown;
}

void EditBox::Show(const ShownText::Change& change, bool undoable) {
    ++m_version;
    ++m_passThrough;
    // A change that covers the whole control text, such as start 0 and end 50 for a 50-character
    // box, is set outright; any other change selects its range and replaces it.
    if (change.start == 0 && change.end >= static_cast<std::size_t>(GetWindowTextLengthW(m_box))) {
        SetWindowTextW(m_box, change.shown.c_str());
    } else {
        SendMessageW(m_box, EM_SETSEL, change.start, static_cast<LPARAM>(change.end));
        SendMessageW(m_box, EM_REPLACESEL, undoable ? TRUE : FALSE, reinterpret_cast<LPARAM>(change.shown.c_str()));
    }
    if (!undoable) {
        // The control's undo record would put back marks or text that no longer stand where it thinks.
        SendMessageW(m_box, EM_EMPTYUNDOBUFFER, 0, 0);
    }
    --m_passThrough;
}

void EditBox::SetText(std::wstring_view text) {
    Show(m_text.Replace(0, m_text.Text().size(), text), false);
}

void EditBox::Append(std::wstring_view text) {
    const std::size_t end = m_text.Text().size();
    Replace(end, end, text, false);
}

void EditBox::Replace(std::size_t start, std::size_t end, std::wstring_view replacement, bool usersChange) {
    const bool hadCuts = m_text.HasCuts();
    const ShownText::Change change = m_text.Replace(start, end, replacement);
    // HasCuts is read before Replace changes it. The edit can be undone only if no cuts existed
    // before and the change neither made nor removed one.
    Show(change, usersChange && !hadCuts && !change.cutsChanged);
    const auto caret = static_cast<WPARAM>(m_text.ShownPosition(start + replacement.size()));
    ++m_passThrough;
    SendMessageW(m_box, EM_SETSEL, caret, static_cast<LPARAM>(caret));
    SendMessageW(m_box, EM_SCROLLCARET, 0, 0);
    --m_passThrough;
}

bool EditBox::FollowEdit() {
    // EN_CHANGE caused by Show arrives while the count is raised, and m_text already holds that
    // change.
    if (m_passThrough > 0) {
        return false;
    }
    const bool hadCuts = m_text.HasCuts();
    const std::wstring shown = ShownInControl();
    DWORD caret = 0;
    SendMessageW(m_box, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    if (shown == m_text.Shown()) {
        return false;
    }
    ++m_version;
    // Mapped before FollowShownEdit changes the mapping between text and shown positions.
    const std::size_t caretInText = m_text.TextPosition(caret);
    if (const std::optional<ShownText::Change> change = m_text.FollowShownEdit(shown, caret); change) {
        // The control's text differs from what m_text would show, so it is shown again, with
        // nothing to undo, and the caret returns to the same text position.
        Show(*change, false);
        const auto shownCaret = static_cast<WPARAM>(m_text.ShownPosition(caretInText));
        ++m_passThrough;
        SendMessageW(m_box, EM_SETSEL, shownCaret, static_cast<LPARAM>(shownCaret));
        --m_passThrough;
    } else if (hadCuts || m_text.HasCuts()) {
        SendMessageW(m_box, EM_EMPTYUNDOBUFFER, 0, 0);
    }
    return true;
}

std::pair<std::size_t, std::size_t> EditBox::Selection() const {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(m_box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {m_text.TextPosition(start), m_text.TextPosition(end)};
}

bool EditBox::CopySelection() const {
    const auto [start, end] = Selection();
    // An empty selection puts nothing on the clipboard and returns false, so WM_CUT then deletes
    // nothing.
    return start < end && PutTextOnClipboard(m_box, std::wstring_view(m_text.Text()).substr(start, end - start));
}

LRESULT CALLBACK EditBox::Proc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR data) {
    auto* self = reinterpret_cast<EditBox*>(data); // NOLINT(performance-no-int-to-ptr)
    if (self->m_passThrough > 0) {
        return DefSubclassProc(box, message, wParam, lParam);
    }
    const bool readOnly = (GetWindowLongPtrW(box, GWL_STYLE) & ES_READONLY) != 0;
    switch (message) {
    case WM_GETTEXTLENGTH:
        // Reports the length of the whole text, so any program reading the box gets all of it, not
        // the cut form.
        return static_cast<LRESULT>(self->Text().size());
    case WM_GETTEXT: {
        if (wParam == 0) {
            return 0;
        }
        auto* target = reinterpret_cast<wchar_t*>(lParam); // NOLINT(performance-no-int-to-ptr)
        // At most wParam − 1 characters are copied, plus a NUL: a 5-character buffer for "abcdefg"
        // receives "abcd" and 4 is returned.
        const std::size_t copied = self->Text().copy(target, wParam - 1);
        target[copied] = L'\0';
        return static_cast<LRESULT>(copied);
    }
    case WM_SETTEXT:
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        self->SetText(lParam != 0 ? std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) : L"");
        return TRUE;
    case EM_REPLACESEL:
        // A null string is ignored. wParam, the control's can-undo flag, decides whether the
        // replacement counts as the user's change.
        if (lParam != 0) {
            const auto [start, end] = self->Selection();
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            self->Replace(start, end, reinterpret_cast<const wchar_t*>(lParam), wParam != FALSE);
        }
        return 0;
    case WM_PASTE:
        if (!readOnly) {
            if (const std::optional<std::wstring> text = ClipboardText(box); text) {
                const auto [start, end] = self->Selection();
                self->Replace(start, end, *text, true);
            }
        }
        return 0;
    case WM_COPY:
        self->CopySelection();
        return 0;
    case WM_CUT:
    case WM_CLEAR:
        // Cut deletes only after the copy succeeds; Clear deletes without copying.
        if (!readOnly && (message == WM_CLEAR || self->CopySelection())) {
            const auto [start, end] = self->Selection();
            self->Replace(start, end, L"", true);
        }
        return 0;
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, Proc, kSubclassId);
        self->m_box = nullptr;
        // Falls through so the control still handles its own WM_NCDESTROY.
        break;
    default:
        break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

} // namespace morvane::ui
