// The Win32 window under wine with lines of any length: a reply word of a million characters and a pasted line of
// 5 MiB stay whole, byte for byte, in what the job reads, what Copy results puts on the clipboard and what Import
// results moves, count as one line each, and leave the edit controls showing only a short part of them; Stop and
// Esc act whatever the boxes hold. The buttons are clicked as a user clicks them (BM_CLICK), the paste goes through
// the clipboard (WM_PASTE) and every wait is on the window's own messages.
#include "common/wide_string.h"
#include "mining/cancel_token.h"
#include "mining/recommendations.h"
#include "mining/status_texts.h"
#include "tests/support/scripted_server.h"
#include "ui/core/commands.h"
#include "ui/core/gui_thread_controls.h"
#include "ui/core/program.h"
#include "ui/core/program_state.h"
#include "ui/win32/main_window.h"
#include "ui/win32/shown_text.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_toolkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <commctrl.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <windows.h>

namespace morvane::ui {
namespace {

// A line without a space: 手机 and latin letters, in UTF-16, of length characters.
std::wstring LongLine(std::size_t length) {
    std::wstring line;
    line.reserve(length);
    constexpr std::wstring_view kPattern = L"手机abc电脑xyz";
    while (line.size() < length) {
        line += kPattern.substr(0, std::min(kPattern.size(), length - line.size()));
    }
    return line;
}

// The edit control's own text, past the window's handling: what it lays out.
std::size_t LaidOutLength(HWND box) {
    auto* const editProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(box, GCLP_WNDPROC)); // NOLINT
    return static_cast<std::size_t>(CallWindowProcW(editProc, box, WM_GETTEXTLENGTH, 0, 0));
}

void PutOnClipboard(HWND owner, const std::wstring& text) {
    ASSERT_NE(OpenClipboard(owner), FALSE);
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (OpenClipboard(owner) == FALSE) {
        return text;
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

class LongLinesTest : public testing::Test {
protected:
    void SetUp() override {
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        m_window = static_cast<MainWindow*>(m_toolkit.CreateMainWindow());
        ASSERT_NE(m_window, nullptr);
        m_commands = std::make_unique<Commands>(
            *m_window, m_toolkit, m_state, RecommendationService(m_server.BaseUrl()), std::chrono::milliseconds(0));
        m_toolkit.ConnectCommands(*m_commands);
        OnMainWindowCreated(m_state, m_toolkit);
        m_toolkit.ShowMainWindow();
    }

    void TearDown() override { m_commands.reset(); }

    HWND Control(int id) const { return GetDlgItem(m_window->Handle(), id); }
    void Click(int id) const { SendMessageW(Control(id), BM_CLICK, 0, 0); }

    std::wstring StatusText() const {
        std::wstring text(256, L'\0');
        const auto length = LOWORD(
            SendMessageW(Control(MainWindow::kStatusBar), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data())));
        text.resize(length);
        return text;
    }

    // Runs the window's messages until done holds (checked after each), as the program's loop runs them. A minute
    // without it is a broken test, not a wait for time: a timer ends the wait then.
    void RunUntil(const std::function<bool()>& done) {
        constexpr UINT_PTR kGiveUp = 77;
        SetTimer(m_window->Handle(), kGiveUp, 60'000, nullptr);
        MSG msg{};
        while (!done()) {
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
                ADD_FAILURE() << "the message loop ended first";
                return;
            }
            if (msg.message == WM_TIMER && msg.wParam == kGiveUp) {
                ADD_FAILURE() << "gave up waiting";
                break;
            }
            if (!m_window->PreTranslate(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        KillTimer(m_window->Handle(), kGiveUp);
    }

    void RunJobToItsEnd() {
        Click(MainWindow::kStartButton);
        RunUntil([this] { return IsWindowEnabled(Control(MainWindow::kStartButton)) != FALSE; });
    }

    // What a job reads from the seed box: asked from a thread of its own, through the controls a job uses.
    Text SeedTextAsTheJobReadsIt() {
        GuiThreadControls controls(*m_window, m_toolkit);
        auto cancel = std::make_shared<CancelToken>();
        controls.JobStarting(cancel);
        std::atomic<bool> read{false};
        Text seeds;
        std::thread job([&] {
            seeds = controls.ReadSeedText();
            read = true;
            m_toolkit.Post([] {}); // wakes the loop
        });
        RunUntil([&] { return read.load(); });
        job.join();
        return seeds;
    }

    test::ScriptedServer m_server;
    Win32Toolkit m_toolkit{GetModuleHandleW(nullptr)};
    MainWindow* m_window = nullptr;
    ProgramState m_state;
    std::unique_ptr<Commands> m_commands;
};

TEST_F(LongLinesTest, aReplyWordOfAMillionCharactersStaysWholeInCopyAndImport) {
    const std::wstring word = LongLine(1'000'000);
    m_server.AnswerAll(test::WordsReply({Utf8FromWide(word), "手机壳"}));
    m_window->SetSeedText(TextFromWide(L"手机"));
    RunJobToItsEnd();

    const std::wstring expected = word + L"\r\n手机壳\r\n";
    EXPECT_TRUE(m_window->ReadResultText() == TextFromWide(expected));
    EXPECT_EQ(m_window->CountResultLines(), 2U);
    EXPECT_LT(LaidOutLength(Control(MainWindow::kResultBox)), 1000U) << "the control lays out the whole word";

    Click(MainWindow::kCopyButton);
    EXPECT_TRUE(ClipboardText(m_window->Handle()) == expected);
    Click(MainWindow::kImportButton);
    EXPECT_TRUE(m_window->ReadSeedText() == TextFromWide(expected));
    EXPECT_TRUE(SeedTextAsTheJobReadsIt() == TextFromWide(expected));
}

TEST_F(LongLinesTest, aPastedLineOfFiveMebibytesStaysWholeInWhatTheJobReads) {
    // 5 MiB in UTF-16, the clipboard's form: 2.6 million characters without a space.
    const std::wstring line = LongLine((std::size_t{5} << 20U) / sizeof(wchar_t));
    HWND seeds = Control(MainWindow::kSeedBox);
    SetFocus(seeds);
    SendMessageW(seeds, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"电脑\r\n"));
    SendMessageW(seeds, EM_SETSEL, 4, 4);
    PutOnClipboard(m_window->Handle(), line);
    SendMessageW(seeds, WM_PASTE, 0, 0);

    const std::wstring expected = L"电脑\r\n" + line;
    EXPECT_TRUE(m_window->ReadSeedText() == TextFromWide(expected));
    EXPECT_TRUE(SeedTextAsTheJobReadsIt() == TextFromWide(expected));
    EXPECT_LT(LaidOutLength(seeds), 1000U) << "the control lays out the whole line";
    // Another program (a screen reader) reads the whole text too.
    EXPECT_EQ(static_cast<std::size_t>(GetWindowTextLengthW(seeds)), expected.size());

    // The user goes on typing at the end of the line, then copies everything with the keyboard's Copy.
    SendMessageW(seeds, WM_CHAR, L'x', 0);
    SendMessageW(seeds, EM_SETSEL, 0, -1);
    SendMessageW(seeds, WM_COPY, 0, 0);
    EXPECT_TRUE(ClipboardText(m_window->Handle()) == expected + L"x");
    EXPECT_TRUE(m_window->ReadSeedText() == TextFromWide(expected + L"x"));

    // Moved to the result box and back by the program, still one line after the first.
    m_window->SetResultText(TextFromWide(line));
    EXPECT_EQ(m_window->CountResultLines(), 1U);
    Click(MainWindow::kImportButton);
    EXPECT_TRUE(m_window->ReadSeedText() == TextFromWide(line));
}

TEST_F(LongLinesTest, theKeyboardsEditsLandInTheWholeText) {
    const std::wstring line = LongLine(1'000'000);
    HWND seeds = Control(MainWindow::kSeedBox);
    SetFocus(seeds);
    m_window->SetSeedText(TextFromWide(line + L"\r\n手机"));
    const std::size_t mark = ShownText::kShownPart;

    // Backspace right after the mark deletes the hidden rest of its line; typing there goes on after the part shown.
    SendMessageW(seeds, EM_SETSEL, mark + 1, mark + 1);
    SendMessageW(seeds, WM_CHAR, VK_BACK, 0);
    SendMessageW(seeds, WM_CHAR, L'z', 0);
    EXPECT_TRUE(m_window->ReadSeedText() == TextFromWide(line.substr(0, mark) + L"z\r\n手机"));

    // Cut takes the whole text, long line and all, to the clipboard and leaves the box empty.
    m_window->SetSeedText(TextFromWide(line + L"\r\n手机"));
    SendMessageW(seeds, EM_SETSEL, 0, -1);
    SendMessageW(seeds, WM_CUT, 0, 0);
    EXPECT_TRUE(ClipboardText(m_window->Handle()) == line + L"\r\n手机");
    EXPECT_TRUE(m_window->ReadSeedText().empty());
}

TEST_F(LongLinesTest, stopAndEscActWhateverTheBoxesHold) {
    m_window->SetSeedText(TextFromWide(L"手机\r\n" + LongLine(std::size_t{5} << 20U)));
    m_window->SetResultText(TextFromWide(LongLine(1'000'000)));
    // The service takes the request and never answers: the job waits on it until it is stopped. The request's
    // arrival wakes the window's loop.
    m_server.SetHandler([this](const test::RecordedRequest&) {
        m_toolkit.Post([] {});
        return test::ScriptedReply{.kind = test::ScriptedReply::Kind::Silent};
    });
    Click(MainWindow::kStartButton);
    RunUntil([this] { return !m_server.Requests().empty(); });
    Click(MainWindow::kStopButton);
    EXPECT_TRUE(StatusText() == WideFromText(Text(kStatusStopped)));
    EXPECT_NE(IsWindowEnabled(Control(MainWindow::kStartButton)), FALSE);

    Click(MainWindow::kStartButton);
    RunUntil([this] { return m_server.Requests().size() >= 2; });
    HWND window = m_window->Handle();
    PostMessageW(Control(MainWindow::kSeedBox), WM_KEYDOWN, VK_ESCAPE, 0);
    RunUntil([window] { return IsWindow(window) == FALSE; });
}

} // namespace
} // namespace morvane::ui
