/*
 * Turns the program's language id into what Qt and the C library need. A fixed table gives the
 * language code, from which both the catalogue names and the locale name are made. Translators are
 * put over Qt's texts, first Qt's catalogues and then a small one fed from the program's language
 * table. Separately, the locale variables are changed for the time in which the application object
 * is made, and put back afterwards.
 */
#include "QtTranslations.h"

#include "AppContext.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QHash>
#include <QTranslator>

#include <clocale>

// Several ids may lead to one code, as "GER" and "DEU" both give "de". The id is trimmed and put
// in upper case before the search, so " ger " is found too.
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
    // The name is put together from catalogue, "_" and locale, so German looks for "qtbase_de".
    // Each catalogue stands alone: when one is missing its translator is deleted and the other is
    // still tried.
    for (const char* catalogue : {"qtbase", "qtmultimedia"}) {
        auto* t = new QTranslator(owner);
        if (t->load(QLocale(code), QString::fromLatin1(catalogue), QStringLiteral("_"), dir) &&
            QCoreApplication::installTranslator(t)) {
            loaded << t->filePath();
        } else {
            delete t;
        }
    }
    return loaded;
}

namespace {

// A translator without a file: it answers from a table of words filled once in the constructor. A
// later change of the program's language does not reach it.
class TProgramWords : public QTranslator {
public:
    TProgramWords(const AppContext& c, QObject* owner) : QTranslator(owner) {
        const QStringList yesNo = c.LocalText(QStringLiteral("MB_YESNO"), QStringLiteral("&Igen|&Nem")).split(QLatin1Char('\r'));
        const QString cancel = c.LocalText(QStringLiteral("11"), QStringLiteral("&Mégsem"));
        const QString ok = c.LocalText(QStringLiteral("12"), QStringLiteral("&OK"));
        // Each caption is stored under two keys, "&Cancel" and "Cancel", because Qt may ask with
        // or without the accelerator mark. The plain key gets the caption passed through
        // stripAccelerators.
        auto both = [this](const char* source, const QString& text) {
            m_words.insert(QString::fromLatin1(source), text);
            m_words.insert(QString::fromLatin1(source).remove(QLatin1Char('&')), stripAccelerators(text));
        };
        both("&Cancel", cancel);
        both("&OK", ok);
        // Yes and No come as one text split at the carriage return. If it does not give exactly
        // two parts, neither is stored, and Qt goes on to the next translator for them.
        if (yesNo.size() == 2) {
            both("&Yes", yesNo[0]);
            both("&No", yesNo[1]);
        }
        m_words.insert(QStringLiteral("Folder"), c.LocalText(QStringLiteral("6612"), QStringLiteral("Mappa")));
    }
    // No file is loaded, so the base class would report this translator as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override {
        // Words as short as "Folder" may mean something else elsewhere, so only these four
        // contexts are answered. A null context is read as an empty one.
        const QLatin1String ctx(context ? context : "");
        if (ctx != QLatin1String("QPlatformTheme") && ctx != QLatin1String("QAbstractFileIconProvider") &&
            ctx != QLatin1String("QFileSystemModel") && ctx != QLatin1String("QDialogButtonBox"))
            return QString();
        // An unknown source gives a null string, which makes Qt ask the translator installed
        // before this one.
        return m_words.value(QString::fromUtf8(source));
    }

private:
    QHash<QString, QString> m_words;
};

}  // namespace

void installProgramWords(const AppContext& context, QObject* owner) {
    QCoreApplication::installTranslator(new TProgramWords(context, owner));
}

QString languageInUse(const AppContext& context) {
    // Without a language file the built-in Hungarian texts are on show, whatever id was chosen.
    return context.languageFile().isEmpty() ? QStringLiteral("HUN") : context.languageId();
}

QString localeNameOf(const QString& languageId) {
    const QString code = qtLanguageOf(languageId);
    return code.isEmpty() ? QString() : QLocale(code).name();
}

// An unknown id changes no variable and saves nothing. The constructor must run before the
// application object is made, or Qt has already read the old locale.
TLanguageLocale::TLanguageLocale(const QString& languageId) {
    const QString name = localeNameOf(languageId);
    if (name.isEmpty()) return;
    const QByteArray value = name.toLatin1() + ".UTF-8";
    // Whether the variable was set is kept beside its value, because an unset one must be removed
    // again and not put back as empty.
    auto save = [this](const char* var) { m_saved.push_back({var, qEnvironmentVariableIsSet(var), qgetenv(var)}); };
    // LC_ALL would hide the categories set here: its value goes to the
    // character type, which keeps the user's encoding.
    save("LC_ALL");
    save("LC_CTYPE");
    // With LC_ALL "de_DE.UTF-8" and no LC_CTYPE, LC_CTYPE becomes "de_DE.UTF-8" and LC_ALL goes
    // away, so that the three categories below take effect.
    if (qEnvironmentVariableIsSet("LC_ALL")) {
        if (!qEnvironmentVariableIsSet("LC_CTYPE")) qputenv("LC_CTYPE", qgetenv("LC_ALL"));
        qunsetenv("LC_ALL");
    }
    for (const char* var : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) {
        // The old value must be saved before it is overwritten in the next step.
        save(var);
        qputenv(var, value);
    }
}

void TLanguageLocale::restore() {
    // The destructor calls this again after an explicit call; the flag keeps the second run from
    // undoing changes made to the environment or locale in between.
    if (m_restored) return;
    m_restored = true;
    for (const Saved& s : m_saved) {
        if (s.was) qputenv(s.name, s.value);
        else qunsetenv(s.name);
    }
    // The C library back to the user's settings, but its numbers in "C".
    std::setlocale(LC_ALL, "");
    // This must come after the LC_ALL call, which sets the number category as well and would bring
    // back a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
}
