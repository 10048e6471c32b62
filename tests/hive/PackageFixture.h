// The installation a package is exported from, shared by the package tests.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <map>

#include "AlbumArchive.h"
#include "HiveFiles.h"
#include "HiveTestSupport.h"
#include "ItemRecord.h"
#include "LabelCatalogue.h"
#include "PackageExport.h"
#include "Thumbnails.h"

inline void writeFile(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline TStringList item(const char* id, const char* name, const char* key, const char* label, const char* file) {
    return {"#NAME", id, "$DENOM", name, "$KEYS", key, "$PROPS", label, file, "20240102153000", "$DESC", "egy sor"};
}

// A user's installation: a data root with its catalogue, its album and a hive
// whose items come from two labels, two of them under the same file name.
class PackageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = q(m_dir.path()) + "/root/";
        m_hive = m_root + "orak/lecke.kap";
        writeFile(m_root + "kepek/alma.bmp", "BM-kepek");
        writeFile(m_root + "rajzok/alma.bmp", "BM-rajzok");
        writeFile(m_root + "rajzok/sub/tabla.txt", "szoveg");
        fillHive(m_hive.toStdString(), {item("PA0010001", "Alma", "gyumolcs", "Kepek", "alma.bmp"),
                                        item("PA0010002", "Rajzolt alma", "rajz", "Rajzok", "alma.bmp"),
                                        item("TA0010003", "Tabla", "rajz", "Rajzok", "sub\\tabla.txt"),
                                        item("PA0010004", "Eltunt", "gyumolcs", "Kepek", "nincs.bmp")});
        ASSERT_TRUE(m_catalogue.open(m_root));
        ASSERT_TRUE(m_catalogue.setLabelPaths("Kepek", {m_root + "kepek/"}));
        ASSERT_TRUE(m_catalogue.setLabelPaths("Rajzok", {m_root + "rajzok/"}));
        m_catalogue.setHiveFolder(hiveFolderOf(m_hive));
        // A thumbnail in the user's album for the first item.
        m_thumb = QImage(80, 60, QImage::Format_RGB32);
        m_thumb.fill(qRgb(200, 30, 30));
        ASSERT_TRUE(thumbnails::saveThumbnail(m_thumb, m_root + "IGK/", "PA0010001").ok);
        HiveFiles::applyStoreDesign(m_db);
        ASSERT_TRUE(HiveFiles::openHive(m_db, m_hive, "A001").ok);
    }

    TPackageSource source() {
        return {&m_db, &m_catalogue, &m_archive, m_root + "IGK/", thumbnails::hiveAlbumDir(m_hive)};
    }

    // The package's hive `db` as a user with `user` sees it: the store sound,
    // every item whose source was found resolving to the bytes it came from.
    static void expectSoundAndResolving(TTBase& db, LabelCatalogue& user) {
        TStringList problems;
        EXPECT_TRUE(db.Check(problems)) << (problems.empty() ? "" : problems.front());
        const std::map<QString, QByteArray> want{{"PA0010001", "BM-kepek"}, {"PA0010002", "BM-rajzok"}, {"TA0010003", "szoveg"}};
        for (const auto& [id, bytes] : want) {
            TStringList lines;
            ASSERT_EQ(db.ReadRecord(id.toStdString(), &lines), 0) << id.toStdString();
            const ItemRecord r = ItemRecord::fromLines(lines);
            QString file = r.sourceFile;
            ASSERT_EQ(resolveSourcePath(file, user.labelPaths(r.label)), 0) << id.toStdString();
            EXPECT_EQ(readAll(file), bytes) << id.toStdString();
            EXPECT_EQ(r.desc, QStringList{"egy sor"});
        }
    }

    const QStringList m_ids{"PA0010001", "PA0010002", "TA0010003", "PA0010004"};
    TempDir m_dir;
    QString m_root, m_hive;
    QImage m_thumb;
    LabelCatalogue m_catalogue;
    AlbumArchive m_archive;
    TTBase m_db;
};
