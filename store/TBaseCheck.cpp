// TTBase: verifying a database against its data file.
//
// A database is sound when every index holds exactly the live entries a fresh
// rebuild would give it (tombstones aside), its entries are in order under the
// store's comparison, and the header counters are right.
#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <unordered_map>

#include "TBase.h"

namespace {
constexpr size_t kMaxReported = 40;

struct Reporter {
    TStringList& out;
    size_t count = 0;
    void operator()(const std::string& s) {
        if (count++ < kMaxReported) out.push_back(s);
    }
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
    if (!logReadable) {
        return;
    }
    TTopFile& f = *m_log.File;
    const int64_t size = f.Size();
    const int es = m_log.EntrySize;
    std::vector<char> seen(dead.size(), 0);
    if (es <= 9 || m_log.KeyLength + 9 > es) {
        report(file + ": the entry size " + std::to_string(es) + " does not fit the main index");
        f.Close();
        return;
    }
    if ((size - m_log.HeaderSize) % es != 0) report(file + ": the file ends inside an entry");
    std::vector<uint8_t> buf;
    const int64_t perRead = std::max<int64_t>(1, (int64_t(1) << 20) / es);
    for (int64_t k = 0, count = (size - m_log.HeaderSize) / es; k < count;) {
        const int64_t now = std::min(perRead, count - k);
        buf.resize(size_t(now * es));
        if (f.ReadAt(m_log.HeaderSize + k * es, buf.data(), int64_t(buf.size())) != int64_t(buf.size())) {
            report(file + ": cannot be read");
            break;
        }
        for (int64_t e = 0; e < now; ++e, ++k) {
            TMDXrec r = DecodeMainEntry(m_log, buf.data() + e * es);
            auto it = std::lower_bound(dead.begin(), dead.end(), std::make_pair(int64_t(r.Pos), INT32_MIN));
            if (it == dead.end() || it->first != r.Pos) {
                report(file + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(r.Name) + ") points at " +
                       std::to_string(r.Pos) + ", where no deleted record starts");
            } else if (it->second != r.Len) {
                report(file + ": entry " + std::to_string(k) + " (" + kalvor::collation::toUtf8(r.Name) + ") gives the length " +
                       std::to_string(r.Len) + ", the deleted record at " + std::to_string(r.Pos) + " has " + std::to_string(it->second));
            } else if (seen[size_t(it - dead.begin())]++) {
                report(file + ": the deleted record at " + std::to_string(r.Pos) + " is listed twice");
            }
        }
    }
    f.Close();
}

bool TTBase::Check(TStringList& problems) {
    problems.clear();
    Reporter report{problems};
    if (m_indexes.empty()) {
        report("no index is defined");
        report.finish();
        return false;
    }
    bool wasActive = m_active;
    SetActive(false);
    const int n = IndexCount();
    if (!OpenStoreFile(fkData, 0, 1234, 32) || ReadHeader(fkData, 0) != 0) {
        m_dataFile.Close();
        report("the data file cannot be read: " + m_dataName);
        report.finish();
        return false;
    }
    if (MaintenanceInterrupted())
        report("a pack or rebuild did not finish (" + MarkerName() + "): the indexes may not match the data file");
    bool logReadable = false;
    if (fileExists(m_log.FileName)) {
        if (!OpenStoreFile(fkLog, 0, 1234, 32)) report("the deleted-record log cannot be opened: " + m_log.FileName);
        else if (m_log.File->Size() < 24 || ReadHeader(fkLog, 0) != 0) report("the deleted-record log has a bad header: " + m_log.FileName);
        else logReadable = true;
        if (!logReadable) m_log.File->Close();
    }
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
        if (ReadHeader(fkIndex, i) != 0) {
            report("index file has a bad header: " + ix.FileName);
            ix.File->Close();
            continue;
        }
        readable[size_t(i)] = true;
    }

