// The help pages of one language: where they are, which page a help context
// opens, the contents in their order and a search over the pages' words.
//
// The pages live in a help folder ("help/" beside the program, or under the
// installation's share folder) with one sub-folder per language ("hu", "en")
// and the map "contexts.txt" shared by the languages. A map line reads
// "KEY = page.html": the key is a help context number (4020), a topic name
// ("KV_menu") or a window's class name (TFormSearch) for windows that carry no
// number. Lines starting with "#" are comments. The contents list the pages
// in the order of their first mention in the map.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class AppContext;

struct THelpPage {
    QString file;   // file name inside the language folder
    QString title;  // the page's <title>
};

struct THelpHit {
    QString file;
    QString title;
    int score = 0;  // how many times the words occur on the page
};

class HelpCatalogue {
public:
    // The help folder: "help/" in the program folder when it holds the map,
    // else in the installation's share folder; empty when neither does.
    static QString findRoot(const QString& programDir, const QString& dataDir);
    // The language folder's name for a language id: "hu" for HUN, "en" for
    // ENG and every other language (the pages exist in these two).
    static QString languageFolder(const QString& languageId);
    // The index page of the program's help in its language; empty when the
    // help is not installed. "The help file exists" means this page exists.
    static QString indexPageOf(const AppContext& context);

    HelpCatalogue() = default;
    // Reads the map of `root` and the titles of the pages of `language`.
    // False (with a reason) when the map or the language folder is missing.
    bool load(const QString& root, const QString& language, QString* error = nullptr);
    static HelpCatalogue forContext(const AppContext& context);

    bool isLoaded() const { return !m_folder.isEmpty(); }
    QString folder() const { return m_folder; }  // the language folder, ending in "/"
    QString language() const { return m_language; }

    // The page file of a context number or topic name (case-insensitive for
    // names); empty when the map has none.
    QString pageOf(const QString& key) const;
    QString pageOf(int context) const { return pageOf(QString::number(context)); }
    bool hasKey(const QString& key) const { return !pageOf(key).isEmpty(); }
    // The full path of a page file of this language.
    QString pathOf(const QString& file) const { return m_folder + file; }
    // Every key of the map, in the map's order.
    QStringList keys() const { return m_keys; }

    QVector<THelpPage> contents() const { return m_contents; }
    QString titleOf(const QString& file) const;

    // The pages that hold every word of `query` (case and accents ignored),
    // the most hits first, then in contents order.
    QVector<THelpHit> search(const QString& query) const;

    // The visible text of an HTML page: tags dropped, entities decoded.
    static QString plainText(const QString& html);
    // Lower-cases and drops accents: "Súgó" -> "sugo".
    static QString fold(const QString& text);

private:
    QString m_folder;
    QString m_language;
    QStringList m_keys;
    QHash<QString, QString> m_map;  // folded key -> page
    QVector<THelpPage> m_contents;
    QHash<QString, QString> m_text;  // page -> folded plain text
};
