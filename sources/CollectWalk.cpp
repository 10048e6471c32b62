/*
 * Collects the files below a start folder whose names match wildcard patterns, and keeps them in
 * compact form. Filter texts are broken into patterns per type, and walkTree matches each folder's
 * entries against them, reads size and time of the matching files and appends these to a
 * TFoundFiles. That list stores names and folders back to back in byte buffers, found again
 * through end offsets, and decodes them to QString only on request. TFolderCursor later reaches
 * the listed files through an open folder, so that runs of rows in one folder share one
 * descriptor.
 */
#include "CollectWalk.h"

#include "AppContext.h"
#include "PictureFormats.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace collect {

// A filter's place in the array is its type number, the same index that buildPatternTexts and
// typeLetterOf use.
std::array<QString, kTypeCount> collectFilters(const QString& soundsFilter) {
    const QString newer = QLatin1String(kNewerPicturePatterns);
    return {QStringLiteral("Képek (*.bmp;*.rle;*.jpg;*.jpeg;*.gif;*.emf;*.wmf;*.ico;") + newer +
                QStringLiteral(")|*.bmp;*.rle;*.emf;*.gif;*.ico;*.jpg;*.jpeg;*.wmf;") + newer +
                QStringLiteral("|Bitképek (*.bmp)|*.bmp|Jpeg képek (*.jpg;*.jpeg)|*.jpg;*.jpeg"),
            QStringLiteral("Szövegek (*.txt;*.htx)|*.txt;*.htx|Formázatlan szöveg (*.txt)|*.txt|Kalvor szöveg "
                           "(*.htx)|*.htx"),
            soundsFilter,
            QStringLiteral("Filmek (") + QLatin1String(kMoviePatterns) + QStringLiteral(")|") +
                QLatin1String(kMoviePatterns),
            QStringLiteral("Képletek (*.frm)|*.frm")};
}

QStringList patternsOfFilter(const QString& filter) {
    QStringList out;
    const QStringList fields = filter.split(QLatin1Char('|'));
    // Labels and pattern lists alternate, so the lists have the odd indexes: "Bitképek
    // (*.bmp)|*.bmp" gives "*.bmp" from field 1.
    for (qsizetype f = 1; f < fields.size(); f += 2) {
        for (QString p : fields[f].split(QLatin1Char(';'))) {
            p = p.trimmed();
            while (p.endsWith(QLatin1Char(';')) || p.endsWith(QLatin1Char(')'))) p.chop(1);
            if (p.isEmpty()) continue;
            // A pattern named by several entries of the filter is kept once, at its first place.
            if (!out.contains(p, Qt::CaseInsensitive)) out << p.toLower();
        }
    }
    return out;
}

QString TPatternTexts::text(int type) const {
    QString t;
    // Each pattern is followed by ";", the last one too.
    for (const QString& p : patterns[size_t(type)]) t += p + QLatin1Char(';');
    return t;
}

QStringList TPatternTexts::joined() const {
    QStringList all;
    for (const QStringList& l : patterns) all += l;
    return all;
}

TPatternTexts buildPatternTexts(const std::array<QString, kTypeCount>& filters,
                                const std::array<bool, kTypeCount>& wanted) {
    TPatternTexts t;
    for (int i = 0; i < kTypeCount; ++i)
        if (wanted[size_t(i)]) t.patterns[size_t(i)] = patternsOfFilter(filters[size_t(i)]);
    return t;
}

