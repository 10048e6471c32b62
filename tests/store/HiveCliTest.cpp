// The command-line tool, run as a separate program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "StoreTestSupport.h"

namespace {
// What one run of the tool left behind: its exit status, or -1 when the run did not end by a
// normal exit, and its standard output and error text merged.
struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool once through the shell and waits for it to end. The arguments reach the shell as
// they are, so a caller must quote a path that needs it, and env is a NAME=VALUE pair that holds
// for this run alone.
ToolRun hive(const std::string& args, const std::string& input = {}, const std::string& env = {}) {
    const char* bin = std::getenv("KALVOR_TEST_BIN");
    // Without KALVOR_TEST_BIN the tool is looked for beside the running test program, so the
    // current directory does not matter.
    std::string dir = bin ? bin : std::filesystem::canonical("/proc/self/exe").parent_path().string();
    std::string tool = dir + "/kalvor-hive";
    TempDir d;
    // The input file is written even when input is empty, so a command that reads its input meets
    // the end of file instead of waiting on the terminal. It lives in d, which must outlast the
    // run.
    std::string in = d / "in.txt";
    writeBytes(in, input);
    std::string cmd = (env.empty() ? std::string() : "env " + env + " ") + tool + " " + args + " < " + in + " 2>&1";
    ToolRun r{0, {}};
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    // The output is read to its end before pclose, because a tool facing a full pipe would
    // otherwise block. Appending by count keeps any zero bytes.
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
}  // namespace

TEST(HiveTool, WorksWithAHiveEndToEnd) {
    TempDir d;
    // The accented name also tests that paths outside ASCII pass through to the companion files.
    std::string h = d / "kaptár.kap";
    ASSERT_EQ(hive("create '" + h + "'").status, 0);
    for (const char* f : {".kap", ".ka1", ".ka2", ".ka3", ".tdp"})
        EXPECT_TRUE(fileExists(d / (std::string("kaptár") + f))) << f;
    // The fields and keys stand in the order in which get must print them, since the whole output
    // is compared with this text.
    const std::string item = "#NAME\nPA0010001\n$DENOM\nŐszi levél\n$KEYS\nősz\nlevél\n";
    ASSERT_EQ(hive("put '" + h + "'", item).status, 0);
    EXPECT_EQ(hive("put '" + h + "'", item).status, 1);  // the name is taken
    ToolRun got = hive("get '" + h + "' PA0010001");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, item);
    // The keys went in as ősz, levél but are listed as levél, ősz, so the listing follows the
    // index order and not the input.
    EXPECT_EQ(hive("list '" + h + "' --index 1 --with-ids").out, "levél\tPA0010001\nősz\tPA0010001\n");
    // The capital Ő must match the stored small ő, so case folding has to cover accented letters
    // too.
    EXPECT_EQ(hive("find '" + h + "' --index 1 ŐSZ").out, "ősz\tPA0010001\n");
    ASSERT_EQ(hive("put '" + h + "' --update", "#NAME\nPA0010001\n$DENOM\nTéli\n").status, 0);
    // Only the new text may be listed: an entry left over from "Őszi levél" would show up as a
    // second line.
    EXPECT_EQ(hive("list '" + h + "' --index 2").out, "Téli\n");
    ToolRun info = hive("info '" + h + "'");
    EXPECT_NE(info.out.find("version: 3.2"), std::string::npos);
    EXPECT_NE(info.out.find("encoding: on"), std::string::npos);
    // The update is what leaves one deleted record here; the refused second put must not add
    // another.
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
    // The refusal has to come before any byte of the data file changes.
    EXPECT_EQ(readBytes(h), before);
    EXPECT_EQ(hive("get " + h + " 日本").status, 1);
}

