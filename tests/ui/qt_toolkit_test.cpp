#include "mining/cancel_token.h"
#include "tests/ui/window_fixture.h"
#include "ui/core/gui_thread_controls.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <thread>

namespace morvane::ui {
namespace {

using test::HandlePendingEvents;
using test::WindowFixture;

// Qt's post: the tasks run on the GUI thread, in the order posted, when the event loop comes to them.
TEST(QtToolkitTest, postedTasksRunOnTheGuiThreadInOrder) {
    WindowFixture fixture;
    std::vector<int> order;
    bool onGuiThread = true;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            fixture.toolkit.Post([&order, &onGuiThread, i] {
                onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                order.push_back(i);
            });
        }
    });
    poster.join();
    EXPECT_TRUE(order.empty()); // nothing runs before the loop comes round
    ASSERT_TRUE(test::WaitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(onGuiThread);
}

// The job's operations through the boundary reach the Qt widgets with the texts converted.
TEST(QtToolkitTest, jobOperationsReachTheWidgets) {
    WindowFixture fixture;
    MainWindow& window = fixture.Window();
    GuiThreadControls controls(*fixture.controls, fixture.toolkit);
    auto cancel = std::make_shared<CancelToken>();
    controls.JobStarting(cancel);
    window.SetSeedText("a\r\n\xb2\xe2"); // a, 测
    window.地区_组合框->setCurrentIndex(5);
    Text seeds;
    int region = -1;
    std::size_t lines = 0;
    std::thread job([&] {
        seeds = controls.ReadSeedText();
        region = controls.ReadAreaId(controls.ReadRegionSelection());
        controls.SetStatusText("\xb2\xe2");
        controls.AppendResultText("x\r\n");
        controls.AppendResultText("\xb2\xe2\r\n");
        lines = controls.CountResultLines();
        controls.SetKeywordTotal(std::to_string(lines));
        controls.EnableStart();
    });
    window.开始获取_按钮->setEnabled(false);
    ASSERT_TRUE(test::WaitUntil([&] { return window.开始获取_按钮->isEnabled(); }));
    job.join();

    EXPECT_EQ(seeds, "a\r\n\xb2\xe2");
    EXPECT_EQ(region, 5);
    EXPECT_EQ(fixture.StatusTexts(), QStringList{QStringLiteral("测")});
    EXPECT_EQ(window.长尾词列表_编辑框->Text(), QStringLiteral("x\n测\n"));
    EXPECT_EQ(lines, 2U);
    EXPECT_EQ(window.关键词总数_标签->text(), QStringLiteral("2"));
    cancel->Cancel();
    HandlePendingEvents();
}

} // namespace
} // namespace morvane::ui
