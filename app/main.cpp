// The kalvor program: the start-up sequence and nothing else.
#include "AppContext.h"
#include "ApplicationShell.h"
#include "QuietLog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTextStream>

namespace {

AppContext::Origin installationOrigin() {
    AppContext::Origin origin;
    // Known before the application is made (its language decides the locale Qt reads then).
    origin.programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    // The installation's folders, relative to the program's so that an
    // installation can be moved (or unpacked anywhere) as a whole.
    const QDir bin(origin.programDir);
    origin.installLibDir = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(KALVOR_REL_LIBDIR)));
    origin.dataDir = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(KALVOR_REL_DATADIR)));
    return origin;
}

QStringList argumentsOf(int argc, char* argv[]) {
    QStringList out;
    for (int i = 0; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    const QStringList arguments = argumentsOf(argc, argv);
    quietLibraryOutput(debugOutputRequested(arguments));
    if (ApplicationShell::isInfoRequest(arguments)) {
        // Printed answers need no screen.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kalvor"));
        QCoreApplication::setApplicationVersion(QStringLiteral(KALVOR_VERSION));
        AppContext context(installationOrigin());
        QString answer;
        ApplicationShell::answerInfoSwitch(QCoreApplication::arguments(), context, answer);
        QTextStream(stdout) << answer;
        return 0;
    }
    AppContext context(installationOrigin());
    const std::unique_ptr<QApplication> app = ApplicationShell::makeApplication(argc, argv, context);
    QApplication::setApplicationName(QStringLiteral("kalvor"));
    QApplication::setApplicationVersion(QStringLiteral(KALVOR_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(KALVOR_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/kalvor.svg")));
    ApplicationShell shell(context);
    return shell.run(QCoreApplication::arguments());
}
