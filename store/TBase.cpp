// TTBase: data header, files of one operation, fields, set-up and project files.
#include "StoreFs.h"
#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

using kalvor::collation::hstrcmp;

namespace {

// 80 characters: "V"/"v" at 8 before "ersion", the version at 16..19 before
// " Copyright", "Created:" at 63..70 so the stamp starts at 71.
constexpr char kTemplate[] =
    "Quorvex version 2.51 Copyright (c) Kalvor Vendula record store Created:dd/mm/yy.";
// sizeof counts the terminating NUL, so 81 means 80 visible characters. SetDefaultHeader copies
// exactly 80 of them, and the header fields behind the signature start at fixed offsets, so a
// longer or shorter text must not compile.
static_assert(sizeof(kTemplate) == 81, "the signature is 80 characters");




// A data header the store wrote: its signature has the parts readers look for
// and a version the store knows, and the header ends with CR LF.
bool storeHeader(const uint8_t* b) {
    // The length is given, so a NUL inside the signature (stampCreation puts one after the date)
    // does not end the string.
    std::string sig(reinterpret_cast<const char*>(b), 80);
    // The search leaves out the first letter of the word, because its case carries the encoding
    // flag and so may be "V" or "v".
    size_t e = sig.find("ersion");
    if (e == std::string::npos || sig.find("Copyright") == std::string::npos || sig.find("Created:") == std::string::npos)
        return false;
    size_t i = e + 6;
    while (i < sig.size() && sig[i] == ' ') ++i;
    // Four characters are taken and compared by prefix, since a short version is padded: "3.1"
    // stands in the file as "3.1 ".
    std::string v = sig.substr(i, 4);
    bool known = v.rfind("2.", 0) == 0 || v.rfind("3.1", 0) == 0 || v.rfind("3.2", 0) == 0;
    // These are the two closing bytes WriteHeader sets, so a block that was cut or overwritten
    // near its end is refused even when its signature reads well.
    return known && b[254] == 13 && b[255] == 10;
}

bool caselessEq(const std::string& a, const std::string& b) {
    return kalvor::collation::upperAscii(a) == kalvor::collation::upperAscii(b);
}

}  // namespace

const char* const TTBase::kSignatureTemplate = kTemplate;

std::string TIndexInfo::signature() const {
    // The array may be filled to its last byte without a NUL, so the length is bounded by the
    // array's size.
    return std::string(Signature.data(), strnlen(Signature.data(), Signature.size()));
}
void TIndexInfo::setSignature(const std::string& s) {
    // Zeroing first clears the tail of a longer earlier signature. Text beyond the array's size is
    // cut.
    Signature.fill(0);
    if (!s.empty()) std::memcpy(Signature.data(), s.data(), std::min(s.size(), Signature.size()));
}

TTBase::TTBase() {
    // The clock is a replaceable member. This default gives the local date, with tm_mon moved from
    // 0..11 to 1..12 and tm_year from years since 1900 to the full year.
    m_clock = [](int& d, int& m, int& y) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        d = tm.tm_mday;
        m = tm.tm_mon + 1;
        y = tm.tm_year + 1900;
    };
    m_header.Version = "2.51";
    SetDefaultHeader();
    // The callback looks m_delegate up when a wait happens, so a delegate set after construction
    // is still told. It holds this object's address and must not outlive it.
    m_dataFile.OnWait = [this](bool on) {
        if (m_delegate) m_delegate->busyCursor(on);
    };
    m_log.File->OnWait = m_dataFile.OnWait;
    m_log.IndexedBy.clear();
}

TTBase::~TTBase() { SetActive(false); }

bool TTBase::fileExists(const std::string& name) { return !name.empty() && TTopFile::Exists(name); }

// Without debug no question is shown and the answer is idCancel. With debug but no delegate, a
// yes/no question gets idNo. Callers test for idYes or idRetry, so both cases take the declining
// branch and a retry loop ends.
int TTBase::message(const std::string& text, TMsgType type, TMsgButtons buttons) {
    if (!m_debug) return idCancel;
    if (!m_delegate) return buttons == TMsgButtons::mbYesNo ? idNo : idCancel;
    return m_delegate->message(text, type, buttons);
}

// The caller owns `skip` and `last` and passes the same two through one operation. After a shown
// change the next m_progrDelay calls only count down: with a delay of 3, three calls are dropped
// and the fourth compares its percentage again. An unchanged value does not restart the countdown.
void TTBase::reportProgress(int& skip, uint8_t& last, int percent) {
    if (!OnProgrDisp) return;
    if (skip > 0) {
        --skip;
        return;
    }
    // The clamp is to the range of a byte, not to 100, so a value above 100 reaches the handler as
    // it is. m_progress is set before the call because the handler gets nothing but this object.
    m_progress = uint8_t(std::clamp(percent, 0, 255));
    if (m_progress != last) {
        last = m_progress;
        OnProgrDisp(*this);
        skip = m_progrDelay;
    }
}

// ---------------------------------------------------------------- header

std::string TTBase::VersionOf(TIndexFormat f) {
    return f == if2_x ? "2.51" : (f == if3_1 ? "3.1" : "3.2");
}

void TTBase::applyVersionToSignature(const std::string& version) {
    std::string& sig = m_header.Signature;
    size_t e = sig.find("ersion");
    size_t c = sig.find("Copyright");
    if (e == std::string::npos || c == std::string::npos) return;
    size_t from = e + 7;  // "ersion" and the space after it
    // Position 0 is tested first because c - 1 is unsigned and would wrap to a huge number.
    if (c == 0 || c - 1 < from) return;
    size_t to = c - 1;  // the space before "Copyright"
    std::string put;
    for (size_t i = from; i < to; ++i) {
        char ch = i - from < version.size() ? version[i - from] : ' ';
        sig[i] = ch;
        if (i - from < version.size()) put.push_back(ch);
    }
    // The version remembered is the part that fitted, without the padding.
    m_header.Version = put;
}

// Changes the letter and m_encoding together, and neither when the signature has no such word.
// Only memory is touched; the header has to be written for the flag to reach the file.
void TTBase::applyEncodingLetter(bool v) {
    size_t e = m_header.Signature.find("ersion");
    if (e == std::string::npos || e == 0) return;
    m_header.Signature[e - 1] = v ? 'V' : 'v';
    m_encoding = v;
}

void TTBase::SetEncoding(bool v) { applyEncodingLetter(v); }

// Starting from the template also brings back the small "v" and the unfilled date, while
// m_encoding and m_recordKey keep their values. A caller making a new file must therefore apply
// the letter and the stamp again, as CreateDatabase does.
void TTBase::SetDefaultHeader() {
    m_header.HeaderLength = 256;
    m_header.Signature.assign(kTemplate, 80);
    applyVersionToSignature(VersionOf(m_indexFormat));
    m_header.LiveCount = m_header.DeletedCount = m_header.LiveBytes = m_header.DeletedBytes = 0;
    m_header.Reserved.fill(0);
}

