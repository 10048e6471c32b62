// Opening a hive for the main window without the window: the store it is
// opened on, the texts the user reads, and where the keyword list comes from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "AppContext.h"
#include "HiveOpening.h"
#include "HiveRights.h"
#include "HiveSession.h"

namespace {

class HiveOpeningTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        AppContext::Origin o;
        o.programDir = m_root + "prog";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "user.ini";
        o.useEnvironment = false;
        o.xdgDataHome = m_root + "xdg";
        m_context = std::make_unique<AppContext>(o);
    }
    void write(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
};

TEST_F(HiveOpeningTest, OpensOnTheTrialStoreAndTellsTheCount) {
    {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::createHive(db, m_root + "h.kap"));
        TStringList a = {"#NAME", "PA0010001", "$DENOM", "Alma"};
        TStringList b = {"#NAME", "PA0010002", "$DENOM", "Körte"};
        ASSERT_TRUE(db.AppendRecord(&a, false));
        ASSERT_TRUE(db.AppendRecord(&b, false));
    }
    TTBase trial;
    const THiveOpenResult r = HiveOpening::openOnTrial(trial, nullptr, m_root + "h.kap", "A001", {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.itemCount, 2);
    EXPECT_EQ(HiveFiles::fromStoreName(trial.DataName()), m_root + "h.kap");
    EXPECT_TRUE(HiveOpening::failureText(*m_context, r, m_root + "h.kap").isEmpty());
    EXPECT_EQ(HiveOpening::loadedText(*m_context, r), "2 elem betöltve");
    THiveOpenResult fused = r;
    fused.onFuse = true;
    EXPECT_EQ(HiveOpening::loadedText(*m_context, fused), "2 elem betöltve — " + HiveFiles::fuseNote(fused, *m_context));
    EXPECT_FALSE(r.writesUnsafe) << "a local disk is written";
    // On a GlusterFS client that loses writes the user is told that the hive
    // is only read there, and which volume setting makes it safe; so is a
    // mend the store refused there.
    fused.writesUnsafe = true;
    EXPECT_TRUE(HiveOpening::loadedText(*m_context, fused).contains("performance.quick-read off"));
    THiveOpenResult unmended = r;
    unmended.mend.needed = true;
    unmended.mend.failure = TStoreFailure::sfUnsafeShare;
    const QString why = HiveFiles::mendMessage(unmended, *m_context, m_root + "h.kap");
    EXPECT_TRUE(why.contains("performance.quick-read off")) << why.toStdString();
    EXPECT_FALSE(why.contains("lemez")) << "not a failing disk";

    // A file that is not a hive is refused with its data file named; a
    // missing one says nothing.
    write(m_root + "szoveg.kap", QByteArray("nem kaptár, csak szöveg\r\n").repeated(40));
    TTBase other;
    const THiveOpenResult bad = HiveOpening::openOnTrial(other, nullptr, m_root + "szoveg.kap", "A001", {});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.failure, THiveOpenResult::NotAHive);
    EXPECT_TRUE(HiveOpening::failureText(*m_context, bad, m_root + "szoveg.txt").endsWith(m_root + "szoveg.kap"));
    const THiveOpenResult gone = HiveOpening::openOnTrial(other, nullptr, m_root + "nincs.kap", "A001", {});
    EXPECT_EQ(gone.failure, THiveOpenResult::Missing);
    EXPECT_TRUE(HiveOpening::failureText(*m_context, gone, m_root + "nincs.kap").isEmpty());
}

// What a file chosen to open or to import is read as: the typed extension
// decides before the filter; open refuses a hive that is not there (it would
// be made empty), import reads the name with its kind's extension.
TEST_F(HiveOpeningTest, AChosenFileIsReadByItsExtensionElseByTheFilter) {
    write(m_root + "h.kap", "x");
    write(m_root + "list.klg", "x");
    write(m_root + "other.txt", "x");
    // The language table parts a text's lines with '\r'.
    const QString notAHive = "A fájl nem kaptár, vagy nem olvasható:\r";
    const QString notFound = "A fájl nem található:\r";
    struct Case {
        const char* chosen;
        bool listFilter;
        bool import;
        const char* file;  // as read, below the folder
        int mode;
        QString refusal;  // its start; the path follows
    } cases[] = {
        {"h.kap", true, false, "h.kap", 1, {}},
        {"h", false, false, "h", 1, {}},                 // its data file is there
        {"list.klg", false, false, "list.klg", 2, {}},
        {"gone.klg", false, false, "gone.klg", 2, {}},   // a saved list's own check comes later
        {"x", true, false, "x", 2, {}},
        {"other.txt", false, false, "other.txt", 1, notAHive},
        {"h.KAP", false, false, "h.KAP", 1, notAHive},   // another case is another file
        {"list", true, true, "list.klg", 2, {}},
        {"h", false, true, "h.kap", 1, {}},
        {"list.klg", false, true, "list.klg", 2, {}},
        {"h", true, true, "h.klg", 2, notFound},
        {"gone.kap", true, true, "gone.kap", 1, notFound},
    };
    for (const Case& c : cases) {
        const QString chosen = m_root + c.chosen;
        const HiveOpening::TChosenFile f = c.import ? HiveOpening::chosenToImport(*m_context, chosen, c.listFilter)
                                                    : HiveOpening::chosenToOpen(*m_context, chosen, c.listFilter);
        const std::string what = std::string(c.chosen) + (c.import ? " import" : " open");
        EXPECT_EQ(f.file, m_root + c.file) << what;
        EXPECT_EQ(f.mode, c.mode) << what;
        EXPECT_EQ(f.refusal, c.refusal.isEmpty() ? QString() : c.refusal + (c.import ? f.file : chosen)) << what;
    }
}

