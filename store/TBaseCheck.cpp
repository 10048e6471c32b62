// TTBase: verifying a database against its data file.
//
// A database is sound when every index holds exactly the live entries a fresh
// rebuild would give it (tombstones aside), its entries are in order under the
// store's comparison, and the header counters are right.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <unordered_map>

#include <cstring>
#include <memory>

#include "StoreHelpers.h"
#include "TBase.h"

using kalvor::store::getI32;

namespace {
// Upper limit on the problem lines a Reporter passes on; further ones are counted but not written
// out.
constexpr size_t kMaxReported = 40;

// Collects problem lines in the caller's list and counts them all, so the count also serves as the
// verdict of a check. With 43 problems the list gets the first 40 and then "... and 3 more".
struct Reporter {
    TStringList& out;
    size_t count = 0;
    void operator()(const std::string& s) {
        // The count before the increment is compared, so the 40th call sees 39 and is still
        // written, while the 41st is only counted.
        if (count++ < kMaxReported) out.push_back(s);
    }
    // Call it once, after the last report, as it adds the closing line from the final count.
    void finish() {
        if (count > kMaxReported) out.push_back("... and " + std::to_string(count - kMaxReported) + " more");
    }
};
}  // namespace

// Each entry of the deleted-record log names a dead record of the data file at
// its place and with its length, and no record is listed twice. (Not every
// dead record is listed: the rest of an area updated in place is not.)
void TTBase::checkLog(bool logReadable, const std::vector<std::pair<int64_t, int32_t>>& dead,
                      const std::function<void(const std::string&)>& report) {
    const std::string& file = m_log.FileName;
    // Check has already reported and closed a log it could not read.
    if (!logReadable) {
        return;
    }
    TTopFile& f = *m_log.File;
    const int64_t size = f.Size();
    const int es = m_log.EntrySize;
    // One mark for each dead record, at the same index as in dead, to notice a second entry for
    // the same one.
    std::vector<char> seen(dead.size(), 0);
    // An entry needs its key and nine more bytes: a key length of 30 asks for an entry size of at
    // least 39. The test comes before the divisions below, which it also keeps from dividing by
    // zero.
    if (es <= 9 || m_log.KeyLength + 9 > es) {
        report(file + ": the entry size " + std::to_string(es) + " does not fit the main index");
        f.Close();
        return;
    }
    // A partial entry at the end is reported but not decoded: 100 bytes of 40-byte entries give
    // two entries to read and 20 bytes left over.
    if ((size - m_log.HeaderSize) % es != 0) report(file + ": the file ends inside an entry");
    std::vector<uint8_t> buf;
    // Whole entries up to about 1 MiB for each read, and at least one when a single entry is
    // larger than that.
    const int64_t perRead = std::max<int64_t>(1, (int64_t(1) << 20) / es);
    // The inner loop advances k, so the next read starts behind the entries just decoded.
    for (int64_t k = 0, count = (size - m_log.HeaderSize) / es; k < count;) {
        const int64_t now = std::min(perRead, count - k);
        buf.resize(size_t(now * es));
        if (f.ReadAt(m_log.HeaderSize + k * es, buf.data(), int64_t(buf.size())) != int64_t(buf.size())) {
            report(file + ": cannot be read");
            break;
        }
        for (int64_t e = 0; e < now; ++e, ++k) {
            TMDXrec r = DecodeMainEntry(m_log, buf.data() + e * es);
            // dead must be sorted by position. INT32_MIN sorts before any real length, so a search
            // for position 300 lands on the pair (300, 80) whatever its length, or on the next
            // higher position if no dead record starts at 300.
            auto it = std::lower_bound(dead.begin(), dead.end(), std::make_pair(int64_t(r.Pos), INT32_MIN));
            if (it == dead.end() || it->first != r.Pos) {
                report(file + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(r.Name) + ") points at " +
                       std::to_string(r.Pos) + ", where no deleted record starts");
            } else if (it->second != r.Len) {
                // An entry with a wrong length is reported for that alone and does not mark the
                // record as seen.
                report(file + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(r.Name) + ") gives the length " +
                       std::to_string(r.Len) + ", the deleted record at " + std::to_string(r.Pos) + " has " + std::to_string(it->second));
            } else if (seen[size_t(it - dead.begin())]++) {
                report(file + ": the deleted record at " + std::to_string(r.Pos) + " is listed twice");
            }
        }
    }
    // The readable log was left open by Check; it is closed here, as on the early return above.
    f.Close();
}