// Writes the creation date into the signature and derives the record key from it. The two belong
// together: parseSignature later gets the key back from the stamp alone.
void TTBase::stampCreation() {
    int d = 1, m = 1, y = 2000;
    m_clock(d, m, y);
    if (y >= 2000) y -= 2000;
    int s = d + m;
    // s & (s - 1) is zero just for powers of two. For 5 March the sum is 8, so the day becomes 6
    // and the sum 9. The stamped day can thus be one more than the calendar's, and the key below
    // uses the changed day too.
    if (s >= 2 && s <= 128 && (s & (s - 1)) == 0) ++d;
    std::string stamp = " " + std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y);
    stamp = stamp.substr(0, 20);
    std::string& sig = m_header.Signature;
    size_t c = sig.find("Created:");
    std::string put;
    size_t at;
    if (c != std::string::npos) {
        // With "Created:" at 63 the stamp starts at 71. " 6/3/24" and its NUL fill 71..78; the NUL
        // ends the date before what is left of the template's text.
        put = stamp + std::string(1, '\0');
        at = c + 8;
    } else {
        // Without the word, it is written along with the date at 63, the place it has in the
        // template.
        put = ("Created:" + stamp).substr(0, 20);
        at = 63;
    }
    // The bound keeps the signature at 80 characters. For " 25/12/24" the NUL would fall on 80 and
    // is dropped here; WriteHeader sets byte 80 to zero itself.
    for (size_t i = 0; i < put.size() && at + i < 80; ++i) sig[at + i] = put[i];
    m_recordKey = uint8_t((d + m) % 256);
}

// Derives the version, encoding flag, record key, index format and comparison from the signature,
// which must hold 80 characters since the date is read up to that position. What it sets replaces
// earlier values, so settings meant to last go in after a header read.
void TTBase::parseSignature() {
    const std::string& sig = m_header.Signature;
    size_t e = sig.find("ersion");
    if (e == std::string::npos) {
        // This matches no prefix tested below, so index format and comparison method stay as they
        // were.
        m_header.Version = "Unknown";
    } else {
        size_t i = e + 6;
        while (i < sig.size() && sig[i] == ' ') ++i;
        size_t j = i;
        while (j < sig.size() && sig[j] != ' ' && sig[j] != '\0') ++j;
        m_header.Version = sig.substr(i, j - i);
    }
    m_encoding = e != std::string::npos && e > 0 && sig[e - 1] == 'V';
    // The key follows from the day and month of the creation stamp.
    m_recordKey = 0;
    size_t c = sig.find("Created:");
    if (c != std::string::npos) {
        size_t i = c + 8;
        while (i < 80 && (sig[i] == ' ' || sig[i] == '\t')) ++i;
        // Collects characters up to the next "/", dropping blanks, and steps past it. The result
        // is false when the 80 characters run out first, which means there was no complete day.
        auto field = [&](std::string& out) {
            while (i < 80 && sig[i] != '/') {
                if (sig[i] != ' ') out.push_back(sig[i]);
                ++i;
            }
            bool slash = i < 80;
            ++i;
            return slash;
        };
        std::string day, month;
        bool ok = field(day);
        if (ok) {
            while (i < 80 && sig[i] != '/') {
                if (sig[i] != ' ') month.push_back(sig[i]);
                ++i;
            }
        }
        // At most five digits are let through, so std::stoi below can neither throw nor overflow.
        // The template's own "dd" and "mm" fail here and leave the key 0.
        auto decimal = [](const std::string& s) {
            return !s.empty() && s.size() < 6 &&
                   std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        };
        // The same sum as in stampCreation: "6/3/24" gives 9. If either formula changes alone,
        // records already written are read with another key.
        if (ok && decimal(day) && decimal(month)) m_recordKey = uint8_t((std::stoi(day) + std::stoi(month)) % 256);
    }
    const std::string& v = m_header.Version;
    // The prefix decides, so the whole 2.x line shares one format. For 3.2 the method set here is
    // a starting value; reading the main index header takes the method from its flags.
    if (v.rfind("2.", 0) == 0) {
        m_indexFormat = if2_x;
        m_compareMethod = cmCompareText;
    } else if (v.rfind("3.1", 0) == 0) {
        m_indexFormat = if3_1;
        m_compareMethod = cmAnsiCompareText;
    } else if (v.rfind("3.2", 0) == 0) {
        m_indexFormat = if3_2;
        m_compareMethod = cmAnsiCompareText;
    }
}

// The result is always eight bytes, the width of the header field. A longer password is cut, a
// shorter one padded with NULs before the mask goes on, so the padding is stored as mask bytes.
std::string TTBase::maskPassword(const std::string& p) {
    std::string out(8, '\0');
    for (size_t i = 0; i < 8 && i < p.size(); ++i) out[i] = p[i];
    for (char& c : out) c = char(uint8_t(c) ^ kPasswordMask);
    return out;
}

std::string TTBase::unmaskPassword(const char* b) {
    uint8_t first = uint8_t(b[0]);
    // A field of eight zeros or eight blanks was never masked and means no password. It has to be
    // tested before unmasking, which would turn it into eight characters of text.
    if ((first == 0 || first == ' ') && std::all_of(b, b + 8, [&](char c) { return uint8_t(c) == first; }))
        return {};
    std::string out;
    for (int i = 0; i < 8; ++i) {
        char c = char(uint8_t(b[i]) ^ kPasswordMask);
        // Padding unmasks to NUL, so the first one marks the end of the password.
        if (c == '\0') break;
        out.push_back(c);
    }
    return out;
}

// Gives a borrowed pointer to a file this object holds, or null for an unknown kind or an index
// outside the list. Pointers to index files should not be kept across a change of the index list.
TTopFile* TTBase::fileOf(int kind, int index) {
    if (kind == fkData) return &m_dataFile;
    if (kind == fkLog) return m_log.File.get();
    if (kind == fkIndex && index >= 0 && index < IndexCount()) return m_indexes[size_t(index)]->File.get();
    return nullptr;
}

void TTBase::SetKeepIndexHandles(bool keep) {
    m_keepIndexHandles = keep;
    // Turning the setting off reaches the index files at once. Turning it on takes effect for each
    // index when OpenStoreFile next opens it.
    if (!keep)
        for (auto& info : m_indexes) info->File->SetKeepHandle(false);
}

