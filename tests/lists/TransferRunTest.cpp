// What an import or export takes before a store is touched, and the report
// the user reads afterwards.
#include "AppContext.h"
#include "HiveOpening.h"
#include "HiveRights.h"
#include "ItemIdentifier.h"
#include "ListsTestSupport.h"
#include "SavedList.h"
#include "TransferRun.h"
#include "TransferTexts.h"

#include <memory>

namespace {

// Exercises the steps around a transfer against two small hives built afresh for each test in a
// temporary folder. importSource and exportTarget turn a chosen name into a hive path, or into a
// refusal with its text. runImport and runExport then open the other hive, call the start callback
// once it is accepted, and copy to or from the open store. transferReport and
// protectionFailureText turn outcomes into the words the user reads. The run test is one long
// sequence on a single open store, so its counts depend on the order of its steps.
class TransferRunTest : public ::testing::Test {
protected:
    // The two hives share no identifier: fo.kap gets PA0010001 and PA0010002, masik.kap gets
    // PA0010003 and PA0010004. The copied, missing and duplicate counts below rest on that split.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
        m_open = m_root + "fo.kap";
        m_other = m_root + "masik.kap";
        makeHive(m_open, numberedItems(1, 2));
        makeHive(m_other, numberedItems(3, 2));
        AppContext::Origin o;
        // The bin folder stays empty and neither ini file is created here, so the expected wording
        // does not come from files the fixture supplies.
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
    }
    // Declared first and so destroyed last: the context is gone before the folder is removed.
    QTemporaryDir m_dir;
    QString m_root, m_open, m_other;
    std::unique_ptr<AppContext> m_context;
};

