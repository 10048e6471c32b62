// TTBase: reindexing, packing and project files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;

using kalvor::collation::hstrcmp;

namespace {



bool startsCaseless(std::string_view s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

void syncFolder(const std::string& file) {
    std::string dir = folderOf(file);
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
bool TTBase::replaceFile(const std::string& temp, const std::string& target, bool keepBackup) {
    if (keepBackup && fileExists(target) && m_createBackup) {
        std::string backup = TTopFile::BackupName(target);
        if (backup != target) {
            ::unlink(backup.c_str());
            if (::link(target.c_str(), backup.c_str()) != 0) TTopFile::MakeBackup(target);
        }
    }
    bool ok = std::rename(temp.c_str(), target.c_str()) == 0;
    syncFolder(target);
    return ok;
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
        if (!scan.next(line)) break;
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

int TTBase::reindexImpl(bool keepHeaders, bool incremental) {
    bool wasActive = m_active;
    SetActive(false);
    if (m_indexes.empty()) {
        showError("Error: 959\rIndex file must be defined before operation");
        return -1;
    }
    int result = 0;
    // A fresh log.
    setLogDefaults();
    if (OpenStoreFile(fkLog, 0, 589, TTopFile::kCreate)) WriteHeader(fkLog, 0);

    const int n = IndexCount();
    std::vector<std::string> oldNames(static_cast<size_t>(n));
    std::vector<TTopFile> held(static_cast<size_t>(n));
    std::vector<bool> switched(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        TIndexInfo& ix = *m_indexes[size_t(i)];
        if (fileExists(ix.FileName) && keepHeaders) {
            ReadHeader(fkIndex, i);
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
        oldNames[size_t(i)] = ix.FileName;
        if (fileExists(ix.FileName)) {
            held[size_t(i)].SetTimeOut(0);
            held[size_t(i)].Open(ix.FileName, 18);
        }
        ix.File->Close();
        ix.FileName = tempIndexName(i);
        if (!OpenStoreFile(fkIndex, i, 6546, TTopFile::kCreate)) {
            ix.FileName = oldNames[size_t(i)];
            result = -4;
            break;
        }
        switched[size_t(i)] = true;
        WriteHeader(fkIndex, i);
    }
    if (n > 0 && m_log.EntrySize != m_indexes[0]->KeyLength + 10) {
        // The main index's key length is known only now.
        setLogDefaults();
        if (m_log.File->IsOpen()) WriteHeader(fkLog, 0);
    }

    if (result == 0) {
        m_header.LiveCount = m_header.DeletedCount = m_header.LiveBytes = m_header.DeletedBytes = 0;
        if (!OpenStoreFile(fkData, 0, 6548, 18)) {
            result = -3;
        } else {
            m_log.File->Seek(m_log.HeaderSize, 0);
            int64_t size = m_dataFile.Size();
            if (!incremental) {
                if (rebuildSorted() < 0) result = -4;
            } else if (size > 256) {
                m_entryWriteMode = ewInsert;
                scanRecords(true, [&](int kind, int64_t start, int32_t length, std::vector<TStringList>& values) {
                    if (kind == kScanLive) {
                        bool stored = false;
                        for (const auto& name : values[0]) {
                            int r = WriteMainEntry(TMDXrec{name, int32_t(start), length, 1});
                            if (r == -2 || r == -4) return false;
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
                        AppendLogEntry(TMDXrec{values[0].empty() ? std::string() : values[0][0], int32_t(start), length, 1});
                        m_header.DeletedCount += 1;
                        m_header.DeletedBytes += length;
                    }
                    return true;
                });
            }
        }
    }

    for (int i = 0; i < n; ++i) {
        if (!switched[size_t(i)]) continue;
        TIndexInfo& ix = *m_indexes[size_t(i)];
        WriteHeader(fkIndex, i);
        ix.File->Flush();
        ix.File->Close();
        held[size_t(i)].Close();
        replaceFile(ix.FileName, oldNames[size_t(i)]);
        ix.FileName = oldNames[size_t(i)];
    }
    for (auto& h : held) h.Close();
    m_progress = 100;
    if (OnProgrDisp) OnProgrDisp(*this);
    if (result >= 0) {
        result = WriteHeader(fkData, 0) ? m_header.LiveCount : -1;
        m_dataFile.Flush();
    }
    m_dataFile.Close();
    if (m_log.File->IsOpen()) {
        bool empty = m_log.File->Size() <= 24;
        m_log.File->Flush();
        m_log.File->Close();
        if (empty) ::unlink(m_log.FileName.c_str());
    }
    // The rebuilt store is left on its main index.
    m_activeIndex = 0;
    if (wasActive) SetActive(true);
    FilesExist();
    return result;
}

// Packing copies the header and every run of bytes that starts with a live
// record ("#NAME" at the start of the data or after a line break) up to the
// next record start; runs that start with "#DEL" are dropped. The file is read
// through a mapping and written in large pieces. `BuffSize` grows as a reader
// of BuffSize-byte blocks would need it to: by a fifth at a time while a record
// and the start of the next one do not fit in one block.
int TTBase::Pack() {
    bool wasActive = m_active;
    SetActive(false);
    TTopFile src;
    src.SetTimeOut(m_timeOut);
    if (src.Open(m_dataName, 18) <= 0) return 0;
    std::string tempName = folderOf(m_dataName) + "temp.kdb";
    TTopFile dst;
    dst.SetTimeOut(m_timeOut);
    if (dst.Open(tempName, TTopFile::kCreate) <= 0) return 0;
    const uint8_t key = m_encoding ? m_recordKey : 0;
    const uint8_t marker = key ^ '#';
    int64_t size = 0;
    const uint8_t* data = src.View(size);
    std::vector<uint8_t> whole;
    if (!data && src.Size() > 0) {  // no mapping: read it all
        whole.resize(size_t(src.Size()));
        size = src.ReadRaw(whole.data(), int64_t(whole.size()));
        data = whole.data();
    }
    bool ok = true;
    std::vector<uint8_t> out;
    out.reserve(1 << 20);
    auto flush = [&] {
        if (!out.empty() && dst.WriteRaw(out.data(), int64_t(out.size())) != int64_t(out.size())) ok = false;
        out.clear();
    };
    auto put = [&](int64_t from, int64_t to) {
        while (from < to && ok) {
            int64_t n = std::min<int64_t>(to - from, int64_t((1 << 20) - out.size()));
            out.insert(out.end(), data + from, data + from + n);
            from += n;
            if (out.size() >= (1u << 20)) flush();
        }
    };
    auto decodedIs = [&](int64_t q, const char* word) {
        size_t len = std::strlen(word);
        if (size - q < int64_t(len)) return false;
        for (size_t i = 0; i < len; ++i)
            if (std::toupper(uint8_t(data[q + int64_t(i)] ^ key)) != word[i]) return false;
        return true;
    };
    put(0, std::min<int64_t>(256, size));
    int deleted = 0;
    bool copying = false;
    int64_t seg = std::min<int64_t>(256, size);
    int skip = 0;
    uint8_t last = 0;
    int64_t nextReport = 0;
    for (int64_t q = seg; q < size;) {
        const void* hit = std::memchr(data + q, marker, size_t(size - q));
        if (!hit) break;
        q = static_cast<const uint8_t*>(hit) - data;
        bool start = q == 256 || (q >= 258 && (data[q - 2] ^ key) == 13 && (data[q - 1] ^ key) == 10);
        int kind = !start ? 0 : decodedIs(q, "#NAME") ? 5 : decodedIs(q, "#DEL") ? 4 : 0;
        if (kind == 0) {
            ++q;
            continue;
        }
        // A block of BuffSize bytes from the run's start must also hold the
        // next start's tag, unless it reaches the end of the file.
        while (seg + m_buffSize < size && m_buffSize < q - seg + kind)
            m_buffSize = std::max(m_buffSize + 1, m_buffSize * 12 / 10);
        if (copying) put(seg, q);
        copying = kind == 5;
        seg = q;
        if (kind == 4) ++deleted;
        q += kind;
        if (q >= nextReport) {
            reportProgress(skip, last, int(std::lround(double(q) * 100.0 / double(size))));
            nextReport = q + (1 << 20);
        }
    }
    if (copying) put(seg, size);
    flush();
    m_progress = 100;
    if (OnProgrDisp) OnProgrDisp(*this);
    if (ok) ok = dst.Flush();
    dst.Close();
    if (ok) {
        replaceFile(tempName, m_dataName);
        ::unlink(m_log.FileName.c_str());
    } else {
        ::unlink(tempName.c_str());
        deleted = 0;
    }
    src.Close();
    if (wasActive) SetActive(true);
    return deleted;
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
    auto withFolder = [&](const std::string& f) {
        std::string u;
        // Stored names are Windows-1250 and may use either separator.
        std::string conv = kalvor::collation::toUtf8(f);
        std::replace(conv.begin(), conv.end(), '\\', '/');
        return conv.find('/') == std::string::npos ? folder + conv : conv;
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
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f.write(out.data(), std::streamsize(out.size()));
        f.flush();
        if (!f) {
            f.close();
            ::unlink(temp.c_str());
            return false;
        }
    }
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (std::rename(temp.c_str(), name.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(name);
    m_projectName = name;
    return true;
}
