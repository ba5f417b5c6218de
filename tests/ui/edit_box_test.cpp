#include "mining/text.h"
#include "ui/qt/control_text.h"
#include "ui/qt/edit_box.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <string>

namespace morvane::ui {
namespace {

// The box's line count must agree with the core's line splitting of the text read from it.
TEST(EditBoxTest, lineCountAgreesWithTheCoresLineSplitting) {
    const auto texts =
        std::to_array<const char*>({"", "a", "a\n", "a\nb", "a\nb\n", "\n", "\n\n", "\na", "a\n\nb\n", " ", "手机\n"});
    EditBox box;
    for (const char* text : texts) {
        box.SetText(QString::fromUtf8(text));
        EXPECT_EQ(box.Text(), QString::fromUtf8(text));
        EXPECT_EQ(box.LineCount(), CountLines(FromControlText(box.Text()))) << '"' << text << '"';
    }
}

TEST(EditBoxTest, appendsAtTheEndWhateverTheBoxHolds) {
    struct Case {
        const char* before;
        const char* appended;
        const char* after;
        std::size_t lines;
    };
    const auto cases = std::to_array<Case>({
        {"", "x\n", "x\n", 1},
        {"x\n", "y\n", "x\ny\n", 2},
        {"typed", "x\n", "typedx\n", 1}, // no line break of its own, as appending to the text would give
        {"\n", "x\n", "\nx\n", 2},
    });
    EditBox box;
    for (const Case& c : cases) {
        box.SetText(QString::fromUtf8(c.before));
        box.Append(QString::fromUtf8(c.appended));
        EXPECT_EQ(box.Text(), QString::fromUtf8(c.after)) << c.before << " + " << c.appended;
        EXPECT_EQ(box.LineCount(), c.lines) << c.before << " + " << c.appended;
    }
}

// An append of more lines than go into the document at once reads back whole at once and goes in as the event loop
// turns; the user's typing comes after all of it, and a text that is set replaces what still waits.
TEST(EditBoxTest, aLongAppendReadsBackWholeAtOnceAndGoesInAsTheEventLoopTurns) {
    constexpr int kLines = 3 * EditBox::kAppendSliceLines + 5;
    QString lines;
    for (int i = 0; i < kLines; ++i) {
        lines += QStringLiteral("w%1\n").arg(i);
    }
    EditBox box;
    box.show();
    box.setFocus();
    for (const QString& before : {QString(), QStringLiteral("typed"), QStringLiteral("a\n")}) {
        box.SetText(before);
        box.Append(lines);
        const std::size_t expectedLines = kLines + (before == QStringLiteral("a\n") ? 1 : 0);
        EXPECT_EQ(box.Text(), before + lines);
        EXPECT_EQ(box.LineCount(), expectedLines);
        EXPECT_LT(box.document()->blockCount(), kLines) << "all of it went in at once";
        // Each turn of the event loop puts in one more slice.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
        }
        EXPECT_EQ(box.document()->blockCount(), kLines + 1 + (before == QStringLiteral("a\n") ? 1 : 0));
        EXPECT_EQ(box.Text(), before + lines);
        EXPECT_EQ(box.LineCount(), expectedLines);
    }

    box.SetText({});
    box.Append(lines);
    QTest::keyClick(&box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(&box, QStringLiteral("z"));
    EXPECT_EQ(box.Text(), lines + QStringLiteral("z"));

    box.Append(lines);
    box.SetText(QStringLiteral("x"));
    QApplication::processEvents();
    EXPECT_EQ(box.Text(), QStringLiteral("x"));
}

TEST(EditBoxTest, appendingLeavesNothingToUndo) {
    EditBox box;
    box.Append(QStringLiteral("x\n"));
    box.Append(QStringLiteral("y\n"));
    EXPECT_FALSE(box.document()->isUndoAvailable());
    box.undo();
    EXPECT_EQ(box.Text(), QStringLiteral("x\ny\n"));
}

TEST(EditBoxTest, appendingKeepsTheDisabledBoxFilling) {
    EditBox box;
    box.setEnabled(false);
    box.Append(QStringLiteral("x\n"));
    EXPECT_EQ(box.Text(), QStringLiteral("x\n"));
}

// Shift+Enter and pasted separators must make real line breaks, or the text read back would hold fewer lines
// than the box shows.
TEST(EditBoxTest, everyWayToBreakALineGivesALineBreak) {
    EditBox box;
    box.show();
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("a"));
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&box, QStringLiteral("b"));
    QTest::keyClick(&box, Qt::Key_Return);
    auto* pasted = new QMimeData; // the clipboard takes it over
    pasted->setText(QStringLiteral("c\r\nd\u2028e\rf"));
    QApplication::clipboard()->setMimeData(pasted);
    box.paste();
    EXPECT_EQ(box.Text(), QStringLiteral("a\nb\nc\nd\ne\nf"));
    EXPECT_EQ(box.LineCount(), 6U);
}

TEST(EditBoxTest, wideLineWrapsOnScreenButStaysOneLine) {
    EditBox box;
    box.resize(200, 287);
    box.show();
    const QString wide(200, QLatin1Char('w'));
    box.SetText(wide);
    QApplication::processEvents();
    EXPECT_EQ(box.LineCount(), 1U);
    EXPECT_EQ(FromControlText(box.Text()), wide.toStdString());
    EXPECT_GT(box.document()->firstBlock().layout()->lineCount(), 1); // wrapped on screen
    EXPECT_FALSE(box.horizontalScrollBar()->isVisible());
}

// The longest block of the box's document: Qt lays out a block as a whole, so this bounds what showing, scrolling
// or editing any one line costs on the GUI thread.
int LongestBlock(const EditBox& box) {
    int longest = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        longest = std::max(longest, block.length() - 1);
    }
    return longest;
}