    // What a rebuild would put into each index.
    TStringTable strings;
    struct MainWant {
        uint32_t name;
        int32_t pos, len;
        uint32_t record;
    };
    std::vector<std::pair<int64_t, size_t>> recordNames;  // start, number of names
    std::vector<MainWant> wantMain;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> wantSec(static_cast<size_t>(n));
    int32_t liveRecords = 0, liveBytes = 0, deadRecords = 0, deadBytes = 0;
    std::vector<std::pair<int64_t, int32_t>> dead;  // start, length; in file order
    const size_t keyLen = size_t(m_indexes[0]->KeyLength);
    scanRecords(false, [&](int kind, int64_t start, int32_t length, std::vector<TStringList>& values) {
        if (kind != kScanLive) {
            ++deadRecords;
            deadBytes += length;
            dead.push_back({start, length});
            return true;
        }
        if (values[0].empty()) return true;
        ++liveRecords;
        liveBytes += length;
        uint32_t first = strings.intern(std::string_view(values[0][0]).substr(0, keyLen));
        for (const auto& nm : values[0])
            wantMain.push_back(MainWant{strings.intern(std::string_view(nm).substr(0, keyLen)), int32_t(start), length,
                                        uint32_t(recordNames.size())});
        recordNames.push_back({start, values[0].size()});
        for (int j = 1; j < n; ++j) {
            const TIndexInfo& ix = *m_indexes[size_t(j)];
            for (const auto& v : values[size_t(j)]) {
                std::string_view kv(v);
                if (int(kv.size()) > ix.KeyLength) kv = kv.substr(0, size_t(std::max(ix.KeyLength - 1, 0)));
                wantSec[size_t(j)].push_back({strings.intern(kv), first});
            }
        }
        return true;
    });
    if (m_header.LiveCount != liveRecords)
        report("data header: live records " + std::to_string(m_header.LiveCount) + ", the file has " + std::to_string(liveRecords));
    if (m_header.LiveBytes != liveBytes)
        report("data header: live bytes " + std::to_string(m_header.LiveBytes) + ", the file has " + std::to_string(liveBytes));
    if (m_header.DeletedCount != deadRecords)
        report("data header: deleted records " + std::to_string(m_header.DeletedCount) + ", the file has " + std::to_string(deadRecords));
    if (m_header.DeletedBytes != deadBytes)
        report("data header: deleted bytes " + std::to_string(m_header.DeletedBytes) + ", the file has " + std::to_string(deadBytes));

    checkLog(logReadable, dead, std::ref(report));

