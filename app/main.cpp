// The kalvor program: the start-up sequence and nothing else.
#include "AppContext.h"
#include "ApplicationShell.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kalvor"));
    QApplication::setApplicationVersion(QStringLiteral(KALVOR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KALVOR_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kalvor.svg")));
    AppContext::Origin origin;
    origin.programDir = QCoreApplication::applicationDirPath();
    // The installation's folders, relative to the program's so that an
    // installation can be moved (or unpacked anywhere) as a whole.
    const QDir bin(origin.programDir);
    origin.installLibDir = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(KALVOR_REL_LIBDIR)));
    origin.dataDir = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(KALVOR_REL_DATADIR)));
    AppContext context(origin);
    ApplicationShell shell(context);
    return shell.run(QCoreApplication::arguments());
}
