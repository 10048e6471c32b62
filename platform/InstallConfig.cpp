#include "InstallConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString expandDataRoot(const QString& value, const QString& configFolder, const QString& home) {
    QString v = value.trimmed();
    if (v.isEmpty()) return v;
    for (const QString& mark : {QStringLiteral("${HOME}"), QStringLiteral("$HOME"), QStringLiteral("~")}) {
        if (v == mark || v.startsWith(mark + QLatin1Char('/'))) {
            v = home + v.mid(mark.size());
            break;
        }
    }
    if (!QDir::isAbsolutePath(v)) v = QDir(configFolder).filePath(v);
    return QDir::cleanPath(v);
}

InstallConfig InstallConfig::read(const QString& file) {
    InstallConfig c;
    QFileInfo fi(file);
    if (!fi.isFile() || !fi.isReadable()) return c;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return c;
    c.file = fi.absoluteFilePath();
    if (ini.contains("Version")) {
        // "2.0": major and minor, both decimal.
        const QStringList parts = ini.value("Version").toString().split('.');
        bool okMajor = false, okMinor = false;
        if (parts.size() == 2) {
            c.versionMajor = parts[0].toInt(&okMajor);
            c.versionMinor = parts[1].toInt(&okMinor);
        }
        c.hasVersion = okMajor && okMinor;
    }
    if (ini.contains("Variant")) {
        c.hasVariant = true;
        c.variant = ini.value("Variant").toString();
    }
    if (ini.contains("InstallCode")) {
        // Read as it stands: a blank or a quoted text is a wrong code too.
        c.installCode = ini.value("InstallCode").toString();
        c.installCodeValid = isValidInstallCode(c.installCode);
    }
    c.dataRoot = expandDataRoot(ini.value("DataRoot").toString(), fi.absolutePath(), QDir::homePath());
    if (ini.contains("LanguageID")) {
        c.hasLanguageId = true;
        c.languageId = ini.value("LanguageID").toString();
    }
    return c;
}

bool InstallConfig::isValidInstallCode(const QString& code) {
    if (code.size() != 4) return false;
    for (const QChar c : code)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

InstallConfig InstallConfig::load(const QString& programDir, const QString& systemFile) {
    const QString local = withSlash(programDir) + QStringLiteral("kalvor.ini");
    if (QFileInfo(local).isFile()) return read(local);
    if (!systemFile.isEmpty() && QFileInfo(systemFile).isFile()) return read(systemFile);
    return InstallConfig();
}

QString settingsKeyOf(const InstallConfig& config) {
    if (config.hasVersion && config.hasVariant)
        return QStringLiteral("Software\\Tovenark\\Kalvor\\version%1.%2%3\\")
            .arg(config.versionMajor)
            .arg(config.versionMinor)
            .arg(config.variant);
    return QStringLiteral("Software\\Tovenark\\Kalvor\\");
}

QString withSlash(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    if (!f.endsWith('/')) f += '/';
    return f;
}

QString folderAbove(const QString& folder) {
    QString f = QDir::cleanPath(folder);
    if (f == QLatin1String("/") || f.isEmpty()) return QStringLiteral("/");
    const qsizetype cut = f.lastIndexOf('/');
    if (cut <= 0) return QStringLiteral("/");
    return f.left(cut + 1);
}

QString resolveDataRoot(const QString& programDir, const InstallConfig& config,
                        const QString& kalvorRootEnv, const QString& xdgDataHome) {
    if (!kalvorRootEnv.isEmpty()) return withSlash(kalvorRootEnv);
    if (!config.dataRoot.isEmpty()) return withSlash(config.dataRoot);
    const QString above = folderAbove(programDir);
    QFileInfo fi(above);
    if (fi.isDir() && fi.isWritable()) return above;
    return withSlash(xdgDataHome) + QStringLiteral("Kalvor/");
}

QString resolveDataRoot(const QString& programDir, const InstallConfig& config) {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return resolveDataRoot(programDir, config, qEnvironmentVariable("KALVOR_ROOT"), xdg);
}