namespace {

// The entries an index file holds, read in order in large pieces, tombstones
// passed over, set against the entries a rebuild would write (pushed in its
// order): equal entries pass at the cost of a byte comparison; where they
// differ, the store's comparison tells a missing entry from one too many.
class EntryMatch {
public:
    // Keeps references to the database, the index, its file and the reporter, so all of them must
    // outlive the match. The index header must have been read before, because the entry count is
    // worked out from its sizes.
    EntryMatch(TTBase& db, const TIndexInfo& ix, int index, TTopFile& file, Reporter& report)
        : m_db(db), m_ix(ix), m_main(index == 0), m_file(file), m_report(report) {
        const int64_t size = file.Size();
        // A file with nothing behind its header counts as empty, and then every expected entry is
        // reported missing.
        m_count = ix.EntrySize > 0 && size > ix.HeaderSize ? (size - ix.HeaderSize) / ix.EntrySize : 0;
    }
    // Counts the live entries passed so far, so it is the file's total only after finish has run.
    int64_t live() const { return m_live; }
    size_t problems() const { return m_problems; }

    // One step of a merge; calls must come in the store's order. If the file holds A, C and the
    // rebuild gives B, C, then expect(B) reports A as extra, sees C beyond B, reports B missing
    // and leaves C in place, and expect(C) matches it.
    void expect(const uint8_t* e) {
        for (;;) {
            const uint8_t* h = peek();
            if (!h) {
                missing(e);
                return;
            }
            // The byte comparison settles the usual case without decoding. Entries that differ in
            // bytes but decode to the same fields also match.
            if (std::memcmp(h, e, size_t(m_ix.EntrySize)) == 0 || sameFields(h, e)) {
                take();
                return;
            }
            const int c = order(h, e);
            // The file's entry sorts before the expected one, so no later call can match it: pass
            // it and try the next against the same expected entry.
            if (c < 0) {
                extra(h);
                take();
                continue;
            }
            // The file's entry belongs further on; it is not taken, so that the next expected
            // entry can still meet it.
            if (c > 0) {
                missing(e);
                return;
            }
            // The same name in the main index, placed elsewhere.
            const TMDXrec have = TTBase::DecodeMainEntry(m_ix, h), want = TTBase::DecodeMainEntry(m_ix, e);
            problem("record " + text(want.Name) + ": the main index points at " + std::to_string(have.Pos) + "/" +
                    std::to_string(have.Len) + ", the record is at " + std::to_string(want.Pos) + "/" +
                    std::to_string(want.Len));
            // Taken as well, or the same entry would be reported a second time as one too many.
            take();
            return;
        }
    }
    // Whatever the file holds past the last entry a rebuild gives.
    void finish() {
        while (const uint8_t* h = peek()) {
            extra(h);
            take();
        }
    }

private:
    bool isLive(const uint8_t* p) const {
        // In format 0 an entry starts with its number and is live when that is at least 1; in the
        // other formats the key comes first and the mark of a live entry follows it.
        if (m_ix.Format == 0) return getI32(p) >= 1;
        // Both a positive position and the low bit of the byte behind position and length are
        // needed.
        if (m_main) return getI32(p + m_ix.KeyLength) > 0 && (p[m_ix.KeyLength + 8] & 1);
        // The size test keeps the read inside an entry that holds nothing but its key. A zero
        // first byte after the key marks a tombstone.
        return m_ix.EntrySize > m_ix.KeyLength && p[m_ix.KeyLength] != 0;
    }
    // The next live entry, or null at the end (or when the file cannot be read).
    const uint8_t* peek() {
        // Goes round again for each tombstone and refills the buffer when it is used up. Without a
        // take in between, a second call gives the same entry. The pointer leads into m_buf and
        // holds only until a later peek refills it.
        for (;;) {
            if (m_at >= m_bufCount) {
                // The sum is the number of the next entry to read, 0 at the start. After a failed
                // read the match stays at its end, so the error is reported once and the reading
                // is not tried again.
                if (m_first + m_bufCount >= m_count || m_failed) return nullptr;
                m_first += m_bufCount;
                m_at = 0;
                // With 64-byte entries a piece holds 16384 of them: a file of 20000 is read as
                // 16384 and then 3616, after which the sum above reaches 20000 and peek returns
                // null.
                const int64_t per = std::max<int64_t>(1, (int64_t(1) << 20) / m_ix.EntrySize);
                m_bufCount = std::min(per, m_count - m_first);
                m_buf.resize(size_t(m_bufCount * m_ix.EntrySize));
                // Read, not mapped: a mapping of the whole file would stay in
                // memory as the check walks through it.
                if (readFully(m_ix.HeaderSize + m_first * m_ix.EntrySize) != int64_t(m_buf.size())) {
                    problem(m_ix.FileName + ": cannot be read");
                    m_failed = true;
                    m_bufCount = 0;
                    return nullptr;
                }
            }
            const uint8_t* p = m_buf.data() + size_t(m_at * m_ix.EntrySize);
            if (isLive(p)) return p;
            ++m_at;
        }
    }
    // Only to be called after peek has returned an entry; since that entry is live, it can be
    // counted without another test.
    void take() {
        ++m_at;
        ++m_live;
    }
    // pread may give fewer bytes than asked for, so it is repeated from where it stopped. A result
    // below the buffer's size means the end of the file or an error, which peek treats alike.
    int64_t readFully(int64_t offset) {
        int64_t n = 0;
        const int64_t want = int64_t(m_buf.size());
        while (n < want) {
            const ssize_t r = ::pread(m_file.Handle(), m_buf.data() + n, size_t(want - n), offset + n);
            // Must come before the test for r <= 0, or an interrupted call would pass for a failed
            // one.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            n += r;
        }
        return n;
    }
    // Names, keys and identifiers are compared exactly here, not by the store's comparison, which
    // may hold different spellings to be equal.
    bool sameFields(const uint8_t* h, const uint8_t* e) const {
        if (m_main) {
            const TMDXrec a = TTBase::DecodeMainEntry(m_ix, h), b = TTBase::DecodeMainEntry(m_ix, e);
            return a.Name == b.Name && a.Pos == b.Pos && a.Len == b.Len;
        }
        const TTDXrec a = TTBase::DecodeIndexEntry(m_ix, h), b = TTBase::DecodeIndexEntry(m_ix, e);
        return a.Key == b.Key && a.ID == b.ID;
    }
    // The order of the two entries in the file (0: the same name, or key and
    // identifier).
    int order(const uint8_t* h, const uint8_t* e) const {
        // This has to be the order in which the rebuild pushes its entries; under another one
        // expect would call sound entries missing or extra.
        if (m_main) return m_db.Compare(TTBase::DecodeMainEntry(m_ix, h).Name, TTBase::DecodeMainEntry(m_ix, e).Name);
        const TTDXrec a = TTBase::DecodeIndexEntry(m_ix, h), b = TTBase::DecodeIndexEntry(m_ix, e);
        const int c = m_db.Compare(a.Key, b.Key);
        return c != 0 ? c : m_db.Compare(a.ID, b.ID);
    }
    static std::string text(const std::string& s) { return kalvor::collation::toUtf8(s); }
    // m_problems also counts the lines the reporter no longer writes out, so Check can tell that
    // this index has a problem even after the list is full.
    void problem(const std::string& s) {
        ++m_problems;
        m_report(s);
    }
    void missing(const uint8_t* e) {
        if (m_main) {
            const TMDXrec r = TTBase::DecodeMainEntry(m_ix, e);
            problem("record " + text(r.Name) + " at " + std::to_string(r.Pos) + " is missing from the main index");
        } else {
            const TTDXrec r = TTBase::DecodeIndexEntry(m_ix, e);
            problem(m_ix.FileName + ": (" + text(r.Key) + ", " + text(r.ID) + ") is missing");
        }
    }
    void extra(const uint8_t* h) {
        if (m_main) {
            problem(m_ix.FileName + ": " + text(TTBase::DecodeMainEntry(m_ix, h).Name) + " names no live record");
        } else {
            const TTDXrec r = TTBase::DecodeIndexEntry(m_ix, h);
            problem(m_ix.FileName + ": (" + text(r.Key) + ", " + text(r.ID) + ") is not in the data file");
        }
    }

