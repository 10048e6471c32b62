#include "SavedList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "AnsiCodec.h"
#include "HiveFiles.h"

QString SavedList::resolveHiveLine(const QString& line, const QString& listFolder) {
    QString name = line.trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty()) return {};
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

bool SavedList::read(const QString& file, SavedList& out, QString* error) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read the saved list %1").arg(file);
        return false;
    }
    const QByteArray all = f.readAll();
    out = SavedList();
    QList<QByteArray> lines = all.split('\n');
    bool first = true;
    for (QByteArray l : lines) {
        if (l.endsWith('\r')) l.chop(1);
        if (first) {
            // A file without any line names no hive.
            if (l.isEmpty() && lines.size() == 1) break;
            out.hiveFile = resolveHiveLine(AnsiCodec::fromAnsi(l), QFileInfo(file).absolutePath());
            first = false;
            continue;
        }
        if (!l.isEmpty()) out.entries << AnsiCodec::fromAnsi(l);
    }
    return true;
}

bool SavedList::write(const QString& file, const QString& hiveFile, const QStringList& entries, QString* error) {
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        return false;
    };
    // The hive's full path, wherever the list lies (readers also take a
    // name relative to the list's folder).
    const QString hiveLine = QFileInfo(hiveFile).absoluteFilePath();
    QByteArray all;
    for (const QString& l : QStringList{hiveLine} + entries) {
        QByteArray b;
        if (!AnsiCodec::toAnsi(l, b)) return fail(QStringLiteral("a line has a character that Windows-1250 cannot hold: %1").arg(l));
        all += b + "\r\n";
    }
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size() || !f.commit())
        return fail(QStringLiteral("cannot write the saved list %1").arg(file));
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
    const QString klg = HiveFiles::changeExt(file, QStringLiteral(".klg"));
    p.action = THiveOpenPlan::ListOnly;
    if (!QFileInfo::exists(klg)) return p;
    SavedList list;
    if (!SavedList::read(klg, list, &p.error)) return p;
    if (list.hiveFile.isEmpty()) return p;  // no hive line: nothing to open
    const QString hive = HiveFiles::dataNameOf(list.hiveFile);
    const bool hiveExists = QFileInfo::exists(hive);
    if (hiveExists) p.entries = list.entries;
    // File names keep their case here: another case is another file.
    if (!openHiveFile.isEmpty() &&
        QFileInfo(hive).absoluteFilePath() == QFileInfo(openHiveFile).absoluteFilePath())
        return p;
    p.hiveFile = hive;
    p.action = hiveExists ? THiveOpenPlan::OpenHive : THiveOpenPlan::CreateHive;
    return p;
}
