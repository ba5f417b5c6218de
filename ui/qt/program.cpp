#include "ui/qt/program.h"

#include "mining/recommendations.h"
#include "ui/core/program.h"
#include "ui/qt/fatal_error_box.h"
#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <array>
#include <csignal>

namespace morvane::ui {

namespace {

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/morvane/morvane-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace

int RunProgram(int argc, char** argv) {
    // A file-size limit (ulimit -f) then fails the write with EFBIG, which the job's file output handles, instead of
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt reads its own options from the command line; the program takes none, so Qt sees only the name.
    int qtArgc = argc > 0 ? 1 : 0;
    std::array<char*, 2> qtArgv{argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication app(qtArgc, qtArgv.data());
    const QtFatalErrorBoxInstalled fatalErrorBox;
    QApplication::setWindowIcon(ProgramIcon());
    // Qt's own texts, the save-file dialog's among them, in the user's language where Qt has them.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTexts);
    }

    QtToolkit toolkit;
    return RunWindowProgram(toolkit, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                            RecommendationService(DefaultServiceBase()));
}

} // namespace morvane::ui
