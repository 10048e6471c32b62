// The command-line tool, run as a separate program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "StoreTestSupport.h"

namespace {
struct ToolRun {
    int status;
    std::string out;
};

ToolRun hive(const std::string& args, const std::string& input = {}) {
    const char* bin = std::getenv("KALVOR_TEST_BIN");
    std::string dir = bin ? bin : std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string tool = dir + "/kalvor-hive";
    TempDir d;
    std::string in = d / "in.txt";
    writeBytes(in, input);
    std::string cmd = tool + " " + args + " < " + in + " 2>&1";
    ToolRun r{0, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
}  // namespace

TEST(HiveTool, WorksWithAHiveEndToEnd) {
    TempDir d;
    std::string h = d / "kaptár.kap";
    ASSERT_EQ(hive("create '" + h + "'").status, 0);
    for (const char* f : {".kap", ".ka1", ".ka2", ".ka3", ".tdp"})
        EXPECT_TRUE(fileExists(d / (std::string("kaptár") + f))) << f;
    const std::string item = "#NAME\nPA0010001\n$DENOM\nŐszi levél\n$KEYS\nősz\nlevél\n";
    ASSERT_EQ(hive("put '" + h + "'", item).status, 0);
    EXPECT_EQ(hive("put '" + h + "'", item).status, 1);  // the name is taken
    ToolRun got = hive("get '" + h + "' PA0010001");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, item);
    EXPECT_EQ(hive("list '" + h + "' --index 1 --with-ids").out, "levél\tPA0010001\nősz\tPA0010001\n");
    EXPECT_EQ(hive("find '" + h + "' --index 1 ŐSZ").out, "ősz\tPA0010001\n");
    ASSERT_EQ(hive("put '" + h + "' --update", "#NAME\nPA0010001\n$DENOM\nTéli\n").status, 0);
    EXPECT_EQ(hive("list '" + h + "' --index 2").out, "Téli\n");
    ToolRun info = hive("info '" + h + "'");
    EXPECT_NE(info.out.find("version: 3.2"), std::string::npos);
    EXPECT_NE(info.out.find("encoding: on"), std::string::npos);
    EXPECT_NE(info.out.find("deleted records: 1"), std::string::npos);
    EXPECT_EQ(hive("pack '" + h + "'").status, 0);
    EXPECT_EQ(hive("delete '" + h + "' PA0010001").status, 0);
    EXPECT_EQ(hive("get '" + h + "' PA0010001").status, 1);
    EXPECT_EQ(hive("list --project '" + d / "kaptár.tdp" + "'").out, "");
}

TEST(HiveTool, RefusesWhatWindows1250CannotHold) {
    TempDir d;
    std::string h = d / "h.kap";
    ASSERT_EQ(hive("create " + h).status, 0);
    std::string before = readBytes(h);
    ToolRun r = hive("put " + h, "#NAME\nPA1\n$DENOM\n日本\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Windows-1250"), std::string::npos);
    EXPECT_EQ(readBytes(h), before);
    EXPECT_EQ(hive("get " + h + " 日本").status, 1);
}

TEST(HiveTool, ClearErrors) {
    TempDir d;
    EXPECT_EQ(hive("get " + d / "none.kap" + " X").status, 1);
    EXPECT_EQ(hive("").status, 2);
    EXPECT_EQ(hive("frobnicate x").status, 2);
    writeBytes(d / "bad.kap", "short");
    ToolRun r = hive("info " + d / "bad.kap");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readBytes(d / "bad.kap"), "short");
    ASSERT_EQ(hive("create " + d / "h.kap").status, 0);
    EXPECT_EQ(hive("put " + d / "h.kap", "no name here\n").status, 1);
}
