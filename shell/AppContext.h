// The process-wide values of the program, made once at start-up and handed to
// every window that needs them: folders, the settings key, the per-user values
// read at start, the language table and its character set, the file-dialog
// filters and the layout-suspended flag.
#pragma once

#include "InstallConfig.h"
#include "LanguageTable.h"

#include <QString>
#include <QStringList>

// File patterns of the sounds and movies the media layer plays besides the
// wave, MIDI, MP3, AVI and MPEG files of old (OGG, Opus, FLAC, AAC; MP4,
// WebM, Matroska, QuickTime).
inline constexpr const char* kMediaSoundPatterns = "*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac";
inline constexpr const char* kMoviePatterns = "*.avi;*.mpg;*.mpeg;*.mp4;*.m4v;*.webm;*.mkv;*.mov";

struct TFilters {
    QString pictures;
    QString texts;
    QString movies;
    QString formulas;
    QString sounds;  // built once the decoder library probe has run
};

class AppContext {
public:
    // Where the context comes from; tests point everything at their own folders.
    struct Origin {
        QString programDir;        // folder of the program file
        QString systemConfigFile = QStringLiteral("/etc/kalvor/kalvor.ini");
        QString userSettingsFile;  // empty: the user's own settings file
        QString installLibDir;     // the installation's library folder
        QString dataDir;           // the installation's share folder: language files, help
        // KALVOR_ROOT, XDG_DATA_HOME and the portable marker; false: a
        // self-contained folder whose data root is the folder above the program's.
        bool useEnvironment = true;
        QString xdgDataHome;       // used when useEnvironment is false
    };

    // The settings-and-language unit's start: the installation configuration,
    // the settings key, the language id, the language file, the character set,
    // the filters (the sounds filter without MP3 until the probe has run) and
    // the computed folders with the per-user defaults.
    explicit AppContext(const Origin& origin);

    QString LocalText(const QString& id, const QString& fallback) const {
        return m_language.text(id, fallback);
    }
    // The text of `id` for the number `count` (a language file may give a
    // form for a count, see LanguageTable).
    QString LocalText(const QString& id, const QString& fallback, qint64 count) const {
        return m_language.text(id, fallback, count);
    }

    // Folders, each ending in "/".
    QString programDir() const { return m_programDir; }
    QString dataRoot() const { return m_dataRoot; }
    QString albumDir() const { return m_albumDir; }
    QString installLibDir() const { return m_installLibDir; }
    QString dataDir() const { return m_dataDir; }  // empty: none
    QString userSettingsFile() const { return m_userSettingsFile; }

    const InstallConfig& installConfig() const { return m_config; }
    QString settingsKey() const { return m_settingsKey; }
    QString userKey() const { return m_settingsKey + QStringLiteral("Browser"); }

    QString languageId() const { return m_languageId; }
    QString languageFile() const { return m_languageFile; }  // empty: none found
    const LanguageTable& language() const { return m_language; }
    int charSet() const { return m_charSet; }

    const TFilters& filters() const { return m_filters; }
    // Builds the sounds filter with or without the MP3 entries.
    void buildSoundsFilter(bool decoderPresent);
    QString decoderLibrary() const { return m_decoderLibrary; }  // empty: not found
    void setDecoderLibrary(const QString& file);

    // Per-user values: computed defaults, replaced by the stored settings.
    QString DestinationPath;
    QString DefaultKAP;
    int MaxZoom = 300;
    int CardList_Width = 180;
    int Volume = 100;  // of sounds and movies, 0 to 100
    QString Main_Bounds = QStringLiteral("0,1,-1,-1,-1,-1,63,64,587,444");
    QString View_Bounds = QStringLiteral("0,0,0,0,-1,-1,10,410,145,575");
    QString Play_Bounds = QStringLiteral("0,0,-1,-1,-1,-1,190,130,600,540");

    // Restores the defaults above and then takes every stored value that exists.
    void readUserSettings();
    // The value the card list's width is kept under: "CardList_Width" for the
    // Hungarian interface, "CardList_Width_" + language id for another one
    // (read with "CardList_Width" as its default).
    QString cardListWidthName() const;

    // While set, the main window neither lays itself out nor refreshes its
    // menus and buttons. Set from the start until the main window first shows.
    bool layoutSuspended = true;

private:
    void buildFilters();

    QString m_programDir;
    QString m_dataRoot;
    QString m_albumDir;
    QString m_installLibDir;
    QString m_dataDir;
    QString m_userSettingsFile;
    InstallConfig m_config;
    QString m_settingsKey;
    QString m_languageId = QStringLiteral("HUN");
    QString m_languageFile;
    LanguageTable m_language;
    int m_charSet = 238;
    TFilters m_filters;
    QString m_decoderLibrary;
};

// Removes accelerator marks: each "&" not followed by another "&" goes, "&&"
// becomes "&".
QString stripAccelerators(const QString& caption);

// A filter in the "name|patterns|name|patterns" form turned into the form of
// Qt's file dialogs ("name (*.a *.b);;...").
QString toDialogFilter(const QString& filter);