TEST_F(TransferRunTest, ImportSourceFromHivesAndSavedLists) {
    const QStringList entries{cardListEntry("Elem 3", "PA0010003"), cardListEntry("Elem 4", "PA0010004")};
    // The three lists hold the same entries and differ only in the hive they name: the other one,
    // the open one, and one that does not exist.
    ASSERT_TRUE(SavedList::write(m_root + "jo.klg", m_other, entries));
    ASSERT_TRUE(SavedList::write(m_root + "sajat.klg", m_open, entries));
    ASSERT_TRUE(SavedList::write(m_root + "arva.klg", m_root + "eltunt.kap", entries));
    QFile bad(m_root + "rossz.klg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x81\x83\x88\n");  // bytes Windows-1250 leaves undefined
    // Closing flushes the bytes to disk; without it importSource could find an empty file instead
    // of an undecodable one.
    bad.close();

    // The savedList flag decides which extension a bare name gets: "masik" is looked up as
    // masik.kap, "jo" as jo.klg. A name that already has its extension gives the same result.
    const struct Case {
        const char* chosen;
        bool savedList;
        TImportSource::Refusal refusal;
        QString source;
        QStringList ids;
        QString textHas;
    } cases[] = {
        {"masik", false, TImportSource::None, m_other, {}, {}},
        {"masik.kap", false, TImportSource::None, m_other, {}, {}},
        {"fo", false, TImportSource::SameHive, m_open, {}, "csak egy másik"},
        {"jo", true, TImportSource::None, m_other, {"PA0010003", "PA0010004"}, {}},
        {"sajat.klg", true, TImportSource::SameHive, m_open, {"PA0010003", "PA0010004"}, "csak egy másik"},
        {"arva", true, TImportSource::ListHiveMissing, {}, {}, "eltunt.kap"},
        {"nincs", true, TImportSource::ListUnreadable, {}, {}, "nincs.klg"},
        {"rossz", true, TImportSource::ListUnreadable, {}, {}, "rossz.klg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const TImportSource s = importSource(*m_context, m_root + c.chosen, c.savedList, m_open);
        EXPECT_EQ(s.refusal, c.refusal);
        // For these two refusals the table has no source or identifiers to compare, so only the
        // refusal and its text are checked. A SameHive refusal still carries both, as the
        // "sajat.klg" row shows.
        if (c.refusal != TImportSource::ListHiveMissing && c.refusal != TImportSource::ListUnreadable) {
            // Compared as hives, not as strings, so another spelling of the same path would pass.
            EXPECT_TRUE(HiveTransfer::sameHive(s.source, c.source)) << s.source.toStdString();
            EXPECT_EQ(s.ids, c.ids);
            EXPECT_EQ(s.fromList, c.savedList);
        }
        // A text is present exactly when there is a refusal.
        EXPECT_EQ(s.text.isEmpty(), c.refusal == TImportSource::None) << s.text.toStdString();
        if (!c.textHas.isEmpty()) EXPECT_TRUE(s.text.contains(c.textHas)) << s.text.toStdString();
    }
    // The missing hive's advice names the list and the hive it looked for.
    const TImportSource orphan = importSource(*m_context, m_root + "arva", true, m_open);
    EXPECT_TRUE(orphan.text.contains(m_root + "arva.klg"));
    EXPECT_TRUE(orphan.text.contains("Ha az eredeti kaptár megszűnt, nincs mit tenni."));
    EXPECT_TRUE(orphan.text.endsWith("(" + m_root + "eltunt.kap)."));
}

TEST_F(TransferRunTest, ExportTargetRefusesTheOpenHiveFirstThenAnEmptySelection) {
    // The row "fo" with 0 selected breaks both rules at once and fixes their order: SameHive wins
    // over NoneSelected.
    const struct Case {
        const char* chosen;
        qsizetype selected;
        TExportTarget::Refusal refusal;
        const char* file;
    } cases[] = {
        {"uj", 2, TExportTarget::None, "uj.kap"},
        {"masik.kap", 1, TExportTarget::None, "masik.kap"},
        {"uj", 0, TExportTarget::NoneSelected, "uj.kap"},
        {"fo", 3, TExportTarget::SameHive, "fo.kap"},
        {"fo", 0, TExportTarget::SameHive, "fo.kap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const TExportTarget t = exportTarget(*m_context, m_root + c.chosen, m_open, c.selected);
        EXPECT_EQ(t.refusal, c.refusal);
        // The completed file name is expected on refusals too: "uj" with nothing selected still
        // yields uj.kap.
        EXPECT_EQ(t.file, m_root + c.file);
        EXPECT_EQ(t.text.isEmpty(), c.refusal == TExportTarget::None);
    }
    EXPECT_EQ(exportTarget(*m_context, m_root + "uj", m_open, 0).text,
              "Nincs kijelölt elem, amelyet exportálni lehetne.");
}

// The open hive grows from 2 items to 3 and then 4, while the start count goes 1, 2, stays at 2
// through the three refused runs, and ends at 3.
TEST_F(TransferRunTest, ImportAndExportRunOnTheOpenHivesStore) {
    TTBase open;
    ASSERT_TRUE(HiveOpening::openOnTrial(open, nullptr, m_open, "A001", {}).ok);
    KeywordFile keywords;
    ASSERT_EQ(HiveOpening::startKeywordList(keywords, m_open), HiveOpening::KeywordsLoaded);
    int started = 0;
    // Counts how often a run reaches the start of its copy, which separates a hive refused at
    // opening from a copy that moved nothing.
    const auto count = [&started] { ++started; };

    // A saved list naming one item of the other hive and one it lacks.
    ASSERT_TRUE(SavedList::write(m_root + "lista.klg", m_other,
                                 {cardListEntry("Elem 3", "PA0010003"), cardListEntry("Elem 9", "PA0010009")}));
    // The list names PA0010003, which masik.kap holds, and PA0010009, which it lacks: one copied,
    // one missing, and 2 + 1 = 3 items in the open hive.
    TTransferRun run = runImport(open, keywords, importSource(*m_context, m_root + "lista", true, m_open), {}, {}, count);
    ASSERT_TRUE(run.other.ok);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(run.result.copied, 1);
    EXPECT_EQ(run.result.missing, 1);
    EXPECT_EQ(HiveFiles::itemCount(open), 3);
    EXPECT_TRUE(run.keywordsRead);
    // The keyword list in memory must gain the imported item's keyword as part of the run; nothing
    // reloads it here.
    EXPECT_TRUE(keywords.contains("kulcs3"));

    // The whole other hive: the item brought before is a duplicate, passed over.
    TTransferHooks hooks;
    QStringList asked;
    // The comma expression notes the identifier and then answers daYes, which passes over this one
    // duplicate and lets the copy go on.
    hooks.askDuplicateForAll = [&asked](const QString& id) { return asked << id, daYes; };
    run = runImport(open, keywords, importSource(*m_context, m_other, false, m_open), {}, hooks, count);
    EXPECT_EQ(run.result.copied, 1);
    EXPECT_EQ(run.result.duplicates, 1);
    EXPECT_EQ(asked, QStringList({"PA0010003"}));
    EXPECT_EQ(HiveFiles::itemCount(open), 4);
    EXPECT_TRUE(keywords.contains("kulcs4"));

    // A protected hive whose rights are not given is not taken: nothing starts.
    {
        // The inner scope destroys this store before runImport opens the same hive for itself.
        TTBase other;
        ASSERT_TRUE(HiveOpening::openOnTrial(other, nullptr, m_other, "A001", {}).ok);
        ASSERT_TRUE(HiveRights::writePasswords(other, "nez", "mod"));
    }
    // Grants no rights whatever passwords the hive holds, as if the user had failed the prompt.
    const TRightsCheck refused = [](const QString&, const QString&) { return int(hrNone); };
    run = runImport(open, keywords, importSource(*m_context, m_other, false, m_open), refused, {}, count);
    EXPECT_FALSE(run.other.ok);
    EXPECT_NE(run.other.failure, tfNone);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(run.result.copied, 0);

    // A refused source or one that is not there starts nothing and is not made.
    const QStringList before = QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    TImportSource refusedIn = importSource(*m_context, m_root + "nincs", true, m_open);
    ASSERT_EQ(refusedIn.refusal, TImportSource::ListUnreadable);
    run = runImport(open, keywords, refusedIn, {}, {}, count);
    EXPECT_FALSE(run.other.ok);
    // Filled in by hand to get past importSource, so the run itself has to notice that the hive
    // does not exist and must not create it.
    TImportSource missing;
    missing.source = m_root + "eltunt.kap";
    run = runImport(open, keywords, missing, {}, {}, count);
    EXPECT_FALSE(run.other.ok);
    EXPECT_EQ(run.other.failure, tfSourceUnreadable);
    EXPECT_EQ(run.other.hive, m_root + "eltunt.kap");
    EXPECT_EQ(started, 2);
    EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // An export makes its new target and takes exactly the identifiers given.
    run = runExport(open, m_root + "uj.kap", {"PA0010001", "PA0010004"}, {}, {}, count);
    ASSERT_TRUE(run.other.ok);
    EXPECT_TRUE(run.other.created);
    EXPECT_EQ(run.result.copied, 2);
    EXPECT_EQ(started, 3);
    // A separate store reopens the new file, so the checks read what was written and not the state
    // of the run.
    TTBase made;
    ASSERT_TRUE(HiveOpening::openOnTrial(made, nullptr, m_root + "uj.kap", "A001", {}).ok);
    EXPECT_EQ(HiveFiles::itemCount(made), 2);
    TStringList lines;
    EXPECT_EQ(made.ReadRecord("PA0010004", &lines), 0);
}

TEST_F(TransferRunTest, ReportCountsAndTellsWhyACopyStopped) {
    // Only the count is set; a result not marked as failed must give an empty failure text.
    TTransferResult done;
    done.copied = 3;
    TTransferReport r = transferReport(*m_context, "4031", "%d elem importálva.", done);
    EXPECT_EQ(r.count, "3 elem importálva.");
    EXPECT_TRUE(r.failure.isEmpty());

    // A copy cut short still reports its 2 items, both in the count line and at the start of the
    // failure text.
    TTransferResult cut;
    cut.copied = 2;
    cut.failed = true;
    cut.failure = tfDiskFull;
    cut.failedHive = m_other;
    r = transferReport(*m_context, "4960", "%d elem exportálva.", cut);
    EXPECT_EQ(r.count, "2 elem exportálva.");
    EXPECT_TRUE(r.failure.startsWith("Az átvitel megszakadt, 2 elem került át.")) << r.failure.toStdString();
    // Not const because replace changes the string in place. The raw text marks line breaks with
    // '|', and the report must already have turned them into newlines.
    QString why = transferFailureText(*m_context, tfDiskFull, m_other);
    EXPECT_TRUE(r.failure.endsWith(why.replace('|', '\n'))) << r.failure.toStdString();
    EXPECT_FALSE(r.failure.contains('|'));
}

TEST_F(TransferRunTest, ProtectionFailureGivesTheReason) {
    const struct Case {
        TRightsFailure failure;
        const char* reason;
    } cases[] = {
        {rfReadOnly, "a kaptár fájljai nem írhatók"},
        {rfNotAnsi, "olyan karaktert tartalmaz, amely nem rögzíthető"},
        {rfNotStored, "a kaptár nem fogadta el a jogosultság rekordot"},
    };
    // The fixed heading and the reason are joined by a carriage return, not by the newline the
    // transfer report uses.
    for (const Case& c : cases)
        EXPECT_EQ(protectionFailureText(*m_context, c.failure), QString("A kaptár védelme nem tárolható:\r") + c.reason);
}

}  // namespace
