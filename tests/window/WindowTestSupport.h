/*
 * Builds small hives for the window tests and reads them back from disk. makeHive turns each
 * TestItem into record lines through itemLines and appends them to a new hive. readItem and
 * liveItems then open that hive with a store object of their own, so a test sees what is on disk
 * and not what a window holds in memory. Item text passes through ansi on its way into records and
 * lookups.
 */
#pragma once

#include "AnsiCodec.h"
#include "HiveFiles.h"
#include "TBase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }

// build/bin: the folder of the running test.
inline QString testBinDir() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2); }

inline std::string ansi(const QString& s) {
    std::string out;
    AnsiCodec::toAnsi(s, out);
    return out;
}

struct TestItem {
    QString id, name;
    QStringList keys;
    QString label, file;
    QStringList desc;
};

// The marker lines part the record into fields, and the order under $PROPS counts: label, source
// file, time stamp. The stamp is fixed, so a test can expect 2024. 01. 02. 15:30 in the editor.
inline TStringList itemLines(const TestItem& it) {
    TStringList l{"#NAME", ansi(it.id), "$DENOM", ansi(it.name), "$KEYS"};
    for (const QString& k : it.keys) l.push_back(ansi(k));
    l.insert(l.end(), {"$PROPS", ansi(it.label), ansi(it.file), "202401021530"});
    if (!it.desc.isEmpty()) {
        l.push_back("$DESC");
        for (const QString& d : it.desc) l.push_back(ansi(d));
    }
    return l;
}

// A hive with the given items, made through the hive's own files.
inline void makeHive(const QString& file, const QList<TestItem>& items) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    ASSERT_TRUE(HiveFiles::createHive(db, file, &error)) << error.toStdString();
    for (const TestItem& it : items) {
        TStringList l = itemLines(it);
        db.ClearRecord();
        ASSERT_TRUE(db.AppendRecord(&l)) << it.id.toStdString();
    }
}

// Reads one item's record from a hive on disk; empty when it is not there.
inline TStringList readItem(const QString& hive, const QString& id) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    HiveFiles::openHive(db, hive, QStringLiteral("A001"));
    TStringList l;
    if (db.ReadRecord(ansi(id), &l) != 0) return {};
    return l;
}

inline int liveItems(const QString& hive) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    return HiveFiles::openHive(db, hive, QStringLiteral("A001")).itemCount;
}

inline void writeFile(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
