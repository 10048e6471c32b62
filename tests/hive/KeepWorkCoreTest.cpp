// The core under the main window's protections: deletions taken back
// exactly, start-up commands one after the other, creations that leave
// nothing half-made, thumbnails other items still show.
#include <gtest/gtest.h>

#include "CardDeletion.h"
#include "HiveFiles.h"
#include "SavedList.h"
#include "StartupQueue.h"
#include "ThumbnailUse.h"

#include "HiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

TStringList card(const std::string& id, const std::string& name, const std::vector<std::string>& extra = {}) {
    TStringList l{"#NAME", id, "$DENOM", name, "$KEYS", "kulcs", "$PROPS", "Címke", "f.bmp", "202401021530"};
    l.insert(l.end(), extra.begin(), extra.end());
    return l;
}

std::map<std::string, std::string> records(TTBase& db) {
    std::map<std::string, std::string> out;
    db.ForEachRecord([&](std::string_view n, std::string_view t) {
        out[std::string(n)] = std::string(t);
        return true;
    });
    return out;
}

class KeepWorkCore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_hive = m_dir.path() + "/h.kap";
    }
    void open(TTBase& db) {
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, m_hive, "A001").ok);
    }
    QTemporaryDir m_dir;
    QString m_hive;
};

}  // namespace

TEST_F(KeepWorkCore, UndoAppendsTheSameRecordsAndSkipsAnIdentifierThatCameBack) {
    fillHive(m_hive.toStdString(), {card("PA0010001", "Egy", {"$DIA", "A0010009", "$DESC", "sor 1", "sor 2"}),
                                    card("PA0010002", "Kettő"), card("SA0010003", "Három")});
    TTBase db;
    open(db);
    const auto before = records(db);
    std::vector<bool> gone;
    TDeleteUndo undo;
    undo.remember(CardDeletion::deleteCards(db, m_hive, {"Egy\tPA0010001", "Semmi\tPA00100ZZ", "nincs elválasztó",
                                                         "Három\tSA0010003"}, &gone));
    EXPECT_EQ(gone, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(records(db).size(), 1u);
    EXPECT_TRUE(undo.canUndo(m_hive));
    EXPECT_FALSE(undo.canUndo(m_dir.path() + "/other.kap"));
    ASSERT_EQ(undo.count(), 2);

    // Another program stores a record under one of the identifiers meanwhile.
    TStringList again = card("SA0010003", "Új három");
    ASSERT_TRUE(db.AppendRecord(&again));
    const TUndoResult r = undo.undo(db);
    EXPECT_EQ(r.restored, QStringList({"Egy\tPA0010001"}));
    EXPECT_EQ(r.present, QStringList({"Három\tSA0010003"}));
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(undo.canUndo(m_hive));
    auto now = records(db);
    EXPECT_EQ(now["PA0010001"], before.at("PA0010001"));
    EXPECT_NE(now["SA0010003"], before.at("SA0010003"));  // the other program's record stays
    TStringList problems;
    EXPECT_TRUE(db.Check(problems)) << (problems.empty() ? "" : problems.front());
}

TEST_F(KeepWorkCore, StartupCommandsArePostedOneAfterTheOther) {
    std::vector<std::pair<int, int>> posted;
    TStartupQueue q([&](int g, int c) { posted.push_back({g, c}); });
    q.add(1030, 50);
    q.add(1030, 32);
    q.start();
    ASSERT_EQ(posted.size(), 1u);
    // While the first runs (a password prompt's loop) nothing more is posted,
    // whatever else the window finishes meanwhile.
    q.finished(1030, 32);
    q.finished(1029, 10);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_FALSE(q.done());
    q.finished(1030, 50);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], std::make_pair(1030, 32));
    q.finished(1030, 32);
    EXPECT_TRUE(q.done());
    EXPECT_EQ(posted.size(), 2u);
}

