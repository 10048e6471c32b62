#include <gtest/gtest.h>

#include <thread>

#include "Collation.h"
#include "HiveTestSupport.h"
#include "HiveFiles.h"
#include "KeywordFile.h"

TEST(KeywordFile, SortedCaseInsensitiveFirstSpellingWins) {
    KeywordFile k;
    for (const char* w : {"zebra", "Ágy", "alma", "ALMA", "csiga", "cica", "Zebra"}) k.add(QString::fromUtf8(w));
    // Hungarian order: accents are a lesser difference; "cs" is a letter after "c".
    EXPECT_EQ(k.keywords(), QStringList({QString::fromUtf8("Ágy"), "alma", "cica", "csiga", "zebra"}));
    EXPECT_TRUE(k.contains("Cica"));
    EXPECT_FALSE(k.add(""));
    EXPECT_FALSE(k.add(QString::fromUtf8("日本")));
}

// Words added at once end as added one by one: in order, the first spelling
// of a word kept (within the batch and against the list), empty ones skipped.
TEST(KeywordFile, AddingManyAtOnceEqualsAddingThemInTurn) {
    auto cp = [](const char* utf8) {
        std::string out;
        kalvor::collation::fromUtf8(utf8, out);
        return out;
    };
    std::vector<std::string> start, more;
    for (const char* w : {"zebra", "Ágy", "cica", "ló", "dzsungel"}) start.push_back(cp(w));
    for (const char* w : {"ALMA", "alma", "", "Cica", "csiga", "ágy", "agy", "Ló", "lo", "dz", "dzs", "zs", "z",
                          "őz", "öz", "Zebra", "cz", "a", "A"})
        more.push_back(cp(w));
    for (bool fromStart : {false, true}) {
        KeywordFile one, many;
        if (fromStart)
            for (const std::string& w : start) {
                one.addBytes(w);
                many.addBytes(w);
            }
        int added = 0;
        for (const std::string& w : more) added += one.addBytes(w) ? 1 : 0;
        const std::vector<std::string_view> views(more.begin(), more.end());
        EXPECT_EQ(many.addManyBytes(views), added) << fromStart;
        EXPECT_EQ(many.bytes(), one.bytes()) << fromStart;
    }
}

TEST(KeywordFile, SaveLoadAndAddRecordTheFileTime) {
    TempDir dir;
    KeywordFile k;
    k.setFileName(KeywordFile::keyFileOf(q(dir / "h.kap")));
    EXPECT_EQ(k.fileName(), q(dir / "h.key"));
    // "Ló" differs from "ló" only in case, so two words are new. addKeywords also writes the file,
    // as the next check shows.
    EXPECT_EQ(k.addKeywords({"ló", "alma", "Ló"}), 2);
    EXPECT_EQ(readBytes(dir / "h.key"), "alma\r\nl\xF3\r\n");
    EXPECT_NE(k.fileTime(), 0);
    EXPECT_FALSE(k.changedOnDisk());
    EXPECT_EQ(k.addKeywords({"ALMA"}), 0);  // nothing new: no rewrite

    // Another program rewrites the file: the change is seen and loaded.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pause above gives this write a later file time than the recorded one. The content is
    // unsorted, holds repeats, an empty line and a last line without a line end; loading reduces
    // it to "a" and "b".
    writeBytes(dir / "h.key", "b\r\na\r\na\r\n\r\nB");
    EXPECT_TRUE(k.changedOnDisk());
    ASSERT_TRUE(k.load());
    EXPECT_EQ(k.keywords(), QStringList({"a", "b"}));
    EXPECT_FALSE(k.changedOnDisk());

    KeywordFile missing;
    missing.setFileName(q(dir / "none.key"));
    missing.add("x");
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.keywords(), QStringList({"x"}));  // a failed load keeps the list
}

TEST(KeywordFile, HarvestTakesLiveKeywordsOfTheAskedType) {
    TempDir dir;
    const std::string kap = dir / "h.kap";
    fillHive(kap, {{"#NAME", "PA0010001", "$DENOM", "a", "$KEYS", "fa", "L\xF3"},
                   {"#NAME", "SA0010002", "$DENOM", "b", "$KEYS", "l\xF3", "zene"},
                   {"#NAME", "PA0010003", "$DENOM", "c", "$KEYS", "t\xF6r\xF6lt"},
                   // Ahead of the S item in the "zene" group: passed over for 'S'.
                   {"#NAME", "PA0010004", "$DENOM", "d", "$KEYS", "zene"}});
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, q(kap), "A001").ok);
    ASSERT_EQ(db.ReadRecord("PA0010003", nullptr), 0);
    ASSERT_TRUE(db.DeleteRecord());

    KeywordFile k;
    k.add("régi");
    std::vector<int> percents;
    ASSERT_TRUE(k.harvest(db, ' ', [&](int p) { percents.push_back(p); }));
    EXPECT_EQ(k.keywords(), QStringList({"fa", QString::fromUtf8("Ló"), "zene"}));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    ASSERT_TRUE(k.harvest(db, 'S'));
    EXPECT_EQ(k.keywords(), QStringList({QString::fromUtf8("ló"), "zene"}));
}
