/*
 * Keeps a sorted list of words in memory and moves it to and from a text file, or refills it from
 * a store's keyword index. Single words go in by binary search and batches by a merge on sort
 * keys. Both rely on m_words being in comparison order with no two words equal, so other code that
 * fills it must keep that. load() and the harvest build a separate list and take it over only on
 * success. A file name must be set before load() or save(), and both record the file's time for
 * changedOnDisk() to compare with.
 */
#include "KeywordFile.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "AnsiCodec.h"
#include "Collation.h"
#include "HiveFiles.h"

namespace {
int cmp(const std::string& a, const std::string& b) {
    return kalvor::collation::compare(cmAnsiCompareText, a, b);
}
}  // namespace

QString KeywordFile::keyFileOf(const QString& hiveFile) { return HiveFiles::changeExt(hiveFile, QStringLiteral(".key")); }

// Binary search for the first position whose word does not sort before k; m_words.size() when
// there is none. The position serves both as the place to look for k and as the place to insert
// it. In a list of "b", "d" a search for "c" ends at 1.
size_t KeywordFile::lowerBound(const std::string& k) const {
    size_t lo = 0, hi = m_words.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cmp(m_words[mid], k) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool KeywordFile::containsBytes(const std::string& k) const {
    size_t at = lowerBound(k);
    return at < m_words.size() && cmp(m_words[at], k) == 0;
}

bool KeywordFile::contains(const QString& keyword) const {
    std::string b;
    return AnsiCodec::toAnsi(keyword, b) && containsBytes(b);
}

bool KeywordFile::addBytes(const std::string& k) {
    if (k.empty()) return false;
    size_t at = lowerBound(k);
    if (at < m_words.size() && cmp(m_words[at], k) == 0) return false;
    // Inserting at the lower bound keeps the order. Each insert shifts the words behind it, which
    // is why a batch goes through addManyBytes.
    m_words.insert(m_words.begin() + long(at), k);
    return true;
}

// The views are read until the merge ends, so their bytes must stay alive that long, and they must
// not point into m_words, whose strings are moved out on the way.
int KeywordFile::addManyBytes(std::span<const std::string_view> keywords) {
    // Ordered by sort keys, which order as the comparison does and are equal
    // exactly for words it takes as one.
    struct Fresh {
        std::string key;
        std::string_view word;
    };
    std::vector<Fresh> fresh;
    fresh.reserve(keywords.size());
    for (std::string_view w : keywords) {
        if (w.empty()) continue;
        fresh.push_back(Fresh{{}, w});
        kalvor::collation::appendSortKey(cmAnsiCompareText, w, fresh.back().key);
    }
    if (fresh.empty()) return 0;
    // A stable sort leaves words of equal key in the order given, so the erase that follows keeps
    // the first spelling.
    std::stable_sort(fresh.begin(), fresh.end(), [](const Fresh& a, const Fresh& b) { return a.key < b.key; });
    fresh.erase(std::unique(fresh.begin(), fresh.end(), [](const Fresh& a, const Fresh& b) { return a.key == b.key; }),
                fresh.end());
    std::vector<std::string> merged;
    merged.reserve(m_words.size() + fresh.size());
    std::string key;
    size_t j = 0;
    int added = 0;
    // Merge of two ordered runs. With "b", "d" in the list and "a", "b", "e" new, "a" goes in
    // before "b", the new "b" is skipped, "e" is added by the loop after this one, and the result
    // is 2.
    for (std::string& w : m_words) {
        key.clear();
        kalvor::collation::appendSortKey(cmAnsiCompareText, w, key);
        for (; j < fresh.size() && fresh[j].key < key; ++j, ++added) merged.emplace_back(fresh[j].word);
        if (j < fresh.size() && fresh[j].key == key) ++j;  // in the list already
        merged.push_back(std::move(w));
    }
    for (; j < fresh.size(); ++j, ++added) merged.emplace_back(fresh[j].word);
    m_words = std::move(merged);
    return added;
}

bool KeywordFile::add(const QString& keyword) {
    std::string b;
    return AnsiCodec::toAnsi(keyword, b) && addBytes(b);
}

QStringList KeywordFile::keywords() const {
    QStringList out;
    out.reserve(qsizetype(m_words.size()));
    for (const auto& w : m_words) out << AnsiCodec::fromAnsi(w);
    return out;
}

qint64 KeywordFile::currentFileTime() const {
    QFileInfo fi(m_fileName);
    if (m_fileName.isEmpty() || !fi.exists()) return 0;
    return fi.lastModified().toMSecsSinceEpoch();
}

bool KeywordFile::changedOnDisk() const {
    const qint64 t = currentFileTime();
    // A missing file has time 0 and does not count as changed, so its removal does not ask for a
    // reload.
    return t != 0 && t > m_fileTime;
}

bool KeywordFile::load() {
    QFile f(m_fileName);
    if (m_fileName.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    // A read that broke off midway would look like a shorter list, so the error is checked before
    // the list is touched.
    if (f.error() != QFile::NoError) return false;
    std::vector<std::string_view> lines;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        // The last line may lack its line break; it then ends with the data.
        if (end < 0) end = all.size();
        qsizetype stop = end;
        if (stop > start && all[stop - 1] == '\r') --stop;
        if (stop > start) lines.emplace_back(all.constData() + start, size_t(stop - start));
        start = end + 1;
    }
    // Sorted and freed of duplicates while loading, so a file edited by hand in another order
    // still gives a valid list.
    KeywordFile fresh;
    fresh.addManyBytes(lines);
    m_words = std::move(fresh.m_words);
    m_fileTime = currentFileTime();
    return true;
}

bool KeywordFile::save() {
    if (m_fileName.isEmpty()) return false;
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so a failure
    // before that leaves the old file whole.
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string all;
    for (const auto& w : m_words) {
        all += w;
        all += "\r\n";
    }
    if (f.write(all.data(), qint64(all.size())) != qint64(all.size())) return false;
    if (!f.commit()) return false;
    m_fileTime = currentFileTime();
    return true;
}

int KeywordFile::addKeywords(const QStringList& keywords) {
    int added = 0;
    for (const QString& k : keywords)
        if (add(k.trimmed())) ++added;
    if (added > 0) save();
    return added;
}

bool KeywordFile::harvest(TTBase& db, QChar typeLetter, const std::function<void(int)>& progress) {
    return harvestInto(db, typeLetter, nullptr, progress);
}

bool KeywordFile::harvestWithType(TTBase& db, QChar typeLetter, KeywordFile& typed,
                                  const std::function<void(int)>& progress) {
    return harvestInto(db, typeLetter, &typed, progress);
}

// One pass over the keyword index: the keywords of `typeLetter`'s items into
// `typed` when it is given (and then every keyword into this list), else
// those of `typeLetter` (all with a blank) into this list.
bool KeywordFile::harvestInto(TTBase& db, QChar typeLetter, KeywordFile* typed,
                              const std::function<void(int)>& progress) {
    if (db.IndexCount() < 2) return false;
    if (db.OpenFile(fkIndex, 0, 32) != 0) return false;
    if (db.OpenFile(fkIndex, 1, 32) != 0) {
        db.CloseFile(fkIndex, 0);
        return false;
    }
    const int32_t count = db.GetIndexInfo(1).EntryCount;
    // toLatin1 gives 0 for a character outside Latin-1.
    const char letter = char(typeLetter.toLatin1());
    KeywordFile fresh, freshTyped;
    // The entries of a keyword follow each other: a key that repeats the one
    // last given to a list is in it already.
    std::string lastFresh, lastTyped;
    auto addTo = [](KeywordFile& list, std::string& last, const std::string& key) {
        if (!last.empty() && key == last) return;
        list.addBytes(key);
        last = key;
    };
    int lastPercent = -1;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        TTDXrec e;
        // One unreadable entry gives up the whole pass: both files are still closed below, and
        // neither list is replaced.
        if (db.ReadIndexEntry(1, i, e) != 0) {
            ok = false;
            break;
        }
        const bool ofType = !e.ID.empty() && (letter == ' ' || e.ID[0] == letter);
        if (typed && !e.ID.empty()) {
            addTo(fresh, lastFresh, e.Key);
            if (ofType) addTo(freshTyped, lastTyped, e.Key);
        } else if (ofType) {
            addTo(fresh, lastFresh, e.Key);
        }
        // Rounded to the nearest percent, in 64 bits because the product can exceed 32. With 8
        // entries the first gives (100 + 4) / 8 = 13 and the last 804 / 8 = 100.
        const int percent = int((int64_t(i + 1) * 100 + count / 2) / count);
        if (progress && percent != lastPercent) progress(percent);
        lastPercent = percent;
    }
    db.CloseFile(fkIndex, 1);
    db.CloseFile(fkIndex, 0);
    if (ok) m_words = std::move(fresh.m_words);
    if (ok && typed) typed->m_words = std::move(freshTyped.m_words);
    return ok;
}
