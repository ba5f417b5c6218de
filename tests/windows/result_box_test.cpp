// The Win32 window's result box under wine: the words a job appends wait and go into the box together, and every
// way of reading or editing the box, and the job's end, finds all of them there, in order, and nothing else.
#include "tests/support/case_name.h"
#include "ui/win32/main_window.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/win32_toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <windows.h>

namespace morvane::ui {
namespace {

// 手机 and 电脑 in GBK.
const std::string kPhone = "\xca\xd6\xbb\xfa\r\n";
const std::string kComputer = "\xb5\xe7\xc4\xd4\r\n";

// Handles the thread's messages until a timer of window has fired once.
void RunUntilATimerFires(HWND window) {
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
        if (msg.message == WM_TIMER && msg.hwnd == window) {
            return;
        }
    }
    ADD_FAILURE() << "the message loop ended before the timer fired";
}

class ResultBoxTest : public testing::Test {
protected:
    void SetUp() override {
        // The window of the case before, closed, asked the thread's message loop to end.
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        m_window = static_cast<MainWindow*>(m_toolkit.CreateMainWindow());
        ASSERT_NE(m_window, nullptr);
        m_toolkit.ShowMainWindow();
    }

    HWND Box() const { return GetDlgItem(m_window->Handle(), MainWindow::kResultBox); }

    // The box's text as the edit control holds it, asked of the control's own procedure, past the window's.
    std::string ShownText() const {
        auto* const editProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(Box(), GCLP_WNDPROC)); // NOLINT
        const auto length = static_cast<std::size_t>(CallWindowProcW(editProc, Box(), WM_GETTEXTLENGTH, 0, 0));
        std::wstring text(length + 1, L'\0');
        CallWindowProcW(editProc, Box(), WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length);
        return TextFromWide(text);
    }

    void RunUntilTheTimerFires() const { RunUntilATimerFires(m_window->Handle()); }

    Win32Toolkit m_toolkit{GetModuleHandleW(nullptr)};
    MainWindow* m_window = nullptr;
};

struct ShowingWay {
    const char* name;
    std::function<void(MainWindow& window, HWND box)> show;

    friend void PrintTo(const ShowingWay& way, std::ostream* out) { *out << way.name; }
};

class ResultBoxShowingTest : public ResultBoxTest, public testing::WithParamInterface<ShowingWay> {};

TEST_P(ResultBoxShowingTest, showsEveryWaitingWordInOrder) {
    m_window->SetResultText(kComputer);
    m_window->AppendResultText(kPhone);
    m_window->AppendResultText(kComputer);
    EXPECT_EQ(ShownText(), kComputer) << "the words went in one by one";
    GetParam().show(*m_window, Box());
    EXPECT_EQ(ShownText(), kComputer + kPhone + kComputer);
    EXPECT_EQ(m_window->CountResultLines(), 3U);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ResultBoxShowingTest,
    testing::Values(ShowingWay{"theTimer", [](MainWindow& window, HWND) { RunUntilATimerFires(window.Handle()); }},
                    ShowingWay{"theJobsEnd", [](MainWindow& window, HWND) { window.EnableStart(true); }},
                    ShowingWay{"readingForCopyOrImport",
                               [](MainWindow& window, HWND) { EXPECT_FALSE(window.ReadResultText().empty()); }},
                    ShowingWay{"anotherProgramReading",
                               [](MainWindow&, HWND box) { EXPECT_GT(GetWindowTextLengthW(box), 0); }},
                    ShowingWay{"aKeyInTheBox", [](MainWindow&, HWND box) { SendMessageW(box, WM_KEYDOWN, VK_END, 0); }},
                    ShowingWay{"aClickInTheBox",
                               [](MainWindow&, HWND box) {
                                   SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, 0);
                                   SendMessageW(box, WM_LBUTTONUP, 0, 0);
                               }}),
    test::CaseName());

TEST_F(ResultBoxTest, manyWordsComeOutWholeAndInOrder) {
    // More than the most text that waits: some go in as the waiting text fills up, the rest with the timer.
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string word = std::to_string(i) + kPhone;
        m_window->AppendResultText(word);
        expected += word;
    }
    RunUntilTheTimerFires();
    EXPECT_EQ(ShownText(), expected);
    EXPECT_EQ(m_window->CountResultLines(), 20000U);
}

TEST_F(ResultBoxTest, settingTheTextDropsWhatWaits) {
    m_window->AppendResultText(kPhone);
    m_window->SetResultText(kComputer);
    EXPECT_EQ(m_window->ReadResultText(), kComputer);
    EXPECT_EQ(m_window->CountResultLines(), 1U);
}

TEST_F(ResultBoxTest, typedTextGoesAfterTheWordsThatWaited) {
    m_window->SetResultText("");
    m_window->AppendResultText(kPhone);
    SendMessageW(Box(), WM_CHAR, L'x', 0);
    EXPECT_EQ(m_window->ReadResultText(), kPhone + "x");
    EXPECT_EQ(m_window->CountResultLines(), 2U);
}

} // namespace
} // namespace morvane::ui
