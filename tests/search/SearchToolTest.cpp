// kalvor-hive search, run as a separate program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "SearchFixture.h"

namespace {

// Runs the kalvor-hive program's search command as a child process on a three-record hive in a
// temporary folder, then compares the printed text and the exit status with expected values. The
// tool function builds the shell command, reads the output to its end and returns both results in
// a ToolRun.
struct ToolRun {
    int status;
    std::string out;
};

ToolRun tool(const std::string& args) {
    std::string dir = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    // The string goes through the shell, so callers must quote paths and terms such as
    // 'sa0010002;xx', whose semicolon would otherwise end the command. Standard error joins the
    // output, so a row that expects "" also proves that no message was printed.
    std::string cmd = dir + "/kalvor-hive " + args + " 2>&1";
    ToolRun r{0, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    // A run ended by a signal has no exit code; -1 matches none of the statuses expected below.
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

}  // namespace