// A word with no break opportunity, far longer than a block, must come back as the same one line however it got
// into the box, while no block the box lays out grows with it.
TEST(EditBoxTest, aLongWordStaysOneLineInBlocksOfBoundedLength) {
    const QString word(1'000'000, QLatin1Char('x'));
    const QString pair = QStringLiteral("\U0001F600"); // a surrogate pair across the first cut
    struct Case {
        const char* name;
        QString before;
        QString inserted;
        std::size_t lines;
    };
    const auto cases = std::to_array<Case>({
        {"the word", {}, word, 1},
        {"the word and a line break", {}, word + QLatin1Char('\n'), 1},
        {"lines around it", QStringLiteral("a\n"), word + QStringLiteral("\nb\n") + word, 4},
        {"onto a typed line", QStringLiteral("typed"), word, 1},
        {"a pair at the cut", {}, QString(EditBox::kBlockLength - 1, QLatin1Char('x')) + pair + word, 1},
    });
    enum class Way { Set, Append, Paste };
    for (const Way way : {Way::Set, Way::Append, Way::Paste}) {
        for (const Case& c : cases) {
            EditBox box;
            box.resize(200, 287);
            box.show();
            box.SetText(c.before);
            if (way == Way::Set) {
                box.SetText(c.before + c.inserted);
            } else if (way == Way::Append) {
                box.Append(c.inserted);
            } else {
                box.moveCursor(QTextCursor::End);
                QApplication::clipboard()->setText(c.inserted);
                box.paste();
            }
            QApplication::processEvents();
            const std::string what = std::string(c.name) + " / way " + std::to_string(static_cast<int>(way));
            EXPECT_TRUE(box.Text() == c.before + c.inserted) << what;
            EXPECT_EQ(box.LineCount(), c.lines) << what;
            EXPECT_LE(LongestBlock(box), EditBox::kBlockLength) << what;
            // Still wrapped on screen at the box's edge.
            const QTextBlock shown = box.document()->findBlock(static_cast<int>(c.before.size()));
            box.document()->documentLayout()->blockBoundingRect(shown);
            EXPECT_GT(shown.layout()->lineCount(), 1) << what;
            EXPECT_FALSE(box.horizontalScrollBar()->isVisible()) << what;
        }
    }
}

// Editing where a long line goes on in the next block acts on the characters the user sees, and what is copied
// is the text as the box gives it back.
TEST(EditBoxTest, editingAcrossACutActsOnTheLine) {
    const int n = EditBox::kBlockLength;
    const QString line = QString(n, QLatin1Char('a')) + QString(n, QLatin1Char('b')); // cut between a and b
    struct Case {
        const char* name;
        int caret;     // position in line
        int selection; // characters selected forward from the caret
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text; // what the box holds afterwards
    };
    const auto cases = std::to_array<Case>({
        {"Enter at the cut", n, 0, Qt::Key_Return, Qt::NoModifier, line.left(n) + QLatin1Char('\n') + line.mid(n)},
        {"Enter after the cut", n + 1, 0, Qt::Key_Return, Qt::NoModifier,
         line.left(n + 1) + QLatin1Char('\n') + line.mid(n + 1)},
        {"Shift+Enter over a selection across the cut", n - 1, 2, Qt::Key_Return, Qt::ShiftModifier,
         line.left(n - 1) + QLatin1Char('\n') + line.mid(n + 1)},
        {"Backspace at the cut", n, 0, Qt::Key_Backspace, Qt::NoModifier, line.left(n - 1) + line.mid(n)},
        {"Delete at the cut", n, 0, Qt::Key_Delete, Qt::NoModifier, line.left(n) + line.mid(n + 1)},
        {"a key typed at the cut", n, 0, Qt::Key_C, Qt::NoModifier, line.left(n) + QLatin1Char('c') + line.mid(n)},
    });
    for (const Case& c : cases) {
        EditBox box;
        box.show();
        box.setFocus();
        box.SetText(line);
        // A caret at the cut stands at the start of the continuation, as clicking there puts it.
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(c.caret + (c.caret >= n ? 1 : 0));
        cursor.setPosition(c.caret + c.selection + (c.caret + c.selection >= n ? 1 : 0), QTextCursor::KeepAnchor);
        box.setTextCursor(cursor);
        QTest::keyClick(&box, c.key, c.modifiers);
        EXPECT_TRUE(box.Text() == c.text) << c.name;
        EXPECT_EQ(box.LineCount(), CountLines(FromControlText(box.Text()))) << c.name;
        EXPECT_LE(LongestBlock(box), EditBox::kBlockLength) << c.name;
    }

    EditBox box;
    box.SetText(line + QStringLiteral("\nz"));
    box.selectAll();
    box.copy();
    EXPECT_TRUE(QApplication::clipboard()->text() == line + QStringLiteral("\nz"));
    // Pasted into the continuation, a line break starts a line of its own, and the rest of the line follows it.
    QTextCursor inside = box.textCursor();
    inside.setPosition(n + 2);
    box.setTextCursor(inside);
    box.paste();
    EXPECT_TRUE(box.Text() ==
                line.left(n + 1) + line + QStringLiteral("\nz") + line.mid(n + 1) + QStringLiteral("\nz"));
    EXPECT_EQ(box.LineCount(), 3U);
    box.undo();
    EXPECT_TRUE(box.Text() == line + QStringLiteral("\nz"));
}

TEST(EditBoxTest, tabLeavesTheBox) {
    QWidget window;
    auto* box = new EditBox(&window);
    auto* next = new EditBox(&window);
    window.show();
    box->setFocus();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(box->Text().isEmpty());
    EXPECT_TRUE(next->hasFocus());
}

} // namespace
} // namespace morvane::ui