TEST(HiveTool, ClearErrors) {
    TempDir d;
    EXPECT_EQ(hive("get " + d / "none.kap" + " X").status, 1);
    // Status 2 is for a command line the tool cannot make sense of, status 1 for a known command
    // that failed.
    EXPECT_EQ(hive("").status, 2);
    EXPECT_EQ(hive("frobnicate x").status, 2);
    writeBytes(d / "bad.kap", "short");
    ToolRun r = hive("info " + d / "bad.kap");
    EXPECT_EQ(r.status, 1);
    // Even a file too short to be a hive must be left as it was found.
    EXPECT_EQ(readBytes(d / "bad.kap"), "short");
    ASSERT_EQ(hive("create " + d / "h.kap").status, 0);
    EXPECT_EQ(hive("put " + d / "h.kap", "no name here\n").status, 1);
}

namespace {
// Every record of a hive as the tool prints it, and whether it checks sound.
std::string dump(const std::string& h) {
    // Joins three outputs and ignores their statuses; error text is merged in, so a listing that
    // fails also makes the result differ. PA3 is printed in full because it is the record that the
    // put --update case below changes.
    return hive("list " + h).out + hive("list " + h + " --index 1 --with-ids").out + hive("get " + h + " PA3").out;
}
}  // namespace

// One write, flush or rename of the store fails in each command in turn: the
// exit status is 0 only when the command was done, and a failed command leaves
// the hive as it was (or, when its marker asks for a repair, as check --repair
// leaves it: as before or as after).
TEST(HiveTool, FailedCallsGiveAFailedStatusAndLoseNothing) {
    TempDir base;
    const std::string start = base / "h.kap";
    ASSERT_EQ(hive("create " + start).status, 0);
    // Keys alternate, k0 for PA0, PA2 and PA4 and k1 for the rest, and all six share one $DENOM,
    // so the indexes hold duplicate keys.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(hive("put " + start, "#NAME\nPA" + std::to_string(i) + "\n$KEYS\nk" + std::to_string(i % 2) +
                                           "\n$DENOM\nnév\n")
                      .status,
                  0);
    // The deletion gives pack a record to drop.
    ASSERT_EQ(hive("delete " + start + " PA2").status, 0);
    const std::string before = dump(start);
    struct Cmd {
        const char* args;
        const char* input;
    };
    const std::vector<Cmd> cmds = {{"put", "#NAME\nPB1\n$KEYS\nk1\n"},
                                   {"put --update", "#NAME\nPA3\n$KEYS\núj\n"},
                                   {"delete", nullptr},
                                   {"pack", nullptr},
                                   {"reindex", nullptr}};
    const char* const exts[] = {".kap", ".ka1", ".ka2", ".ka3", ".kdd", ".tdp"};
    int failedRuns = 0;
    for (const auto& c : cmds) {
        for (const char* kind : {"write", "sync", "rename"}) {
            // The number picks which call fails: write:3 fails the third write. When a command
            // makes fewer calls than n, nothing fails and it should end with status 0.
            for (int n = 1; n <= (std::string(kind) == "write" ? 10 : 4); ++n) {
                // Each run starts from a new copy of the base hive, so damage from one fault
                // cannot reach the next run.
                TempDir d;
                const std::string h = d / "h.kap";
                for (const char* e : exts)
                    if (fileExists(base / (std::string("h") + e))) writeBytes(d / (std::string("h") + e), readBytes(base / (std::string("h") + e)));
                std::string args = std::string(c.args) + " " + h + (std::string(c.args) == "delete" ? " PA4" : "");
                // The fault is set for this command only; the check, repair and dump that follow
                // run without it.
                ToolRun r = hive(args, c.input ? c.input : "", std::string("KALVOR_HIVE_FAULT=") + kind + ":" + std::to_string(n));
                const std::string where = std::string(c.args) + " with " + kind + ":" + std::to_string(n) + ": " + r.out;
                // This rules out a crash (-1) and a usage error (2), so the branches below can
                // treat 1 as the only failure.
                ASSERT_TRUE(r.status == 0 || r.status == 1) << where;
                ToolRun check = hive("check " + h);
                bool repaired = false;
                // A hive that fails its check is accepted only if the command admitted failure and
                // named the repair to run.
                if (check.status != 0) {
                    EXPECT_EQ(r.status, 1) << where << " reported done, check says " << check.out;
                    EXPECT_NE(r.out.find("check --repair"), std::string::npos) << where;
                    ASSERT_EQ(hive("check --repair " + h).status, 0) << where;
                    repaired = true;
                }
                const std::string now = dump(h);
                if (r.status == 1) {
                    ++failedRuns;
                    EXPECT_NE(r.out.find("kalvor-hive: "), std::string::npos) << where;
                    // A repaired hive may show the state before or after the command, so it is not
                    // compared here. Pack and reindex are left to the comparison below, which
                    // covers them whatever their status.
                    if (!repaired && std::string(c.args) != "pack" && std::string(c.args) != "reindex")
                        EXPECT_EQ(now, before) << where;
                } else {
                    EXPECT_FALSE(repaired) << where;
                }
                // These two rearrange the files without changing the content, so the dump must be
                // the same after success, failure or repair.
                if (std::string(c.args) == "pack" || std::string(c.args) == "reindex") EXPECT_EQ(now, before) << where;
            }
        }
    }
    // There are 5 commands with 10 + 4 + 4 faults each, 90 runs in all. Without this floor the
    // test would also pass if the fault setting had no effect.
    EXPECT_GT(failedRuns, 15);
}

