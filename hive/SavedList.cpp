#include "SavedList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <string_view>

#include "AnsiCodec.h"
#include "HiveFiles.h"
#include "HiveTransfer.h"

QString SavedList::resolveHiveLine(const QString& line, const QString& listFolder) {
    QString name = line.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty()) return {};
    // "C:/..." names a place on a disk this system does not have: the list
    // travelled with its hive, which is looked for beside it.
    if (name.size() >= 3 && name[1] == QLatin1Char(':') && name[2] == QLatin1Char('/') && name[0].isLetter())
        return QDir(listFolder).filePath(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
    // A relative name, with or without folders, is taken from the list's own
    // folder rather than from wherever the program happens to run.
    if (QDir::isAbsolutePath(name)) return name;
    return QDir(listFolder).filePath(name);
}

QString SavedList::listFileName(const QString& chosen) {
    return HiveFiles::changeExt(chosen, QStringLiteral(".klg"));
}

QStringList SavedList::entriesToSave(const QStringList& all, const QList<bool>& selected) {
    const qsizetype n = std::count(selected.begin(), selected.end(), true);
    if (n < 2) return all;
    QStringList out;
    out.reserve(n);
    for (qsizetype i = 0; i < all.size() && i < selected.size(); ++i)
        if (selected[i]) out << all[i];
    return out;
}

namespace {

// A byte no text line of a saved list holds: a control character but tab, or
// one of the five Windows-1250 leaves undefined.
bool foreignByte(unsigned char b) {
    if (b < 0x20) return b != '\t' && b != '\r' && b != '\n';
    return b == 0x7f || b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98;
}

}  // namespace

bool SavedList::read(const QString& file, SavedList& out, QString* error, TSavedListFailure* failure) {
    auto fail = [&](TSavedListFailure f, const QString& e) {
        if (error) *error = e;
        if (failure) *failure = f;
        return false;
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return fail(slUnreadable, QStringLiteral("cannot read the saved list %1").arg(file));
    const QByteArray all = f.readAll();
    if (f.error() != QFile::NoError) return fail(slUnreadable, QStringLiteral("cannot read the saved list %1").arg(file));
    for (char c : all)
        if (foreignByte(static_cast<unsigned char>(c)))
            return fail(slNotAList, QStringLiteral("%1 is not a saved list (it holds bytes text does not)").arg(file));
    SavedList read;
    // Lines end in CR LF; a lone LF or CR ends one too, so no entry keeps a
    // line break inside it. The lines are read where they lie (a long list
    // is not copied once more).
    const std::string_view text(all.constData(), size_t(all.size()));
    bool first = true;
    for (size_t at = 0;;) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = text.substr(at, end - at);
        if (first) {
            read.hiveFile = resolveHiveLine(AnsiCodec::fromAnsi(l), QFileInfo(file).absolutePath());
            first = false;
        } else if (!l.empty()) {
            read.entries << AnsiCodec::fromAnsi(l);
        }
        if (end >= text.size()) break;
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    // The first line names the hive's data file.
    if (!read.hiveFile.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ||
        QFileInfo(read.hiveFile).fileName().size() <= 4)
        return fail(slNotAList, QStringLiteral("%1 is not a saved list (its first line names no hive)").arg(file));
    out = std::move(read);
    return true;
}

bool SavedList::write(const QString& file, const QString& hiveFile, const QStringList& entries, QString* error,
                      TSavedListFailure* failure) {
    auto fail = [&](TSavedListFailure f, const QString& e) {
        if (error) *error = e;
        if (failure) *failure = f;
        return false;
    };
    // The hive's full path, wherever the list lies (readers also take a
    // name relative to the list's folder).
    const QString hiveLine = QFileInfo(hiveFile).absoluteFilePath();
    QByteArray all;
    for (const QString& l : QStringList{hiveLine} + entries) {
        QByteArray b;
        if (!AnsiCodec::toAnsi(l, b)) return fail(slNotAnsi, QStringLiteral("a line has a character that Windows-1250 cannot hold: %1").arg(l));
        all += b + "\r\n";
    }
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size() || !f.commit())
        return fail(slCannotWrite, QStringLiteral("cannot write the saved list %1").arg(file));
    return true;
}

THiveOpenPlan planHiveOpen(const QString& file, int mode, const QString& openHiveFile) {
    THiveOpenPlan p;
    if (!QFileInfo::exists(file)) return p;
    if (mode == 1) {
        // The file as chosen: opening takes its ".kap" name and makes that
        // empty when it does not exist yet.
        p.action = THiveOpenPlan::OpenHive;
        p.hiveFile = file;
        return p;
    }
    // A list chosen under its own name is read as it is named, whatever the
    // letter case of its extension (another case is another file).
    const QString klg = QFileInfo(file).suffix().compare(QLatin1String("klg"), Qt::CaseInsensitive) == 0
                            ? file
                            : HiveFiles::changeExt(file, QStringLiteral(".klg"));
    p.listFile = klg;
    // No such list: nothing opens, and the card list stays.
    if (!QFileInfo::exists(klg)) return p;
    p.action = THiveOpenPlan::ListOnly;
    SavedList list;
    if (!SavedList::read(klg, list, &p.error, &p.failure)) {
        // The list and the card list open now stay as they are.
        p.action = THiveOpenPlan::Refused;
        return p;
    }
    const QString hive = HiveFiles::dataNameOf(list.hiveFile);
    p.entries = list.entries;
    // File names keep their case here: another case is another file.
    if (!openHiveFile.isEmpty() &&
        QFileInfo(hive).absoluteFilePath() == QFileInfo(openHiveFile).absoluteFilePath())
        return p;
    p.hiveFile = hive;
    // A hive that is not there is never made in its place: the user is
    // asked where it went.
    p.action = QFileInfo::exists(hive) ? THiveOpenPlan::OpenHive : THiveOpenPlan::MissingHive;
    return p;
}

bool relocateListHive(THiveOpenPlan& plan, const QString& chosen, const QString& openHiveFile) {
    if (chosen.isEmpty()) return false;
    const QString hive = HiveFiles::dataNameOf(chosen);
    if (!QFileInfo::exists(hive)) return false;
    plan.hiveFile = hive;
    plan.action = !openHiveFile.isEmpty() && HiveTransfer::sameHive(hive, openHiveFile) ? THiveOpenPlan::ListOnly
                                                                                         : THiveOpenPlan::OpenHive;
    return true;
}
