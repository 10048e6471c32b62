/*
 * Settles the program's folders, language, file filters and per-user values, and holds the
 * conversions for captions and filters. Construction is a chain: the configuration gives the
 * settings key, the key opens the user's settings, these may override the language, and the loaded
 * language table supplies the words of the filters. Of the stored per-user values only the
 * language is read then; the others need a call of readUserSettings, and setDecoderLibrary
 * rebuilds the sounds filter once the decoder is known.
 */
#include "AppContext.h"

#include "PictureFormats.h"
#include "UserSettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

AppContext::AppContext(const Origin& origin)
    : m_programDir(withSlash(origin.programDir)),
      m_installLibDir(origin.installLibDir.isEmpty() ? QString() : withSlash(origin.installLibDir)),
      m_dataDir(origin.dataDir.isEmpty() ? QString() : withSlash(origin.dataDir)),
      m_userSettingsFile(origin.userSettingsFile.isEmpty() ? UserSettings::defaultFile()
                                                           : origin.userSettingsFile) {
    m_config = InstallConfig::load(m_programDir, origin.systemConfigFile);
    // userKey() is built from this key, so it must be set before the user's settings are opened
    // below.
    m_settingsKey = settingsKeyOf(m_config);
    // The machine-wide language id lives in the installation configuration.
    if (m_config.hasLanguageId && !m_config.languageId.isEmpty()) m_languageId = m_config.languageId;
    // A language the user chose in the program goes before the machine's.
    const QString chosen = UserSettings(m_userSettingsFile, userKey()).readString(QStringLiteral("LanguageID"), QString());
    // A blank choice is ignored. With ENG for the machine and "DEU " chosen, the id becomes DEU
    // and the file sought is Kalvor2_DEU.lng; with neither, the initial HUN stays.
    if (!chosen.trimmed().isEmpty()) m_languageId = chosen.trimmed();

    const QString name = QStringLiteral("Kalvor2_") + m_languageId + QStringLiteral(".lng");
    // Beside the program (a build or a portable copy), then the installation's share folder.
    QStringList candidates{m_programDir + name, m_programDir + QStringLiteral("Program/") + name};
    if (!m_dataDir.isEmpty()) candidates << m_dataDir + name;
    for (const QString& candidate : candidates) {
        // A file that exists but fails to load does not end the search: the next folder is tried,
        // and m_languageFile stays empty when none loads.
        if (QFileInfo(candidate).isFile() && m_language.loadFile(candidate)) {
            m_languageFile = candidate;
            break;
        }
    }
    if (!m_language.isEmpty()) m_charSet = charSetFromText(LocalText(QStringLiteral("CharSet"), QStringLiteral("238")));
    // The filters take their words from LocalText, so they are built only after the language table
    // is loaded.
    buildFilters();
    buildSoundsFilter(false);

    // An origin outside the environment is a self-contained folder (a test's):
    // it counts as a portable installation.
    m_dataRoot = origin.useEnvironment
                     ? resolveDataRoot(m_programDir, m_config)
                     : resolveDataRoot(m_programDir, m_config, QString(), origin.xdgDataHome, true);
    QDir().mkpath(m_dataRoot);
    m_albumDir = m_dataRoot + QStringLiteral("IGK/");
    DestinationPath = m_dataRoot;
    DefaultKAP = m_dataRoot + QStringLiteral("Kalvor.kap");
}

// Each filter is a chain of name|patterns pairs, which toDialogFilter splits at every bar, so a
// translated name must not contain one. Where there are several pairs, the first covers all the
// kinds together.
void AppContext::buildFilters() {
    const QString bitmaps = LocalText("200s", "Bitképek") + " (*.bmp)|*.bmp";
    const QString jpeg = LocalText("200t", "Jpeg képek") + " (*.jpg;*.jpeg)|*.jpg;*.jpeg";
    const QString gif = LocalText("200u", "GIF képek") + " (*.gif)|*.gif";
    const QString newer = QLatin1String(kNewerPicturePatterns);
    m_filters.pictures = LocalText("200e", "Képek") +
                         " (*.bmp;*.rle;*.jpg;*.jpeg;*.gif;*.emf;*.wmf;*.ico;" + newer + ")"
                         "|*.bmp;*.rle;*.emf;*.gif;*.ico;*.jpg;*.jpeg;*.wmf;" + newer + "|" +
                         bitmaps + "|" + jpeg + "|" + gif;
    const QString familyTexts = LocalText("200k", "Kalvor szövegek") + " (*.htx)|*.htx";
    const QString plainTexts = LocalText("200r", "Formázatlan szövegek") + " (*.txt)|*.txt";
    m_filters.texts = LocalText("200j", "Szövegek") + " (*.htx;*.txt)|*.htx;*.txt|" + familyTexts + "|" + plainTexts;
    m_filters.movies = LocalText("200i", "Filmek") + " (" + kMoviePatterns + ")|" + kMoviePatterns;
    m_filters.formulas = LocalText("200n", "Képletek") + " (*.frm)|*.frm";
}