namespace {
// Letters compared regardless of case: ASCII ones directly, the rest folded.
bool sameLetter(QChar a, QChar b) {
    if (a == b) return true;
    const char16_t x = a.unicode(), y = b.unicode();
    // Setting bit 0x20 lower-cases a letter, but also makes "[" equal to "{"; the range check
    // admits letters only.
    if (x < 0x80 && y < 0x80) return (x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z';
    return a.toCaseFolded() == b.toCaseFolded();
}
}  // namespace

bool matchesPattern(const QString& fileName, const QString& pattern) {
    // Iterative wildcard match with one back-tracking point for the last "*".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    const qsizetype nl = fileName.size(), pl = pattern.size();
    while (n < nl) {
        if (p < pl && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pl && (pattern[p] == QLatin1Char('?') || sameLetter(pattern[p], fileName[n]))) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            // After a mismatch the last "*" takes one character more and the rest is tried again.
            // For "a.txt.txt" and "*.txt", the pattern is used up after the first ".txt", so the
            // star grows until it covers "a.txt" and the second ".txt" ends the name.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pl && pattern[p] == QLatin1Char('*')) ++p;
    // The name is used up; what is left of the pattern may only have been stars.
    return p == pl;
}

QChar typeLetterOf(const QString& fileName, const TPatternTexts& patterns) {
    // The first type with a matching pattern wins, so the order of types decides when patterns
    // overlap. A name that matches none gives a null QChar.
    for (int i = 0; i < kTypeCount; ++i)
        for (const QString& p : patterns.patterns[size_t(i)])
            if (matchesPattern(fileName, p)) return QLatin1Char(kTypeLetters[size_t(i)]);
    return {};
}

// ---------------------------------------------------------------- found files

std::string_view TFoundFiles::nameOf(int row) const {
    // A name runs from the end of the one before it to its own end. With "a.txt" and "b.bmp" the
    // ends are 5 and 10, so row 1 is bytes 5 to 10. The view points into the buffer and must not
    // be kept across an add.
    const quint32 end = m_files[size_t(row)].nameEnd;
    const quint32 begin = row == 0 ? 0 : m_files[size_t(row) - 1].nameEnd;
    return std::string_view(m_names).substr(begin, end - begin);
}

std::string_view TFoundFiles::nativeFolder(int folder) const {
    const size_t f = size_t(folder);
    const quint32 begin = f == 0 ? 0 : m_folderEnd[f - 1];
    return std::string_view(m_folders).substr(begin, m_folderEnd[f] - begin);
}

std::string_view TFoundFiles::folderOf(int row) const { return nativeFolder(folder(row)); }

QByteArray TFoundFiles::nativeLine(int row) const {
    const std::string_view folder = folderOf(row), name = nameOf(row);
    QByteArray b;
    b.reserve(qsizetype(folder.size() + name.size()));
    // No separator is added: a folder's text is empty or already ends in "/".
    b.append(folder.data(), qsizetype(folder.size()));
    b.append(name.data(), qsizetype(name.size()));
    return b;
}

QString TFoundFiles::line(int row) const { return QFile::decodeName(nativeLine(row)); }

QString TFoundFiles::fileName(int row) const {
    const std::string_view name = nameOf(row);
    return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}

void TFoundFiles::nativePath(const QByteArray& start, int row, std::string& out) const {
    out.assign(start.constData(), size_t(start.size()));
    // An empty start stays empty, which leaves the path relative.
    if (!out.empty() && out.back() != '/') out += '/';
    out += folderOf(row);
    out += nameOf(row);
}

QStringList TFoundFiles::lines() const {
    QStringList out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i) out << line(i);
    return out;
}

TFoundFiles TFoundFiles::fromLines(const QStringList& lines) {
    TFoundFiles f;
    QHash<QByteArray, int> rows;
    for (const QString& l : lines) {
        const QByteArray b = QFile::encodeName(l);
        // The "/" stays with the folder: "a/b.txt" is cut at 2 into "a/" and "b.txt". Without a
        // "/" the cut is 0 and the folder is empty.
        const qsizetype cut = b.lastIndexOf('/') + 1;
        const int folder = f.addFolder(std::string_view(b.constData(), size_t(cut)));
        const auto first = rows.constFind(b);
        // A line tells neither size nor time, so these are set to -1 and 0. A line seen before
        // passes the row of its first occurrence.
        f.add(folder, std::string_view(b.constData() + cut, size_t(b.size() - cut)), -1, 0,
              first == rows.cend() ? -1 : first.value());
        if (first == rows.cend()) rows.insert(b, f.size() - 1);
    }
    return f;
}

int TFoundFiles::addFolder(std::string_view relative) {
    // A folder given again right after itself (the walk, or fromLines) is the same one.
    if (!m_folderEnd.empty()) {
        const quint32 begin = m_folderEnd.size() == 1 ? 0 : m_folderEnd[m_folderEnd.size() - 2];
        // Only the last folder is compared, as it is the tail of the buffer. A folder that comes
        // back after another one gets a new index.
        if (std::string_view(m_folders).substr(begin) == relative) return int(m_folderEnd.size()) - 1;
    }
    m_folders.append(relative);
    m_folderEnd.push_back(quint32(m_folders.size()));
    return int(m_folderEnd.size()) - 1;
}

void TFoundFiles::add(int folder, std::string_view name, qint64 size, qint64 modified, int firstRow) {
    // This must come before the push: the present count is the number of the row about to be
    // added.
    if (firstRow >= 0) m_repeats.insert(int(m_files.size()), firstRow);
    m_names.append(name);
    m_files.push_back(File{quint32(m_names.size()), quint32(folder), size, modified});
}

size_t TFoundFiles::bytesHeld() const {
    // Capacities are counted rather than sizes, so room reserved but unused is included; each
    // repeat is taken as a flat 16 bytes.
    return m_names.capacity() + m_folders.capacity() + m_folderEnd.capacity() * sizeof(quint32) +
           m_files.capacity() * sizeof(File) + size_t(m_repeats.size()) * 16;
}

TFolderCursor::TFolderCursor(const TFoundFiles& files, const QByteArray& start)
    : m_files(files), m_start(start.constData(), size_t(start.size())) {
    if (!m_start.empty() && m_start.back() != '/') m_start += '/';
}

TFolderCursor::~TFolderCursor() {
    if (m_fd >= 0) ::close(m_fd);
}

// Gives a descriptor and a name for the "at" family of calls. The descriptor belongs to the
// cursor: the caller must not close it, and it holds only until a row of another folder is asked
// for.
int TFolderCursor::locate(int row, std::string& name) {
    const int folder = m_files.folder(row);
    if (folder != m_folder) {
        if (m_fd >= 0) ::close(m_fd);
        // Remembered even if the open below fails, so a folder that cannot be opened is not tried
        // again for each of its rows.
        m_folder = folder;
        name.assign(m_start).append(m_files.nativeFolder(folder));
        m_fd = ::open(name.empty() ? "." : name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_fd < 0) {
        // Without an open folder the whole path is handed out, to be resolved from the current
        // directory.
        m_files.nativePath(QByteArray::fromRawData(m_start.data(), qsizetype(m_start.size())), row, name);
        return AT_FDCWD;
    }
    name.assign(m_files.nativeName(row));
    return m_fd;
}

// ---------------------------------------------------------------- walk

namespace {

// A pattern made of ASCII characters and "*" only matches a name of ASCII
// characters byte by byte, letters folded; any other name or pattern takes
// the general match.
struct Pattern {
    QString text;
    std::string ascii;  // lower-cased; empty when the pattern needs the general match
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `pattern` must be lower-cased already, since only the name's letters are folded here. "?" has no
// special meaning, which is why patterns holding one never come this way.
bool matchesAscii(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0, starN = 0;
    size_t starP = std::string_view::npos;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == lowerAscii(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Files of one folder to look at before a second thread helps.
constexpr size_t kStatAside = 256;

struct Entry {
    quint32 offset;
    quint16 length;
    unsigned char type;
    // Set at the first look, whatever its outcome, so that a file matching several patterns costs
    // one system call.
    bool statted = false;
    bool regular = false;
    int row = -1;  // where the file was listed first
    qint64 size = 0;
    qint64 modified = 0;
};

// One folder's entries: normal files (and links to them) and real
// sub-folders, each sorted by name; names back to back in one buffer.
struct Folder {
    std::string names;
    std::vector<Entry> files;
    std::vector<Entry> folders;
    // Entries hold offsets, not pointers, so they can be sorted, and `names` can grow, without
    // harm to them.
    std::string_view name(const Entry& e) const { return std::string_view(names).substr(e.offset, e.length); }
};

// Size and time of a file entry, following a link; false when it is no normal file.
bool statFile(int dirFd, const Folder& folder, Entry& e) {
    if (!e.statted) {
        e.statted = true;
        const std::string name(folder.name(e));
        struct stat st {};
        // The flag 0 follows links: a dead link or a link to a folder ends up as not regular.
        e.regular = ::fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
        if (e.regular) {
            e.size = qint64(st.st_size);
            // Milliseconds since the epoch: 5 s and 250000000 ns give 5250.
            e.modified = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        }
    }
    return e.regular;
}

bool listFolder(DIR* d, Folder& out) {
    const int fd = ::dirfd(d);
    while (dirent* de = ::readdir(d)) {
        const char* name = de->d_name;
        // Only "." and ".." are passed over; other names with a leading dot are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        const size_t len = std::strlen(name);
        Entry e{quint32(out.names.size()), quint16(len), de->d_type};
        if (e.type == DT_UNKNOWN) {
            // File systems that do not tell the type in the entry.
            struct stat st {};
            // The link itself is looked at, not its target. A link to a folder thus stays a link
            // and is not entered, which keeps the walk from running in circles.
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            e.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        // A link to a file is collected like the file (checked once it
        // matches); a link to a folder is not entered.
        if (e.type == DT_REG || e.type == DT_LNK) {
            out.names.append(name, len);
            out.files.push_back(e);
        } else if (e.type == DT_DIR) {
            out.names.append(name, len);
            out.folders.push_back(e);
        }
    }
    // readdir promises no order, so sorting makes the result repeatable. Bytes are compared, which
    // puts "B" before "a".
    auto byName = [&out](const Entry& a, const Entry& b) { return out.name(a) < out.name(b); };
    std::sort(out.files.begin(), out.files.end(), byName);
    std::sort(out.folders.begin(), out.folders.end(), byName);
    return true;
}

}  // namespace

TWalkResult walkTree(const QString& startFolder, const QStringList& patterns,
                     const std::function<void(const TFoundFiles& found, int row)>& found,
                     const std::function<bool()>& keepGoing) {
    TWalkResult result;
    QString start = startFolder;
    if (!start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
    auto goOn = [&] {
        // Once `stopped` is set it stays set, and every loop of the walk ends on it. Without a
        // `keepGoing` function the walk runs to its end.
        if (keepGoing && !keepGoing()) result.stopped = true;
        return !result.stopped;
    };
    std::vector<Pattern> compiled;
    for (const QString& p : patterns) {
        Pattern c{p, {}};
        const QByteArray latin = p.toLatin1();
        // toLatin1 puts a substitute for letters it cannot hold, so comparing the text converted
        // back keeps such a pattern out of the fast match.
        if (!p.contains(QLatin1Char('?')) && isAscii(std::string_view(latin.constData(), size_t(latin.size()))) &&
            QString::fromLatin1(latin) == p) {
            c.ascii.assign(latin.constData(), size_t(latin.size()));
            for (char& ch : c.ascii) ch = lowerAscii(ch);
        }
        compiled.push_back(std::move(c));
    }

    // Folders still to visit, as paths below the start folder ("" the start
    // itself, else ending in "/"); the last one is visited next, so the
    // sub-folders of a folder are pushed in reverse name order.
    std::vector<std::string> pending{std::string()};
    const std::string root = QFile::encodeName(start).toStdString();
    std::string path;
    std::vector<QString> decoded;
    std::vector<char> matched;
    std::vector<size_t> statted;
    while (!pending.empty() && !result.stopped) {
        const std::string rel = std::move(pending.back());
        pending.pop_back();
        path.assign(root).append(rel);
        DIR* d = ::opendir(path.c_str());
        if (!d) {
            // A folder that cannot be opened is noted and the walk goes on with the next.
            result.unreadableFolders << QFile::decodeName(QByteArray::fromStdString(path));
            if (!goOn()) break;
            continue;
        }
        Folder e;
        listFolder(d, e);
        const int dirFd = ::dirfd(d);
        // The folder is added at its first listed file, so folders without one take no room in the
        // list.
        int folderIndex = -1;
        decoded.assign(e.files.size(), QString());
        // Which patterns each file matches (a bit each), then the size and
        // time of every file some pattern matches: on two threads when the
        // folder holds many, as a call per file is most of a walk's time.
        matched.assign(e.files.size() * compiled.size(), 0);
        statted.clear();
        for (size_t i = 0; i < e.files.size(); ++i) {
            const std::string_view name = e.name(e.files[i]);
            const bool ascii = isAscii(name);
            bool any = false;
            for (size_t k = 0; k < compiled.size(); ++k) {
                const Pattern& pattern = compiled[k];
                bool match;
                if (!pattern.ascii.empty() && ascii) {
                    match = matchesAscii(name, pattern.ascii);
                } else {
                    // Decoded at most once per file and only when a pattern needs the general
                    // match.
                    if (decoded[i].isNull()) decoded[i] = QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
                    match = matchesPattern(decoded[i], pattern.text);
                }
                // One row per file, one column per pattern: with 3 patterns, file 2 and pattern 1
                // are at index 7.
                matched[i * compiled.size() + k] = match ? 1 : 0;
                any = any || match;
            }
            if (any) statted.push_back(i);
        }
        auto statRange = [&e, &statted, dirFd](size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) statFile(dirFd, e, e.files[statted[j]]);
        };
        if (statted.size() >= kStatAside) {
            const size_t half = statted.size() / 2;
            // Each index occurs once in `statted`, so the two threads write to different entries
            // and only read the names. With 256 files this thread takes 0 to 127 and the other 128
            // to 255. The join must come before the results are used.
            std::thread aside(statRange, half, statted.size());
            statRange(0, half);
            aside.join();
        } else {
            statRange(0, statted.size());
        }
        // Patterns form the outer loop, so a folder's files come grouped by pattern and by name
        // within each. With "*.txt" and "a*", "a.txt" is listed twice, the second time with the
        // row of the first.
        for (size_t k = 0; k < compiled.size() && !result.stopped; ++k) {
            for (size_t i = 0; i < e.files.size(); ++i) {
                Entry& entry = e.files[i];
                // The stat was made above; this call only returns the stored answer and drops what
                // is no normal file.
                if (!matched[i * compiled.size() + k] || !statFile(dirFd, e, entry)) continue;
                if (folderIndex < 0) folderIndex = result.found.addFolder(rel);
                result.found.add(folderIndex, e.name(entry), entry.size, entry.modified, entry.row);
                if (entry.row < 0) entry.row = result.found.size() - 1;
                // Called after the row is complete, so the callback can read it from the list.
                if (found) found(result.found, result.found.size() - 1);
                if (!goOn()) break;
            }
        }
        ::closedir(d);
        // Asked once more per folder, so that a walk through folders without matches can be
        // stopped too. `d` is closed by now, and `dirFd` with it.
        if (result.stopped || !goOn()) break;
        // For "a" and "b", "b" is pushed first; "a" is then taken next, and all below it is
        // visited before "b".
        for (auto it = e.folders.rbegin(); it != e.folders.rend(); ++it)
            pending.push_back(rel + std::string(e.name(*it)) + '/');
    }
    return result;
}

}  // namespace collect
