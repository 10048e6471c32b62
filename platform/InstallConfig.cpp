/*
 * Turns one kalvor.ini into an InstallConfig and derives from it the folder the program's data
 * lives in and the settings key. load picks a single file and read parses it, passing DataRoot
 * through expandDataRoot so that later code sees an absolute path or an empty one. The longer
 * resolveDataRoot takes all its inputs as arguments, while the shorter one fetches them from the
 * environment and the marker file. The path helpers work on the text of a path and agree on one
 * form, a folder ending in "/".
 */
#include "InstallConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// An empty value has to return early: taken as a relative path it would become the configuration
// folder itself, and resolveDataRoot would count it as configured.
QString expandDataRoot(const QString& value, const QString& configFolder, const QString& home) {
    QString v = value.trimmed();
    if (v.isEmpty()) return v;
    // A mark counts only alone or before "/", so "~/k" with home "/home/u" gives "/home/u/k",
    // while "~other/k" is left to be treated as a relative path.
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
    // Set only once the file has been opened and parsed, so found() stays false after an early
    // return and the defaults are kept.
    c.file = fi.absoluteFilePath();
    if (ini.contains("Version")) {
        // "2.0": major and minor, both decimal.
        const QStringList parts = ini.value("Version").toString().split('.');
        bool okMajor = false, okMinor = false;
        // "2.0" gives 2 and 0. "2" or "2.x" leaves hasVersion false, and the numbers must then not
        // be used: for "2.x" versionMajor is already 2.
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

// The ranges are compared by hand so that only ASCII passes: "A001" is valid, while "a001" and
// digits of other scripts are not.
bool InstallConfig::isValidInstallCode(const QString& code) {
    if (code.size() != 4) return false;
    for (const QChar c : code)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// The two files are never merged. A kalvor.ini beside the program wins whole, even when read
// cannot open it and returns the defaults.
InstallConfig InstallConfig::load(const QString& programDir, const QString& systemFile) {
    const QString local = withSlash(programDir) + QStringLiteral("kalvor.ini");
    if (QFileInfo(local).isFile()) return read(local);
    if (!systemFile.isEmpty() && QFileInfo(systemFile).isFile()) return read(systemFile);
    return InstallConfig();
}

// Version and variant count only together: 2, 0 and "b" end the key in "version2.0b\", and with
// either missing the plain key is used.
QString settingsKeyOf(const InstallConfig& config) {
    if (config.hasVersion && config.hasVariant)
        return QStringLiteral("Software\\Tovenark\\Kalvor\\version%1.%2%3\\")
            .arg(config.versionMajor)
            .arg(config.versionMinor)
            .arg(config.variant);
    return QStringLiteral("Software\\Tovenark\\Kalvor\\");
}

// "/a//" becomes "/a/". The size test keeps the root's own slash, and an empty text becomes "/",
// so callers test for empty first.
QString withSlash(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    if (!f.endsWith('/')) f += '/';
    return f;
}

QString folderAbove(const QString& folder) {
    // Cleaning drops a trailing "/", which the search for the last one would otherwise find:
    // "/opt/kalvor/bin/" gives "/opt/kalvor/".
    QString f = QDir::cleanPath(folder);
    if (f == QLatin1String("/") || f.isEmpty()) return QStringLiteral("/");
    const qsizetype cut = f.lastIndexOf('/');
    if (cut <= 0) return QStringLiteral("/");
    return f.left(cut + 1);
}

bool isMarkedPortable(const QString& programDir) {
    return QFileInfo(withSlash(programDir) + QLatin1String(kPortableMarker)).isFile();
}

// Matches whole paths, not prefixes: "/opt" and "/usr/share" are system folders, "/opt/kalvor" and
// "/usr/share/kalvor" are not. An empty path counts as one.
bool isSystemFolder(const QString& folder) {
    const QString f = QDir::cleanPath(folder);
    if (f.isEmpty() || f == QLatin1String("/")) return true;
    static const char* const roots[] = {"/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64",
                                        "/libx32", "/media", "/mnt", "/opt", "/proc", "/root", "/run", "/sbin",
                                        "/snap", "/srv", "/sys", "/tmp", "/usr", "/var", "/usr/local"};
    for (const char* root : roots)
        if (f == QLatin1String(root)) return true;
    // Whatever lies directly in /usr or /usr/local (share, lib, bin, ...).
    const QString parent = QFileInfo(f).path();
    return parent == QLatin1String("/usr") || parent == QLatin1String("/usr/local");
}

// The first source that is set wins, and the environment and the configuration are taken without
// looking at the disk. Only the portable folder is tested, and when it fails a test the choice
// falls through to the user's data folder.
QString resolveDataRoot(const QString& programDir, const InstallConfig& config, const QString& kalvorRootEnv,
                        const QString& xdgDataHome, bool portable) {
    if (!kalvorRootEnv.isEmpty()) return withSlash(kalvorRootEnv);
    if (!config.dataRoot.isEmpty()) return withSlash(config.dataRoot);
    if (portable) {
        const QString above = folderAbove(programDir);
        QFileInfo fi(above);
        if (fi.isDir() && fi.isWritable() && !isSystemFolder(above)) return above;
    }
    return withSlash(xdgDataHome) + QStringLiteral("Kalvor/");
}

QString resolveDataRoot(const QString& programDir, const InstallConfig& config) {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.local/share");
    return resolveDataRoot(programDir, config, qEnvironmentVariable("KALVOR_ROOT"), xdg, isMarkedPortable(programDir));
}
