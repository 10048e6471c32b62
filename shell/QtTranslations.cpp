/*
 * Maps the program's language id to a language code and uses it to load Qt's matching catalogues
 * into the running application. An unknown id leaves Qt's texts unchanged.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Several ids may share one code: "DEU" and "GER" both give "de", and " ger " does too after
// trimming and upper-casing.
QString qtLanguageOf(const QString& languageId) {
    static const struct {
        const char* id;
        const char* code;
    } table[] = {
        {"HUN", "hu"}, {"ENG", "en"}, {"DEU", "de"}, {"GER", "de"}, {"FRA", "fr"}, {"FRE", "fr"},
        {"ITA", "it"}, {"ESP", "es"}, {"SPA", "es"}, {"POL", "pl"}, {"PLK", "pl"}, {"CZE", "cs"},
        {"CSY", "cs"}, {"SLO", "sk"}, {"SVK", "sk"}, {"SKY", "sk"}, {"RUS", "ru"}, {"ROM", "ro"},
        {"ROU", "ro"}, {"HRV", "hr"}, {"SLV", "sl"}, {"UKR", "uk"}, {"BGR", "bg"}, {"GRE", "el"},
        {"ELL", "el"}, {"TUR", "tr"}, {"TRK", "tr"}, {"LTH", "lt"}, {"LVI", "lv"}, {"ETI", "et"},
    };
    const QString id = languageId.trimmed().toUpper();
    for (const auto& row : table)
        if (id == QLatin1String(row.id)) return QString::fromLatin1(row.code);
    return {};
}

QStringList installQtTranslations(const QString& languageId, QObject* owner, const QString& folder) {
    QStringList loaded;
    const QString code = qtLanguageOf(languageId);
    if (code.isEmpty() || code == QLatin1String("en")) return loaded;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    for (const char* catalogue : {"qtbase", "qtmultimedia"}) {
        auto* t = new QTranslator(owner);
        // For "hu" this looks for a file such as "qtbase_hu.qm". The catalogues are independent:
        // if one fails to load or install, its translator is deleted at once and the other is
        // still tried.
        if (t->load(QLocale(code), QString::fromLatin1(catalogue), QStringLiteral("_"), dir) &&
            QCoreApplication::installTranslator(t)) {
            loaded << t->filePath();
        } else {
            delete t;
        }
    }
    return loaded;
}
