/*
 * Turns the bytes of a language file into a lookup from case-folded id to text. loadBytes splits
 * and decodes the lines, and setLines sorts them and fills the map that the lookups read. Each
 * load replaces the earlier lines, while the set of requested ids survives both clear and a
 * reload.
 */
#include "LanguageTable.h"

#include "AnsiCodec.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <algorithm>

namespace {

// Empty lines are kept, but a line end at the end of the file adds none: "a", CR LF, CR, "b" gives
// "a", "" and "b".
QList<QByteArray> splitLines(const QByteArray& bytes) {
    // CR, LF and CR LF all end a line.
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') continue;
        lines.append(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.append(bytes.mid(start));
    return lines;
}

QString foldId(const QString& id) { return id.toCaseFolded(); }

}  // namespace

// The whole text must be a number: "204" gives 204, "204x" gives 238.
int charSetFromText(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 238;
}

void LanguageTable::clear() {
    m_lines.clear();
    m_byId.clear();
}

bool LanguageTable::loadFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        clear();
        return false;
    }
    loadBytes(f.readAll());
    return true;
}

void LanguageTable::loadBytes(const QByteArray& bytes) {
    const QList<QByteArray> raw = splitLines(bytes);
    // Ids are ASCII, so a first reading in the program's own code page finds
    // "CharSet"; the lines are then decoded in the code page it names.
    QStringList lines;
    for (const QByteArray& l : raw) lines.append(AnsiCodec::fromAnsi(l));
    setLines(lines);
    // charSet reads the map, so the first setLines must come before this call.
    const int codePage = AnsiCodec::codePageOfCharSet(charSet());
    if (codePage != 1250) {
        lines.clear();
        // Decodes the raw bytes again, not the strings of the first reading. The lines are then
        // sorted anew, because other letters can change their order and so which duplicate wins.
        for (const QByteArray& l : raw) lines.append(AnsiCodec::decodeCodePage(l, codePage));
        setLines(lines);
    }
}

void LanguageTable::setLines(QStringList lines) {
    QCollator collator{QLocale(QStringLiteral("hu"))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    m_lines = lines;
    m_byId.clear();
    for (const QString& line : std::as_const(m_lines)) {
        // The first "=" splits the line, so "12=a=b" gives id "12" and text "a=b". Lines without
        // one stay in m_lines and still make isEmpty false.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;  // not an entry
        const QString key = foldId(line.left(eq));
        if (!m_byId.contains(key)) m_byId.insert(key, line.mid(eq + 1));
    }
}

QString LanguageTable::text(const QString& id, const QString& fallback) const {
    // The id is recorded before the lookup, so ids missing from the file are counted too.
    m_requested.insert(foldId(id));
    QString t = m_byId.value(foldId(id));
    if (t.isEmpty()) t = fallback;
    t.replace('|', '\r');
    return t;
}

QString LanguageTable::text(const QString& id, const QString& fallback, qint64 count) const {
    // An empty count form is treated like a missing one. On either path the plain id is recorded,
    // not the form with the count.
    QString t = m_byId.value(foldId(id + QLatin1Char(':') + QString::number(count)));
    if (t.isEmpty()) return text(id, fallback);
    m_requested.insert(foldId(id));
    t.replace('|', '\r');
    return t;
}

bool LanguageTable::hasId(const QString& id) const { return m_byId.contains(foldId(id)); }

int LanguageTable::charSet() const {
    const QString t = m_byId.value(foldId(QStringLiteral("CharSet")));
    return t.isEmpty() ? 238 : charSetFromText(t);
}