TEST_F(HiveOpeningTest, AHiveIsMadeEmptyWithItsKeyFileOrNotAtAll) {
    ASSERT_TRUE(HiveOpening::createEmpty(nullptr, m_root + "uj.kap"));
    EXPECT_TRUE(QFileInfo(m_root + "uj.key").isFile());
    EXPECT_EQ(QFileInfo(m_root + "uj.key").size(), 0);
    TTBase trial;
    const THiveOpenResult r = HiveOpening::openOnTrial(trial, nullptr, m_root + "uj.kap", "A001", {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.itemCount, 0);
    // Where it cannot be made (a file stands where its folder should be), nothing is left.
    write(m_root + "fajl", "x");
    const QStringList before = QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_FALSE(HiveOpening::createEmpty(nullptr, m_root + "fajl/uj.kap"));
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(QFileInfo(m_root + "fajl").isFile());
}

TEST_F(HiveOpeningTest, FailureTextsNameTheDataFileOrStaySilent) {
    const struct Case {
        THiveOpenResult::Failure failure;
        QString text;  // empty: nothing is shown
    } cases[] = {
        {THiveOpenResult::None, {}},
        {THiveOpenResult::Missing, {}},
        {THiveOpenResult::Protected, {}},
        {THiveOpenResult::NoViewRight, {}},
        {THiveOpenResult::CannotCreate, "Nem lehet létrehozni a következő állományt: /x/h.kap"},
        {THiveOpenResult::NotAHive, "A fájl nem kaptár, vagy nem olvasható:\r/x/h.kap"},
        {THiveOpenResult::BadIndexes, "A kaptár indexei nem olvashatók, és újra sem építhetők:\r/x/h.kap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.failure));
        THiveOpenResult r;
        r.failure = c.failure;
        EXPECT_EQ(HiveOpening::failureText(*m_context, r, "/x/h.ka0"), c.text);
    }
    EXPECT_EQ(HiveOpening::createFailureText(*m_context, "/x/uj.kap"), "Nem lehet létrehozni a következő állományt: /x/uj.kap");
}

TEST_F(HiveOpeningTest, KeywordListComesFromTheKeyFileOrIsToBeHarvested) {
    KeywordFile k;
    EXPECT_EQ(HiveOpening::startKeywordList(k, m_root + "a.kap"), HiveOpening::KeywordsToHarvest);
    EXPECT_EQ(k.fileName(), m_root + "a.key");
    EXPECT_FALSE(k.ready);

    write(m_root + "b.key", "alma\r\nk\xf6rte\r\n");
    EXPECT_EQ(HiveOpening::startKeywordList(k, m_root + "b.kap"), HiveOpening::KeywordsLoaded);
    EXPECT_TRUE(k.ready);
    EXPECT_EQ(k.keywords(), QStringList({"alma", "körte"}));

    // A key file that cannot be read leaves no keywords of the hive before.
    ASSERT_TRUE(QDir().mkpath(m_root + "c.key"));
    EXPECT_EQ(HiveOpening::startKeywordList(k, m_root + "c.kap"), HiveOpening::KeywordsUnreadable);
    EXPECT_FALSE(k.ready);
    EXPECT_EQ(k.count(), 0);
    EXPECT_EQ(k.fileName(), m_root + "c.key");
}

TEST_F(HiveOpeningTest, PackKeepsTheLiveItemsAndRebuildsTheIndexes) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, m_root + "p.kap"));
    for (int i = 1; i <= 3; ++i) {
        TStringList rec = {"#NAME", "PA001000" + std::to_string(i), "$DENOM", "Elem"};
        ASSERT_TRUE(db.AppendRecord(&rec, false));
    }
    TStringList lines;
    ASSERT_EQ(db.ReadRecord("PA0010002", &lines), 0);
    ASSERT_TRUE(db.DeleteRecord());
    const qint64 before = QFileInfo(m_root + "p.kap").size();
    int indexing = 0;
    ASSERT_TRUE(HiveOpening::pack(db, [&] { ++indexing; }));
    EXPECT_EQ(indexing, 1);
    EXPECT_EQ(db.IndexFormat(), if3_2);
    EXPECT_LT(QFileInfo(m_root + "p.kap").size(), before);
    EXPECT_EQ(HiveFiles::itemCount(db), 2);
    EXPECT_EQ(db.ReadRecord("PA0010003", &lines), 0);
    EXPECT_NE(db.ReadRecord("PA0010002", &lines), 0);
    EXPECT_EQ(HiveOpening::packFailureText(*m_context, "/x/p.kap"),
              "A kaptár tömörítése nem sikerült, a korábbi állapota megmaradt:\r/x/p.kap");
}

}  // namespace

