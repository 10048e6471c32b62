// Finding the sources of a bulk collection: the file patterns of each item
// type taken from its file-dialog filter, the walk of a folder tree that lists
// every matching file by its path below the start folder, and the type letter
// of a found file.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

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

struct TWalkResult {
    QStringList lines;             // path below the start folder, "/" between folders
    QStringList unreadableFolders;  // folders whose entries could not be listed (absolute)
    bool stopped = false;           // `keepGoing` asked to stop
};

// Walks the tree below `startFolder`, depth first, each folder before its
// sub-folders. In each folder every pattern is tried in turn and every normal
// file matching it is listed (so a file matching two patterns is listed twice);
// within one pattern the files, and the sub-folders, come in name order so that
// two walks of the same tree give the same list. Folders reached through a
// symbolic link are not entered, so a link loop cannot trap the walk. Uses
// absolute paths only: the process's current folder is never changed.
// `found` (may be empty) gets each line as it is listed; `keepGoing` (may be
// empty) is asked after each folder and each file and ends the walk when it
// returns false.
TWalkResult walkTree(const QString& startFolder, const QStringList& patterns,
                     const std::function<void(const QString& line)>& found = {},
                     const std::function<bool()>& keepGoing = {});

}  // namespace collect