    TTBase& m_db;
    const TIndexInfo& m_ix;
    // Index 0 is the main index, whose entries are decoded as name, position and length; the
    // others hold key and identifier.
    const bool m_main;
    TTopFile& m_file;
    Reporter& m_report;
    int64_t m_count = 0;   // entries in the file
    int64_t m_first = 0;   // entry number of m_buf's first entry
    // Entries now in m_buf, and the place within it of the one to look at next; equal values mean
    // the buffer is used up.
    int64_t m_bufCount = 0, m_at = 0;
    int64_t m_live = 0;
    size_t m_problems = 0;
    bool m_failed = false;
    std::vector<uint8_t> m_buf;
};

}  // namespace

// Where an index does not hold what a rebuild gives: whether its live entries
// are in the store's order at all.
void TTBase::checkOrder(int i, const std::function<void(const std::string&)>& report) {
    TIndexInfo& ix = *m_indexes[size_t(i)];
    const int32_t count = entryCountOnDisk(ix);
    // Becomes true at the first live entry, which has no predecessor to be compared with.
    bool havePrev = false;
    TMDXrec pm;
    TTDXrec ps;
    for (int32_t k = 0; k < count; ++k) {
        if (i == 0) {
            TMDXrec e;
            if (!readMainEntryAt(ix, k, e)) return;
            // Tombstones are passed over without becoming the previous entry, so live neighbours
            // are compared across them.
            if (!(ix.Format == 0 ? e.Pos >= 1 : e.live())) continue;
            // Equal names are reported too, because a name may stand in the main index only once.
            if (havePrev && Compare(pm.Name, e.Name) >= 0)
                report(ix.FileName + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(e.Name) + ") is out of order");
            // The entry is kept even when it was out of order. For A, D, B, C only B is reported,
            // as C is then compared with B.
            pm = e;
        } else {
            TTDXrec e;
            if (!readIndexEntryAt(ix, k, e)) return;
            if (e.ID.empty()) continue;
            if (havePrev) {
                int c = Compare(ps.Key, e.Key);
                // A key may repeat as long as its identifiers rise: (K, 1), (K, 2) passes, while
                // (K, 2), (K, 2) is reported.
                if (c > 0 || (c == 0 && Compare(ps.ID, e.ID) >= 0))
                    report(ix.FileName + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(e.Key) + ", " +
                           kalvor::collation::toUtf8(e.ID) + ") is out of order");
            }
            ps = e;
        }
        havePrev = true;
    }
}

