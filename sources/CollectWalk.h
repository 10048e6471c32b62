// Finding the sources of a bulk collection: the file patterns of each item
// type taken from its file-dialog filter, the walk of a folder tree that lists
// every matching file by its path below the start folder, and the type letter
// of a found file.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace collect {

// The item types a collection looks for, in the order their patterns are
// tried: picture, text, sound, movie, formula sheet.
constexpr int kTypeCount = 5;
constexpr std::array<char, kTypeCount> kTypeLetters = {'P', 'T', 'S', 'M', 'F'};

// The file-dialog filters a collection takes its patterns from, in type
// order; `soundsFilter` is the program's sounds filter (with MP3 only when the
// decoder is present).
std::array<QString, kTypeCount> collectFilters(const QString& soundsFilter);

// The patterns of a filter "name|patterns|name|patterns...": every second
// field cut at ";", each pattern trimmed, a trailing ";" or ")" removed, empty
// ones skipped, each kept once (ignoring case) in lower case, in the order met.
QStringList patternsOfFilter(const QString& filter);

// The patterns of each type; a type that is not looked for has none.
struct TPatternTexts {
    std::array<QStringList, kTypeCount> patterns;

    // The type's patterns as one text, each followed by ";".
    QString text(int type) const;
    // All patterns, picture first.
    QStringList joined() const;
    bool isEmpty() const { return joined().isEmpty(); }
};

// The pattern texts of the types whose `wanted` flag is set, from the filters
// in type order.
TPatternTexts buildPatternTexts(const std::array<QString, kTypeCount>& filters,
                                const std::array<bool, kTypeCount>& wanted);

// True when `fileName` matches the wildcard `pattern` ("*" any run, "?" any
// one character), regardless of letter case.
bool matchesPattern(const QString& fileName, const QString& pattern);

// The type letter of a found file: the first type (picture, text, sound,
// movie, formula sheet) with a pattern its name matches. A null QChar when no
// type claims it; no item is ever made of such a file.
QChar typeLetterOf(const QString& fileName, const TPatternTexts& patterns);

// The files a walk found, kept compactly: the path of each folder below the
// start once, each file's name once (in the file system's bytes), and the
// size and modification time the walk saw. A file listed by two patterns
// takes two rows.
class TFoundFiles {
public:
    int size() const { return int(m_files.size()); }
    bool isEmpty() const { return m_files.empty(); }

    // Path below the start folder, "/" between folders.
    QString line(int row) const;
    QByteArray nativeLine(int row) const;
    QString fileName(int row) const;
    // The start folder + the row's path, in the file system's bytes.
    void nativePath(const QByteArray& start, int row, std::string& out) const;
    // The row's folder (rows of one folder follow each other) and its path
    // below the start, "" or ending in "/"; the row's name alone.
    int folder(int row) const { return int(m_files[size_t(row)].folder); }
    std::string_view nativeFolder(int folder) const;
    std::string_view nativeName(int row) const { return nameOf(row); }
    qint64 fileSize(int row) const { return m_files[size_t(row)].size; }
    qint64 modified(int row) const { return m_files[size_t(row)].modified; }  // ms since the epoch
    // The first row of the same file when `row` lists it again (a file is
    // listed once per matching pattern); -1 for a first listing.
    int firstListing(int row) const { return m_repeats.isEmpty() ? -1 : m_repeats.value(row, -1); }
    // Every row's path below the start folder.
    QStringList lines() const;
    // A list of `lines` (paths below a start folder) with unknown sizes.
    static TFoundFiles fromLines(const QStringList& lines);

    // Building: a folder (its path below the start, "" or ending in "/"),
    // then its files.
    int addFolder(std::string_view relative);
    // `firstRow` is the row of the file's first listing when it is listed again.
    void add(int folder, std::string_view name, qint64 size, qint64 modified, int firstRow = -1);
    // Bytes held, for the curious.
    size_t bytesHeld() const;

private:
    struct File {
        quint32 nameEnd;  // the name ends here in m_names, starts at the previous end
        quint32 folder;
        qint64 size;
        qint64 modified;
    };
    std::string_view nameOf(int row) const;
    std::string_view folderOf(int row) const;

    std::string m_names;
    std::string m_folders;
    std::vector<quint32> m_folderEnd;
    std::vector<File> m_files;
    QHash<int, int> m_repeats;  // row listed again -> its first row
};

// Reaches the files of a found list through the *at calls, relative to
// their folder, which is held open while rows of it follow: the kernel then
// looks up one name instead of the whole path.
class TFolderCursor {
public:
    // `start`: the start folder the rows are below, in the file system's bytes.
    TFolderCursor(const TFoundFiles& files, const QByteArray& start);
    ~TFolderCursor();
    TFolderCursor(const TFolderCursor&) = delete;
    TFolderCursor& operator=(const TFolderCursor&) = delete;
    // The descriptor to pass with `name` to reach the row's file: its folder,
    // or AT_FDCWD with the whole path when the folder does not open.
    int locate(int row, std::string& name);

private:
    const TFoundFiles& m_files;
    std::string m_start;
    int m_folder = -1;
    int m_fd = -1;
};

struct TWalkResult {
    TFoundFiles found;
    QStringList unreadableFolders;  // folders whose entries could not be listed (absolute)
    bool stopped = false;           // `keepGoing` asked to stop
    QStringList lines() const { return found.lines(); }
};

// Walks the tree below `startFolder`, depth first, each folder before its
// sub-folders. In each folder every pattern is tried in turn and every normal
// file matching it is listed (so a file matching two patterns is listed twice);
// within one pattern the files, and the sub-folders, come in name order so that
// two walks of the same tree give the same list. Folders reached through a
// symbolic link are not entered, so a link loop cannot trap the walk. Uses
// absolute paths only: the process's current folder is never changed.
// `found` (may be empty) is told of each row as it is listed; `keepGoing` (may
// be empty) is asked after each folder and each file and ends the walk when it
// returns false.
TWalkResult walkTree(const QString& startFolder, const QStringList& patterns,
                     const std::function<void(const TFoundFiles& found, int row)>& found = {},
                     const std::function<bool()>& keepGoing = {});

}  // namespace collect
