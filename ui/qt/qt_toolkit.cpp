#include "ui/qt/qt_toolkit.h"

#include "ui/core/commands.h"
#include "ui/qt/themed_style.h"

#include <QApplication>
#include <QMetaObject>

namespace morvane::ui {

QtToolkit::QtToolkit() = default;

QtToolkit::~QtToolkit() = default;

void QtToolkit::Post(std::function<void()> task) {
    m_tasks.Push(std::move(task));
    // Runs on the GUI thread, and only while this object lives: it is the call's context. One event per task,
    // so the tasks run in the order queued.
    QMetaObject::invokeMethod(
        this, [this] { m_tasks.RunOldest(); }, Qt::QueuedConnection);
}

WindowControls* QtToolkit::CreateMainWindow() {
    m_window = std::make_unique<MainWindow>();
    m_controls = std::make_unique<MainWindowControls>(*m_window);
    return m_controls.get();
}

void QtToolkit::ConnectCommands(Commands& commands) {
    m_commandsContext = std::make_unique<QObject>();
    QObject* context = m_commandsContext.get();
    MainWindow& window = *m_window;
    QObject::connect(window.开始获取_按钮, &QPushButton::clicked, context, [&commands] { commands.Start(); });
    QObject::connect(window.停止_按钮, &QPushButton::clicked, context, [&commands] { commands.Stop(); });
    QObject::connect(window.选择框1, &QCheckBox::clicked, context, [&commands] { commands.ChooseOutput(); });
    QObject::connect(window.清空_按钮, &QPushButton::clicked, context, [&commands] { commands.ClearSeeds(); });
    QObject::connect(window.导入到左边_按钮, &QPushButton::clicked, context, [&commands] { commands.ImportResults(); });
    QObject::connect(window.复制结果_按钮, &QPushButton::clicked, context, [&commands] { commands.CopyResults(); });
}

void QtToolkit::SwitchOnThemedStyle() {
    // The application takes the style over and deletes it when another replaces it or the application ends.
    QApplication::setStyle(new ThemedStyle); // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)
}

void QtToolkit::ShowMainWindow() {
    m_window->CentreOnScreen();
    m_window->show();
}

void QtToolkit::RunMessageLoop() {
    QApplication::exec();
}

} // namespace morvane::ui
