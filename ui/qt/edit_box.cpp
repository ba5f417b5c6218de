#include "ui/qt/edit_box.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace morvane::ui {
namespace {

// Line and paragraph separators would break a line on screen without being a line break of the text.
QString WithPlainLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Marks a block that goes on with the line of the block before it.
constexpr int kContinuationProperty = QTextFormat::UserProperty + 1;

bool IsContinuation(const QTextBlock& block) {
    return block.blockFormat().boolProperty(kContinuationProperty);
}

QTextBlockFormat ContinuationFormat() {
    QTextBlockFormat format;
    format.setProperty(kContinuationProperty, true);
    return format;
}

} // namespace

EditBox::EditBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The selection shows only while the box has the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
}

QString EditBox::Text() const {
    return TextBetween(0, document()->characterCount() - 1) + m_waiting;
}

QString EditBox::TextBetween(int start, int end) const {
    const QTextDocument* doc = document();
    QString text;
    text.reserve(end - start);
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() <= end; block = block.next()) {
        // The separator before this block lies inside the range.
        if (block.position() > start && !IsContinuation(block)) {
            text += QLatin1Char('\n');
        }
        const int from = std::max(start, block.position()) - block.position();
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        text += from == 0 && to == block.length() - 1 ? block.text() : block.text().mid(from, to - from);
    }
    return text;
}

void EditBox::SetText(const QString& text) {
    // The waiting words would have been replaced with the rest.
    m_waiting.clear();
    // setPlainText would lay out the first line at once, however long; the box is emptied with it (which also
    // clears the undo history) and the text inserted in blocks of bounded length.
    setPlainText(QString());
    m_mayHoldContinuations = false;
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor start(doc);
    InsertLines(start, WithPlainLineBreaks(text));
    doc->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(doc));
}

void EditBox::Append(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // A job may append thousands of words a second. Drawing the box after each would cost more than the words
    // themselves, so while words come in the box is drawn again at most every kAppendRepaintInterval.
    if (updatesEnabled()) {
        setUpdatesEnabled(false);
        QTimer::singleShot(kAppendRepaintInterval, this, [this] { setUpdatesEnabled(true); });
    }
    m_waiting += WithPlainLineBreaks(text);
    InsertWaitingSlice();
}

void EditBox::InsertWaitingSlice() {
    if (m_waiting.isEmpty()) {
        return;
    }
    // Inserting a line costs the document some microseconds whatever its length: a seed's 10,000 words at once
    // would hold the GUI thread for tens of milliseconds.
    qsizetype end = -1;
    for (int line = 0; line < kAppendSliceLines; ++line) {
        end = m_waiting.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0) {
            break;
        }
    }
    const qsizetype length = end < 0 ? m_waiting.size() : end + 1;
    QTextDocument* doc = document();
    // Text the program adds is not the user's typing: like a text that is set, it leaves nothing to undo. Keeping
    // it would also make every appended word cost memory in the undo history.
    doc->setUndoRedoEnabled(false);
    QTextCursor last(doc);
    last.movePosition(QTextCursor::End);
    InsertLines(last, m_waiting.left(length));
    doc->setUndoRedoEnabled(true);
    m_waiting.remove(0, length);
    if (!m_waiting.isEmpty()) {
        // A slice asked for when nothing waits any more (a text was set, or the user's edit put it all in) finds
        // nothing to do.
        QTimer::singleShot(0, this, [this] { InsertWaitingSlice(); });
    }
}

void EditBox::InsertAllWaiting() {
    while (!m_waiting.isEmpty()) {
        InsertWaitingSlice();
    }
}

void EditBox::InsertLines(QTextCursor& cursor, const QString& text) {
    // One edit: the layout hears of it once, after the long lines are cut, so it never sees a long block.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int from = cursor.position();
    const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
    if (firstBreak < 0 || !IsContinuation(cursor.block())) {
        cursor.insertText(text);
    } else {
        // A line break inserted into a continuation would give the new block the continuation's mark and so be
        // lost: the first one starts a block of its own, whose format the later ones take.
        cursor.insertText(text.left(firstBreak));
        cursor.insertBlock(QTextBlockFormat());
        cursor.insertText(text.mid(firstBreak + 1));
    }
    SplitLongBlocks(document()->findBlock(from), cursor.block());
    cursor.endEditBlock();
}

