#pragma once

#include <QPushButton>

namespace morvane::ui {

// A push button of the window: a caption wider than the button breaks onto further lines, centred, as a push
// button of the platform may show it, instead of being cut off at both ends. The caption stays the button's
// text, for screen readers and for everything else that reads it.
class PushButton : public QPushButton {
public:
    PushButton(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace morvane::ui