// Regression: a failed creation left a 0-byte ".kap" behind, and every later
// export to that name failed.
TEST_F(KeepWorkCore, AFailedCreationLeavesNothingBehind) {
    const QString base = m_dir.path() + "/uj/mappa/nev";
    // A folder where the keyword index belongs: the indexes cannot be built.
    ASSERT_TRUE(QDir().mkpath(base + ".ka2"));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    EXPECT_FALSE(HiveFiles::createHive(db, base + ".kap", &error));
    EXPECT_FALSE(error.isEmpty());
    for (const char* ext : {".kap", ".ka1", ".ka3", ".tdp", ".key"})
        EXPECT_FALSE(QFileInfo::exists(base + ext)) << ext;
    EXPECT_TRUE(QFileInfo(base + ".ka2").isDir());  // what was there before stays

    // The existence check sees a companion alone, whatever extension was typed.
    EXPECT_EQ(HiveFiles::existingHiveFiles(base + ".txt"), QStringList({base + ".ka2"}));
    // The question before making it names the companions there, or the data
    // file alone once that exists.
    EXPECT_EQ(HiveFiles::existingShown(base + ".txt"), base + ".ka2");
    QFile key(base + ".key");
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.close();
    EXPECT_EQ(HiveFiles::existingShown(base), base + ".ka2, " + base + ".key");
    EXPECT_EQ(HiveFiles::existingShown(m_dir.path() + "/uj/mappa/masik"), QString());
    ASSERT_TRUE(QFile::remove(base + ".key"));

    // Then a creation that can succeed does, under the same name.
    QDir(base + ".ka2").removeRecursively();
    EXPECT_TRUE(HiveFiles::createHive(db, base, &error)) << error.toStdString();
    EXPECT_EQ(HiveFiles::existingHiveFiles(base), HiveFiles::hiveFileSet(base));
    EXPECT_EQ(HiveFiles::existingShown(base + ".txt"), base + ".kap");
}

TEST_F(KeepWorkCore, AThumbnailIsUsedByAnItemThatNamesItOrOwnsIt) {
    fillHive(m_hive.toStdString(), {card("PA0010001", "Saját"), card("PA0010002", "Megosztja", {"$DIA", "a0010001"}),
                                    card("PA0010003", "Semmi", {"$DIA", "-"}), card("PA0010004", "Más", {"$DIA", "A0010007"})});
    TTBase db;
    open(db);
    struct Row {
        const char* name;
        const char* except;
        bool used;
    } rows[] = {
        {"A0010001", "PA0010001", true},   // the second item names it
        {"A0010001", "PA0010002", true},   // the first owns it by its identifier
        {"A0010003", "PA0010003", false},  // "-" shows none
        {"A0010007", "PA0010004", false},
        {"A0010007", "PA0010001", true},
        {"A0010004", "PA0010004", false},  // its own name, while it shows another
        {"", "PA0010001", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(thumbnailUsedByOthers(db, QString::fromLatin1(r.name), QString::fromLatin1(r.except)), r.used)
            << r.name << " " << r.except;
}

// Regression: a list named "X.KLG" was looked for as "X.klg", not found, and
// the card list was emptied.
TEST_F(KeepWorkCore, AListWithAnUpperCaseExtensionIsReadUnderItsOwnName) {
    fillHive(m_hive.toStdString(), {card("PA0010001", "Egy")});
    const QString list = m_dir.path() + "/LISTA.KLG";
    ASSERT_TRUE(SavedList::write(list, m_hive, {"Egy\tPA0010001"}));
    const THiveOpenPlan plan = planHiveOpen(list, 2, m_hive);
    EXPECT_EQ(plan.action, THiveOpenPlan::ListOnly);
    EXPECT_EQ(plan.entries, QStringList({"Egy\tPA0010001"}));
}

// Regression: "X.KAP" was opened as "X.kap", which did not exist and was made
// empty in its place.
TEST_F(KeepWorkCore, AHiveNamedWithAnUpperCaseExtensionIsThatHive) {
    const QString upper = m_dir.path() + "/NAGY.KAP";
    fillHive(upper.toStdString(), {card("PA0010001", "Egy")});
    EXPECT_EQ(HiveFiles::dataNameOf(upper), upper);
    EXPECT_EQ(HiveFiles::dataNameOf(m_dir.path() + "/nev"), m_dir.path() + "/nev.kap");
    EXPECT_EQ(HiveFiles::dataNameOf(m_dir.path() + "/nev.klg"), m_dir.path() + "/nev.kap");
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    const THiveOpenResult r = HiveFiles::openHive(db, upper, "A001");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.created);
    EXPECT_EQ(r.itemCount, 1);
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + "/NAGY.kap"));
}
