// Qt's own texts (standard buttons, file dialogs, media errors) in the
// language the program speaks: the catalogues Qt ships in its translations
// folder, chosen by the program's language id.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;

// The ISO 639-1 code of a language id ("HUN" -> "hu", "ENG" -> "en"); empty
// for an id this table does not know. Letter case is ignored.
QString qtLanguageOf(const QString& languageId);

// Loads Qt's catalogues of the language from `folder` (empty: Qt's own
// translations folder) and installs them in the application; the translators
// are children of `owner`. English needs none. Returns the files loaded.
QStringList installQtTranslations(const QString& languageId, QObject* owner, const QString& folder = QString());

class AppContext;

// The program's own words where Qt would use its own: the standard buttons
// (OK, Cancel, Yes, No) take the captions of the language table, so that a Qt
// dialog's "Cancel" reads as the program's, and the file dialog's folder type
// is named in the program's language. Installed after Qt's catalogues, it is
// asked first. The translator is a child of `owner`.
void installProgramWords(const AppContext& context, QObject* owner);

// The language whose texts the program shows: the chosen one when its
// language file was found, else Hungarian (the built-in texts).
QString languageInUse(const AppContext& context);

// The locale name of a language id for Qt's formatting ("HUN" -> "hu_HU",
// "ENG" -> "en_US"); empty for an id the table does not know.
QString localeNameOf(const QString& languageId);

// Qt formats the dates and sizes of its own dialogs (the file dialog's list)
// by the system locale, which it reads from the environment once, while the
// application is made. Made just before the application, this puts the
// program's language into the environment's time, number and message
// categories; `restore()`, right after the application is made, gives the
// environment back for the programs started from here and sets the C
// library's numbers to the "C" locale, so that no file written or read
// through it depends on the language (a decimal comma would break them).
class TLanguageLocale {
public:
    explicit TLanguageLocale(const QString& languageId);
    ~TLanguageLocale() { restore(); }
    TLanguageLocale(const TLanguageLocale&) = delete;
    TLanguageLocale& operator=(const TLanguageLocale&) = delete;
    void restore();

private:
    struct Saved {
        const char* name;
        bool was;
        QByteArray value;
    };
    QList<Saved> m_saved;
    bool m_restored = false;
};
