// The kalvor program: the start-up sequence and nothing else.
#include "AppContext.h"
#include "ApplicationShell.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppContext::Origin origin;
    origin.programDir = QCoreApplication::applicationDirPath();
    origin.installLibDir = QStringLiteral(KALVOR_INSTALL_LIBDIR);
    AppContext context(origin);
    ApplicationShell shell(context);
    return shell.run(QCoreApplication::arguments());
}
