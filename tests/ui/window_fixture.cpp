/*
 * Implements the window suites' helpers: event-loop waits, a fixture that builds the main window
 * through the Qt toolkit, and modal-dialog answering. The fixture creates the window, wires a
 * Commands object to it and to the scripted server, runs the created handler, records status texts
 * and shows the window. Teardown runs in the reverse order: the job is ended, the commands are
 * dropped, and queued events are drained while the window still exists. AnswerNextDialog arms a
 * timer before the code that opens a modal dialog; the dialog's own event loop then fires that
 * timer, which hands the dialog to one of the click helpers.
 */
#include "tests/ui/window_fixture.h"

#include "ui/core/program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace morvane::ui::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop now and then for a condition that another thread changes without posting an event.
    QTimer wake;
    // The timer's timeouts make processEvents return at least every 10 ms, so done() and the clock
    // are checked again even when nothing else posts an event.
    wake.start(10);
    while (!done()) {
        // The timeout is only checked when the loop wakes, so the wait can overrun it by about one
        // wake interval.
        if (clock.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void HandlePendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Relies on member declaration order: server and toolkit are built before controls and commands
// are initialised from them.
WindowFixture::WindowFixture(std::chrono::milliseconds pause) : controls(toolkit.CreateMainWindow()) {
    UseService(RecommendationService(server.BaseUrl()), pause);
    OnMainWindowCreated(state, toolkit);
    // Connected after the created handler has run, so only texts set from this point on are
    // recorded.
    QObject::connect(&Window(), &MainWindow::StatusTextSet, [this](const QString& text) { statusTexts << text; });
    Window().show();
}

WindowFixture::~WindowFixture() {
    // The job is ended and the commands destroyed first; the drain then runs whatever the job
    // queued while the toolkit and window still exist.
    commands->EndMiningJob();
    commands.reset();
    HandlePendingEvents();
}

void WindowFixture::UseService(RecommendationService service, std::chrono::milliseconds pause) {
    // The old commands are destroyed before the new ones are built, so at most one Commands object
    // is ever wired to the window.
    commands.reset();
    commands = std::make_unique<Commands>(*controls, toolkit, state, std::move(service), pause);
    toolkit.ConnectCommands(*commands);
}

bool WindowFixture::WaitForJobEnd() {
    return WaitUntil([this] { return Window().开始获取_按钮->isEnabled(); });
}

void AnswerNextDialog(const char* className, std::function<void(QWidget& dialog)> answer) {
    // Looks for the dialog each time the event loop comes round; the dialog's own loop keeps it coming.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, className, answer = std::move(answer)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || !dialog->isVisible() || !dialog->inherits(className)) {
            return;
        }
        // The timer is stopped before answer runs, so the answer is given once even if answer
        // starts another event loop.
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}

void ClickMessageBoxButton(QWidget& box, int which) {
    if (auto* message = qobject_cast<QMessageBox*>(&box); message != nullptr) {
        // If the box has no button with that role, nothing is clicked.
        if (QAbstractButton* button = message->button(static_cast<QMessageBox::StandardButton>(which))) {
            button->click();
        }
    }
}

void ChooseFileInDialog(QWidget& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name != nullptr) {
        name->setText(path);
    }
    // Save is tried before Open; if neither button or box is found, the dialog is left untouched.
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (buttons != nullptr) {
        if (QAbstractButton* save = buttons->button(QDialogButtonBox::Save); save != nullptr) {
            save->click();
            return;
        }
        if (QAbstractButton* open = buttons->button(QDialogButtonBox::Open); open != nullptr) {
            open->click();
        }
    }
}

} // namespace morvane::ui::test
