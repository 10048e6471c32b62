// The texts of a language file: lines "id=text", ids compared without regard
// to case. After loading, the lines are sorted in the Hungarian case-insensitive
// order and, for an id on several lines, the line that sorts first wins (equal
// lines keep the file's order).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class LanguageTable {
public:
    // Reads a language file; its "CharSet" entry names the code page the
    // file is decoded with. False, with the table emptied, when the file
    // cannot be read.
    bool loadFile(const QString& file);
    // The same from the bytes of a file.
    void loadBytes(const QByteArray& bytes);
    void clear();

    bool isEmpty() const { return m_lines.isEmpty(); }
    const QStringList& lines() const { return m_lines; }

    // The text of `id`, or `fallback` when the id is missing or its text is
    // empty; every "|" becomes a carriage return.
    QString text(const QString& id, const QString& fallback) const;
    // The text of `id` for a number `count`: a language whose words change
    // with the number gives the form for one count as the id, ":" and the
    // count ("4036:1=%d item"); without such a line, the text of `id`.
    QString text(const QString& id, const QString& fallback, qint64 count) const;
    // True when the table holds a line for `id` (its text may be empty).
    bool hasId(const QString& id) const;

    // The character-set code of the table: its "CharSet" entry as a decimal
    // number, 238 when missing or not a number.
    int charSet() const;

    // Every id asked for through text() since the table was made, folded to
    // one case; lets a check prove that a language file covers the program.
    const QSet<QString>& requestedIds() const { return m_requested; }

private:
    void setLines(QStringList lines);

    QStringList m_lines;             // sorted
    QHash<QString, QString> m_byId;  // folded id -> text of the first-sorted line
    mutable QSet<QString> m_requested;
};

// Decimal character-set code in `text`, or 238 when it is not a number.
int charSetFromText(const QString& text);