// The rebuild's own pass over the data file (in the same memory) gives every
// index's entries in order; they are set against the files as they come, so
// nothing of the whole is kept.
bool TTBase::Check(TStringList& problems) {
    problems.clear();
    Reporter report{problems};
    if (m_indexes.empty()) {
        report("no index is defined");
        report.finish();
        return false;
    }
    bool wasActive = m_active;
    // The check opens the files itself, so the database is made inactive first; each way out from
    // here on activates it again if it was active.
    SetActive(false);
    const int n = IndexCount();
    if (!OpenStoreFile(fkData, 0, 1234, 32) || ReadHeader(fkData, 0) != 0) {
        m_dataFile.Close();
        report("the data file cannot be read: " + m_dataName);
        report.finish();
        if (wasActive) SetActive(true);
        return false;
    }
    if (MaintenanceInterrupted())
        report("a pack or rebuild did not finish (" + MarkerName() + "): the indexes may not match the data file");
    // True only when the log is open with a good header; checkLog then has the task of closing it.
    bool logReadable = false;
    if (fileExists(m_log.FileName)) {
        if (!OpenStoreFile(fkLog, 0, 1234, 32)) report("the deleted-record log cannot be opened: " + m_log.FileName);
        else if (m_log.File->Size() < 24 || ReadHeader(fkLog, 0) != 0) report("the deleted-record log has a bad header: " + m_log.FileName);
        else logReadable = true;
        if (!logReadable) m_log.File->Close();
    }
    // Indexes not marked here have been reported already and are left out of the comparison and of
    // the counter checks.
    std::vector<bool> readable(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (!fileExists(ix.FileName)) {
            report("index file missing: " + ix.FileName);
            continue;
        }
        if (!OpenStoreFile(fkIndex, i, 1234, 32)) {
            report("index file cannot be opened: " + ix.FileName);
            continue;
        }
        if (ReadHeader(fkIndex, i) != 0 || ix.EntrySize <= 0) {
            report("index file has a bad header: " + ix.FileName);
            ix.File->Close();
            continue;
        }
        readable[size_t(i)] = true;
    }

    // What a rebuild would write, against what the files hold. The rebuild
    // recounts into the headers in memory: they are put back afterwards.
    const TTDBHeader header = m_header;
    struct Counts {
        int32_t entries, live;
        bool dirty;
    };
    std::vector<Counts> counts;
    for (const auto& ix : m_indexes) counts.push_back({ix->EntryCount, ix->LiveCount, ix->Dirty});
    // An unreadable index keeps a null pointer here. The match objects hold references, so they
    // are made in place on the heap and not assigned.
    std::vector<std::unique_ptr<EntryMatch>> matches(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        if (readable[size_t(i)])
            matches[size_t(i)] = std::make_unique<EntryMatch>(*this, *m_indexes[size_t(i)], i, *m_indexes[size_t(i)]->File, report);
    // Receives the rebuild's output for index j, possibly several entries in one piece, and hands
    // them on one by one. Output for an index without a match is dropped, and the result is still
    // true.
    const TEntrySink sink = [&](int j, const uint8_t* p, size_t bytes) {
        if (EntryMatch* m = matches[size_t(j)].get()) {
            const size_t es = size_t(m_indexes[size_t(j)]->EntrySize);
            for (size_t off = 0; off + es <= bytes; off += es) m->expect(p + off);
        }
        return true;
    };
    std::vector<TMDXrec> deadRecords;
    // The walk adds to these counters, so they must start from zero to be comparable with the
    // stored ones.
    m_header.LiveCount = m_header.DeletedCount = m_header.LiveBytes = m_header.DeletedBytes = 0;
    const bool walked = rebuildSorted(&sink, &deadRecords) >= 0;
    // The recount has to be taken before the next line puts the stored header back.
    const TTDBHeader rebuilt = m_header;
    m_header = header;
    for (int i = 0; i < n; ++i) {
        m_indexes[size_t(i)]->EntryCount = counts[size_t(i)].entries;
        m_indexes[size_t(i)]->LiveCount = counts[size_t(i)].live;
        m_indexes[size_t(i)]->Dirty = counts[size_t(i)].dirty;
    }
    const std::vector<int32_t> older = std::move(m_superseded);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    m_superseded.clear();
    if (!walked) report("the data file cannot be read to its end: " + m_dataName);

    if (m_header.LiveCount != rebuilt.LiveCount)
        report("data header: live records " + std::to_string(m_header.LiveCount) + ", the file has " + std::to_string(rebuilt.LiveCount));
    if (m_header.LiveBytes != rebuilt.LiveBytes)
        report("data header: live bytes " + std::to_string(m_header.LiveBytes) + ", the file has " + std::to_string(rebuilt.LiveBytes));
    const int32_t deadCount = int32_t(deadRecords.size()) + int32_t(older.size());
    // Two figures are accepted: the recount, and the number of dead records alone. With 5 dead
    // records and 2 older copies deadCount is 7, and the second figure is 5.
    if (m_header.DeletedCount != rebuilt.DeletedCount && m_header.DeletedCount != deadCount - int32_t(older.size()))
        report("data header: deleted records " + std::to_string(m_header.DeletedCount) + ", the file has " + std::to_string(rebuilt.DeletedCount - int32_t(older.size())));
    int32_t deadBytes = 0;
    for (const auto& d : deadRecords) deadBytes += d.Len;
    // As with the count, either the dead records' own lengths or the recount may agree with the
    // header.
    if (m_header.DeletedBytes != deadBytes && m_header.DeletedBytes != rebuilt.DeletedBytes)
        report("data header: deleted bytes " + std::to_string(m_header.DeletedBytes) + ", the file has " + std::to_string(deadBytes));
    for (int32_t pos : older) report("an older copy of a record is still live at " + std::to_string(pos));

    std::vector<std::pair<int64_t, int32_t>> dead;
    dead.reserve(deadRecords.size());
    for (const auto& d : deadRecords) dead.push_back({d.Pos, d.Len});
    // Swapping with an empty vector gives the memory back at once, which clear would not do; the
    // pairs in dead are all that is needed from here.
    std::vector<TMDXrec>().swap(deadRecords);
    // checkLog finds positions by binary search and depends on this order.
    std::sort(dead.begin(), dead.end());
    // std::function would copy the reporter, and problems counted in the copy would be lost to the
    // verdict and to the limit on lines; the reference keeps one count for all.
    checkLog(logReadable, dead, std::ref(report));

    for (int i = 0; i < n; ++i) {
        if (!readable[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        EntryMatch& m = *matches[size_t(i)];
        // Must run before live() and problems() are read, as it takes and reports what is left in
        // the file.
        m.finish();
        const int32_t onDisk = entryCountOnDisk(ix);
        if ((ix.File->Size() - ix.HeaderSize) % ix.EntrySize != 0) report(ix.FileName + ": the file ends inside an entry");
        if (ix.EntryCount != onDisk)
            report(ix.FileName + ": header counts " + std::to_string(ix.EntryCount) + " entries, the file has " + std::to_string(onDisk));
        if (ix.LiveCount != m.live())
            report(ix.FileName + ": header counts " + std::to_string(ix.LiveCount) + " live entries, the file has " + std::to_string(m.live()));
        // The entries are read a second time only for an index that differs, to tell wrong order
        // from wrong content.
        if (m.problems() > 0) checkOrder(i, std::ref(report));
    }

    // The index files stay open until here because the matches and checkOrder read from them.
    for (int i = 0; i < n; ++i) m_indexes[size_t(i)]->File->Close();
    m_dataFile.Close();
    if (wasActive) SetActive(true);
    report.finish();
    // A clean result does not take back an earlier verdict; the flag is left as it was.
    if (report.count != 0) m_unsound = true;
    return report.count == 0;
}

// Returns true when the caller must stop; the failure code and the message have then been set and
// shown.
bool TTBase::refuseUnsound() {
    if (!m_unsound) return false;
    m_failure = TStoreFailure::sfUnsound;
    showError("Error: 1211\rThe database " + m_dataName + " did not pass its check.\rRepair the database first.");
    return true;
}

bool TTBase::QuickCheck(TStringList& problems) {
    // Looks at headers, file sizes and main index entries without walking the records. Lines are
    // added to the list without clearing it, while the reporter's own count starts at zero, so the
    // result depends on this run alone.
    Reporter report{problems};
    m_quickHeldOnly = false;
    if (m_indexes.empty() || m_dataName.empty()) return true;
    // A file another program holds past the time-out is no defect: it is
    // said, but does not make the hive unsound.
    size_t held = 0;
    // Goes by m_failure as the open or header read just before has left it, so it must be called
    // before anything else can change that.
    auto cannotRead = [&](const std::string& what) {
        if (m_failure == TStoreFailure::sfBusy) {
            ++held;
            report(what + " is held by another program");
        } else {
            report(what + " cannot be read");
        }
    };
    bool wasActive = m_active;
    SetActive(false);
    if (MaintenanceInterrupted())
        report("a pack, rebuild or batch did not finish (" + MarkerName() + ")");
    const int n = IndexCount();
    // Stays -1 when the data file cannot be read, which leaves out the range test of the main
    // index below.
    int64_t dataSize = -1;
    if (!OpenStoreFile(fkData, 0, 1234, 32) || ReadHeader(fkData, 0) != 0) {
        cannotRead("the data file " + m_dataName);
    } else {
        dataSize = m_dataFile.Size();
        // No record may start below 256, so a data file of 1000 bytes has room for at most 744
        // live bytes.
        if (m_header.LiveCount < 0 || m_header.DeletedCount < 0 || m_header.LiveBytes < 0 || m_header.DeletedBytes < 0 ||
            int64_t(m_header.LiveBytes) > dataSize - 256)
            report("data header: the counters do not fit the data file");
    }
    m_dataFile.Close();
    for (int i = 0; i < n; ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (!fileExists(ix.FileName)) {
            report("index file missing: " + ix.FileName);
            continue;
        }
        if (!OpenStoreFile(fkIndex, i, 1234, 32) || ReadHeader(fkIndex, i) != 0) {
            cannotRead("the index file " + ix.FileName);
            ix.File->Close();
            continue;
        }
        const int64_t size = ix.File->Size();
        const int32_t onDisk = entryCountOnDisk(ix);
        // The size test stands first so that the remainder is never taken with zero.
        if (ix.EntrySize <= 0 || size < ix.HeaderSize || (size - ix.HeaderSize) % ix.EntrySize != 0)
            report(ix.FileName + ": the file ends inside an entry");
        // Format 0 is exempt from the comparison of counters.
        if (ix.Format != 0 && (ix.EntryCount != onDisk || ix.LiveCount < 0 || ix.LiveCount > ix.EntryCount))
            report(ix.FileName + ": header counts " + std::to_string(ix.EntryCount) + " entries (" +
                   std::to_string(ix.LiveCount) + " live), the file has " + std::to_string(onDisk));
        // Every live entry of the main index must lie inside the data file.
        if (i == 0 && dataSize >= 0 && ix.EntrySize > 0) {
            std::vector<uint8_t> buf;
            const int32_t perRead = std::max(1, (1 << 20) / ix.EntrySize);
            size_t bad = 0;
            // One bad entry is enough for the verdict: it ends both loops, so an index pointing
            // wrongly throughout gives one line and not thousands.
            for (int32_t k = 0; k < onDisk && bad == 0;) {
                const int32_t now = std::min(perRead, onDisk - k);
                buf.resize(size_t(now) * size_t(ix.EntrySize));
                if (ix.File->ReadAt(ix.HeaderSize + int64_t(k) * ix.EntrySize, buf.data(), int64_t(buf.size())) !=
                    int64_t(buf.size())) {
                    report(ix.FileName + ": cannot be read");
                    break;
                }
                for (int32_t e = 0; e < now; ++e, ++k) {
                    const TMDXrec r = DecodeMainEntry(ix, buf.data() + size_t(e) * size_t(ix.EntrySize));
                    const bool live = ix.Format == 0 ? r.Pos >= 1 : r.live();
                    if (!live) continue;
                    // With a data file of 1000 bytes, 900/100 ends exactly at the end and passes,
                    // while 900/101 is reported. The sum is made in 64 bits so that it cannot
                    // overflow. In format 0 only the position is tested.
                    if (r.Pos < 256 || (ix.Format != 0 && (r.Len <= 0 || int64_t(r.Pos) + r.Len > dataSize)) ||
                        (ix.Format == 0 && r.Pos >= dataSize)) {
                        report(ix.FileName + ": the entry of " + kalvor::collation::toUtf8(r.Name) + " points at " +
                               std::to_string(r.Pos) + "/" + std::to_string(r.Len) + ", outside the data file");
                        ++bad;
                        break;
                    }
                }
            }
        }
        ix.File->Close();
    }
    // A database without a log is no problem; the log is looked at only if it exists.
    if (fileExists(m_log.FileName)) {
        if (!OpenStoreFile(fkLog, 0, 1234, 32) || m_log.File->Size() < 24 || ReadHeader(fkLog, 0) != 0)
            report("the deleted-record log has a bad header: " + m_log.FileName);
        else if (m_log.EntrySize <= 0 || (m_log.File->Size() - m_log.HeaderSize) % m_log.EntrySize != 0)
            report(m_log.FileName + ": the file ends inside an entry");
        m_log.File->Close();
    }
    if (wasActive) SetActive(true);
    report.finish();
    // Held files alone do not condemn the database: 3 reports with 2 held set the flag, 2 reports
    // with 2 held set m_quickHeldOnly instead.
    if (report.count > held) m_unsound = true;
    m_quickHeldOnly = report.count > 0 && report.count == held;
    return report.count == 0;
}

TTBase::TMendReport TTBase::MendIfNeeded() {
    TMendReport rep;
    TStringList found;
    if (QuickCheck(found)) return rep;
    // Another program's pack or rebuild under way leaves its marker until it
    // is done: once its hold is gone, look again.
    {
        TTopFile probe;
        probe.SetTimeOut(m_timeOut);
        if (probe.Open(m_dataName, 18) > 0) {
            probe.Close();
            // QuickCheck adds to the list and only ever raises the flag, so both are reset, or the
            // second look would carry over the findings of the first.
            found.clear();
            m_unsound = false;
            if (QuickCheck(found)) return rep;
        }
    }
    if (m_quickHeldOnly) {
        // Nothing is known to be wrong; the files could not be looked at.
        rep.failure = TStoreFailure::sfBusy;
        return rep;
    }
    rep.needed = true;
    rep.found = found;
    // Read before Repair, so that the report tells the state in which the database was found.
    rep.marker = MaintenanceInterrupted();
    rep.result = Repair();
    rep.olderCopies = rep.result >= 0 ? MendedCopies() : 0;
    TStringList after;
    // Repair's own result is not enough: the database counts as mended only if a new quick check
    // finds nothing. What that check lists is not passed on.
    rep.mended = rep.result >= 0 && QuickCheck(after);
    // A failure code already set is the more exact reason; sfUnsound stands in when there is none.
    rep.failure = rep.mended ? TStoreFailure::sfNone : (m_failure != TStoreFailure::sfNone ? m_failure : TStoreFailure::sfUnsound);
    return rep;
}

