/*
 * Turns item records between their Windows-1250 tagged lines and Qt text fields, and packs a save
 * time into digits and back. Reading is lenient: each field is looked up on its own and whatever
 * is absent stays empty. Writing is strict: values pass through `storedValue`, and a character
 * that cannot be converted fails the whole item. `ItemLinesMaker` needs a successful `prepare`
 * before `append`, since the shared keywords, label and time are converted there and reused for
 * each item; `ItemRecord::toLines` runs that pair for a single item and adds the description
 * itself.
 */
#include "ItemRecord.h"

#include "AnsiCodec.h"
#include "ItemIdentifier.h"

QString fromStore(const std::string& bytes) { return AnsiCodec::fromAnsi(bytes); }

QStringList fromStore(const TStringList& lines) {
    QStringList out;
    out.reserve(qsizetype(lines.size()));
    for (const auto& l : lines) out << AnsiCodec::fromAnsi(l);
    return out;
}

bool toStore(const QString& text, std::string& out) { return AnsiCodec::toAnsi(text, out); }

namespace {

// Either mark opens a field, so "#NAME" and "$NAME" are found alike. An empty line counts as a
// value, and testing for it first keeps `l[0]` in range.
bool isTag(const std::string& l) { return !l.empty() && (l[0] == '#' || l[0] == '$'); }

// The value lines of a field (tag compared without regard to case), without
// depending on a store's settings.
TStringList fieldLines(const TStringList& lines, const char* name, bool* present = nullptr) {
    TStringList out;
    if (present) *present = false;
    const QString want = QString::fromLatin1(name).toUpper();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isTag(lines[i])) continue;
        if (QString::fromLatin1(lines[i].substr(1)).trimmed().toUpper() != want) continue;
        if (present) *present = true;
        // The field runs to the next tag or the end of the record. A tag with no lines under it
        // gives an empty list but still sets `present`; if a tag occurs twice, only the first one
        // is read.
        for (size_t j = i + 1; j < lines.size() && !isTag(lines[j]); ++j) out.push_back(lines[j]);
        break;
    }
    return out;
}

// Short fields are normal, so an index past the end gives an empty string instead of an error.
QString lineAt(const TStringList& l, size_t n) { return n < l.size() ? fromStore(l[n]) : QString(); }

}  // namespace

// Every lookup starts from the top of the record, so the fields may stand in any order.
ItemRecord ItemRecord::fromLines(const TStringList& lines) {
    ItemRecord r;
    r.id = lineAt(fieldLines(lines, ItemTags::Name), 0);
    r.name = lineAt(fieldLines(lines, ItemTags::Denom), 0);
    r.keys = fromStore(fieldLines(lines, ItemTags::Keys));
    const TStringList props = fieldLines(lines, ItemTags::Props);
    r.label = lineAt(props, 0);
    r.sourceFile = lineAt(props, 1);
    r.timeText = lineAt(props, 2);
    r.dia = lineAt(fieldLines(lines, ItemTags::Dia), 0);
    r.desc = fromStore(fieldLines(lines, ItemTags::Desc));
    return r;
}

namespace {

// `text` as a value line of a record: in Windows-1250, with no line break in
// it, never starting like a tag. False with `error` set when a character has
// no Windows-1250 form.
bool storedValue(const QString& text, const char* what, std::string& b, QString* error) {
    if (!toStore(text, b)) {
        const QChar bad = AnsiCodec::firstNonAnsi(text);
        if (error)
            *error = QStringLiteral("the %1 has a character that Windows-1250 cannot hold: %2")
                         .arg(QString::fromLatin1(what), QString(bad));
        return false;
    }
    // A line break inside a value would split it into other lines or tags.
    for (char& c : b)
        if (c == '\r' || c == '\n') c = ' ';
    // A value that starts like a tag would open a field of its own.
    if (isTag(b)) b.insert(b.begin(), ' ');
    return true;
}

// A source file name that starts like a tag is stored as "./" + name, which
// still leads to the same file through a label's folder (a blank in front,
// as other values get, would not).
QString sourceText(const QString& file) {
    // Runs before `storedValue`, which then sees a leading dot and adds no blank: "#1.jpg" is
    // stored as "./#1.jpg".
    if (!file.isEmpty() && (file.at(0) == QLatin1Char('#') || file.at(0) == QLatin1Char('$')))
        return QStringLiteral("./") + file;
    return file;
}

bool failWith(QString* error, const QString& e) {
    if (error) *error = e;
    return false;
}

}  // namespace

bool ItemLinesMaker::prepare(const QStringList& keys, const QString& label, const QString& timeText, QString* error) {
    // Cleared first, so a failure below leaves the maker refusing `append` instead of using
    // half-replaced shared fields.
    m_ready = false;
    m_keys.clear();
    for (const QString& k : keys) {
        if (k.trimmed().isEmpty()) continue;
        m_keys.emplace_back();
        if (!storedValue(k, "keyword", m_keys.back(), error)) return false;
    }
    if (m_keys.empty()) return failWith(error, QStringLiteral("the item has no keyword"));
    if (!storedValue(label, "label", m_label, error) || !storedValue(timeText, "time", m_time, error)) return false;
    m_ready = true;
    return true;
}