// Opens one file and gives it its time-out, header size and key. It loops while the user answers
// "retry" and otherwise returns false with m_failure set. A mode counts as writing when it is
// kCreate or has one of its low two bits set: 17 does, 32 does not, so header reads still work on
// a share where writes are refused.
bool TTBase::OpenStoreFile(int kind, int index, int errorNumber, uint16_t mode) {
    for (;;) {
        int r = -1;
        std::string name;
        bool overList = false;
        // The work files live beside the data file: one mount for all.
        if ((mode == TTopFile::kCreate || (mode & 3) != 0) && refuseUnsafeShare()) return false;
        if (kind == fkData) {
            name = m_dataName;
            m_dataFile.SetTimeOut(m_timeOut);
            r = m_dataFile.Open(name, mode);
            m_dataFile.SetHeaderSize(256);
            // The key goes in once the file is open. With encoding off it is 0, whatever key the
            // date stamp gave.
            m_dataFile.SetKey(m_encoding ? m_recordKey : 0);
        } else if (index < 0 || index >= IndexCount()) {
            // The check covers the log as well: callers open it with index 0, so with an empty
            // index list it fails here.
            overList = true;
        } else {
            TIndexInfo& info = kind == fkLog ? m_log : *m_indexes[size_t(index)];
            name = info.FileName;
            // Only a new log gets its header here.
            const bool existed = kind != fkLog || fileExists(name);
            info.File->SetTimeOut(m_timeOut);
            if (kind == fkIndex) info.File->SetKeepHandle(m_keepIndexHandles);
            r = info.File->Open(name, mode);
            // `existed` was taken before Open, which may itself create the file. The log is open
            // by now, so WriteHeader writes straight into it and does not come back to this
            // method.
            if (r > 0 && kind == fkLog && !existed) {
                setLogDefaults();
                WriteHeader(fkLog, 0);
            }
            info.File->SetHeaderSize(info.HeaderSize);
            info.File->SetKey(0);
        }
        if (r > 0) return true;
        // An index number outside the list has no file object to ask for an error, so it gets its
        // reason directly.
        if (overList) m_failure = TStoreFailure::sfIndexMissing;
        else setFailureFromOpen(kind == fkData ? m_dataFile : *(kind == fkLog ? m_log : *m_indexes[size_t(index)]).File, r);
        // Overrides the general "missing" reason, because a lost index can be rebuilt from the
        // data file and the user is told so.
        if (kind == fkIndex && r == -2) m_failure = TStoreFailure::sfIndexMissing;
        // snprintf cuts a long path to fit; the message may lose its end but stays terminated.
        char buf[600];
        const char* crlf = "\r\n";
        if (overList) {
            std::snprintf(buf, sizeof buf, "Error: %d%s%sIndex reference points over Index list", errorNumber,
                          "\r", "\n");
        } else if (kind == fkData) {
            if (r == -3) std::snprintf(buf, sizeof buf, "Error: %d%s%sCannot open database: %s", errorNumber, "\r", "\n", name.c_str());
            else if (r == -2) std::snprintf(buf, sizeof buf, "Error: %d%s%sDatabase not exists: %s", errorNumber, "\r", "\n", name.c_str());
            else std::snprintf(buf, sizeof buf, "Error: %d%s%sUnspecified database.", errorNumber, "\r", "\n");
        } else {
            if (r == -3) std::snprintf(buf, sizeof buf, "Error: %d%s%sCannot open index file: %s", errorNumber, "\r", "\n", name.c_str());
            else if (r == -2) std::snprintf(buf, sizeof buf, "Error: %d%s%sIndex file not exists: %s", errorNumber, "\r", "\n", name.c_str());
            else std::snprintf(buf, sizeof buf, "Error: %d%s%sUnspecified indexfile.", errorNumber, "\r", "\n");
        }
        (void)crlf;
        if (!m_debug) return false;
        // The next round takes the file name, time-out and key anew, so a change made while the
        // question was shown counts.
        if (message(buf, TMsgType::mtWarning, TMsgButtons::mbRetryCancel) != idRetry) return false;
    }
}

