/*
 * Adapts the core's WindowControls interface to the Qt window. Each call is forwarded to
 * MainWindow or directly to one of its widgets, and Text is converted with ToControlText or
 * FromControlText on the way. It holds only a reference, so the MainWindow must outlive it.
 */
#include "ui/qt/main_window_controls.h"

#include "ui/qt/control_text.h"
#include "ui/qt/main_window.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

namespace morvane::ui {
namespace {

// decodeName turns file-name bytes into a QString, and encodeName in RunSaveFileDialog reverses
// it, so a path passes both ways unchanged.
QString FileName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

} // namespace

Text MainWindowControls::ReadSeedText() {
    return m_window.ReadSeedText();
}

void MainWindowControls::SetSeedText(const Text& text) {
    m_window.SetSeedText(text);
}

Text MainWindowControls::ReadResultText() {
    return m_window.ReadResultText();
}

void MainWindowControls::SetResultText(const Text& text) {
    m_window.SetResultText(text);
}

// Appends after the existing result text without replacing it.
void MainWindowControls::AppendResultText(const Text& text) {
    m_window.长尾词列表_编辑框->Append(ToControlText(text));
}

std::size_t MainWindowControls::CountResultLines() {
    return m_window.长尾词列表_编辑框->LineCount();
}

void MainWindowControls::EnableResultBox(bool enabled) {
    m_window.长尾词列表_编辑框->setEnabled(enabled);
}

void MainWindowControls::SetKeywordTotal(const Text& caption) {
    m_window.SetKeywordTotal(ToControlText(caption));
}

void MainWindowControls::EnableStart(bool enabled) {
    m_window.开始获取_按钮->setEnabled(enabled);
}

bool MainWindowControls::ReadOutputToFile() {
    return m_window.ReadOutputToFile();
}

int MainWindowControls::ReadRegionSelection() {
    return m_window.ReadRegionSelection();
}

int MainWindowControls::ReadAreaId(int position) {
    return m_window.ReadAreaId(position);
}

void MainWindowControls::SetStatusText(const Text& text) {
    m_window.SetStatusText(ToControlText(text));
}

std::optional<std::string> MainWindowControls::RunSaveFileDialog(const SaveFileDialogSettings& settings) {
    SaveFileDialog& dialog = *m_window.通用对话框1;
    // For example, a label L with the pattern "*.txt" becomes "L (*.txt)", which Qt splits back
    // into label and pattern.
    dialog.setNameFilter(ToControlText(settings.filterLabel) + QStringLiteral(" (") +
                         QString::fromStdString(settings.filterPattern) + QLatin1Char(')'));
    dialog.setDirectory(FileName(settings.folder));
    dialog.setDefaultSuffix(QString::fromStdString(settings.defaultSuffix));
    // An empty file name leaves the dialog's current selection alone.
    if (!settings.fileName.empty()) {
        dialog.selectFile(FileName(settings.fileName));
    }
    // A cancel, or an accept with no file, gives nullopt. Otherwise the first selected file is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

void MainWindowControls::PutOnClipboard(const Text& text) {
    // Nothing is copied when Qt provides no clipboard.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr) {
        clipboard->setText(ToControlText(text));
    }
}

} // namespace morvane::ui
