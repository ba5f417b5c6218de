/*
 * Gives the core's fatal-error reporting a Qt message box: constructing QtFatalErrorBoxInstalled
 * installs one shared box and destroying it installs null, so the box serves only while that
 * object lives.
 */
#include "ui/qt/fatal_error_box.h"

#include "ui/core/fatal_error.h"
#include "ui/qt/control_text.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace morvane::ui {
namespace {

class QtFatalErrorBox final : public FatalErrorBox {
public:
    void Show(const Text& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), ToControlText(text), QMessageBox::Ok);
        box.exec();
    }

    void WakeGuiThread() override {
        if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr) {
            // Queued, so ShowPendingFatalError runs on the application object's thread at its next
            // event; with no application nothing is posted.
            QMetaObject::invokeMethod(
                app, [] { ShowPendingFatalError(); }, Qt::QueuedConnection);
        }
    }
};

} // namespace

QtFatalErrorBoxInstalled::QtFatalErrorBoxInstalled() {
    static QtFatalErrorBox box;
    InstallFatalErrorBox(&box);
}

QtFatalErrorBoxInstalled::~QtFatalErrorBoxInstalled() {
    InstallFatalErrorBox(nullptr);
}

} // namespace morvane::ui