// Loads a header into memory; 0 means success. A file found closed is opened for reading and
// closed again, one already open stays open. For data, -1 means no file and -2 unreadable or not a
// store header. For an index or the log, -1 is missing or invalid, -2 not openable, -3 an unknown
// version or a bad index number. Any other kind gives -10.
int TTBase::ReadHeader(int kind, int index) {
    if (kind == fkData) {
        bool opened = false;
        if (!m_dataFile.IsOpen()) {
            if (!fileExists(m_dataName)) return -1;
            if (!OpenStoreFile(fkData, 0, 301, 32)) return -2;
            opened = true;
        }
        // Unwritten counts in memory are about to be replaced by the file's, so nothing is left to
        // save.
        m_headerDirty = false;
        m_header.HeaderLength = 256;
        uint8_t b[256];
        m_dataFile.Seek(0, 0);
        int64_t n = m_dataFile.Read(b, 256);
        int result = 0;
        if (n < 256 || !storeHeader(b)) {
            // Not a header this store wrote (cut short, or its signature
            // damaged): nothing in the file can be trusted to be a record.
            result = -2;
            m_failure = TStoreFailure::sfNotStore;
        } else {
            m_header.Signature.assign(reinterpret_cast<char*>(b), 80);
            // Numbers are read byte by byte, low byte first, so neither the machine's byte order
            // nor the odd alignment matters.
            m_header.LiveCount = getI32(b + 82);
            m_header.DeletedCount = getI32(b + 86);
            m_header.LiveBytes = getI32(b + 90);
            m_header.DeletedBytes = getI32(b + 94);
            m_header.PswToRead = unmaskPassword(reinterpret_cast<char*>(b + 98));
            m_header.PswToWrite = unmaskPassword(reinterpret_cast<char*>(b + 106));
            m_header.UserRights = b[114];
            std::memcpy(m_header.Reserved.data(), b + 115, 140);
            parseSignature();
            // Must follow parseSignature, which has just set both the flag and the key from this
            // file's signature. Records read with the previous file's key would come out garbled.
            m_dataFile.SetKey(m_encoding ? m_recordKey : 0);
        }
        if (opened) m_dataFile.Close();
        if (result != 0 && m_debug) {
            std::string q = "Error: 99\rFile format error.\r" + m_dataName + " is not a valid Quorvex file.\rUse default parameters?";
            // A "yes" puts default values into memory only. The result stays negative, so the
            // caller still treats the file as unusable.
            if (message(q, TMsgType::mtError, TMsgButtons::mbYesNo) == idYes) SetDefaultHeader();
        }
        return result;
    }
    if (kind == fkIndex && (index < 0 || index >= IndexCount())) {
        showError("Error: 953\rInvalid index.");
        return -3;
    }
    if (kind != fkIndex && kind != fkLog) return -10;
    TIndexInfo& info = kind == fkLog ? m_log : *m_indexes[size_t(index)];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!fileExists(info.FileName)) {
            if (m_debug) {
                std::string q = "Index file missing: " + info.FileName + "\rUse default parameters instead header info?";
                // Accepting the defaults does not change the result: -1 still reports that no file
                // is there.
                if (message(q, TMsgType::mtWarning, TMsgButtons::mbYesNo) == idYes) {
                    if (kind == fkLog) setLogDefaults();
                    else setIndexDefaults(index, info.Format);
                }
            }
            return -1;
        }
        // The log can only be opened while an index is defined; its header is
        // read through the same open path.
        if (!OpenStoreFile(kind, kind == fkLog ? 0 : index, 301, 32)) return -2;
        opened = true;
    }
    info.Dirty = false;
    TTopFile& f = *info.File;
    f.SetHeaderSize(24);
    // The header and the field name after it in one read (a field name is
    // short); the file is left positioned after what was taken, as reading
    // it piece by piece would leave it.
    uint8_t head[24 + 232];
    // A failed read counts as zero bytes and so takes the same way as a file too short for a
    // header.
    const int64_t got = std::max<int64_t>(0, f.ReadAt(0, head, int64_t(sizeof head)));
    const uint8_t* h = head;
    int64_t n = std::min<int64_t>(got, 24);
    // Counts the bytes used as header, which can be fewer than the 256 read ahead. An already open
    // file is left at this position.
    int64_t taken = n;
    int result = 0;
    bool isMain = kind == fkIndex && index == 0;
    if (n < 24) {
        // Fewer than 24 bytes means no header: format 0. For the main index this leads to the
        // defaults further down.
        info.Format = 0;
    } else {
        // Three letters tell the kinds apart, compared without regard to case, so a log or
        // secondary index under the main index's name is noticed.
        const char* want = kind == fkLog ? "TDD" : (isMain ? "MDX" : "TDX");
        bool match = true;
        for (int i = 0; i < 3; ++i)
            if (std::toupper(h[i]) != want[i]) match = false;
        if (match) {
            // Only digits and dots among bytes 3..8 count, so blanks or other filler around the
            // version do no harm: " 3.1" gives "3.1".
            std::string ver;
            for (int i = 3; i < 9; ++i)
                if (h[i] == '.' || (h[i] >= '0' && h[i] <= '9')) ver.push_back(char(h[i]));
            // Version 3.0 is taken as format 1 for the main index and the log, but a secondary
            // index with it is refused as an unknown version.
            if (ver == "3.1" || ((isMain || kind == fkLog) && ver == "3.0")) info.Format = 1;
            else if (ver == "3.2") info.Format = 2;
            else result = -3;
        } else if (kind == fkIndex && !isMain) {
            result = -1;
        } else {
            // A main index or log without the letters is accepted only if it was already known as
            // headerless (format 0). Otherwise the header is damaged or belongs to something else.
            result = info.Format == 0 ? 0 : -1;
        }
        if (result == 0 && info.Format != 0) {
            // The header length takes two bytes, low byte first; entry size, identifier length and
            // key length take one each. They stay in locals until checked, so insane sizes never
            // reach `info`.
            int hl = h[9] | (h[10] << 8);
            int es = h[11];
            int kl = h[22], il = h[21];
            // A header that would make entries overlap or vanish is not an index.
            bool sane = es > 0 && kl > 0 && (kind == fkLog ? kl + 10 <= es : (isMain ? kl + 9 <= es : kl + il <= es)) && hl >= 24;
            if (!sane) {
                result = -1;
            } else {
                info.Signature.fill(0);
                std::memcpy(info.Signature.data(), h, 9);
                info.HeaderSize = hl;
                info.EntrySize = es;
                info.EntryCount = getI32(h + 12);
                info.LiveCount = getI32(h + 16);
                info.Separator = h[20];
                info.IdLength = il;
                info.KeyLength = kl;
                info.Flags = h[23];
                if (isMain) {
                    // The main index decides the comparison for the whole store. Format 2 keeps it
                    // in bits 1..4 of the flags: 0x05 gives (5 >> 1) & 0x0F = 2. Format 1 has no
                    // such bits and uses the ANSI comparison.
                    m_compareMethod = info.Format == 2 ? TCompareMethod((h[23] >> 1) & 0x0F) : cmAnsiCompareText;
                }
                if (hl > 24) {
                    std::string rest(size_t(hl - 24), '\0');
                    // The first read may hold all of the name, part of it, or less than announced
                    // if the file ends early.
                    int64_t restGot = std::min<int64_t>(got - 24, hl - 24);
                    std::memcpy(rest.data(), head + 24, size_t(restGot));
                    // A second read makes sense only when the first filled its whole buffer; a
                    // shorter one had already met the end of the file.
                    if (restGot < hl - 24 && got == int64_t(sizeof head))
                        restGot += std::max<int64_t>(0, f.ReadAt(24 + restGot, rest.data() + restGot, hl - 24 - restGot));
                    taken += restGot;
                    rest.resize(size_t(std::max<int64_t>(restGot, 0)));
                    // The last byte of the name area is its terminator. Forcing it to NUL ends the
                    // name even when the file has something else there.
                    if (!rest.empty()) rest.back() = '\0';
                    std::string name(rest.c_str());
                    info.IndexedBy = kalvor::collation::upperAnsi(name);
                    // The size counts 24 fixed bytes, the name and its NUL: "CITY" gives 29, the
                    // length indexHeaderBytes produces for it.
                    info.HeaderSize = int(info.IndexedBy.size()) + 25;
                } else if (kind != fkLog) {
                    info.IndexedBy.clear();
                }
            }
        }
    }
    // A headerless main index stores no entry count, so it follows from the file's size. The
    // defaults come first because they supply the entry size; the division drops an incomplete
    // entry at the end.
    if (result == 0 && info.Format == 0 && isMain) {
        setIndexDefaults(0, 0);
        info.EntryCount = int32_t(f.Size() / info.EntrySize);
    }
    f.SetHeaderSize(info.HeaderSize);
    if (opened) f.Close();
    else f.Seek(taken, 0);
    if (result < 0 && m_debug) {
        std::string why = result == -3 ? " is invalid version."
                          : (kind == fkIndex && !isMain ? " is not a valid TDX file" : " is not a valid MDX file");
        showError("Error: 567\r" + info.FileName + why);
    }
    return result;
}

