#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// One application object for the whole test program, on the offscreen platform.
inline QApplication& testApp() {
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// build/bin, where the program and its language files land.
inline QString testBinDir() {
    const QString fromEnv = qEnvironmentVariable("KALVOR_TEST_BIN");
    return fromEnv.isEmpty() ? QStringLiteral(KALVOR_BIN_DIR) : fromEnv;
}

inline void writeBytes(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + file.toStdString());
    f.write(bytes);
}

inline QByteArray readBytes(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