TEST(HiveTool, RefusesValueLinesThatWouldOpenAFieldOrARecord) {
    TempDir d;
    const std::string h = d / "h.kap";
    ASSERT_EQ(hive("create " + h).status, 0);
    const std::string before = readBytes(h);
    // Each input is paired with the part of the message that tells its cause. The last name has 13
    // characters against the limit of 10.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#NAME\nPA1\n$DESC\n#hashtag\nrest\n", "begins with \"#\""},
        {"#NAME\nPA1\n$DESC\n$ 100\n", "begins with \"$\""},
        {"#NAME\nPA1\n$\nx\n", "begins with \"$\""},
        {"#NAME\nPA12345678901\n$KEYS\nk\n", "longer than the 10 characters"},
    };
    for (const auto& [input, message] : cases) {
        ToolRun r = hive("put " + h, input);
        EXPECT_EQ(r.status, 1) << input;
        EXPECT_NE(r.out.find(message), std::string::npos) << input << ": " << r.out;
        EXPECT_NE(r.out.find("nothing was stored"), std::string::npos) << r.out;
        EXPECT_EQ(readBytes(h), before) << input;
    }
    // Only the first character of a line counts, so one leading space makes the same text
    // storable.
    EXPECT_EQ(hive("put " + h, "#NAME\nPA1\n$DESC\n #hashtag\n").status, 0);
}

TEST(HiveTool, SaysWhichFailureItIsAndReadsNeverWrite) {
    TempDir d;
    const std::string h = d / "h.kap";
    ASSERT_EQ(hive("create " + h).status, 0);
    ASSERT_EQ(hive("put " + h, "#NAME\nPA1\n$KEYS\nk\n").status, 0);
    {
        // The block keeps the hive open in this process while the tool runs as another one; other
        // is destroyed at its end, before the commands that need the hive free.
        TTopFile other;  // another program holds the hive
        ASSERT_GT(other.Open(h, 18), 0);
        ToolRun r = hive("--timeout 1 get " + h + " PA1");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("busy"), std::string::npos) << r.out;
        // A hive in use must not be reported as a damaged or foreign file.
        EXPECT_EQ(r.out.find("not a hive"), std::string::npos) << r.out;
        r = hive("--timeout 1 put " + h, "#NAME\nPA2\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("busy"), std::string::npos) << r.out;
    }
    writeBytes(d / "junk.kap", std::string(400, 'x'));
    ToolRun r = hive("get " + d / "junk.kap" + " PA1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a hive data file"), std::string::npos) << r.out;
    // A missing index: the read says to reindex and writes nothing.
    ::unlink((d / "h.ka2").c_str());
    r = hive("get " + h + " PA1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("kalvor-hive reindex"), std::string::npos) << r.out;
    // The failed get must not have created the index anew; that is left to the explicit reindex.
    EXPECT_FALSE(fileExists(d / "h.ka2"));
    EXPECT_EQ(hive("reindex " + h).status, 0);
    EXPECT_EQ(hive("get " + h + " PA1").status, 0);
}