// Builds the bytes ReadHeader takes apart, so the offsets in the two must change together. Nothing
// is written here; counts and flags come from `info`, the comparison method from the store.
std::string TTBase::indexHeaderBytes(const TIndexInfo& info) const {
    std::string h(24, '\0');
    std::memcpy(h.data(), info.Signature.data(), 9);
    // Without a field name the header is 24 bytes; with one it grows by the name and a NUL, so
    // "CITY" makes 29.
    int hl = info.IndexedBy.empty() ? 24 : int(24 + info.IndexedBy.size() + 1);
    h[9] = char(hl & 0xFF);
    h[10] = char(hl >> 8);
    // One byte is all the format has for this size, so an entry cannot be longer than 255 bytes.
    // The identifier and key lengths below have the same limit.
    h[11] = char(info.EntrySize);
    putI32(reinterpret_cast<uint8_t*>(h.data()) + 12, info.EntryCount);
    putI32(reinterpret_cast<uint8_t*>(h.data()) + 16, info.LiveCount);
    h[20] = char(info.Separator);
    h[21] = char(info.IdLength);
    h[22] = char(info.KeyLength);
    // 0xE1 keeps bits 0 and 5..7 of the flags, and bits 1..4 are filled from the store's current
    // method. Flags 0x01 with method 2 give 0x05.
    h[23] = char((info.Flags & 0xE1) | ((uint8_t(m_compareMethod) & 0x0F) << 1));
    if (!info.IndexedBy.empty()) {
        h += info.IndexedBy;
        h.push_back('\0');
    }
    return h;
}

// Writes one header from memory and returns true when all of it went out. After a short or failed
// write the dirty flag stays set, so the header still counts as unsaved. A file that was closed is
// opened for writing and closed again.
bool TTBase::WriteHeader(int kind, int index) {
    if (kind == fkData) {
        bool opened = false;
        if (!m_dataFile.IsOpen()) {
            if (!OpenStoreFile(fkData, 0, 303, 17)) return false;
            opened = true;
        }
        // Starting from zeros gives bytes that are not set below a fixed value, also behind a
        // signature shorter than 80 characters.
        uint8_t b[256] = {};
        std::memcpy(b, m_header.Signature.data(), std::min<size_t>(80, m_header.Signature.size()));
        b[80] = 0;
        b[81] = 1;
        putI32(b + 82, m_header.LiveCount);
        putI32(b + 86, m_header.DeletedCount);
        putI32(b + 90, m_header.LiveBytes);
        putI32(b + 94, m_header.DeletedBytes);
        std::string r = maskPassword(m_header.PswToRead), w = maskPassword(m_header.PswToWrite);
        std::memcpy(b + 98, r.data(), 8);
        std::memcpy(b + 106, w.data(), 8);
        b[114] = m_header.UserRights;
        // 115 + 139 = 254, so the reserved area ends just before the CR LF that storeHeader
        // insists on.
        std::memcpy(b + 115, m_header.Reserved.data(), 139);
        b[254] = 13;
        b[255] = 10;
        m_dataFile.Seek(0, 0);
        int64_t n = m_dataFile.Write(b, 256);
        m_headerDirty = n < 256;
        if (opened) m_dataFile.Close();
        if (m_headerDirty) showError("Error: 359\r\nError while writing database header: " + m_dataName);
        return !m_headerDirty;
    }
    if (kind == fkIndex && (index < 0 || index >= IndexCount())) {
        showError("Error: 954\rIndex file must be defined before operation");
        return false;
    }
    if (kind != fkIndex && kind != fkLog) return false;
    TIndexInfo& info = kind == fkLog ? m_log : *m_indexes[size_t(index)];
    // A format 0 index has no header on disk. Writing one would overwrite its first entries, so
    // this counts as done.
    if (info.Format == 0) {
        info.Dirty = false;
        return true;
    }
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(kind, kind == fkLog ? 0 : index, 304, 17)) return false;
        opened = true;
    }
    std::string h = indexHeaderBytes(info);
    TTopFile& f = *info.File;
    int32_t saved = f.HeaderSize();
    f.Seek(0, 0);
    int64_t n = f.Write(h.data(), int64_t(h.size()));
    f.SetHeaderSize(saved);
    info.Dirty = n < int64_t(h.size());
    if (opened) f.Close();
    if (info.Dirty) showError("Error: 357\r\nError while writing index header: " + info.FileName);
    return !info.Dirty;
}

// Turns a failed open into the reason shown to the user. -1 and -2 are settled without the
// system's error number; for other results the file's last error decides.
void TTBase::setFailureFromOpen(TTopFile& f, int r) {
    if (r == -1 || r == -2) {
        m_failure = TStoreFailure::sfMissing;
        return;
    }
    switch (f.LastError()) {
        case EACCES:
        case EPERM:
        case EROFS: m_failure = TStoreFailure::sfReadOnly; break;
        case ENOENT: m_failure = TStoreFailure::sfMissing; break;
        // The system reports ELOOP when a symbolic link stands where it may not be followed, or
        // when links run in a circle.
        case ELOOP: m_failure = TStoreFailure::sfForeignFile; break;
        case ENOSPC:
        case EDQUOT: m_failure = TStoreFailure::sfWriteFailed; break;
        // Any error number not listed is reported as busy, which advises trying again. One that
        // will not pass by waiting needs its own case.
        default: m_failure = TStoreFailure::sfBusy; break;
    }
}

// These sentences are shown to users and tell them what to do next, so a new TStoreFailure value
// needs its line here; without one it comes out as "?".
const char* TTBase::FailureText(TStoreFailure f) {
    switch (f) {
        case TStoreFailure::sfNone: return "no failure";
        case TStoreFailure::sfBusy: return "the files are held by another program (busy); try again later";
        case TStoreFailure::sfReadOnly: return "the files are read-only";
        case TStoreFailure::sfMissing: return "the data file does not exist";
        case TStoreFailure::sfNotStore: return "the data file's header is not a record store header (damaged or another kind of file)";
        case TStoreFailure::sfIndexMissing: return "an index file is missing; run reindex";
        case TStoreFailure::sfNeedsRepair: return "a pack or rebuild was interrupted or a failed write could not be undone; run check --repair";
        case TStoreFailure::sfDamagedEntry: return "an index entry does not match the data file; run check --repair";
        case TStoreFailure::sfNotFound: return "no record has that name";
        case TStoreFailure::sfNameTaken: return "a name or unique key belongs to another record";
        case TStoreFailure::sfChanged: return "the record was changed by another program since it was read";
        case TStoreFailure::sfBadRecord: return "the record cannot be stored (no name, or empty)";
        case TStoreFailure::sfWriteFailed: return "writing failed (disk full or failing); nothing was changed";
        case TStoreFailure::sfForeignFile: return "a link or something that is not a file stands under the name of a work file in the hive's folder; nothing was changed (remove it)";
        case TStoreFailure::sfUnfinished: return "writing failed (disk full or failing) after the files began to be replaced; the hive is repaired when it is next opened (or run check --repair)";
        case TStoreFailure::sfUnsound: return "the hive did not pass its check; it is changed again only after a repair (check --repair)";
        case TStoreFailure::sfUnsafeShare: return "the hive is on a GlusterFS mount whose client loses other clients' writes (quick-read without the metadata cache, time-outs 0); it is only read there. Safe: gluster volume set VOLUME performance.quick-read off, or performance.stat-prefetch on, or mounts without --entry-timeout=0 --attribute-timeout=0";
    }
    return "?";
}

