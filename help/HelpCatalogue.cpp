/*
 * Turns a help map and a folder of HTML pages into an in-memory catalogue that answers key, title
 * and word lookups. load() parses the map, then reads the pages in the order the map first names
 * them and stores their titles and searchable text; the lookups after that touch no files. Map
 * keys, page text and queries all go through fold(), so both sides of a comparison have the same
 * form. forContext() chains the folder and language helpers into a load whose failure shows only
 * as isLoaded() being false.
 */
#include "HelpCatalogue.h"

#include "AppContext.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString readUtf8(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

const QString kMapName = QStringLiteral("contexts.txt");

}  // namespace

QString HelpCatalogue::findRoot(const QString& programDir, const QString& dataDir) {
    for (const QString& base : {programDir, dataDir}) {
        if (base.isEmpty()) continue;
        const QString root = withSlash(base) + QStringLiteral("help/");
        // The map decides, not the folder: a help folder without it is passed over and the next
        // base is tried.
        if (QFileInfo(root + kMapName).isFile()) return root;
    }
    return QString();
}

QString HelpCatalogue::languageFolder(const QString& languageId) {
    return languageId.compare(QLatin1String("HUN"), Qt::CaseInsensitive) == 0 ? QStringLiteral("hu")
                                                                               : QStringLiteral("en");
}

QString HelpCatalogue::indexPageOf(const AppContext& context) {
    const QString root = findRoot(context.programDir(), context.dataDir());
    if (root.isEmpty()) return QString();
    const QString index = root + languageFolder(context.languageId()) + QStringLiteral("/index.html");
    return QFileInfo(index).isFile() ? index : QString();
}

HelpCatalogue HelpCatalogue::forContext(const AppContext& context) {
    HelpCatalogue c;
    const QString root = findRoot(context.programDir(), context.dataDir());
    if (!root.isEmpty()) c.load(root, languageFolder(context.languageId()));
    return c;
}

bool HelpCatalogue::load(const QString& root, const QString& language, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    *this = HelpCatalogue();
    const QString base = withSlash(root);
    QFile map(base + kMapName);
    if (!map.open(QIODevice::ReadOnly)) return fail(QStringLiteral("no help map %1").arg(map.fileName()));
    const QString folder = base + language + QLatin1Char('/');
    if (!QFileInfo(folder).isDir()) return fail(QStringLiteral("no help pages in %1").arg(folder));

    QStringList order;
    int lineNo = 0;
    for (const QString& raw : QString::fromUtf8(map.readAll()).split(QLatin1Char('\n'))) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Without "=" eq is -1, and left() and mid() both give the whole line; the eq <= 0 test
        // below rejects that. "4020 = search.html" gives the key 4020 and the page search.html.
        const QString key = line.left(eq).trimmed();
        const QString page = line.mid(eq + 1).trimmed();
        if (eq <= 0 || key.isEmpty() || page.isEmpty())
            return fail(QStringLiteral("%1, line %2: not \"KEY = page\"").arg(map.fileName()).arg(lineNo));
        // Compared folded, so KV_menu and kv_MENU clash, although m_keys keeps the map's spelling.
        if (m_map.contains(fold(key)))
            return fail(QStringLiteral("%1, line %2: %3 is mapped twice").arg(map.fileName()).arg(lineNo).arg(key));
        m_map.insert(fold(key), page);
        m_keys << key;
        if (!order.contains(page)) order << page;
    }
    // Set only after the whole map has parsed: isLoaded() looks at m_folder, so it stays false
    // after a bad line.
    m_folder = folder;
    m_language = language;
    static const QRegularExpression titleRe(QStringLiteral("<title>(.*?)</title>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    for (const QString& page : order) {
        const QString html = readUtf8(folder + page);
        const auto m = titleRe.match(html);
        // A page that cannot be read comes back empty; it is still listed, under its file name.
        m_contents.append({page, m.hasMatch() ? plainText(m.captured(1)).simplified() : page});
        m_text.insert(page, fold(plainText(html)));
    }
    return true;
}

QString HelpCatalogue::pageOf(const QString& key) const { return m_map.value(fold(key.trimmed())); }

QString HelpCatalogue::titleOf(const QString& file) const {
    for (const THelpPage& p : m_contents)
        if (p.file == file) return p.title;
    return QString();
}

QVector<THelpHit> HelpCatalogue::search(const QString& query) const {
    const QStringList words = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QVector<THelpHit> hits;
    if (words.isEmpty()) return hits;
    for (const THelpPage& p : m_contents) {
        const QString text = m_text.value(p.file);
        int score = 0;
        bool all = true;
        for (const QString& w : words) {
            // Counts substrings, so "menu" is also found in "menus". Two words with 3 and 2 hits
            // score 5; a page lacking either one is dropped.
            const int n = int(text.count(w));
            if (n == 0) {
                all = false;
                break;
            }
            score += n;
        }
        if (all) hits.append({p.file, p.title, score});
    }
    // A plain sort could shuffle pages of equal score.
    std::stable_sort(hits.begin(), hits.end(), [](const THelpHit& a, const THelpHit& b) { return a.score > b.score; });
    return hits;
}

QString HelpCatalogue::plainText(const QString& html) {
    QString body = html;
    // Only what a reader sees: no head, no style, no tags; the entities the
    // pages use written out. Plain text work, so no GUI application is needed.
    static const QRegularExpression hidden(QStringLiteral("<(head|style|script)\\b.*?</\\1>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    // Must come before the tag pass, which would strip only the tags and leave style rules and
    // scripts as text.
    body.remove(hidden);
    // A space, not nothing, or the texts of two neighbouring table cells would run together into
    // one word.
    body.replace(tag, QStringLiteral(" "));
    QString out;
    qsizetype from = 0;
    for (const auto& m : numeric.globalMatch(body)) {
        out += body.mid(from, m.capturedStart() - from);
        bool ok = false;
        // 233 read in base 10 and xE9 read in base 16 both give "é". Digits that do not fit the
        // base, or overflow, leave ok false and the reference is dropped.
        const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
        if (ok && code > 0 && code <= 0x10FFFF) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        from = m.capturedEnd();
    }
    out += body.mid(from);
    static const std::pair<const char*, const char*> named[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}};
    // The ampersand stands last in the table: decoded first, it could complete another entity that
    // a later pass would decode again.
    for (const auto& [entity, text] : named) out.replace(QLatin1String(entity), QString::fromUtf8(text));
    return out.simplified();
}

QString HelpCatalogue::fold(const QString& text) {
    // Form D splits "ő" into "o" and a combining mark, which the loop drops. A letter with no such
    // split, like "ø", stays as it is.
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}
