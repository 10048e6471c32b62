// The installation configuration "kalvor.ini": looked for in the program
// folder, then in /etc/kalvor/. It stands in for the machine-wide settings:
// version and variant (they name the settings key), the installation code of
// new item identifiers, the data root and the machine-wide language id.
#pragma once

#include <QString>

struct InstallConfig {
    QString file;         // the file read; empty when none was found
    bool hasVersion = false;
    int versionMajor = 0;
    int versionMinor = 0;
    bool hasVariant = false;
    QString variant;
    QString installCode = QStringLiteral("A001");
    // False when the file's InstallCode is not exactly four of 0-9 and A-Z;
    // `installCode` then holds the text as written, which no identifier may
    // be made of: the program refuses to start.
    bool installCodeValid = true;
    QString dataRoot;     // absolute; empty: not configured
    bool hasLanguageId = false;
    QString languageId;

    bool found() const { return !file.isEmpty(); }

    // Reads the first of `programDir`/kalvor.ini and `systemFile` that exists.
    // A missing or unreadable file leaves the defaults.
    static InstallConfig load(const QString& programDir,
                              const QString& systemFile = QStringLiteral("/etc/kalvor/kalvor.ini"));
    static InstallConfig read(const QString& file);

    // Exactly four characters, each "0" to "9" or "A" to "Z": the code is
    // positions 2 to 5 of every identifier and names folders.
    static bool isValidInstallCode(const QString& code);
};

// A configured DataRoot made absolute: a leading "~", "$HOME" or "${HOME}"
// (alone or before "/") stands for `home`; a relative folder is taken from
// the configuration file's folder. Empty stays empty.
QString expandDataRoot(const QString& value, const QString& configFolder, const QString& home);

// "Software\Tovenark\Kalvor\" or, when the configuration names a version and a
// variant, "Software\Tovenark\Kalvor\version%d.%d%s\".
QString settingsKeyOf(const InstallConfig& config);

// The file that marks a portable installation when it lies beside the
// program: only then is the folder above the program folder the data root.
inline constexpr char kPortableMarker[] = "kalvor-portable";
// True when `programDir` holds the portable marker.
bool isMarkedPortable(const QString& programDir);
// "/" and the folders of the system's own hierarchy ("/usr", "/usr/local",
// "/opt", "/etc", "/home", ... and the folders directly inside "/usr"): no
// program's data belongs there, whoever may write in them.
bool isSystemFolder(const QString& folder);

// The folder that holds the label catalogue, the album and the default hive,
// ending in "/": $KALVOR_ROOT when set; else DataRoot of the configuration;
// else, for a portable installation (`portable`), the folder above the
// program folder when the user may write there and it is no system folder;
// else $XDG_DATA_HOME/Kalvor/. `kalvorRootEnv` is the value of KALVOR_ROOT
// (null when unset) and `xdgDataHome` the user's data folder.
QString resolveDataRoot(const QString& programDir, const InstallConfig& config, const QString& kalvorRootEnv,
                        const QString& xdgDataHome, bool portable);
// The same with the process environment and the marker beside the program.
QString resolveDataRoot(const QString& programDir, const InstallConfig& config);

// The folder above `folder` with a trailing "/"; "/" for the root itself.
QString folderAbove(const QString& folder);
// `folder` with exactly one trailing "/".
QString withSlash(const QString& folder);