    // What the indexes hold.
    struct Have {
        uint32_t key, id;
        int32_t pos, len;
        bool live;
    };
    std::vector<std::vector<Have>> have(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (!readable[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        int32_t onDisk = entryCountOnDisk(ix);
        int64_t size = ix.File->Size();
        if ((size - ix.HeaderSize) % ix.EntrySize != 0)
            report(ix.FileName + ": the file ends inside an entry");
        if (ix.EntryCount != onDisk)
            report(ix.FileName + ": header counts " + std::to_string(ix.EntryCount) + " entries, the file has " + std::to_string(onDisk));
        have[size_t(i)].reserve(size_t(onDisk));
        TMDXrec me;
        TTDXrec se;
        for (int32_t k = 0; k < onDisk; ++k) {
            if (i == 0) {
                if (!readMainEntryAt(ix, k, me)) break;
                have[0].push_back(Have{strings.intern(me.Name), 0, me.Pos, me.Len, me.live()});
            } else {
                if (!readIndexEntryAt(ix, k, se)) break;
                have[size_t(i)].push_back(Have{strings.intern(se.Key), strings.intern(se.ID), 0, 0, !se.ID.empty()});
            }
        }
    }
    strings.computeRanks(m_compareMethod);
    auto R = [&](uint32_t s) { return strings.rank(s); };
    auto text = [&](uint32_t s) { return kalvor::collation::toUtf8(strings.at(s)); };

    for (int i = 0; i < n; ++i) {
        if (!readable[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        const auto& h = have[size_t(i)];
        int32_t live = 0;
        for (size_t k = 0; k < h.size(); ++k) {
            if (h[k].live) ++live;
            if (k == 0) continue;
            uint32_t a = R(h[k - 1].key), b = R(h[k].key);
            if (i == 0 ? a >= b : a > b) report(ix.FileName + ": entry " + std::to_string(k) + " (" + text(h[k].key) + ") is out of order");
            else if (i > 0 && a == b && h[k].live) {
                // Within a key, live identifiers ascend (tombstones may stand anywhere).
                for (size_t q = k; q-- > 0 && R(h[q].key) == b;) {
                    if (!h[q].live) continue;
                    if (R(h[q].id) >= R(h[k].id))
                        report(ix.FileName + ": entry " + std::to_string(k) + " (" + text(h[k].key) + ", " + text(h[k].id) + ") is out of order");
                    break;
                }
            }
        }
        if (ix.LiveCount != live)
            report(ix.FileName + ": header counts " + std::to_string(ix.LiveCount) + " live entries, the file has " + std::to_string(live));
    }

    if (readable[0]) {
        std::unordered_map<uint32_t, MainWant> want;  // by rank; the last record of a name wins
        for (const auto& w : wantMain) want[R(w.name)] = w;
        std::vector<size_t> kept(recordNames.size(), 0);
        for (const auto& [r, w] : want) ++kept[w.record];
        for (size_t rec = 0; rec < recordNames.size(); ++rec)
            if (kept[rec] == 0) report("an older copy of a record is still live at " + std::to_string(recordNames[rec].first));
        std::unordered_map<uint32_t, const Have*> got;
        for (const auto& h : have[0])
            if (h.live) {
                if (got.count(R(h.key))) report(m_indexes[0]->FileName + ": the name " + text(h.key) + " is listed twice");
                got[R(h.key)] = &h;
            }
        for (const auto& [r, w] : want) {
            auto it = got.find(r);
            if (it == got.end()) report("record " + text(w.name) + " at " + std::to_string(w.pos) + " is missing from the main index");
            else if (it->second->pos != w.pos || it->second->len != w.len)
                report("record " + text(w.name) + ": the main index points at " + std::to_string(it->second->pos) + "/" +
                       std::to_string(it->second->len) + ", the record is at " + std::to_string(w.pos) + "/" + std::to_string(w.len));
        }
        for (const auto& [r, h] : got)
            if (!want.count(r)) report(m_indexes[0]->FileName + ": " + text(h->key) + " names no live record");
    }
    for (int i = 1; i < n; ++i) {
        if (!readable[size_t(i)]) continue;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> want;  // by ranks
        for (const auto& [k, id] : wantSec[size_t(i)]) want[{R(k), R(id)}] = k;
        std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> gotText;
        std::map<std::pair<uint32_t, uint32_t>, int> gotCount;
        for (const auto& h : have[size_t(i)])
            if (h.live) {
                gotText[{R(h.key), R(h.id)}] = {h.key, h.id};
                ++gotCount[{R(h.key), R(h.id)}];
            }
        const std::string& file = m_indexes[size_t(i)]->FileName;
        for (const auto& [pair, c] : gotCount) {
            auto t = gotText[pair];
            if (c > 1) report(file + ": (" + text(t.first) + ", " + text(t.second) + ") is listed " + std::to_string(c) + " times");
            if (!want.count(pair)) report(file + ": (" + text(t.first) + ", " + text(t.second) + ") is not in the data file");
        }
        std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> wantText;
        for (const auto& [k, id] : wantSec[size_t(i)]) wantText[{R(k), R(id)}] = {k, id};
        for (const auto& [pair, t] : wantText)
            if (!gotCount.count(pair)) report(file + ": (" + text(t.first) + ", " + text(t.second) + ") is missing");
    }

    for (int i = 0; i < n; ++i) m_indexes[size_t(i)]->File->Close();
    m_dataFile.Close();
    if (wasActive) SetActive(true);
    report.finish();
    return report.count == 0;
}