// Returns true, with m_failure set, when the data file's folder lies on a mount where writing is
// refused. The mount is examined once per data name and the answer kept, so the check costs little
// on each open for writing.
bool TTBase::refuseUnsafeShare() {
    if (m_dataName.empty()) return false;
    if (m_shareCheckedFor != m_dataName) {
        const size_t slash = m_dataName.find_last_of('/');
        // The trailing "." names the folder itself: "/a/hive.kdb" gives "/a/.", and a name without
        // a slash gives the current folder.
        const std::string folder = slash == std::string::npos ? "." : m_dataName.substr(0, slash + 1) + ".";
        m_unsafeShare = TTopFile::writesMayBeLost(folder);
        m_shareCheckedFor = m_dataName;
    }
    if (!m_unsafeShare) return false;
    m_failure = TStoreFailure::sfUnsafeShare;
    showError("Error: 1212\rThe database " + m_dataName +
              " is on a GlusterFS mount that loses other clients' writes; it is only read there.\r"
              "Run: gluster volume set VOLUME performance.quick-read off");
    return true;
}

// The marker stands beside the data file: "hive.kdb" gives "hive.krb". With no data file set there
// is no marker name either.
std::string TTBase::MarkerName() const { return m_dataName.empty() ? std::string() : changeExt(m_dataName, ".krb"); }

// Only a regular file is a marker: a link planted under its name is not the
// store's (and no marker can be written while it stands there).
bool TTBase::MaintenanceInterrupted() const {
    if (m_dataName.empty()) return false;
    const std::string marker = MarkerName();
    // Another machine's pack may have removed its marker a moment ago while
    // this client still keeps the name: ask the folder's listing there.
    if (TTopFile::namesMayBeStale(marker.substr(0, marker.find_last_of('/') + 1) + ".")) {
        // A negative answer means the listing could not tell, and the ordinary look-up below
        // decides instead.
        int listed = TTopFile::listedNow(marker);
        if (listed >= 0) return listed == 1;
    }
    struct stat st {};
    // lstat looks at the name itself and not at what a link points to; with stat, a link to a
    // regular file would pass for a marker.
    return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TTBase::SetUserRights(uint8_t r) {
    if (r == m_header.UserRights) return;
    m_header.UserRights = r;
    // The rights go to disk at once, along with the rest of the header as it stands in memory.
    // Setting the same value again writes nothing.
    if (!m_dataName.empty() && fileExists(m_dataName)) WriteHeader(fkData, 0);
}

// ---------------------------------------------------------------- fields

int TTBase::fieldIndexOf(const TStringList& list, const std::string& name) const {
    // The first matching tag wins and its position is returned. Its leading character is left out
    // of the comparison, so "#NAME" and "$NAME" both answer to NAME.
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& l = list[i];
        if (isTag(l) && hstrcmp(std::string_view(l).substr(1), name, true) == 0) return int(i);
    }
    return -1;
}

// Finds several fields in one pass over the record. `out` needs at least as many places as
// `names`. The results are views into the record's lines and last no longer than those do.
void TTBase::FieldLines(TRecordLines record, std::span<const std::string_view> names, std::span<TRecordLines> out) {
    // A field not found yet has no data: one found has lines of the record.
    for (TRecordLines& o : out) o = {};
    size_t left = names.size();
    for (size_t i = 0; i < record.size() && left > 0; ++i) {
        if (!isTag(record[i])) continue;
        const std::string_view t = record[i].substr(1);
        size_t end = 0;
        for (size_t k = 0; k < names.size(); ++k) {
            // A non-null pointer marks a name as already found, so the first field of that name
            // wins. An empty field still points into the record, which tells it from an absent
            // one, whose pointer is null.
            if (out[k].data() || hstrcmp(t, names[k], true) != 0) continue;
            // The end is worked out once per tag, even if several of the names match it. 0 can
            // stand for "not yet known" because a real end is at least i + 1.
            if (end == 0) {
                end = i + 1;
                while (end < record.size() && !isTag(record[end])) ++end;
            }
            // For the lines $A, x, y, $B the tag at 0 has its end at 3, so the view starts at 1
            // and holds two lines.
            out[k] = record.subspan(i + 1, end - i - 1);
            --left;
        }
    }
}

TRecordLines TTBase::FieldLines(TRecordLines record, std::string_view name) {
    TRecordLines out;
    FieldLines(record, std::span<const std::string_view>(&name, 1), std::span<TRecordLines>(&out, 1));
    return out;
}

// Copies a field's lines into `target`, from the current record when `list` is null. m_fieldMode
// applies to one call and is reset at once: 0 replaces the target, 1 appends, 2 appends and sorts.
// The result is true if at least one line was added. `target` must not be the list being read,
// since it is cleared and grown meanwhile.
bool TTBase::GetField(const TStringList* list, const std::string& name, TStringList& target) {
    const TStringList& l = list ? *list : m_currentRecord;
    uint8_t mode = m_fieldMode;
    m_fieldMode = 0;
    if (mode != 1 && mode != 2) target.clear();
    int i = fieldIndexOf(l, name);
    if (i < 0) return false;
    bool any = false;
    for (size_t k = size_t(i) + 1; k < l.size() && !isTag(l[k]); ++k) {
        target.push_back(l[k]);
        any = true;
    }
    // The whole target is sorted, lines from before this call included; lines that compare equal
    // keep their order.
    if (mode == 2)
        std::stable_sort(target.begin(), target.end(), [](const std::string& a, const std::string& b) {
            return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
        });
    return any;
}

std::string TTBase::GetFieldText(const TStringList* list, const std::string& name) {
    TStringList v;
    GetField(list, name, v);
    std::string out;
    for (const auto& s : v) out += s + "\r\n";
    if (out.size() > 2) out.resize(out.size() - 2);
    return out;
}

// `n` counts from 0 at the line after the tag. An absent field, a negative number and a line past
// the field's end all give an empty string. A pending m_fieldMode is used up without effect.
std::string TTBase::GetFieldLine(const TStringList* list, const std::string& name, int n) {
    m_fieldMode = 0;
    const TStringList& l = list ? *list : m_currentRecord;
    int i = fieldIndexOf(l, name);
    if (i < 0 || n < 0) return {};
    size_t k = size_t(i) + 1 + size_t(n);
    if (k >= l.size() || isTag(l[k])) return {};
    for (size_t j = size_t(i) + 1; j < k; ++j)
        if (isTag(l[j])) return {};
    return l[k];
}

