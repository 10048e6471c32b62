// TTBase: reindexing, packing and project files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "StoreFs.h"
#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;
using kalvor::store::fileSystem;

using kalvor::collation::hstrcmp;

namespace {



bool startsCaseless(std::string_view s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

bool syncFolder(const std::string& file) {
    std::string dir = folderOf(file);
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = kalvor::store::fileSystem().fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Reads the lines of a file from a position with the rules of TTopFile::ReadLine
// (transform key; a line ends at the first LF after a CR; CR and LF bytes are
// not part of it), in large blocks decoded in place. A line is handed out as a
// view that lasts until the next call.
class LineReader {
public:
    LineReader(int fd, uint8_t key, int64_t from, int64_t size)
        : m_fd(fd), m_key(key), m_bufPos(from), m_size(size) {}
    int64_t pos() const { return m_bufPos + int64_t(m_begin); }
    // False at the end of the file or when a read fails.
    bool next(std::string_view& line) {
        if (pos() >= m_size) return false;
        for (;;) {
            const uint8_t* b = m_buf.data() + m_begin;
            const size_t avail = m_end - m_begin;
            // The usual line: text, CR, LF.
            if (const void* hit = avail ? std::memchr(b, '\n', avail) : nullptr) {
                size_t lf = size_t(static_cast<const uint8_t*>(hit) - b);
                if (lf > 0 && b[lf - 1] == '\r' && !std::memchr(b, '\r', lf - 1)) {
                    line = std::string_view(reinterpret_cast<const char*>(b), lf - 1);
                    m_begin += lf + 1;
                    return true;
                }
            }
            const bool atEnd = m_bufPos + int64_t(m_end) >= m_size;
            // Any other line, read byte by byte.
            m_line.clear();
            bool cr = false;
            for (size_t i = 0; i < avail; ++i) {
                if (b[i] == '\r') {
                    cr = true;
                } else if (b[i] == '\n') {
                    if (cr) {
                        line = m_line;
                        m_begin += i + 1;
                        return true;
                    }
                } else {
                    m_line.push_back(char(b[i]));
                }
            }
            if (atEnd) {
                line = m_line;
                m_begin = m_end;
                return true;
            }
            if (!fill()) return false;
        }
    }

private:
    // Keeps the unread bytes and reads more behind them.
    bool fill() {
        constexpr size_t kBlock = size_t(4) << 20;
        size_t keep = m_end - m_begin;
        if (m_begin > 0 && keep > 0) std::memmove(m_buf.data(), m_buf.data() + m_begin, keep);
        m_bufPos += int64_t(m_begin);
        m_begin = 0;
        m_end = keep;
        if (m_buf.size() < keep + kBlock) m_buf.resize(std::max(keep * 2, keep + kBlock));
        int64_t want = std::min<int64_t>(int64_t(m_buf.size() - keep), m_size - (m_bufPos + int64_t(keep)));
        ssize_t n = want > 0 ? ::pread(m_fd, m_buf.data() + keep, size_t(want), m_bufPos + int64_t(keep)) : 0;
        if (n <= 0) return false;
        if (m_key)
            for (uint8_t *p = m_buf.data() + keep, *e = p + n; p < e; ++p) *p ^= m_key;
        m_end = keep + size_t(n);
        return true;
    }
    int m_fd;
    uint8_t m_key;
    int64_t m_bufPos;  // file position of m_buf[0]
    int64_t m_size;
    std::vector<uint8_t> m_buf;
    size_t m_begin = 0, m_end = 0;  // unread bytes
    std::string m_line;
};

}  // namespace

std::string TTBase::tempIndexName(int i) const {
    const std::string& old = m_indexes[size_t(i)]->FileName;
    char buf[32];
    std::snprintf(buf, sizeof buf, "temp%d", i);
    return folderOf(old) + buf + extensionOf(old);
}

// Puts `temp` in place of `target` so that a crash at any moment leaves one of
// the two whole files under the target's name: the new file is flushed first,
// the old one is kept as a hard link under its backup name (or dropped by the
// rename itself), and the folder is flushed after the rename.
bool TTBase::replaceFile(const std::string& temp, const std::string& target, bool keepBackup, bool* renamed,
                         bool sync) {
    if (keepBackup && fileExists(target) && m_createBackup) {
        std::string backup = TTopFile::BackupName(target);
        if (backup != target) {
            fileSystem().unlink(backup.c_str());
            if (fileSystem().link(target.c_str(), backup.c_str()) != 0) return false;
        }
    }
    bool ok = fileSystem().rename(temp.c_str(), target.c_str()) == 0;
    if (renamed) *renamed = ok;
    return (!sync || syncFolder(target)) && ok;
}

bool TTBase::syncFoldersOf(const std::vector<std::string>& files) {
    std::vector<std::string> folders;
    bool ok = true;
    for (const std::string& f : files) {
        std::string folder = folderOf(f);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(std::move(folder));
        ok = syncFolder(f) && ok;
    }
    return ok;
}

bool TTBase::writeMarker(const char* what) {
    const std::string name = MarkerName();
    // A marker left by an earlier run stays whatever happens here: it is
    // taken over, never dropped by a failure of this one.
    const bool existed = MaintenanceInterrupted();
    int error = 0;
    int fd = TTopFile::createWork(name, &error);
    if (fd < 0) {
        if (error == ELOOP) {
            m_failure = TStoreFailure::sfForeignFile;
            showError("Error: 6550\rA link or a folder stands under a work file's name; nothing was changed: " + name);
        }
        return false;
    }
    const std::string text = std::string(what) + "\r\n";
    bool ok = fileSystem().write(fd, text.data(), text.size()) == ssize_t(text.size()) && fileSystem().fsync(fd) == 0;
    ::close(fd);
    ok = syncFolder(name) && ok;
    // Nothing was begun: a marker that may not be on the disk is no marker.
    if (!ok && !existed) ::unlink(name.c_str());
    return ok;
}

void TTBase::removeLeftovers() {
    std::vector<std::string> names{folderOf(m_dataName) + "temp.kdb"};
    for (int i = 0; i < IndexCount(); ++i) {
        const std::string& f = m_indexes[size_t(i)]->FileName;
        char buf[32];
        std::snprintf(buf, sizeof buf, "batch%d", i);
        names.push_back(folderOf(f) + buf + extensionOf(f));
        std::snprintf(buf, sizeof buf, "temp%d", i);
        names.push_back(folderOf(f) + buf + extensionOf(f));
    }
    struct stat st {};
    for (const std::string& n : names)
        if (::lstat(n.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fileSystem().unlink(n.c_str());
}

bool TTBase::removeMarker() {
    const std::string name = MarkerName();
    if (!MaintenanceInterrupted()) return true;  // none, or a link that is not ours
    if (fileSystem().unlink(name.c_str()) != 0) return false;
    // Should the removal itself not reach the disk, the worst is a repair
    // asked for once too often.
    syncFolder(name);
    return true;
}

// The first byte after the header of a data file with records starts a line
// "#...": with a wrong transform key or a damaged header it would not, and a
// rebuild would find no record at all.
bool TTBase::dataStartsWithRecord() {
    if (m_dataFile.Size() <= 256) return true;
    char c = 0;
    return m_dataFile.ReadAt(256, &c, 1) == 1 && c == '#';
}

bool TTBase::holdIndexFiles(std::vector<TTopFile>& held, TTopFile& heldLog) {
    // `held` has one place per index.
    for (int i = 0; i < IndexCount() && size_t(i) < held.size(); ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        ix.File->Close();
        if (!fileExists(ix.FileName)) continue;
        held[size_t(i)].SetTimeOut(m_timeOut);
        int r = held[size_t(i)].Open(ix.FileName, 18);
        if (r <= 0) {
            setFailureFromOpen(held[size_t(i)], r);
            return false;
        }
    }
    m_log.File->Close();
    if (fileExists(m_log.FileName)) {
        heldLog.SetTimeOut(m_timeOut);
        int r = heldLog.Open(m_log.FileName, 18);
        if (r <= 0) {
            setFailureFromOpen(heldLog, r);
            return false;
        }
    }
    return true;
}

// A line "#NAME" starts a live record, one starting with "#DEL" a dead one;
// "$FIELD" lines switch to the index of that field; other lines are its values
// (empty lines skipped). A record that runs to the end of the file includes
// its last line.
bool TTBase::walkRecords(bool progress, const RecordVisitor& onRecord) {
    const int n = IndexCount();
    int64_t size = m_dataFile.Size();
    if (size <= 256) return true;
    LineReader scan(m_dataFile.Handle(), m_encoding ? m_recordKey : 0, 256, size);
    TRecordValues values;
    values.spans.resize(size_t(n));
    int v = -1;
    int64_t start = 256;
    int kind = 0;
    int skip = m_progrDelay;
    uint8_t last = 0;
    std::string_view line;
    auto addValue = [&](std::string_view val) {
        if (v < 0) return;
        values.spans[size_t(v)].push_back({uint32_t(values.text.size()), uint32_t(val.size())});
        values.text.append(val);
    };
    while (scan.pos() < size) {
        int64_t p = scan.pos();
        if (!scan.next(line)) return false;  // a read failed before the end
        bool eof = scan.pos() >= size;
        if ((!line.empty() && line[0] == '#') || eof) {
            if (eof) {
                p = size;
                if (!line.empty() && line[0] != '#' && line[0] != '$') addValue(line);
            }
            if (kind != 0 && !onRecord(kind, start, int32_t(p - start), values)) return false;
            start = p;
            if (line.size() == 5 && startsCaseless(line, "#NAME")) kind = kScanLive;
            else if (startsCaseless(line, "#DEL")) kind = kScanDead;
            else kind = 0;
            v = 0;
            values.text.clear();
            for (auto& l : values.spans) l.clear();
        } else if (!line.empty()) {
            if (line[0] == '$') {
                v = -1;
                std::string_view f = line.substr(1);
                for (int j = 0; j < n; ++j)
                    if (hstrcmp(m_indexes[size_t(j)]->IndexedBy, f, true) == 0) {
                        v = j;
                        break;
                    }
            } else {
                addValue(line);
            }
        }
        if (progress && OnProgrDisp)
            reportProgress(skip, last, size ? int(std::lround(double(p) * 100.0 / double(size))) : 0);
    }
    return true;
}

bool TTBase::scanRecords(bool progress, const ScanCallback& onRecord, bool dedupe) {
    std::vector<TStringList> lists(static_cast<size_t>(IndexCount()));
    return walkRecords(progress, [&](int kind, int64_t start, int32_t length, const TRecordValues& values) {
        for (size_t j = 0; j < lists.size(); ++j) {
            TStringList& l = lists[j];
            l.clear();
            // A value counts once per record as its index stores it: a value
            // longer than its key is kept shortened.
            // Names are kept at the key's length, other values one shorter.
            const int keyLength = m_indexes[j]->KeyLength;
            auto stored = [&](std::string_view v) {
                return keyLength > 0 && int(v.size()) > keyLength ? v.substr(0, size_t(j == 0 ? keyLength : keyLength - 1)) : v;
            };
            for (size_t k = 0; k < values.count(int(j)); ++k) {
                std::string_view val = values.at(int(j), k);
                bool seen = false;
                if (dedupe)
                    for (const auto& o : l)
                        if (stored(o) == stored(val) || Compare(std::string(stored(o)), std::string(stored(val))) == 0) {
                            seen = true;
                            break;
                        }
                if (!seen) l.emplace_back(val);
            }
        }
        return onRecord(kind, start, length, lists);
    });
}


int TTBase::Reindex(bool keepHeaders) { return reindexImpl(keepHeaders, false); }

int TTBase::ReindexIncremental(bool keepHeaders) { return reindexImpl(keepHeaders, true); }

int TTBase::buildIndexes(TRebuild& rb, bool keepHeaders, bool incremental) {
    const int n = IndexCount();
    rb.oldNames.assign(size_t(n), std::string());
    rb.switched.assign(size_t(n), false);
    rb.built.assign(size_t(n), true);
    for (int i = 0; i < n; ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        rb.oldNames[size_t(i)] = ix.FileName;
        if (fileExists(ix.FileName) && keepHeaders) {
            // Read before the files were held.
        } else if (i == 0 && m_indexFormat == if2_x) {
            ix.Format = 0;
            ix.setSignature("MDX 2.51");
            ix.HeaderSize = 0;
            ix.EntrySize = 128;
            ix.KeyLength = ix.IdLength = 123;
        } else if (m_indexFormat != if2_x) {
            ix.Format = m_indexFormat == if3_1 ? 1 : 2;
            ix.setSignature(std::string(i == 0 ? "MDX " : "TDX ") + (ix.Format == 1 ? "3.1" : "3.2"));
            ix.HeaderSize = ix.IndexedBy.empty() ? 24 : int(24 + ix.IndexedBy.size() + 1);
            // The entry layout follows the key lengths (a header read before
            // may have left those of another format).
            if (i == 0) {
                ix.KeyLength = ix.IdLength = std::clamp(ix.KeyLength, 1, 246);
                ix.EntrySize = ix.KeyLength + 9;
            } else {
                ix.IdLength = m_indexes[0]->KeyLength;
                ix.KeyLength = std::clamp(ix.KeyLength, 1, 255 - ix.IdLength);
                ix.EntrySize = ix.KeyLength + ix.IdLength;
            }
        }
        ix.EntryCount = ix.LiveCount = 0;
        ix.File->Close();
        ix.FileName = tempIndexName(i);
        if (!OpenStoreFile(fkIndex, i, 6546, TTopFile::kCreateWork)) {
            ix.FileName = rb.oldNames[size_t(i)];
            return -4;
        }
        rb.switched[size_t(i)] = true;
        if (!WriteHeader(fkIndex, i)) return -5;
    }
    // A fresh log beside the one in use.
    rb.oldLog = m_log.FileName;
    m_log.File->Close();
    m_log.FileName = folderOf(rb.oldLog) + "templog" + extensionOf(rb.oldLog);
    setLogDefaults();
    if (!OpenStoreFile(fkLog, 0, 589, TTopFile::kCreateWork)) {
        m_log.FileName = rb.oldLog;
        return -4;
    }
    rb.logSwitched = true;
    setLogDefaults();
    if (!WriteHeader(fkLog, 0)) return -5;

    m_header.LiveCount = m_header.DeletedCount = m_header.LiveBytes = m_header.DeletedBytes = 0;
    m_log.File->Seek(m_log.HeaderSize, 0);
    int result = 0;
    m_superseded.clear();
    if (!incremental) {
        if (rebuildSorted() < 0) result = -5;
    } else if (m_dataFile.Size() > 256) {
        m_entryWriteMode = ewInsert;
        // Older live copies (every name taken by a later record), as the
        // sorted rebuild finds them: skipped here, logged after the scan.
        std::vector<std::pair<int32_t, int32_t>> older;  // start, length
        {
            TStringTable strings;
            std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<uint32_t>>> live;
            const size_t keyLen = size_t(m_indexes[0]->KeyLength);
            scanRecords(false, [&](int kind, int64_t start, int32_t length, std::vector<TStringList>& values) {
                if (kind != kScanLive || values[0].empty()) return true;
                std::vector<uint32_t> names;
                for (const auto& nm : values[0]) names.push_back(strings.intern(std::string_view(nm).substr(0, keyLen)));
                live.push_back({{int32_t(start), length}, std::move(names)});
                return true;
            }, false);
            strings.computeRanks(m_compareMethod);
            std::unordered_map<uint32_t, size_t> owner;
            for (size_t i = 0; i < live.size(); ++i)
                for (uint32_t nm : live[i].second) owner[strings.rank(nm)] = i;
            for (size_t i = 0; i < live.size(); ++i) {
                bool kept = false;
                for (uint32_t nm : live[i].second) kept |= owner[strings.rank(nm)] == i;
                if (!kept) older.push_back(live[i].first);
            }
        }
        std::vector<std::string> olderNames(older.size());
        std::vector<TMDXrec> deadLog;
        size_t nextOlder = 0;
        if (!scanRecords(true, [&](int kind, int64_t start, int32_t length, std::vector<TStringList>& values) {
            if (kind == kScanLive && nextOlder < older.size() && older[nextOlder].first == int32_t(start)) {
                olderNames[nextOlder++] = values[0][0];
                return true;
            }
            if (kind == kScanLive) {
                bool stored = false;
                for (const auto& name : values[0]) {
                    int r = WriteMainEntry(TMDXrec{name, int32_t(start), length, 1});
                    if (r == -2 || r == -4) {
                        result = -5;
                        return false;
                    }
                    if (r == 0) stored = true;
                }
                if (stored) {
                    m_header.LiveCount += 1;
                    m_header.LiveBytes += length;
                }
                if (!values[0].empty()) {
                    for (int j = 1; j < n; ++j)
                        for (const auto& val : values[size_t(j)])
                            if (!WriteIndexEntry(TTDXrec{val, values[0][0]}, j)) {
                                if (m_delegate) m_delegate->beep();
                                break;
                            }
                }
            } else {
                deadLog.push_back(TMDXrec{values[0].empty() ? std::string() : values[0][0], int32_t(start), length, 1});
                m_header.DeletedCount += 1;
                m_header.DeletedBytes += length;
            }
            return true;
        }))
            result = result ? result : -5;
        for (size_t k = 0; k < older.size() && result == 0; ++k) {
            m_header.DeletedCount += 1;
            m_header.DeletedBytes += older[k].second;
            deadLog.push_back(TMDXrec{olderNames[k], older[k].first, older[k].second, 1});
            m_superseded.push_back(older[k].first);
        }
        if (result == 0 && !appendLogEntries(deadLog)) result = -5;
    }
    // Every new file whole on the disk before any takes the place of an old
    // one: a write that went short anywhere shows in the file's length.
    for (int i = 0; i < n && result == 0; ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (!WriteHeader(fkIndex, i) || !ix.File->Flush() || ix.File->Failed() ||
            ix.File->Size() != int64_t(ix.HeaderSize) + int64_t(ix.EntryCount) * ix.EntrySize)
            result = -5;
    }
    if (result == 0 && (!m_log.File->Flush() || m_log.File->Failed() ||
                        m_log.File->Size() != int64_t(m_log.HeaderSize) + int64_t(m_header.DeletedCount) * m_log.EntrySize))
        result = -5;
    // The older copies the indexes no longer name are marked dead now that
    // the new indexes are whole. From the first mark on, the data file no
    // longer matches the indexes in use: a failure keeps the marker (-7).
    if (result == 0 && !m_superseded.empty()) {
        bool ok = true;
        for (int32_t pos : m_superseded) {
            m_dataFile.Seek(pos, 0);
            if (m_dataFile.Write("#DEL", 4) != 4) ok = false;
        }
        if (!ok || !m_dataFile.Flush()) result = -7;
    }
    if (result < 0) m_failure = result == -7 ? TStoreFailure::sfUnfinished : TStoreFailure::sfWriteFailed;
    return result;
}

void TTBase::dropBuilt(TRebuild& rb) {
    for (int i = 0; i < IndexCount() && size_t(i) < rb.switched.size(); ++i) {
        if (!rb.switched[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        ix.File->Close();
        ::unlink(ix.FileName.c_str());
        ix.FileName = rb.oldNames[size_t(i)];
        rb.switched[size_t(i)] = false;
    }
    if (rb.logSwitched) {
        m_log.File->Close();
        ::unlink(m_log.FileName.c_str());
        m_log.FileName = rb.oldLog;
        rb.logSwitched = false;
    }
}

bool TTBase::putBuilt(TRebuild& rb) {
    bool ok = true;
    for (int i = 0; i < IndexCount() && size_t(i) < rb.switched.size(); ++i) {
        if (!rb.switched[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        const std::string& target = rb.oldNames[size_t(i)];
        if (ok && m_createBackup && fileExists(target)) {
            std::string backup = TTopFile::BackupName(target);
            if (backup != target) {
                fileSystem().unlink(backup.c_str());
                if (fileSystem().link(target.c_str(), backup.c_str()) != 0) ok = false;
            }
        }
        // The new file keeps its lock under the old name until the end.
        if (ok && !ix.File->RenameTo(target)) ok = false;
        if (ok) {
            ix.FileName = target;
            rb.switched[size_t(i)] = false;
        }
    }
    if (rb.logSwitched && ok) {
        bool empty = m_log.File->Size() <= 24;
        if (empty) {
            m_log.File->Close();
            if (fileSystem().unlink(m_log.FileName.c_str()) != 0) ok = false;
            if (ok && fileExists(rb.oldLog) && fileSystem().unlink(rb.oldLog.c_str()) != 0) ok = false;
        } else if (!m_log.File->RenameTo(rb.oldLog)) {
            ok = false;
        }
        if (ok) {
            m_log.FileName = rb.oldLog;
            rb.logSwitched = false;
        }
    }
    if (!syncFolder(m_dataName)) ok = false;
    // The marker stays: a repair puts data and indexes in agreement again.
    if (!ok) m_failure = TStoreFailure::sfUnfinished;
    return ok;
}

// Reindexing holds the data file, every index file and the log for its whole
// run; a marker file says a rebuild is under way. The new files are written
// beside the old ones and take their places only once all of them are whole,
// so a rebuild that fails (busy files, a full disk) leaves the old ones.
int TTBase::reindexImpl(bool keepHeaders, bool incremental) {
    bool wasActive = m_active;
    SetActive(false);
    if (m_indexes.empty()) {
        showError("Error: 959\rIndex file must be defined before operation");
        return -1;
    }
    m_failure = TStoreFailure::sfNone;
    const int n = IndexCount();
    auto finish = [&](int r) {
        if (r < 0 && m_failure == TStoreFailure::sfNone) m_failure = TStoreFailure::sfWriteFailed;
        m_dataFile.Close();
        m_log.File->Close();
        for (auto& ix : m_indexes) ix->File->Close();
        m_activeIndex = 0;
        if (wasActive) SetActive(true);
        FilesExist();
        return r;
    };
    if (keepHeaders)
        for (int i = 0; i < n; ++i)
            if (fileExists(m_indexes[size_t(i)]->FileName)) ReadHeader(fkIndex, i);
    if (!OpenStoreFile(fkData, 0, 6548, 18)) return finish(-3);
    if (ReadHeader(fkData, 0) != 0) return finish(-2);
    if (!dataStartsWithRecord()) {
        m_failure = TStoreFailure::sfNotStore;
        showError("Error: 6549\rThe data file does not start with a record: " + m_dataName);
        return finish(-6);
    }
    const TTDBHeader before = m_header;
    std::vector<TTopFile> held(static_cast<size_t>(n));
    TTopFile heldLog;
    if (!holdIndexFiles(held, heldLog)) return finish(-3);
    const bool markedBefore = MaintenanceInterrupted();
    if (!writeMarker("reindex")) {
        if (m_failure != TStoreFailure::sfForeignFile)
            m_failure = markedBefore ? TStoreFailure::sfNeedsRepair : TStoreFailure::sfWriteFailed;
        return finish(-5);
    }
    TRebuild rb;
    int result = buildIndexes(rb, keepHeaders, incremental);
    m_progress = 100;
    if (OnProgrDisp) OnProgrDisp(*this);
    if (result == -7) {
        dropBuilt(rb);
        return finish(-5);
    }
    if (result < 0) {
        dropBuilt(rb);
        m_header = before;
        // A marker that was there before stays (with the failure's cause).
        if (!markedBefore) removeMarker();
        for (auto& h : held) h.Close();
        heldLog.Close();
        // The layouts in memory were those of the new files.
        for (int i = 0; i < n; ++i)
            if (fileExists(m_indexes[size_t(i)]->FileName)) ReadHeader(fkIndex, i);
        return finish(result);
    }
    // From the first rename on, data and indexes agree again only when all is
    // done: the marker stays when something fails now, and a repair finishes.
    if (!putBuilt(rb)) return finish(-5);
    if (!WriteHeader(fkData, 0) || !m_dataFile.Flush()) {
        m_failure = TStoreFailure::sfUnfinished;
        return finish(-5);
    }
    // Work files a pack or batch cut short left behind: the hive is held
    // whole, so none of them is in use.
    removeLeftovers();
    if (!removeMarker()) {
        m_failure = TStoreFailure::sfUnfinished;
        return finish(-5);
    }
    m_unsound = false;
    return finish(m_header.LiveCount);
}

bool TTBase::remapMainIndex(TTopFile& old, const std::vector<std::pair<int64_t, int64_t>>& moves,
                            const std::vector<int64_t>& ends, TRebuild& rb) {
    TIndexInfo& ix = *m_indexes[0];
    if (!old.IsOpen() || ix.EntrySize <= 0) return false;
    const int64_t size = old.Size();
    if (size < ix.HeaderSize || (size - ix.HeaderSize) % ix.EntrySize != 0) return false;
    std::unique_ptr<char[]> bytes(new char[size_t(size)]);
    if (old.ReadAt(0, bytes.get(), size) != size) return false;
    const int posAt = ix.Format == 0 ? 0 : ix.KeyLength;
    // The entries are in key order, the moves in file order: a table of the
    // first move in each 4 KiB of the old file takes a look-up straight to the
    // few moves near its position.
    constexpr int kPage = 12;
    const int64_t pages = moves.empty() ? 0 : (moves.back().first >> kPage) + 2;
    std::vector<uint32_t> firstMove(size_t(pages), 0);
    for (size_t m = moves.size(), pg = size_t(pages); pg-- > 0;) {
        while (m > 0 && (moves[m - 1].first >> kPage) >= int64_t(pg)) --m;
        firstMove[pg] = uint32_t(m);
    }
    int64_t live = 0;
    if (ends.size() != moves.size()) return false;
    std::vector<char> hit(moves.size(), 0);  // every live record must be named by an entry
    for (int64_t off = ix.HeaderSize; off < size; off += ix.EntrySize) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.get() + off);
        int32_t pos = getI32(p + posAt);
        bool isLive = ix.Format == 0 ? pos >= 1 : (pos > 0 && (p[ix.KeyLength + 8] & 1));
        if (!isLive) continue;
        const int64_t pg = int64_t(pos) >> kPage;
        if (pg + 1 >= pages) return false;  // past the last live record
        size_t m = firstMove[size_t(pg)];
        const size_t end = firstMove[size_t(pg + 1)];
        while (m < end && moves[m].first < pos) ++m;
        if (m == end || moves[m].first != pos) return false;  // not a live record's start
        // The length must reach the next record's start exactly.
        if (ix.Format != 0 && int64_t(pos) + getI32(p + posAt + 4) != ends[m]) return false;
        hit[m] = 1;
        putI32(p + posAt, int32_t(moves[m].second));
        ++live;
    }
    // Every live record must have kept its entries.
    if (m_header.LiveCount != int32_t(moves.size()) || live < int64_t(moves.size())) return false;
    // A live record no entry names is an older copy: a rebuild marks it dead.
    if (std::find(hit.begin(), hit.end(), 0) != hit.end()) return false;
    rb.oldNames.assign(size_t(IndexCount()), std::string());
    rb.switched.assign(size_t(IndexCount()), false);
    rb.built.assign(size_t(IndexCount()), false);
    rb.oldNames[0] = ix.FileName;
    ix.File->Close();
    ix.FileName = tempIndexName(0);
    if (!OpenStoreFile(fkIndex, 0, 6546, TTopFile::kCreateWork)) {
        ix.FileName = rb.oldNames[0];
        return false;
    }
    rb.switched[0] = true;
    rb.built[0] = true;
    ix.File->SetHeaderSize(0);
    bool ok = ix.File->WriteRaw(bytes.get(), size) == size && ix.File->Flush();
    ix.File->SetHeaderSize(ix.HeaderSize);
    if (!ok) m_failure = TStoreFailure::sfWriteFailed;
    return ok;
}

// Packing copies the header and every run of bytes that starts with a live
// record ("#NAME" at the start of the data or after a line break) up to the
// next record start; runs that start with "#DEL" are dropped. The file is read
// through a mapping and written in large pieces. `BuffSize` grows as a reader
// of BuffSize-byte blocks would need it to: by a fifth at a time while a record
// and the start of the next one do not fit in one block.
//
// The whole pack holds the data file, the indexes and the log, under a marker
// file: the new data file is written beside the old one, the main index is
// moved along with the records (or, when it does not match the data file,
// every index is rebuilt), and only then do the new files take the places of
// the old ones. Other programs see either the old hive or the packed one.
int TTBase::Pack() {
    bool wasActive = m_active;
    SetActive(false);
    m_failure = TStoreFailure::sfNone;
    m_superseded.clear();
    const int n = IndexCount();
    TTopFile src;  // the data file in use
    std::vector<TTopFile> held(static_cast<size_t>(n));
    TTopFile heldLog;
    const std::string tempName = folderOf(m_dataName) + "temp.kdb";
    bool tempMade = false, marked = false, markedBefore = false;
    auto finish = [&](int r) {
        if (r < 0 && m_failure == TStoreFailure::sfNone) m_failure = TStoreFailure::sfWriteFailed;
        if (r < 0 && tempMade) {
            m_dataFile.Close();
            ::unlink(tempName.c_str());
        }
        if (r < 0 && marked && r != -7 && !markedBefore) removeMarker();
        m_dataFile.Close();
        src.Close();
        m_log.File->Close();
        for (auto& ix : m_indexes) ix->File->Close();
        for (auto& h : held) h.Close();
        heldLog.Close();
        if (wasActive) SetActive(true);
        FilesExist();
        return r == -7 ? -5 : r;
    };
    if (m_dataName.empty()) return finish(-1);
    // The indexes are carried along only from a hive that passes the quick
    // check: any other gets all of them rebuilt, so that a pack never leaves
    // an unsound hive behind as done.
    TStringList unsound;
    const bool rebuildAll = n > 0 && (m_unsound || !QuickCheck(unsound));
    // Layouts and counts of the indexes, read before they are held.
    std::vector<bool> readable(size_t(n), false);
    for (int i = 0; i < n; ++i)
        readable[size_t(i)] = fileExists(m_indexes[size_t(i)]->FileName) && ReadHeader(fkIndex, i) == 0;
    if (refuseUnsafeShare()) return finish(-3);
    m_dataFile.SetTimeOut(m_timeOut);
    int r = m_dataFile.Open(m_dataName, 18);
    if (r <= 0) {
        setFailureFromOpen(m_dataFile, r);
        return finish(-3);
    }
    m_dataFile.SetHeaderSize(256);
    m_dataFile.SetKey(m_encoding ? m_recordKey : 0);
    if (ReadHeader(fkData, 0) != 0) return finish(-2);
    if (!dataStartsWithRecord()) {
        m_failure = TStoreFailure::sfNotStore;
        return finish(-6);
    }
    if (n > 0 && !holdIndexFiles(held, heldLog)) return finish(-3);
    markedBefore = MaintenanceInterrupted();
    if (!writeMarker("pack")) {
        if (m_failure != TStoreFailure::sfForeignFile)
            m_failure = markedBefore ? TStoreFailure::sfNeedsRepair : TStoreFailure::sfWriteFailed;
        return finish(-5);
    }
    marked = true;
    src.Swap(m_dataFile);
    m_dataFile.SetTimeOut(m_timeOut);
    if (m_dataFile.Open(tempName, TTopFile::kCreateWork) <= 0) {
        setFailureFromOpen(m_dataFile, -3);
        return finish(-3);
    }
    tempMade = true;
    const uint8_t key = m_encoding ? m_recordKey : 0;
    m_dataFile.SetHeaderSize(256);
    m_dataFile.SetKey(key);
    const uint8_t marker = key ^ '#';
    const int64_t size = src.Size();
    bool ok = size >= 0;
    // The old file is read in pieces into one buffer, a few bytes more on
    // either side for the tests at a piece's edges. The runs to keep are moved
    // together at the front of the piece, which goes out in one write.
    constexpr int64_t kPiece = int64_t(1) << 20;
    constexpr int64_t kEdge = 8;
    std::vector<uint8_t> buf(size_t(kPiece + 2 * kEdge));
    int64_t bufFrom = 0;  // file position of buf[0]
    // The disk writes what is copied while the copy goes on: the flush at the
    // end waits for the last pieces only.
    constexpr int64_t kWriteBack = int64_t(8) << 20;
    int64_t sent = 0;
    auto writeOut = [&](const uint8_t* p, int64_t len) {
        if (len > 0 && m_dataFile.WriteRaw(p, len) != len) ok = false;
        const int64_t end = m_dataFile.Position();
        if (end - sent >= kWriteBack) {
            m_dataFile.StartWriteBack(sent, end - sent);
            sent = end;
        }
    };
    auto decodedIs = [&](int64_t q, const char* word) {
        size_t len = std::strlen(word);
        if (size - q < int64_t(len)) return false;
        for (size_t i = 0; i < len; ++i)
            if (std::toupper(uint8_t(buf[size_t(q - bufFrom) + i] ^ key)) != word[i]) return false;
        return true;
    };
    uint8_t nameTag[5];
    for (int i = 0; i < 5; ++i) nameTag[i] = uint8_t("#NAME"[i] ^ key);
    const int64_t first = std::min<int64_t>(256, std::max<int64_t>(size, 0));
    int64_t written = 0;
    int deleted = 0;
    bool copying = false;
    int64_t seg = first;
    int64_t q = first;
    int skip = 0;
    uint8_t last = 0;
    int64_t nextReport = 0;
    // Old and new place of every live record, in file order.
    std::vector<std::pair<int64_t, int64_t>> moves;
    moves.reserve(size_t(std::max(m_header.LiveCount, 0)) + 1);
    std::vector<int64_t> ends;  // where each live record's successor starts
    ends.reserve(moves.capacity());
    for (int64_t from = 0; from < size && ok; from += kPiece) {
        const int64_t to = std::min(size, from + kPiece);
        bufFrom = std::max<int64_t>(0, from - kEdge);
        const int64_t bufTo = std::min(size, to + kEdge);
        for (int64_t got = 0; got < bufTo - bufFrom;) {
            ssize_t r = ::pread(src.Handle(), buf.data() + got, size_t(bufTo - bufFrom - got), bufFrom + got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ok = false;
                break;
            }
            got += r;
        }
        if (!ok) break;
        uint8_t* piece = buf.data() + (from - bufFrom);
        int64_t kept = 0;  // bytes moved to the front of the piece
        auto keep = [&](int64_t a, int64_t b) {
            a = std::max(a, from);
            if (b <= a) return;
            if (kept != a - from) std::memmove(piece + kept, piece + (a - from), size_t(b - a));
            kept += b - a;
            written += b - a;
        };
        if (from == 0) keep(0, first);  // the header
        while (q < to) {
            const void* hit = std::memchr(buf.data() + (q - bufFrom), marker, size_t(to - q));
            if (!hit) {
                q = to;
                break;
            }
            q = bufFrom + (static_cast<const uint8_t*>(hit) - buf.data());
            const uint8_t* at = buf.data() + (q - bufFrom);
            bool start = q == 256 || (q >= 258 && (at[-2] ^ key) == 13 && (at[-1] ^ key) == 10);
            // Most tags are written as the store writes them: compared byte
            // for byte before letter case is looked at.
            int kind = 0;
            if (start) {
                if ((size - q >= 5 && std::memcmp(at, nameTag, 5) == 0) || decodedIs(q, "#NAME")) kind = 5;
                else if (decodedIs(q, "#DEL")) kind = 4;
            }
            if (kind == 0) {
                ++q;
                continue;
            }
            // A block of BuffSize bytes from the run's start must also hold the
            // next start's tag, unless it reaches the end of the file.
            while (seg + m_buffSize < size && m_buffSize < q - seg + kind)
                m_buffSize = std::max(m_buffSize + 1, m_buffSize * 12 / 10);
            if (copying) keep(seg, q);
            if (ends.size() < moves.size()) ends.push_back(q);
            copying = kind == 5;
            if (copying) moves.push_back({q, written});
            seg = q;
            if (kind == 4) ++deleted;
            q += kind;
            if (q >= nextReport) {
                reportProgress(skip, last, int(std::lround(double(q) * 100.0 / double(size))));
                nextReport = q + (1 << 20);
            }
        }
        if (copying) keep(seg, to);
        writeOut(piece, kept);
    }
    // No dead record is left: the counters of dead records start again.
    if (ok && size >= 256 && (m_header.DeletedCount != 0 || m_header.DeletedBytes != 0)) {
        uint8_t zero[4] = {};
        m_dataFile.Seek(86, 0);  // DeletedCount
        if (m_dataFile.WriteRaw(zero, 4) != 4) ok = false;
        m_dataFile.Seek(94, 0);  // DeletedBytes
        if (m_dataFile.WriteRaw(zero, 4) != 4) ok = false;
        m_header.DeletedCount = m_header.DeletedBytes = 0;
    }
    if (ok) ok = !m_dataFile.Failed();
    if (!ok) {
        m_failure = TStoreFailure::sfWriteFailed;
        return finish(-5);
    }
    // The disk writes the rest of the data file while the main index is moved;
    // it is flushed before anything takes the place of an old file.
    m_dataFile.StartWriteBack(sent, m_dataFile.Size() - sent);
    // The indexes of the packed file, beside the ones in use.
    TRebuild rb;
    bool rebuilt = false;
    if (n > 0) {
        while (ends.size() < moves.size()) ends.push_back(size);
        bool remapped = !rebuildAll && readable[0] && held[0].IsOpen() && remapMainIndex(held[0], moves, ends, rb);
        if (!remapped) {
            if (m_failure == TStoreFailure::sfWriteFailed) {
                dropBuilt(rb);
                return finish(-5);
            }
            dropBuilt(rb);
            rb = TRebuild{};
            if (buildIndexes(rb, false, false) < 0 || !WriteHeader(fkData, 0) || !m_dataFile.Flush()) {
                dropBuilt(rb);
                m_failure = TStoreFailure::sfWriteFailed;
                return finish(-5);
            }
            rebuilt = true;
        }
    }
    if (!rebuilt && !m_dataFile.Flush()) {
        dropBuilt(rb);
        m_failure = TStoreFailure::sfWriteFailed;
        return finish(-5);
    }
    m_progress = 100;
    if (OnProgrDisp) OnProgrDisp(*this);
    // Nothing has changed so far. The data file goes first: once it is in
    // place, the marker stays until the indexes are too.
    if (m_createBackup) {
        std::string backup = TTopFile::BackupName(m_dataName);
        if (backup != m_dataName) {
            fileSystem().unlink(backup.c_str());
            if (fileSystem().link(m_dataName.c_str(), backup.c_str()) != 0) {
                dropBuilt(rb);
                m_failure = TStoreFailure::sfWriteFailed;
                return finish(-5);
            }
        }
    }
    if (!m_dataFile.RenameTo(m_dataName)) {
        dropBuilt(rb);
        m_failure = TStoreFailure::sfWriteFailed;
        return finish(-5);
    }
    tempMade = false;
    // From here on the data file is the packed one: a failure leaves the
    // marker, and a repair finishes the pack.
    if (!putBuilt(rb)) return finish(-7);
    if (!rebuilt && n > 0 && fileExists(m_log.FileName) && fileSystem().unlink(m_log.FileName.c_str()) != 0) {
        m_failure = TStoreFailure::sfUnfinished;
        return finish(-7);
    }
    if (n == 0 && fileSystem().unlink(m_log.FileName.c_str()) != 0 && errno != ENOENT) {
        m_failure = TStoreFailure::sfUnfinished;
        return finish(-7);
    }
    if (!syncFolder(m_dataName) || !removeMarker()) {
        m_failure = TStoreFailure::sfUnfinished;
        return finish(-7);
    }
    if (rebuilt) m_unsound = false;
    return finish(deleted);
}

int TTBase::Repair() {
    if (m_indexes.empty()) return Reindex(false);
    bool wasActive = m_active;
    SetActive(false);
    m_failure = TStoreFailure::sfNone;
    if (!OpenStoreFile(fkData, 0, 357, 18)) {
        if (wasActive) SetActive(true);
        return -3;
    }
    // A data file that is not the store's is never rebuilt into an empty hive.
    if (ReadHeader(fkData, 0) != 0 || !dataStartsWithRecord()) {
        m_dataFile.Close();
        m_failure = TStoreFailure::sfNotStore;
        showError("Error: 6549\rThe data file is damaged; nothing was changed: " + m_dataName);
        if (wasActive) SetActive(true);
        return -6;
    }
    // Other programs keep out until the rebuild below has finished.
    const bool markedBefore = MaintenanceInterrupted();
    if (!writeMarker("repair")) {
        m_dataFile.Close();
        // Nothing was changed; a hive that was unfinished before still is.
        if (m_failure != TStoreFailure::sfForeignFile)
            m_failure = markedBefore ? TStoreFailure::sfNeedsRepair : TStoreFailure::sfWriteFailed;
        if (wasActive) SetActive(true);
        return -5;
    }
    m_dataFile.Close();
    // The rebuild marks older live copies dead and logs every dead record.
    int r = Reindex(false);
    if (r < 0 && MaintenanceInterrupted() && m_failure != TStoreFailure::sfUnfinished) {
        const bool cause = m_failure == TStoreFailure::sfForeignFile || m_failure == TStoreFailure::sfBusy ||
                           m_failure == TStoreFailure::sfReadOnly;
        if (!markedBefore) removeMarker();
        else if (!cause) m_failure = TStoreFailure::sfUnfinished;
    }
    if (wasActive) SetActive(true);
    return r;
}

// ---------------------------------------------------------------- project file

int TTBase::LoadProject(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return -3;
    std::string folder = folderOf(name);
    int result = 0;
    std::string data;
    bool haveData = false;
    TIndexFormat format = if2_x;
    TCompareMethod method = cmCompareText;
    int active = 0;
    std::string version;
    struct Ix {
        std::string file, field;
        int keyLength;
        int sep;
        int flags;
    };
    std::vector<Ix> ixs;
    TStringList outside;
    auto withFolder = [&](const std::string& f) {
        std::string u;
        // Stored names are Windows-1250 and may use either separator. A name
        // ends where the system's file names end, at a zero byte, so that two
        // names of one file compare equal.
        std::string conv = kalvor::collation::toUtf8(std::string_view(f).substr(0, f.find('\0')));
        std::replace(conv.begin(), conv.end(), '\\', '/');
        std::string path = conv.find('/') == std::string::npos ? folder + conv : conv;
        if (folderOf(path) != folder || conv == "." || conv == "..") outside.push_back(path);
        return path;
    };
    auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 9) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        out = std::stoi(s);
        return true;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line.erase(0, b);
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = kalvor::collation::upperAscii(line.substr(0, eq));
        std::string val = line.substr(eq + 1, 255);
        if (k == "TYPE") {
            if (kalvor::collation::upperAscii(val) != "QUORVEX") result = -5;
        } else if (k == "DATA") {
            data = withFolder(val.substr(0, val.find(',')));
            haveData = true;
            if (!fileExists(data)) result = result ? result : -1;
        } else if (k == "VERSION") {
            version = val;
            if (val.rfind("2.", 0) == 0) format = if2_x;
            else if (val.rfind("3.1", 0) == 0) format = if3_1;
            else if (val.rfind("3.2", 0) == 0) format = if3_2;
        } else if (k == "INDEX") {
            std::vector<std::string> parts;
            size_t s = 0;
            for (;;) {
                size_t c = val.find(',', s);
                std::string part = val.substr(s, c == std::string::npos ? std::string::npos : c - s);
                if (part.empty()) break;
                parts.push_back(part);
                if (c == std::string::npos) break;
                s = c + 1;
            }
            Ix ix{};
            ix.file = parts.size() > 0 ? withFolder(parts[0]) : std::string();
            ix.field = parts.size() > 1 ? kalvor::collation::upperAnsi(parts[1]) : std::string();
            if (parts.size() < 3 || !number(parts[2], ix.keyLength) || ix.keyLength > 255) ix.keyLength = 23;
            if (parts.size() < 4 || !number(parts[3], ix.sep) || ix.sep > 255) ix.sep = 9;
            if (parts.size() < 5 || !number(parts[4], ix.flags) || ix.flags > 255) ix.flags = 1;
            if (!ix.file.empty()) {
                if (!fileExists(ix.file) && result == 0) result = -2;
                ixs.push_back(ix);
            }
        } else if (k == "COMPARE") {
            std::string u = kalvor::collation::upperAscii(val);
            if (u == "ANSICOMPARETEXT") method = cmAnsiCompareText;
            else if (u == "ANSICOMPARESTR") method = cmAnsiCompareStr;
            else if (u == "COMPARETEXT") method = cmCompareText;
            else if (u == "COMPARESTR") method = cmCompareStr;
            else if (u == "HSTRCMPI") method = cmHStrCmpI;
            else if (u == "HSTRCMP") method = cmHStrCmp;
        } else if (k == "ACTIVEINDEX") {
            int a = 0;
            if (number(val, a)) active = a;
        }
    }
    if (in.bad()) return -3;
    if (result == -5) return -5;
    m_projectName = name;
    m_projectOutside = std::move(outside);
    SetDataName(haveData ? data : std::string());
    if (!version.empty()) m_header.Version = version;
    ClearIndexes();
    for (const auto& ix : ixs)
        AddIndex(false, ix.file, int(format), ix.field, ix.keyLength, char(ix.sep), uint8_t(ix.flags));
    SetActiveIndex(active);
    m_compareMethod = method;
    return result;
}

bool TTBase::SaveProject(const std::string& name) {
    std::string folder = folderOf(name);
    std::string out;
    bool ok = true;
    auto fileName = [&](const std::string& f) {
        std::string local = (!folder.empty() && f.rfind(folder, 0) == 0 && f.find('/', folder.size()) == std::string::npos)
                                ? f.substr(folder.size())
                                : f;
        std::string cp;
        if (!kalvor::collation::fromUtf8(local, cp)) ok = false;  // no Windows-1250 form
        return cp;
    };
    static const char* const kMethods[] = {"CompareText", "CompareStr", "AnsiCompareText", "AnsiCompareStr",
                                           "HStrCmpI", "HStrCmp"};
    out += "Quorvex project\r\n";
    out += "\r\n";
    out += "TYPE=Quorvex\r\n";
    out += "VERSION=" + m_header.Version + "\r\n";
    out += std::string("COMPARE=") + (m_compareMethod <= 5 ? kMethods[m_compareMethod] : "unknown") + "\r\n";
    out += "DATA=" + fileName(m_dataName) + "\r\n";
    for (const auto& ix : m_indexes) {
        char buf[64];
        std::snprintf(buf, sizeof buf, ",%d,%d,%d", ix->KeyLength, int(ix->Separator), int(ix->Flags));
        out += "INDEX=" + fileName(ix->FileName) + "," + ix->IndexedBy + buf + "\r\n";
    }
    out += "ACTIVEINDEX=" + std::to_string(m_activeIndex) + "\r\n";
    if (!ok) return false;
    std::string temp = name + ".tmp";
    int error = 0;
    int fd = TTopFile::createWork(temp, &error);
    if (fd < 0) {
        if (error == ELOOP) m_failure = TStoreFailure::sfForeignFile;
        return false;
    }
    bool written = fileSystem().write(fd, out.data(), out.size()) == ssize_t(out.size()) && fileSystem().fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        return false;
    }
    if (fileSystem().rename(temp.c_str(), name.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(name);
    m_projectName = name;
    return true;
}
