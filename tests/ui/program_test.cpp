#include "tests/ui/window_fixture.h"
#include "ui/qt/themed_style.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace morvane::ui {
namespace {

TEST(ProgramTest, createdHandlerChoosesResultListOutputAndTheThemedStyle) {
    test::WindowFixture fixture; // the created handler has run
    EXPECT_EQ(fixture.state.output.OutputMode(), OutputMode::ResultList);
    EXPECT_FALSE(fixture.Window().选择框1->isChecked());
    EXPECT_NE(dynamic_cast<ThemedStyle*>(QApplication::style()), nullptr);
    // Controls made later on this thread take the style too.
    QWidget later;
    EXPECT_NE(dynamic_cast<ThemedStyle*>(later.style()), nullptr);
}

} // namespace
} // namespace morvane::ui
