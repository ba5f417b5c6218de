#include "ui/qt/push_button.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace morvane::ui {
namespace {

// The lines caption takes in font when no line may be wider than width: broken between words, and inside a word
// only where it has to be, as a push button's caption breaks.
QStringList CaptionLines(const QString& caption, const QFont& font, int width) {
    QTextLayout layout(caption, font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(caption.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

PushButton::PushButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void PushButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (!option.icon.isNull() || option.fontMetrics.horizontalAdvance(option.text) <= room.width()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // The style draws the button without its caption; the caption follows, broken into lines that fit. Two lines
    // of the font's full line height are taller than the contents the style leaves, so they are set as close as
    // their ink allows, centred in the button's whole height.
    const QString caption = option.text;
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    room.setTop(option.rect.top());
    room.setBottom(option.rect.bottom());
    if (option.state.testAnyFlags(QStyle::State_Sunken | QStyle::State_On)) {
        room.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    // The lines are made as even as they can be: the narrowest width that needs no more lines than the room's.
    QStringList lines = CaptionLines(caption, font(), room.width());
    for (int width = room.width() - 1; width > 0; --width) {
        QStringList narrower = CaptionLines(caption, font(), width);
        if (narrower.size() > lines.size()) {
            break;
        }
        lines = std::move(narrower);
    }
    const QFontMetrics& metrics = option.fontMetrics;
    int inkTop = 0;
    int inkBottom = 0;
    for (const QString& line : lines) {
        const QRect ink = metrics.tightBoundingRect(line);
        inkTop = std::min(inkTop, ink.top());
        inkBottom = std::max(inkBottom, ink.bottom());
    }
    const auto count = static_cast<int>(lines.size());
    const int inkHeight = inkBottom - inkTop + 1;
    const int gap = std::max(1, (room.height() - count * inkHeight) / (count + 1));
    int baseline = room.top() + (room.height() - count * inkHeight - (count - 1) * gap) / 2 - inkTop;
    // Drawn at an explicit baseline: a rectangle would place it by the tallest font of the line, the fallback
    // font of the Chinese characters, lower than the ink reckoned here.
    painter.setPen(option.palette.color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::ButtonText));
    for (const QString& line : lines) {
        const int left = room.left() + (room.width() - metrics.horizontalAdvance(line)) / 2;
        painter.drawText(QPoint(left, baseline), line);
        baseline += inkHeight + gap;
    }
}

} // namespace morvane::ui
