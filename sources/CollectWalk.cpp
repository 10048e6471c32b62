#include "CollectWalk.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace collect {

std::array<QString, kTypeCount> collectFilters(const QString& soundsFilter) {
    return {QStringLiteral("Képek (*.bmp;*.rle;*.jpg;*.jpeg;*.gif;*.emf;*.wmf;*.ico)|*.bmp;*.rle;*.emf;*.gif;*.ico;"
                           "*.jpg;*.jpeg;*.wmf|Bitképek (*.bmp)|*.bmp|Jpeg képek (*.jpg;*.jpeg)|*.jpg;*.jpeg"),
            QStringLiteral("Szövegek (*.txt;*.htx)|*.txt;*.htx|Formázatlan szöveg (*.txt)|*.txt|Kalvor szöveg "
                           "(*.htx)|*.htx"),
            soundsFilter,
            QStringLiteral("Filmek (*.avi;*.mpg;*.mpeg)|*.avi;*.mpg;*.mpeg"),
            QStringLiteral("Képletek (*.frm)|*.frm")};
}

QStringList patternsOfFilter(const QString& filter) {
    QStringList out;
    const QStringList fields = filter.split(QLatin1Char('|'));
    for (qsizetype f = 1; f < fields.size(); f += 2) {
        for (QString p : fields[f].split(QLatin1Char(';'))) {
            p = p.trimmed();
            while (p.endsWith(QLatin1Char(';')) || p.endsWith(QLatin1Char(')'))) p.chop(1);
            if (p.isEmpty()) continue;
            if (!out.contains(p, Qt::CaseInsensitive)) out << p.toLower();
        }
    }
    return out;
}

QString TPatternTexts::text(int type) const {
    QString t;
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

bool matchesPattern(const QString& fileName, const QString& pattern) {
    // Iterative wildcard match with one back-tracking point for the last "*".
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    const qsizetype nl = fileName.size(), pl = pattern.size();
    while (n < nl) {
        if (p < pl && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pl && (pattern[p] == QLatin1Char('?') ||
                              pattern[p].toCaseFolded() == fileName[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pl && pattern[p] == QLatin1Char('*')) ++p;
    return p == pl;
}

QChar typeLetterOf(const QString& fileName, const TPatternTexts& patterns) {
    for (int i = 0; i < kTypeCount; ++i)
        for (const QString& p : patterns.patterns[size_t(i)])
            if (matchesPattern(fileName, p)) return QLatin1Char(kTypeLetters[size_t(i)]);
    return {};
}

namespace {

struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool ok = true;
};

// The normal files and the real sub-folders of `dir`, each sorted by name.
Entries listFolder(const std::string& dir) {
    Entries e;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        e.ok = false;
        return e;
    }
    while (dirent* de = ::readdir(d)) {
        const char* name = de->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        unsigned char type = de->d_type;
        bool isFile = type == DT_REG;
        bool isDir = type == DT_DIR;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat st {};
            const std::string full = dir + name;
            if (type == DT_LNK) {
                // A link to a file is collected like the file; a link to a
                // folder is not entered.
                isFile = ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            } else if (::lstat(full.c_str(), &st) == 0) {
                isFile = S_ISREG(st.st_mode);
                isDir = S_ISDIR(st.st_mode);
            }
        }
        if (isFile) e.files.emplace_back(name);
        else if (isDir) e.folders.emplace_back(name);
    }
    ::closedir(d);
    std::sort(e.files.begin(), e.files.end());
    std::sort(e.folders.begin(), e.folders.end());
    return e;
}

}  // namespace

TWalkResult walkTree(const QString& startFolder, const QStringList& patterns,
                     const std::function<void(const QString& line)>& found,
                     const std::function<bool()>& keepGoing) {
    TWalkResult result;
    QString start = startFolder;
    if (!start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
    auto goOn = [&] {
        if (keepGoing && !keepGoing()) result.stopped = true;
        return !result.stopped;
    };

    // Folders still to visit, as paths below the start folder ("" the start
    // itself, else ending in "/"); the last one is visited next, so the
    // sub-folders of a folder are pushed in reverse name order.
    std::vector<std::string> pending{std::string()};
    const std::string root = QFile::encodeName(start).toStdString();
    while (!pending.empty() && !result.stopped) {
        const std::string rel = std::move(pending.back());
        pending.pop_back();
        const Entries e = listFolder(root + rel);
        if (!e.ok) {
            result.unreadableFolders << QFile::decodeName(QByteArray::fromStdString(root + rel));
            if (!goOn()) break;
            continue;
        }
        const QString relText = QFile::decodeName(QByteArray::fromStdString(rel));
        std::vector<QString> names;
        names.reserve(e.files.size());
        for (const std::string& f : e.files) names.push_back(QFile::decodeName(QByteArray::fromStdString(f)));
        for (const QString& pattern : patterns) {
            for (const QString& name : names) {
                if (!matchesPattern(name, pattern)) continue;
                const QString line = relText + name;
                result.lines << line;
                if (found) found(line);
                if (!goOn()) break;
            }
            if (result.stopped) break;
        }
        if (result.stopped || !goOn()) break;
        for (auto it = e.folders.rbegin(); it != e.folders.rend(); ++it) pending.push_back(rel + *it + '/');
    }
    return result;
}

}  // namespace collect
