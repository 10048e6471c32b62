// kalvor-hive search, run as a separate program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "SearchFixture.h"
#include "TopFile.h"

namespace {

// Runs the kalvor-hive program's search command as a child process on a three-record hive in a
// temporary folder, then compares the printed text and the exit status with expected values. The
// tool function builds the shell command, reads the output to its end and returns both results in
// a ToolRun.
struct ToolRun {
    int status;
    std::string out;
};

ToolRun tool(const std::string& args, const std::string& input = {}) {
    std::string dir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string cmd = dir + "/kalvor-hive " + args + " 2>&1";
    TempDir in;
    if (!input.empty()) {
        writeBytes(in / "in.txt", input);
        cmd += " < '" + in / "in.txt" + "'";
    }
    ToolRun r{0, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(SearchTool, PrintsTheCardListOfEachMethod) {
    TempDir dir;
    TTBase hive;
    makeHive(hive, dir / "h.kap",
             {{"PA0010001", "Alma", {"alma"}, "KÉPEK", {"Piros alma"}},
              {"SA0010002", "Álmos", {"álmos"}, "HANGOK", {"Alszik"}},
              {"TA0010003", "Almozik", {"almozik"}, "KÉPEK", {}}});
    const std::string h = "'" + dir / "h.kap" + "' ";
    struct Row {
        const char* args;
        const char* out;
    };
    for (const Row& row : {
             Row{"--method keyword --position start alm", "Alma\tPA0010001\nAlmozik\tTA0010003\n"},
             Row{"--method keyword --position start --types ST alm", "Almozik\tTA0010003\n"},
             Row{"--method name --position inside OZ", "Almozik\tTA0010003\n"},
             Row{"--method id --position exact 'sa0010002;xx'", "Álmos\tSA0010002\n"},
             Row{"--method label --position exact képek", "Alma\tPA0010001\nAlmozik\tTA0010003\n"},
             Row{"--method description --position inside ALSZ", "Álmos\tSA0010002\n"},
             Row{"--method keyword --position exact nincs", ""},
         }) {
        SCOPED_TRACE(row.args);
        ToolRun r = tool("search " + h + row.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, row.out);
    }
    // Bad arguments or a missing term give 2, a hive file that does not exist gives 1.
    EXPECT_EQ(tool("search " + h + "--method nope x").status, 2);
    EXPECT_EQ(tool("search " + h + "--types PX x").status, 2);
    EXPECT_EQ(tool("search " + h).status, 2);
    EXPECT_EQ(tool("search '" + dir / "none.kap" + "' x").status, 1);
}

// One search window's core keeps its index files open between searches.
// Another program that writes in place, packs (new files under the names)
// or reindexes between two searches must be seen by the next one, and a
// writer's hold must be waited for as an open waits for it.
TEST(SearchTool, KeptIndexFilesFollowAnotherProgramsChanges) {
    TempDir dir;
    TTBase hive;
    std::vector<FixtureItem> items;
    for (int i = 0; i < 300; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "PA001%04d", i);
        items.push_back({id, "alma " + std::to_string(i), {i % 3 ? "gyümölcs" : "fa"}, "KÉPEK", {}});
    }
    makeHive(hive, dir / "h.kap", items);
    const std::string h = "'" + dir / "h.kap" + "'";
    TSearchCore core;
    core.assignFrom(hive);
    auto search = [&](int method, TMatchPosition position, const char* term) {
        return searchLines(core, method, position, term);
    };
    auto put = [&](const std::string& id, const char* name, const char* key, bool update = false) {
        const ToolRun r = tool("put " + h + (update ? " --update" : ""),
                               "#NAME\n" + id + "\n$DENOM\n" + name + "\n$KEYS\n" + key + "\n$PROPS\nKÉPEK\n");
        ASSERT_EQ(r.status, 0) << r.out;
    };
    EXPECT_EQ(search(smName, mpExact, "alma 7"), std::set<std::string>{"alma 7\tPA0010007"});
    EXPECT_EQ(search(smKeyword, mpExact, "fa").size(), 100u);
    // The descriptors stay, without their locks: a writer gets in.
    TTopFile* nameIndex = core.TempTDB().fileOf(fkIndex, smName);
    ASSERT_TRUE(nameIndex);
    EXPECT_TRUE(nameIndex->HasKeptHandle());
    EXPECT_FALSE(nameIndex->IsOpen());
    put("PA0019001", "körte 1", "fa");
    EXPECT_EQ(search(smName, mpStart, "körte"), std::set<std::string>{"körte 1\tPA0019001"});
    EXPECT_EQ(search(smKeyword, mpExact, "fa").size(), 101u);
    // In place, sizes kept: a deleted record leaves tombstones.
    ASSERT_EQ(tool("delete " + h + " PA0010007").status, 0);
    EXPECT_TRUE(search(smName, mpExact, "alma 7").empty());
    put("PA0010008", "barack 8", "gyümölcs", true);
    EXPECT_TRUE(search(smName, mpExact, "alma 8").empty());
    EXPECT_EQ(search(smName, mpExact, "barack 8"), std::set<std::string>{"barack 8\tPA0010008"});
    // A pack and a reindex put new files under the names; what is written
    // after them goes to the new files only, and the records move in the
    // data file (a keyword search reads their names from there).
    for (const char* command : {"pack", "reindex"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(tool(std::string(command) + " " + h).status, 0);
        const std::string id = command[0] == 'p' ? "PA0019002" : "PA0019003";
        put(id, command[0] == 'p' ? "körte 2" : "körte 3", "fa");
        std::set<std::string> pears = {"körte 1\tPA0019001", "körte 2\tPA0019002"};
        if (command[0] == 'r') pears.insert("körte 3\tPA0019003");
        EXPECT_EQ(search(smName, mpStart, "körte"), pears);
        std::set<std::string> fa = pears;
        for (int i = 0; i < 300; i += 3) {
            char line[32];
            std::snprintf(line, sizeof line, "alma %d\tPA001%04d", i, i);
            fa.insert(line);
        }
        EXPECT_EQ(search(smKeyword, mpExact, "fa"), fa);
    }
    // A writer holding the name index: the search waits for it, as an open
    // would, and gives up at the time-out rather than read under the writer.
    core.TempTDB().SetTimeOut(2);
    {
        TTopFile writer;
        ASSERT_GT(writer.Open(dir / "h.ka3", 18), 0);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(search(smName, mpExact, "alma 9").empty());
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    }
    EXPECT_EQ(search(smName, mpExact, "alma 9"), std::set<std::string>{"alma 9\tPA0010009"});
}

}  // namespace
