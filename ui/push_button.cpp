#include "ui/push_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

namespace morvane::ui {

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
    // are taller than the contents the style leaves, so they take the button's whole height.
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
    constexpr int kFlags = Qt::TextWordWrap | Qt::TextShowMnemonic;
    const auto height = [&](int width) {
        return option.fontMetrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX), kFlags, caption).height();
    };
    const int lines = height(room.width());
    int width = room.width();
    while (width > 1 && height(width - 1) == lines) {
        --width;
    }
    const int spare = room.width() - width;
    room.adjust(spare / 2, 0, -(spare - spare / 2), 0);
    painter.drawItemText(room, Qt::AlignCenter | kFlags, option.palette, isEnabled(), caption, QPalette::ButtonText);
}

} // namespace morvane::ui
