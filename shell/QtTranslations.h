// Qt's own texts (standard buttons, file dialogs, media errors) in the
// language the program speaks: the catalogues Qt ships in its translations
// folder, chosen by the program's language id.
#pragma once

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