void EditBox::SplitLongBlocks(const QTextBlock& first, const QTextBlock& last) {
    QTextDocument* doc = document();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const bool wasLast = block == last;
        while (block.length() - 1 > kBlockLength) {
            int cut = block.position() + kBlockLength;
            // Both halves of a surrogate pair stay in one block.
            if (doc->characterAt(cut).isLowSurrogate()) {
                --cut;
            }
            QTextCursor split(doc);
            split.setPosition(cut);
            split.joinPreviousEditBlock();
            split.insertBlock(ContinuationFormat());
            split.endEditBlock();
            m_mayHoldContinuations = true;
            block = split.block();
        }
        if (wasLast) {
            break;
        }
    }
}

std::size_t EditBox::LineCount() const {
    const std::size_t lines = DocumentLineCount();
    if (m_waiting.isEmpty()) {
        return lines;
    }
    // The waiting text's first line goes on the document's last one when that has no line break yet.
    const QTextDocument* doc = document();
    const bool lastLineOpen = doc->lastBlock().length() > 1;
    const auto waitingLines =
        static_cast<std::size_t>(m_waiting.count(QLatin1Char('\n'))) + (m_waiting.endsWith(QLatin1Char('\n')) ? 0 : 1);
    return lines + waitingLines - (lastLineOpen ? 1 : 0);
}

std::size_t EditBox::DocumentLineCount() const {
    const QTextDocument* doc = document();
    if (!m_mayHoldContinuations) {
        const auto blocks = static_cast<std::size_t>(doc->blockCount());
        // A block's length counts its separator, so an empty last block (an empty text, or one that ends with a
        // line break) has length 1 and is no line.
        return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
    }
    std::size_t lines = 0;
    bool lastLineEmpty = true;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block == doc->begin() || !IsContinuation(block)) {
            ++lines;
            lastLineEmpty = true;
        }
        lastLineEmpty = lastLineEmpty && block.length() <= 1;
    }
    return lastLineEmpty ? lines - 1 : lines;
}

void EditBox::inputMethodEvent(QInputMethodEvent* event) {
    InsertAllWaiting();
    QPlainTextEdit::inputMethodEvent(event);
}

void EditBox::keyPressEvent(QKeyEvent* event) {
    // The user's keys act on the whole text, as they would have had the words gone in at once.
    InsertAllWaiting();
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Enter starts a new line, and so does Shift+Enter, which would otherwise insert a line separator inside the
    // line. The new block is a line of its own also where the caret stands in a continuation.
    if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertBlock(QTextBlockFormat());
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (DeleteAcrossContinuation(*event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    // Typing may lengthen a block past the bound; the cut joins the typing's own undo step.
    const QTextBlock block = textCursor().block();
    if (block.length() - 1 > kBlockLength) {
        SplitLongBlocks(block, block);
    }
}

bool EditBox::DeleteAcrossContinuation(const QKeyEvent& event) {
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        return false;
    }
    const bool backspace =
        event.key() == Qt::Key_Backspace && (event.modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (backspace && cursor.atBlockStart() && cursor.block() != document()->begin() && IsContinuation(cursor.block())) {
        cursor.beginEditBlock();
        cursor.deletePreviousChar();
        cursor.deletePreviousChar();
        cursor.endEditBlock();
    } else if (event.matches(QKeySequence::Delete) && cursor.atBlockEnd() && IsContinuation(cursor.block().next())) {
        cursor.beginEditBlock();
        cursor.deleteChar();
        cursor.deleteChar();
        cursor.endEditBlock();
    } else {
        return false;
    }
    // The two blocks are one now, which may be longer than a block may be.
    SplitLongBlocks(cursor.block(), cursor.block());
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void EditBox::insertFromMimeData(const QMimeData* source) {
    InsertAllWaiting();
    if (source != nullptr && source->hasText()) {
        QTextCursor cursor = textCursor();
        InsertLines(cursor, WithPlainLineBreaks(source->text()));
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

QMimeData* EditBox::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* selected = new QMimeData;
    selected->setText(TextBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return selected;
}

} // namespace morvane::ui
