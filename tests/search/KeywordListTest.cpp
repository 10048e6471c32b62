/*
 * Checks a keyword list that is harvested from a hive or loaded from a key file, kept sorted
 * without words that differ only in case, and written back to that file. Each test works in its
 * own temporary directory, and most compare the items in memory with what was put on disk. The key
 * file name has to be set first, directly or by opening or creating a hive, since harvest, load
 * and save go to it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "KeywordList.h"
#include "SearchFixture.h"

namespace {

// The words alma and gyümölcs recur in another case, and the only S item holds the capitalised
// Gyümölcs, so the spelling kept depends on which items are harvested.
const std::vector<FixtureItem> kItems = {
    {"PA0010001", "Alma", {"alma", "gyümölcs"}, "K", {}},
    {"SA0010003", "Almozik", {"almozik", "Gyümölcs"}, "K", {}},
    {"PA0010007", "Alma", {"Alma", "piros"}, "K", {}},
    {"TA0010004", "Őz", {"őz"}, "K", {}},
};

std::vector<std::string> asUtf8(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(utf8(s));
    return out;
}

TEST(KeywordList, HarvestKeepsOneOfEachCaseAndWritesTheKeyFile) {
    TempDir dir;
    TTBase hive;
    makeHive(hive, dir / "h.kap", kItems);
    TKeywordList list;
    list.setKeyFileName(TKeywordList::keyFileNameFor(hive.DataName()));
    // This entry must be gone after the harvest, which shows that the caller's list is replaced
    // and not appended to.
    std::vector<std::string> identifiers = {"stale"};
    std::vector<int> shown;
    list.CollectKeywords(hive, ' ', identifiers, [&](int p) { shown.push_back(p); });
    EXPECT_TRUE(list.ready());
    EXPECT_EQ(asUtf8(list.items()), (std::vector<std::string>{"alma", "almozik", "gyümölcs", "őz", "piros"}));
    EXPECT_EQ(readBytes(dir / "h.key"), cp("alma\r\nalmozik\r\ngyümölcs\r\nőz\r\npiros\r\n"));
    std::vector<std::string> sortedIds = identifiers;
    std::sort(sortedIds.begin(), sortedIds.end());
    EXPECT_EQ(sortedIds, (std::vector<std::string>{"PA0010001", "PA0010007", "SA0010003", "TA0010004"}));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(list.keyFileTime(), TKeywordList::fileTime(dir / "h.key"));
}

TEST(KeywordList, CallerTypeLetterRestrictsTheHarvest) {
    TempDir dir;
    TTBase hive;
    makeHive(hive, dir / "h.kap", kItems);
    TKeywordList list;
    list.setKeyFileName(dir / "h.key");
    std::vector<std::string> identifiers;
    list.CollectKeywords(hive, 'S', identifiers);
    EXPECT_EQ(asUtf8(list.items()), (std::vector<std::string>{"almozik", "Gyümölcs"}));
    EXPECT_EQ(readBytes(dir / "h.key"), cp("almozik\r\nGyümölcs\r\n"));
}

TEST(KeywordList, OpeningAHiveLoadsItsKeyFileOrAsksForAHarvest) {
    TempDir dir;
    TKeywordList list;
    EXPECT_FALSE(list.openHive(dir / "h.kap"));
    EXPECT_FALSE(list.ready());
    EXPECT_EQ(list.keyFileName(), dir / "h.key");
    // Unsorted words, a repeat in another case, a blank line and a last line ending in a bare LF:
    // loading sorts them, drops the blank and keeps Alma, the spelling read first.
    writeBytes(dir / "h.key", cp("zsák\r\nAlma\r\nalma\r\n\r\nbab\n"));
    EXPECT_TRUE(list.openHive(dir / "h.kap"));
    EXPECT_TRUE(list.ready());
    EXPECT_EQ(asUtf8(list.items()), (std::vector<std::string>{"Alma", "bab", "zsák"}));
    EXPECT_TRUE(list.add(cp("cékla")));
    EXPECT_FALSE(list.add(cp("ALMA")));
    EXPECT_TRUE(list.contains(cp("ZSÁK")));

    list.createHive(dir / "new.kap");
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(fileExists(dir / "new.key"));
    EXPECT_EQ(readBytes(dir / "new.key"), "");
}

TEST(KeywordList, ReloadsWhenAnotherProcessRewroteTheKeyFile) {
    TempDir dir;
    TKeywordList list;
    list.setKeyFileName(dir / "h.key");
    list.add("alma");
    ASSERT_TRUE(list.save());
    // Our own write is not a change.
    EXPECT_FALSE(list.reloadIfChanged());
    // The pause lets the second write get a different file time even where those times are coarse.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string cmd = "printf 'korte\\r\\nbarack\\r\\n' > '" + (dir / "h.key") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(list.reloadIfChanged());
    EXPECT_EQ(list.items(), (std::vector<std::string>{"barack", "korte"}));
    EXPECT_FALSE(list.reloadIfChanged());
    // A missing key file changes nothing.
    std::remove((dir / "h.key").c_str());
    EXPECT_FALSE(list.reloadIfChanged());
    EXPECT_EQ(list.count(), 2);
}

TEST(KeywordList, AnUnreadableKeyFileLeavesTheListAsItWas) {
    TempDir dir;
    TKeywordList list;
    list.setKeyFileName(dir / "h.key");
    list.add("alma");
    // A directory under the key file's name makes both reading and writing fail, and the failed
    // load must not empty the list.
    std::filesystem::create_directory(dir / "h.key");
    EXPECT_FALSE(list.load());
    EXPECT_FALSE(list.save());
    EXPECT_EQ(list.items(), std::vector<std::string>{"alma"});
}

}  // namespace