// Replaces a field by taking the old block out and putting a new one in. Null `values` deletes the
// field. The pending mode, reset as in GetField, decides whether the old lines are kept: 1 puts
// the new ones after them, 2 merges and sorts.
bool TTBase::SetField(TStringList* list, const std::string& name, const TStringList* values) {
    TStringList& l = list ? *list : m_currentRecord;
    uint8_t mode = m_fieldMode;
    m_fieldMode = 0;
    TStringList old;
    int at = fieldIndexOf(l, name);
    if (at >= 0) {
        size_t end = size_t(at) + 1;
        while (end < l.size() && !isTag(l[end])) ++end;
        // The old lines are saved before they are erased, as modes 1 and 2 build on them.
        old.assign(l.begin() + at + 1, l.begin() + long(end));
        l.erase(l.begin() + at, l.begin() + long(end));
    }
    if (!values) return true;
    TStringList nv;
    if (mode == 1 || mode == 2) nv = old;
    nv.insert(nv.end(), values->begin(), values->end());
    if (mode == 2)
        std::stable_sort(nv.begin(), nv.end(), [](const std::string& a, const std::string& b) {
            return kalvor::collation::compare(cmAnsiCompareText, a, b) < 0;
        });
    bool isName = hstrcmp(name, "NAME", true) == 0;
    if (isName) {
        // Lines of the NAME field that are empty or begin with white space or a backspace are
        // dropped, old lines kept by mode 1 or 2 included.
        TStringList kept;
        for (const auto& v : nv)
            if (!v.empty() && !std::strchr("\b\t\n\r ", v[0])) kept.push_back(v);
        nv.swap(kept);
    }
    // No lines left means no field: the old block is already gone and a bare tag is not written.
    if (nv.empty()) return true;
    TStringList block;
    block.push_back(isName ? "#NAME" : "$" + name);
    block.insert(block.end(), nv.begin(), nv.end());
    // NAME belongs at the head of the record. Another field returns to the place it had, so
    // replacing it does not reorder the record, and a new one goes to the end.
    size_t pos = isName ? 0 : (at >= 0 ? size_t(at) : l.size());
    l.insert(l.begin() + long(pos), block.begin(), block.end());
    return true;
}

// With n >= 0 this sets line n of the field. With a negative n it adds a line, at the end in mode
// 1 or in sorted place in mode 2; in mode 0 there is no place to choose and it returns false.
bool TTBase::SetFieldLine(TStringList* list, const std::string& name, const std::string& value, int n) {
    TStringList& l = list ? *list : m_currentRecord;
    uint8_t mode = m_fieldMode;
    m_fieldMode = 0;
    bool isName = hstrcmp(name, "NAME", true) == 0;
    int at = fieldIndexOf(l, name);
    if (n < 0) {
        if (mode == 0) return false;
        if (at < 0) {
            // An empty value does not bring a new field into being, yet counts as success.
            if (value.empty()) return true;
            if (isName) l.insert(l.begin(), {"#NAME", value});
            else {
                l.push_back("$" + name);
                l.push_back(value);
            }
            return true;
        }
        size_t end = size_t(at) + 1;
        while (end < l.size() && !isTag(l[end])) ++end;
        size_t pos = end;
        if (mode == 2) {  // keep the field's lines in ascending order
            pos = size_t(at) + 1;
            while (pos < end && kalvor::collation::compare(cmAnsiCompareText, l[pos], value) <= 0) ++pos;
        }
        // In mode 2 the search above also passes lines that compare equal, so a new line goes
        // after its equals. It relies on the field being in ascending order already.
        l.insert(l.begin() + long(pos), value);
        return true;
    }
    if (at < 0) {
        if (value.empty()) return true;
        TStringList block;
        block.push_back(isName ? "#NAME" : "$" + name);
        // Empty lines fill the places before n: for n = 2 the new field is the tag, two empty
        // lines and the value.
        for (int i = 0; i < n; ++i) block.emplace_back();
        block.push_back(value);
        l.insert(isName ? l.begin() : l.end(), block.begin(), block.end());
        return true;
    }
    size_t end = size_t(at) + 1;
    while (end < l.size() && !isTag(l[end])) ++end;
    size_t have = end - size_t(at) - 1;
    // Adds empty lines until line n exists. A field with one line and n = 3 grows to four lines, 0
    // to 3, and the last is then overwritten.
    while (have <= size_t(n)) {
        l.insert(l.begin() + long(end), std::string());
        ++end;
        ++have;
    }
    l[size_t(at) + 1 + size_t(n)] = value;
    return true;
}

void TTBase::GetFieldNames(const TStringList* list, TStringList& target) {
    const TStringList& l = list ? *list : m_currentRecord;
    // `target` must be another list than the one read, which would otherwise be emptied before the
    // loop.
    target.clear();
    for (const auto& s : l)
        if (isTag(s)) target.push_back(s.substr(1));
}

int32_t TTBase::TextLength(const TStringList& list) {
    int64_t n = 0;
    // Each line counts with a CR LF, the last one too: "ab" and "c" make 4 + 3 = 7. GetFieldText
    // drops the final pair and so gives a shorter text.
    for (const auto& s : list) n += int64_t(s.size()) + 2;
    return int32_t(n);
}

// ---------------------------------------------------------------- set-up

void TTBase::SetDataName(const std::string& nameIn) {
    // The store is closed down first, while the file names and index list still belong to the old
    // database.
    SetActive(false);
    if (nameIn.empty()) {
        m_dataFile.Close();
        m_log.File->Close();
        ClearIndexes();
        m_dataName.clear();
        m_log.FileName.clear();
        m_activeIndex = 0;
        m_encoding = false;
        m_filesReadOnly = false;
        m_dataExists = false;
        return;
    }
    std::string name = nameIn;
    // Names keep their case: on a case-sensitive file system another case is
    // another file.
    if (extensionOf(name).empty()) name += ".kdb";
    m_dataFile.Close();
    m_log.File->Close();
    m_dataName = name;
    m_log.FileName = changeExt(name, ".kdd");
    ClearIndexes();
    m_activeIndex = 0;
    if (fileExists(m_dataName)) {
        // The index list has just been cleared, so this answers for the data file alone.
        m_filesReadOnly = IsReadOnly();
        if (ReadHeader(fkData, 0) != 0) {
            // A file without a readable header is not kept as the current one. With the name
            // empty, later calls find no file and do not write to it.
            m_dataName.clear();
            m_log.FileName.clear();
            m_filesReadOnly = false;
            SetDefaultHeader();
            setLogDefaults();
        } else if (m_autoIndex) {
            // The format was set by the header read just above. A 2.x store replaces the last
            // letter of the name, "hive.kdb" to "hive.kdx"; a 3.x store uses "hive.mdx".
            SetIndexName(m_indexFormat == if2_x ? m_dataName.substr(0, m_dataName.size() - 1) + "x"
                                                : changeExt(m_dataName, ".mdx"));
        }
    } else {
        showError("Error: 920\rDatabase file does not exist: " + m_dataName);
    }
    // Called for its effect on m_dataExists; the result is not needed here.
    FilesExist();
}

