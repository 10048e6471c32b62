// A hive, a label catalogue and a keyword list in a folder of the test's own,
// and the small media files a collection finds.
#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "HiveFiles.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "TBase.h"
#include "WindowTestSupport.h"

inline QApplication& collectApp() {
    static int argc = 1;
    static char name[] = "collect_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline void putFile(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << file.toStdString();
    f.write(bytes);
}

// A picture of one colour in the format its extension names.
inline void putPicture(const QString& file, QSize size, QColor colour) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    const QString suffix = QFileInfo(file).suffix().toLower();
    const char* format = suffix == "bmp" ? "BMP" : suffix == "png" ? "PNG" : "JPEG";
    ASSERT_TRUE(img.save(file, format)) << file.toStdString();
}

// An MP3 file's bytes ending in an ID3 version 1 tag when artist or title is given.
inline QByteArray mp3Bytes(const QByteArray& artist = {}, const QByteArray& title = {}) {
    QByteArray b(400, '\0');
    if (artist.isEmpty() && title.isEmpty()) return b;
    QByteArray tag = "TAG";
    tag += title.leftJustified(30, '\0', true);
    tag += artist.leftJustified(30, '\0', true);
    tag += QByteArray(30 + 4 + 30, '\0');
    tag += char(0);
    return b + tag;
}

// A fresh hive "h.kap" with its catalogue and keyword list under `root`.
class HiveFixture {
public:
    explicit HiveFixture(const QString& root) : m_root(root) {
        HiveFiles::applyStoreDesign(db);
        EXPECT_TRUE(HiveFiles::createHive(db, hiveFile()));
        EXPECT_TRUE(catalogue.open(root));
        keywords.setFileName(KeywordFile::keyFileOf(hiveFile()));
    }
    QString hiveFile() const { return m_root + "h.kap"; }
    QString albumDir() const { return m_root + "IGK/"; }
    QString destination() const { return m_root + "dest/"; }

    ItemRecord item(const QString& id) {
        TStringList lines;
        std::string name;
        toStore(id, name);
        if (db.ReadRecord(name, &lines) != 0) return {};
        return ItemRecord::fromLines(lines);
    }
    // Every problem the store's own check finds.
    QStringList storeProblems() {
        TStringList problems;
        db.Check(problems);
        QStringList out;
        for (const auto& p : problems) out << QString::fromStdString(p);
        return out;
    }

    TTBase db;
    LabelCatalogue catalogue;
    KeywordFile keywords;

private:
    QString m_root;
};
