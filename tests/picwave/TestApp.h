#pragma once

#include <QApplication>

// One application object for the whole test program, made on first use
// (widgets, fonts and image plugins need it).
inline QApplication &testApp()
{
    static int argc = 1;
    static char name[] = "picwave_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
    return *qobject_cast<QApplication *>(QCoreApplication::instance());
}
