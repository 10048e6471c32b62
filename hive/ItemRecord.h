// An item of a hive as a record: the fields, the tolerant reading and the
// line layout the card editor writes; the time text of the last save.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "TBase.h"

// Field tags of an item record and the two special records.
namespace ItemTags {
inline constexpr const char* Name = "NAME";
inline constexpr const char* Denom = "DENOM";
inline constexpr const char* Keys = "KEYS";
inline constexpr const char* Props = "PROPS";
inline constexpr const char* Dia = "DIA";
inline constexpr const char* Desc = "DESC";
inline constexpr const char* RightsRecord = "_RIGHTS";
inline constexpr const char* CounterRecord = "_LASTID";
inline constexpr const char* NoThumbnail = "-";
}  // namespace ItemTags

struct ItemRecord {
    QString id;
    QString name;
    QStringList keys;
    QString label;       // line 1 of PROPS
    QString sourceFile;  // line 2 of PROPS: relative to a folder of the label
    QString timeText;    // line 3 of PROPS: time of the last save
    QString dia;         // the DIA line; empty when the record has none
    QStringList desc;

    // Reads the fields of record lines (Windows-1250 bytes). A PROPS field with
    // fewer than three lines leaves the missing parts empty; a missing DIA
    // leaves `dia` empty. Lines of the record are never invented.
    static ItemRecord fromLines(const TStringList& lines);

    // The record lines in the card editor's order: "#NAME", "$DENOM", "$KEYS",
    // "$PROPS", then "$DIA" when the item has a thumbnail name that differs
    // (ignoring case) from the identifier, then "$DESC" when it has lines.
    // False with `error` set when a text has no Windows-1250 form, when the
    // identifier is empty or when there is no keyword; nothing is returned then.
    bool toLines(TStringList& out, QString* error = nullptr) const;

    // The thumbnail name: DIA when present, else positions 2 to 9 of the
    // identifier. "-" means no thumbnail.
    QString thumbName() const;
    bool hasThumbnail() const { return thumbName() != QLatin1String(ItemTags::NoThumbnail); }
};

// The record lines of many items that share their keywords, label and time
// (the items of one collection), those converted once. The lines and their
// checks are those of ItemRecord::toLines.
class ItemLinesMaker {
public:
    // With `storedLayout` every line appended is followed by CR LF in the
    // text, as a store keeps a record; `lineEnds` still marks where each
    // line's own bytes end.
    explicit ItemLinesMaker(bool storedLayout = false) : m_storedLayout(storedLayout) {}
    // False with `error` set when a shared text has no Windows-1250 form or
    // no keyword is left (keywords that are only blanks do not count).
    bool prepare(const QStringList& keys, const QString& label, const QString& timeText, QString* error = nullptr);
    // Appends the lines of an item (`dia` empty: none) to `text`, the end of
    // each line in `text` to `lineEnds`. False with `error` set, and nothing
    // appended, when a text has no Windows-1250 form or the identifier is
    // empty, or before a successful prepare().
    bool append(const QString& id, const QString& name, const QString& sourceFile, const QString& dia,
                std::string& text, std::vector<quint32>& lineEnds, QString* error = nullptr) const;

private:
    bool m_storedLayout = false;
    bool m_ready = false;
    std::vector<std::string> m_keys;
    std::string m_label, m_time;
};

// Time of the last save as twelve digits "yyyyMMddhhmm" in local time.
QString itemTimeText(const QDateTime& t);
// Reads a time text back: characters 1-4 the year (1990 when they do not
// convert), 5-6 the month and 7-8 the day (1 when they do not convert), 9-10
// the hour, 11-12 the minute and 13-14 the seconds when present (0 when they
// do not convert). A part out of its range falls back the same way, so the
// result is always a valid local time.
QDateTime parseItemTimeText(const QString& text);

// The store's bytes and the program's text: Windows-1250 at the boundary.
QString fromStore(const std::string& bytes);
QStringList fromStore(const TStringList& lines);
bool toStore(const QString& text, std::string& out);