TEST_F(HiveOpeningTest, TheSessionTakesOverTheTrialStoreWithTheHivesRightsAlbumKeywordsAndUndo) {
    // Hive a: one item, a key file and an album archive of one entry; hive b:
    // two items, passwords, neither a key file nor an album.
    const auto make = [&](const QString& kap, int items, bool passwords) {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::createHive(db, kap));
        for (int i = 1; i <= items; ++i) {
            TStringList rec = {"#NAME", "PA001000" + std::to_string(i), "$DENOM", "Elem"};
            ASSERT_TRUE(db.AppendRecord(&rec, false));
        }
        if (passwords) ASSERT_TRUE(HiveRights::writePasswords(db, "nez", "mod"));
    };
    make(m_root + "a.kap", 1, false);
    make(m_root + "b.kap", 2, true);
    ASSERT_TRUE(QFile::remove(m_root + "b.key"));  // made empty with the hive
    write(m_root + "a.key", "alma\r\n");
    QByteArray entry(AlbumArchive::kEntrySize, '\0');
    entry[0] = 12;
    entry.replace(1, 12, "A0010001.jpg");
    write(m_root + "a.igx", QByteArray(AlbumArchive::kHeaderSize, 'H') + entry);
    write(m_root + "a.igk", "JPEG");

    THiveSession s;
    int reports = 0;
    s.store.OnProgrDisp = [&reports](TTBase&) { ++reports; };
    const auto open = [&](const QString& kap, int granted) {
        TTBase trial;
        const THiveOpenResult r = HiveOpening::openOnTrial(trial, nullptr, kap, "A001",
                                                           [granted](const QString&, const QString&) { return granted; });
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return s.takeOver(trial, r, kap);
    };

    EXPECT_EQ(open(m_root + "a.kap", hrNone), HiveOpening::KeywordsLoaded);  // no passwords: both rights
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.file(), m_root + "a.kap");
    EXPECT_EQ(HiveFiles::itemCount(s.store), 1);
    EXPECT_TRUE(s.modifyRight);
    EXPECT_TRUE(s.keywords.ready);
    EXPECT_EQ(s.keywords.keywords(), QStringList({"alma"}));
    EXPECT_EQ(s.album.offsetOf("a0010001"), 0);
    ASSERT_TRUE(s.store.OnProgrDisp);  // the store keeps reporting to its owner
    s.store.OnProgrDisp(s.store);
    EXPECT_EQ(reports, 1);

    // A deletion can be taken back while its hive stays, also when it is opened again.
    s.undo.remember(CardDeletion::deleteCards(s.store, s.file(), {"Elem\tPA0010001"}));
    ASSERT_TRUE(s.undo.canUndo(m_root + "a.kap"));
    open(m_root + "a.kap", hrNone);
    EXPECT_TRUE(s.undo.canUndo(m_root + "a.kap"));

    // Another hive, opened for viewing only: its passwords, no album, keywords to harvest, no undo.
    EXPECT_EQ(open(m_root + "b.kap", hrView), HiveOpening::KeywordsToHarvest);
    EXPECT_EQ(s.file(), m_root + "b.kap");
    EXPECT_EQ(HiveFiles::itemCount(s.store), 2);
    EXPECT_FALSE(s.modifyRight);
    EXPECT_EQ(s.viewPsw, "nez");
    EXPECT_EQ(s.modifyPsw, "mod");
    EXPECT_EQ(s.highestCounter, "0002");
    EXPECT_EQ(s.keywords.count(), 0);
    EXPECT_FALSE(s.keywords.ready);
    EXPECT_FALSE(s.album.isLoaded());
    EXPECT_EQ(s.album.offsetOf("a0010001"), -1);
    open(m_root + "a.kap", hrNone);
    EXPECT_FALSE(s.undo.canUndo(m_root + "a.kap"));  // forgotten, not only hidden
}