void TTBase::SetProjectName(const std::string& name) {
    if (fileExists(name)) LoadProject(name);
    else m_projectName = name;
}

bool TTBase::CreateDatabase(const std::string& name, bool mainIndex) {
    SetActive(false);
    // The backup has to be made before the file is opened with kCreate further down.
    if (fileExists(name) && m_createBackup) TTopFile::MakeBackup(name);
    ClearIndexes();
    m_dataFile.Close();
    m_log.File->Close();
    m_dataName = name;
    SetDefaultHeader();
    // The order matters: SetDefaultHeader puts the small "v" back, so the letter is set again from
    // m_encoding, and the stamp with its key must be in the signature before the header is
    // written.
    applyEncodingLetter(m_encoding);
    stampCreation();
    bool ok = false;
    if (OpenStoreFile(fkData, 0, 273, TTopFile::kCreate)) {
        ok = WriteHeader(fkData, 0);
        if (ok) m_dataFile.Flush();
        m_dataFile.Close();
    }
    m_log.FileName = changeExt(name, ".kdd");
    if (ok) {
        m_dataExists = true;
        if (mainIndex) {
            SetIndexName(m_indexFormat == if2_x ? name.substr(0, name.size() - 1) + "x" : changeExt(name, ".mdx"));
            Reindex(false);
        }
        if (caselessEq(extensionOf(m_dataName), ".kdb")) {
            // Seven bytes take in the terminating NUL. The header was written once already, so it
            // is written again to carry the mark.
            std::memcpy(m_header.Reserved.data(), "KALVOR", 7);
            WriteHeader(fkData, 0);
        }
    } else {
        // Nothing usable was created, so the stamp and letter prepared for the new file are taken
        // out of the header in memory.
        SetDefaultHeader();
    }
    return ok;
}

void TTBase::SetIndexFormat(TIndexFormat f) {
    if (f == m_indexFormat) return;
    if (!m_indexes.empty()) setIndexDefaults(0, m_indexes[0]->Format);
    m_indexFormat = f;
    // applyVersionToSignature also changes m_header.Version, so the old value is saved and put
    // back.
    std::string keepVersion = m_header.Version;
    applyVersionToSignature(VersionOf(f));
    m_header.Version = keepVersion;  // follows the next header read
    m_compareMethod = f == if2_x ? cmCompareText : cmAnsiCompareText;
    if (m_active) {
        WriteHeader(fkData, 0);
    } else if (fileExists(m_dataName) && !IsReadOnly()) {
        m_dataFile.SetTimeOut(m_timeOut);
        // WriteHeader would open a closed file by itself, with messages and a retry question.
        // Opening it here means a file that cannot be opened is passed over quietly, and the new
        // format then stands in memory only.
        if (m_dataFile.Open(m_dataName, 1) > 0) {
            m_dataFile.SetHeaderSize(256);
            WriteHeader(fkData, 0);
            m_dataFile.Close();
        }
    }
}

// Takes over the settings of another store and opens its own view of the same files. `s` must be a
// different object: SetDataName and ClearIndexes would empty the very list being copied.
void TTBase::Assign(const TTBase& s) {
    m_debug = s.m_debug;
    m_unsound = s.m_unsound;  // a hive that failed its check stays refused for writes
    m_buffSize = s.m_buffSize;
    m_createBackup = s.m_createBackup;
    m_pasteIDToList = s.m_pasteIDToList;
    m_progrDelay = s.m_progrDelay;
    m_progress = s.m_progress;
    m_timeOut = s.m_timeOut;
    m_writeBack = s.m_writeBack;
    OnProgrDisp = s.OnProgrDisp;
    m_fullSearch = s.m_fullSearch;
    m_encoding = s.m_encoding;
    SetDataName(s.m_dataName);
    // SetDataName may have added a main index by itself, and it took format and method from the
    // file. The list is emptied and both values set again so that they follow `s`.
    ClearIndexes();
    m_indexFormat = s.m_indexFormat;
    m_compareMethod = s.m_compareMethod;
    for (const auto& ix : s.m_indexes) {
        AddIndex(false, ix->FileName, ix->Format, ix->IndexedBy, ix->KeyLength, char(ix->Separator), ix->Flags);
        // Sizes and counts are read from the index file, so they reflect its present state and not
        // what `s` remembers.
        ReadHeader(fkIndex, IndexCount() - 1);
    }
    if (!m_dataName.empty()) ReadHeader(fkData, 0);
    // The active number is kept only if that many indexes were really added; otherwise the main
    // index becomes active.
    m_activeIndex = s.m_activeIndex < IndexCount() ? s.m_activeIndex : 0;
    rebuildIndexedByList();
    m_filesReadOnly = s.m_filesReadOnly;
}

bool TTBase::FilesExist() {
    // m_dataExists is refreshed even when the result is false for want of an index, and
    // SetDataName relies on that.
    m_dataExists = fileExists(m_dataName);
    if (m_indexes.empty()) return false;
    return m_dataExists && IndexFilesExist();
}

bool TTBase::IndexFilesExist() {
    // An empty list counts as "not there", so a store without an index is not taken for complete.
    if (m_indexes.empty()) return false;
    for (const auto& ix : m_indexes)
        if (!fileExists(ix->FileName)) return false;
    return true;
}

bool TTBase::IsReadOnly() {
    bool ro = false;
    auto check = [&](const std::string& n) {
        // One existing file without write permission makes the whole store read-only. Missing
        // files do not count, since they could still be created.
        if (fileExists(n) && ::access(n.c_str(), W_OK) != 0) ro = true;
    };
    check(m_dataName);
    for (const auto& ix : m_indexes) check(ix->FileName);
    return ro;
}

// Files already open keep their time-out; OpenStoreFile hands the new one over at the next open.
void TTBase::SetTimeOut(uint16_t t) { m_timeOut = t; }

void TTBase::ClearRecord() {
    // The edited record, the copy as stored, its names and its index entry describe one record and
    // are cleared together. Left behind, any of them would belong to a record no longer shown.
    // Nothing on disk changes.
    m_currentRecord.clear();
    m_storedRecord.clear();
    m_recordNames.clear();
    m_currentEntry = TMDXrec{};
}