void AppContext::buildSoundsFilter(bool decoderPresent) {
    const QString name = LocalText("205", "Hangok");
    // Begins with a bar because it is appended straight after the patterns of the first entry.
    const QString common = QLatin1Char('|') + LocalText("6607", "Hanghullám") + QStringLiteral(" (*.wav)|*.wav|") +
                           LocalText("6608", "Szintetizátor") + QStringLiteral(" (*.mid;*.midi; *.rmi)|*.mid;*.midi;*.rmi");
    // The formats of today's phones and podcasts play through the media
    // layer, with or without the MP3 decoder.
    const QString today = QString::fromLatin1(kMediaSoundPatterns);
    if (decoderPresent)
        m_filters.sounds = name + " (*.wav;*.mid;*.rmi;*.mp3;" + today + ")|*.wav;*.mid;*.rmi;*.mp3;" + today + common +
                           "|MP3 (*.mp3)|*.mp3";
    else
        m_filters.sounds = name + " (*.wav;*.mid;*.rmi;" + today + ")|*.wav;*.mid;*.rmi;" + today + common;
}

// An empty path means no decoder and leaves the MP3 entries out.
void AppContext::setDecoderLibrary(const QString& file) {
    m_decoderLibrary = file;
    buildSoundsFilter(!file.isEmpty());
}

// The reset comes first because the reads below use the current value as their fallback; without
// it a second call would keep old values for keys no longer stored.
void AppContext::readUserSettings() {
    DestinationPath = m_dataRoot;
    DefaultKAP = m_dataRoot + QStringLiteral("Kalvor.kap");
    MaxZoom = 300;
    CardList_Width = 180;
    Volume = 100;
    Main_Bounds = QStringLiteral("0,1,-1,-1,-1,-1,63,64,587,444");
    View_Bounds = QStringLiteral("0,0,0,0,-1,-1,10,410,145,575");
    Play_Bounds = QStringLiteral("0,0,-1,-1,-1,-1,190,130,600,540");

    const UserSettings s(m_userSettingsFile, userKey());
    DestinationPath = s.readString("DestinationPath", DestinationPath);
    DefaultKAP = s.readString("DefaultKAP", DefaultKAP);
    Main_Bounds = s.readString("Main_Bounds", Main_Bounds);
    View_Bounds = s.readString("View_Bounds", View_Bounds);
    Play_Bounds = s.readString("Play_Bounds", Play_Bounds);
    MaxZoom = s.readInteger("MaxZoom", MaxZoom);
    CardList_Width = s.readInteger("CardList_Width", CardList_Width);
    // A stored value outside the range is pulled in: 150 gives 100.
    Volume = std::clamp(s.readInteger("Volume", Volume), 0, 100);
    // Another language's captions need another width: each keeps its own.
    if (cardListWidthName() != QLatin1String("CardList_Width"))
        CardList_Width = s.readInteger(cardListWidthName(), CardList_Width);
}

// Trimming and upper-casing give a language one key however its id is spelled: "eng " yields
// CardList_Width_ENG, and "hun" the plain name. Reading and writing the width must both use this
// name, or a stored width would not be found again.
QString AppContext::cardListWidthName() const {
    const QString id = m_languageId.trimmed().toUpper();
    return id == QLatin1String("HUN") ? QStringLiteral("CardList_Width") : QStringLiteral("CardList_Width_") + id;
}

QString stripAccelerators(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // The bound is tested before the next character is read, so a lone mark at the end is
            // just dropped. Stepping over the second mark keeps it from starting a new pair:
            // "&&&File" gives "&File".
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

// For example, "Hangok (*.wav;*.mid)|*.wav;*.mid" becomes "Hangok (*.wav *.mid)".
QString toDialogFilter(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    // Steps by pairs; a last name with no patterns after it is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // The name already shows its patterns in brackets; Qt reads the
        // patterns from the last bracket pair, separated by blanks.
        const qsizetype open = name.lastIndexOf('(');
        // Only the last bracket is cut off, so earlier brackets in a name survive, and a name
        // without one is kept whole.
        if (open >= 0) name = name.left(open).trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        out.append(name + " (" + patterns.join(' ') + ")");
    }
    return out.join(";;");
}
