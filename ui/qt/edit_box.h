#pragma once

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <chrono>
#include <cstddef>

namespace morvane::ui {

// A multi-line edit box of the window: wraps long lines at its right edge, scrolls vertically, lets Tab move
// the focus on, and holds plain lines only, so that the text it gives back has exactly the line breaks the
// user or the program put in.
//
// Qt lays out and keeps the glyphs of a whole block at once, at a cost that grows with the square of its
// length when it has no break opportunity; a single line of a million characters would hold the GUI thread for
// minutes and take gigabytes. So a line longer than kBlockLength is held in several blocks of the document: each
// after the first is marked as the continuation of the one before, which the box shows as a wrap and which
// adds no line break to the text it gives back (Text, LineCount, copy, drag). Only the blocks in view are laid
// out, so drawing, scrolling and editing cost the same whatever the length of a line.
class EditBox : public QPlainTextEdit {
public:
    // While text is being appended the box is drawn again at most this often.
    static constexpr std::chrono::milliseconds kAppendRepaintInterval{40};
    // The longest block the box makes: a longer line goes on in continuation blocks.
    static constexpr int kBlockLength = 4096;
    // The most lines an append puts into the document in one go; the rest waits for the next turns of the event loop,
    // so that a long append never holds the GUI thread for long.
    static constexpr int kAppendSliceLines = 1000;

    explicit EditBox(QWidget* parent = nullptr);

    // The whole text, lines separated by '\n', every character as stored.
    QString Text() const;

    // Replaces the whole text, also when the box is disabled; the caret goes to the start and the undo history
    // is cleared, as with any text the program sets.
    void SetText(const QString& text);

    // Appends text at the end, at a cost in proportion to text; the view and the user's caret stay where they
    // are. Up to kAppendSliceLines lines go into the document at once and the rest in slices as the event loop
    // turns; meanwhile Text and LineCount count them, the user's edits put them all in first, and a text that is set
    // replaces them with the rest.
    void Append(const QString& text);

    // The number of lines the text has when it is cut at its line breaks: an empty text has none, and a final
    // line break adds no empty last line.
    std::size_t LineCount() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Inserts text (plain line breaks only) at cursor as one edit, each line cut into blocks of kBlockLength.
    void InsertLines(QTextCursor& cursor, const QString& text);
    // Puts the next slice of the waiting text into the document, and asks for the one after it.
    void InsertWaitingSlice();
    // Puts all the waiting text into the document.
    void InsertAllWaiting();
    // Cuts every block from first to last (both included) that is longer than kBlockLength.
    void SplitLongBlocks(const QTextBlock& first, const QTextBlock& last);
    // The lines of the document alone, without the waiting text.
    std::size_t DocumentLineCount() const;
    // The text from position start to position end of the document, lines separated by '\n'.
    QString TextBetween(int start, int end) const;
    // Backspace or Delete next to a continuation's start: removes the character beyond it as well, so that the
    // key removes a character the user sees. False if the key is no such case.
    bool DeleteAcrossContinuation(const QKeyEvent& event);

    // Set once the box has made a continuation block, until a text is set: until then a line is a block.
    bool m_mayHoldContinuations = false;
    // Appended text (plain line breaks) not yet in the document: it goes after everything there.
    QString m_waiting;
};

} // namespace morvane::ui
