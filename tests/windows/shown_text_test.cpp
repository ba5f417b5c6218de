// What the Win32 edit boxes show of their text: a long line cut after its first part with a mark for the rest, and
// every edit, the program's or the user's in the control, landing in the whole text where it belongs.
#include "tests/support/case_name.h"
#include "ui/win32/shown_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace morvane::ui {
namespace {

// kPart is how many characters of a long line are shown; kMark is the character that stands in for
// the hidden rest.
constexpr std::size_t kPart = ShownText::kShownPart;
constexpr wchar_t kMark = ShownText::kCutMark;

std::wstring Line(std::size_t length, wchar_t c = L'a') {
    return std::wstring(length, c); // NOLINT(modernize-return-braced-init-list): braces would list two characters
}

// Builds the ShownText the way a program edit does: by replacing the empty range at 0 of an empty
// text.
ShownText Holding(std::wstring_view text) {
    ShownText shown;
    shown.Replace(0, 0, text);
    return shown;
}

// The shown text and its positions are those of the same text shown afresh.
void ExpectShownAsAfresh(const ShownText& shown) {
    const ShownText afresh = Holding(shown.Text());
    EXPECT_EQ(shown.Shown(), afresh.Shown());
    EXPECT_EQ(shown.HasCuts(), afresh.HasCuts());
    // Every shown position is checked, from 0 up to and including the end of the shown text.
    for (std::size_t position = 0; position <= shown.Shown().size(); ++position) {
        ASSERT_EQ(shown.TextPosition(position), afresh.TextPosition(position)) << "at shown position " << position;
    }
}

TEST(ShownTextTest, showsShortLinesAsTheyAre) {
    // Holds a line of exactly kLongestShownLine characters, an empty line, a lone \n and a lone
    // \r, and none of them is cut.
    const std::wstring text = L"手机\r\n" + Line(ShownText::kLongestShownLine) + L"\r\n\r\nb\nc\r";
    const ShownText shown = Holding(text);
    EXPECT_EQ(shown.Shown(), text);
    EXPECT_FALSE(shown.HasCuts());
}

TEST(ShownTextTest, showsALongLineCutWithAMarkForItsRest) {
    const std::wstring longLine = Line(kPart, L'x') + Line(1'000'000 - kPart, L'y');
    const ShownText shown = Holding(L"a\r\n" + longLine + L"\r\nb");
    EXPECT_EQ(shown.Text(), L"a\r\n" + longLine + L"\r\nb");
    EXPECT_EQ(shown.Shown(), L"a\r\n" + Line(kPart, L'x') + kMark + L"\r\nb");
    // Before the mark the rest's start, after it the rest's end; a position in the rest is shown at the mark.
    EXPECT_EQ(shown.TextPosition(3 + kPart), 3 + kPart);
    // The prefix "a\r\n" is 3 characters, so 3 + kPart is the mark. One past the mark maps to the
    // long line's end, and 3 + kPart + 3 maps past its "\r\n" to 3 + longLine.size() + 2.
    EXPECT_EQ(shown.TextPosition(3 + kPart + 1), 3 + longLine.size());
    EXPECT_EQ(shown.TextPosition(3 + kPart + 3), 3 + longLine.size() + 2);
    // A text position 500,000 characters into the long line lies in its hidden rest, so it is
    // shown at the mark.
    EXPECT_EQ(shown.ShownPosition(3 + 500'000), 3 + kPart);
    EXPECT_EQ(shown.ShownPosition(shown.Text().size()), shown.Shown().size());
}

TEST(ShownTextTest, neverCutsASurrogatePair) {
    // U+20000 after kPart - 1 characters: its pair goes into the hidden rest whole.
    const std::wstring line = Line(kPart - 1) + L"\xD840\xDC00" + Line(1000);
    const ShownText shown = Holding(line);
    EXPECT_EQ(shown.Shown(), Line(kPart - 1) + kMark);
    EXPECT_EQ(shown.Text(), line);
}

// An edit the program makes: the range [start, end) of before is replaced with replacement, giving
// after.
struct ProgramEdit {
    const char* name;
    std::wstring before;
    std::size_t start;
    std::size_t end;
    std::wstring replacement;
    std::wstring after;

    friend void PrintTo(const ProgramEdit& edit, std::ostream* out) { *out << edit.name; }
};

class ShownTextReplaceTest : public testing::TestWithParam<ProgramEdit> {};

TEST_P(ShownTextReplaceTest, changesTheTextAndShowsItAsAfresh) {
    const ProgramEdit& edit = GetParam();
    ShownText shown = Holding(edit.before);
    const std::wstring shownBefore = shown.Shown();
    // Change gives the range [start, end) of the previously shown text and the string now shown in
    // its place.
    const ShownText::Change change = shown.Replace(edit.start, edit.end, edit.replacement);
    EXPECT_EQ(shown.Text(), edit.after);
    ExpectShownAsAfresh(shown);
    // The change turns what the control showed into what is shown now.
    std::wstring control = shownBefore;
    // Applying the change to the old shown text must give the new shown text, so the control can
    // be updated piecewise.
    control.replace(change.start, change.end - change.start, change.shown);
    EXPECT_EQ(control, shown.Shown());
}

// Longer than kPart, so it is cut; in these cases it shows as kPart 'a's and the mark. Its length
// is kPart + 2000.
const std::wstring kLong = Line(kPart) + Line(2000, L'z');

// Positions are in the whole text. With the "a\r\n" prefix, 2003 + kPart = 3 + kPart + 2000 is the
// end of kLong, so the first case appends there and the last replaces everything.
INSTANTIATE_TEST_SUITE_P(
    Edits, ShownTextReplaceTest,
    testing::Values(ProgramEdit{"appendingToALongLastLine", L"a\r\n" + kLong, 2003 + kPart, 2003 + kPart, L"zz\r\nb",
                                L"a\r\n" + kLong + L"zz\r\nb"},
                    ProgramEdit{"appendingALongLineAfterShortOnes", L"a\r\nb\r\n", 6, 6, kLong + L"\r\n",
                                L"a\r\nb\r\n" + kLong + L"\r\n"},
                    ProgramEdit{"lengtheningAShortLinePastTheBound", L"x\r\n" + Line(500) + L"\r\ny", 3, 3,
                                Line(100, L'b'), L"x\r\n" + Line(100, L'b') + Line(500) + L"\r\ny"},
                    ProgramEdit{"joiningTwoLinesIntoALongOne", Line(300) + L"\r\n" + Line(300, L'b'), 300, 302, L"",
                                Line(300) + Line(300, L'b')},
                    ProgramEdit{"splittingALongLineIntoShortOnes", kLong, 200, 200, L"\r\n",
                                Line(200) + L"\r\n" + Line(kPart - 200) + Line(2000, L'z')},
                    ProgramEdit{"editingBeforeALongLineKeepsItsRest", L"a\r\n" + kLong + L"\r\n" + kLong, 0, 1,
                                L"手机\r\nb", L"手机\r\nb\r\n" + kLong + L"\r\n" + kLong},
                    ProgramEdit{"replacingEverything", L"a\r\n" + kLong, 0, 2003 + kPart, L"b", L"b"}),
    test::CaseName());

// A user's edit inside the control: before is the whole text, shownAfter and caret are what the
// control holds after the edit, and after is the expected whole text.
struct UsersEdit {
    const char* name;
    std::wstring before;
    // What the control shows after the user's edit, and the caret there.
    std::wstring shownAfter;
    std::size_t caret;
    std::wstring after;

    friend void PrintTo(const UsersEdit& edit, std::ostream* out) { *out << edit.name; }
};

class ShownTextUsersEditTest : public testing::TestWithParam<UsersEdit> {};

TEST_P(ShownTextUsersEditTest, landsInTheTextWhereTheUserMadeIt) {
    const UsersEdit& edit = GetParam();
    ShownText shown = Holding(edit.before);
    // An empty optional means the control already shows the right text; otherwise the change
    // corrects what the control shows.
    const std::optional<ShownText::Change> change = shown.FollowShownEdit(edit.shownAfter, edit.caret);
    EXPECT_EQ(shown.Text(), edit.after);
    ExpectShownAsAfresh(shown);
    std::wstring control = edit.shownAfter;
    if (change) {
        control.replace(change->start, change->end - change->start, change->shown);
    }
    EXPECT_EQ(control, shown.Shown()) << "the control is left showing something else";
}

// kShownLong is how kLong appears in the control; kRest is its hidden 2000 'z's.
const std::wstring kShownLong = Line(kPart) + kMark;
const std::wstring kRest = Line(2000, L'z');

// With caret kPart + 2, the q typed after the mark lands after the whole hidden rest. A mark typed
// before the mark becomes an ordinary character, and removing the mark drops the rest with it.
INSTANTIATE_TEST_SUITE_P(
    Edits, ShownTextUsersEditTest,
    testing::Values(
        UsersEdit{"typingInAShortLine", L"ab\r\n" + kLong, L"axb\r\n" + kShownLong, 2, L"axb\r\n" + kLong},
        UsersEdit{"typingInTheShownPartOfALongLine", kLong, L"b" + kShownLong, 1, L"b" + kLong},
        UsersEdit{"typingRightAfterTheMark", kLong + L"\r\n", kShownLong + L"q\r\n", kPart + 2, kLong + L"q\r\n"},
        UsersEdit{"typingAMarkRightBeforeTheMark", kLong, Line(kPart) + kMark + kMark, kPart + 1,
                  Line(kPart) + kMark + kRest},
        UsersEdit{"deletingTheMarkDeletesTheRest", kLong + L"\r\nb", Line(kPart) + L"\r\nb", kPart,
                  Line(kPart) + L"\r\nb"},
        UsersEdit{"deletingTheLineBreakAfterALongLine", kLong + L"\r\nb", kShownLong + L"b", kPart + 1, kLong + L"b"},
        UsersEdit{"typingALineBreakInTheShownPart", kLong, Line(10) + L"\r\n" + Line(kPart - 10) + kMark, 12,
                  Line(10) + L"\r\n" + Line(kPart - 10) + kRest},
        UsersEdit{"deletingEverything", L"a\r\n" + kLong + L"\r\n" + kLong, L"", 0, L""}),
    test::CaseName());

TEST(ShownTextTest, anUnchangedControlChangesNothing) {
    ShownText shown = Holding(kLong);
    // Passing the control's current shown text back yields no change and leaves the whole text as
    // it was.
    EXPECT_FALSE(shown.FollowShownEdit(shown.Shown(), 0).has_value());
    EXPECT_EQ(shown.Text(), kLong);
}

} // namespace
} // namespace morvane::ui