bool ItemLinesMaker::append(const QString& id, const QString& name, const QString& sourceFile, const QString& dia,
                            std::string& text, std::vector<quint32>& lineEnds, QString* error) const {
    if (!m_ready) return failWith(error, QStringLiteral("the shared fields of the items are not set"));
    if (id.trimmed().isEmpty()) return failWith(error, QStringLiteral("the item has no identifier"));
    // The buffers outlive the call so that their memory can be reused over many items; `diaLine`
    // may hold an older item's value and is read only when `withDia` is set.
    thread_local std::string idLine, nameLine, sourceLine, diaLine;
    const bool withDia = !dia.isEmpty() && dia.compare(id, Qt::CaseInsensitive) != 0;
    // All conversions come before the first line is added, which is what leaves `text` and
    // `lineEnds` untouched on failure.
    if (!storedValue(id, "identifier", idLine, error) || !storedValue(name, "name", nameLine, error) ||
        !storedValue(sourceText(sourceFile), "source file name", sourceLine, error) ||
        (withDia && !storedValue(dia, "thumbnail name", diaLine, error)))
        return false;
    auto line = [&](std::string_view l) {
        text += l;
        // The end is taken before the CR LF goes in: with the stored layout "#NAME" ends at 5 and
        // the next line starts at 7. Offsets count from the start of `text`, including items
        // appended earlier.
        lineEnds.push_back(quint32(text.size()));
        if (m_storedLayout) text += "\r\n";
    };
    line("#NAME");
    line(idLine);
    line("$DENOM");
    line(nameLine);
    line("$KEYS");
    for (const std::string& k : m_keys) line(k);
    line("$PROPS");
    line(m_label);
    line(sourceLine);
    line(m_time);
    if (withDia) {
        line("$DIA");
        line(diaLine);
    }
    return true;
}

bool ItemRecord::toLines(TStringList& out, QString* error) const {
    if (id.trimmed().isEmpty()) return failWith(error, QStringLiteral("the item has no identifier"));
    ItemLinesMaker maker;
    if (!maker.prepare(keys, label, timeText, error)) return false;
    std::string text;
    std::vector<quint32> ends;
    if (!maker.append(id, name, sourceFile, dia, text, ends, error)) return false;
    // The maker knows no description, so these lines follow its output and must record their ends
    // in the same way.
    if (!desc.isEmpty()) {
        std::string d;
        text += "$DESC";
        ends.push_back(quint32(text.size()));
        for (const QString& line : desc) {
            if (!storedValue(line, "description", d, error)) return false;
            text += d;
            ends.push_back(quint32(text.size()));
        }
    }
    TStringList lines;
    lines.reserve(ends.size());
    // Each line starts where the previous one ended, which holds only because this maker was built
    // without the stored layout. With ends 5 and 14, the lines are bytes 0 to 4 and 5 to 13.
    for (size_t i = 0, at = 0; i < ends.size(); at = ends[i++]) lines.emplace_back(text, at, ends[i] - at);
    // `out` is assigned only here, so a failure above leaves the caller's list as it was.
    out = std::move(lines);
    return true;
}

QString ItemRecord::thumbName() const { return dia.isEmpty() ? ItemId::defaultThumbName(id) : dia; }

// Fixed widths with leading zeros let the parser cut by position: 7 March 2024, 09:05 gives
// "202403070905". Seconds are dropped.
QString itemTimeText(const QDateTime& t) {
    const QDateTime l = t.toLocalTime();
    return QStringLiteral("%1%2%3%4%5")
        .arg(l.date().year(), 4, 10, QLatin1Char('0'))
        .arg(l.date().month(), 2, 10, QLatin1Char('0'))
        .arg(l.date().day(), 2, 10, QLatin1Char('0'))
        .arg(l.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(l.time().minute(), 2, 10, QLatin1Char('0'));
}

namespace {
int part(const QString& text, int from, int len, int fallback, int lo, int hi) {
    bool ok = false;
    const QString s = text.mid(from, len);
    // `mid` returns fewer characters when the text ends early, so a cut-off part takes its
    // fallback instead of being read as a smaller number.
    if (s.size() != len) return fallback;
    const int v = s.toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}
}  // namespace

QDateTime parseItemTimeText(const QString& text) {
    const int year = part(text, 0, 4, 1990, 1, 9999);
    const int month = part(text, 4, 2, 1, 1, 12);
    int day = part(text, 6, 2, 1, 1, 31);
    // The range check allows 31 in any month, so the whole date is tested here: "20230231" becomes
    // 1 February 2023, keeping year and month.
    if (!QDate(year, month, day).isValid()) day = 1;
    const int hour = part(text, 8, 2, 0, 0, 23);
    const int minute = part(text, 10, 2, 0, 0, 59);
    const int second = part(text, 12, 2, 0, 0, 59);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}