// A project file names the files beside it; one naming files elsewhere (an
// absolute path, "..", a sub-folder) is refused before anything is opened,
// so a rebuild cannot be made to write there.
TEST(HiveTool, RefusesProjectFilesNamingFilesOutsideTheirFolder) {
    TempDir d;
    std::string h = d / "h.kap";
    ASSERT_EQ(hive("create '" + h + "'").status, 0);
    ASSERT_EQ(hive("put '" + h + "'", "#NAME\nPA0010001\n$KEYS\nk\n").status, 0);
    const std::string good = readBytes(d / "h.tdp");
    TempDir other;
    const std::string victim = other / "victim.ka1";
    writeBytes(victim, "not the hive's");
    ::mkdir((d / "sub").c_str(), 0755);
    // Each case swaps one entry of a valid project file. The DATA case names a file that does not
    // exist, so the expected message shows that the path was judged, not the failed opening.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INDEX=h.ka1,", "INDEX=" + victim + ","},
        {"INDEX=h.ka2,", "INDEX=../victim.ka2,"},
        {"INDEX=h.ka3,", "INDEX=sub/h.ka3,"},
        {"DATA=h.kap", "DATA=" + (other / "h.kap")},
    };
    for (const auto& [from, to] : cases) {
        std::string crafted = good;
        size_t at = crafted.find(from);
        // If the entry were not found, replace would throw on npos, and no altered project file
        // would be tested.
        ASSERT_NE(at, std::string::npos) << from;
        crafted.replace(at, from.size(), to);
        writeBytes(d / "bad.tdp", crafted);
        // Three of these commands can write and list only reads; all four must refuse alike.
        for (const char* cmd : {"reindex", "pack", "check --repair", "list"}) {
            ToolRun r = hive(std::string(cmd) + " --project '" + (d / "bad.tdp") + "'");
            EXPECT_EQ(r.status, 1) << to << ": " << cmd;
            EXPECT_NE(r.out.find("outside its folder"), std::string::npos) << to << ": " << r.out;
        }
        EXPECT_EQ(readBytes(victim), "not the hive's") << to;
        EXPECT_FALSE(fileExists(d / "sub/h.ka3")) << to;
    }
    // The unaltered text under another file name is accepted, so the refusals above came from the
    // changed entries and not from the renamed project file.
    writeBytes(d / "ok.tdp", good);
    EXPECT_EQ(hive("reindex --project '" + (d / "ok.tdp") + "'").status, 0);
}

// A pack cut short past its marker: the next command mends the hive first
// and says so; a write onto it then succeeds.
TEST(HiveTool, MendsAHiveLeftUnfinishedBeforeItsCommand) {
    TempDir d;
    const std::string h = d / "h.kap";
    ASSERT_EQ(hive("create " + h).status, 0);
    ASSERT_EQ(hive("put " + h, "#NAME\nPA1\n$KEYS\nk\n").status, 0);
    ASSERT_EQ(hive("put " + h, "#NAME\nPA2\n$KEYS\nk\n").status, 0);
    ASSERT_EQ(hive("delete " + h + " PA1").status, 0);
    // Saved after the deletion but before the pack, this index still describes the data file as it
    // was with PA1's record in it.
    const std::string oldIndex = readBytes(d / "h.ka1");
    ASSERT_EQ(hive("pack " + h).status, 0);
    writeBytes(d / "h.ka1", oldIndex);  // the packed data with the old index
    // The marker names the command that was cut short; together with the old index it imitates a
    // pack that stopped between replacing the data and the index.
    writeBytes(d / "h.krb", "pack\r\n");
    ToolRun r = hive("get " + h + " PA2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("was mended"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("did not finish"), std::string::npos) << r.out;
    // The notice of the mending shares the captured output with the record, so the record is
    // searched for instead of compared whole.
    EXPECT_NE(r.out.find("#NAME\nPA2\n$KEYS\nk\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fileExists(d / "h.krb"));
    r = hive("put " + h, "#NAME\nPA3\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The mending must happen once: with the marker gone, the next command says nothing about it.
    EXPECT_EQ(r.out.find("mended"), std::string::npos) << r.out;
    EXPECT_EQ(hive("check " + h).out, "sound\n");
}
