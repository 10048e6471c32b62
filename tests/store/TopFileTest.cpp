#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "StoreFs.h"
#include "StoreTestSupport.h"
#include "TopFile.h"

TEST(TopFile, OpenReusesTheHandleOnlyForTheSameNameAndMode) {
    TempDir d;
    writeBytes(d / "a.dat", "hello");
    TTopFile f;
    int h = f.Open(d / "a.dat", 32);
    ASSERT_GT(h, 0);
    EXPECT_EQ(f.Open(d / "a.dat", 32), h);
    EXPECT_EQ(f.Mode(), 32);
    int h2 = f.Open(d / "a.dat", 18);
    EXPECT_GT(h2, 0);
    EXPECT_EQ(f.Mode(), 18);
    f.Close();
    EXPECT_EQ(f.Handle(), 0);
    EXPECT_EQ(f.Mode(), 0);
    EXPECT_TRUE(f.FileName().empty());
}

TEST(TopFile, MissingFiles) {
    TempDir d;
    TTopFile f;
    EXPECT_EQ(f.Open("", 32), -1);
    EXPECT_EQ(f.Open(d / "none", 32), -2);
    EXPECT_FALSE(fileExists(d / "none"));
    EXPECT_GT(f.Open(d / "new", 18), 0);  // a write mode creates it
    EXPECT_EQ(f.Mode(), TTopFile::kCreate);
    EXPECT_TRUE(fileExists(d / "new"));
    EXPECT_EQ(f.Position(), 0);
    f.Close();
    EXPECT_EQ(f.Position(), -1);
    EXPECT_EQ(f.Size(), -1);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.Write("x", 1), -1);
    // A name the file system cannot hold fails at once: no holder to wait for.
    f.SetTimeOut(50);  // five seconds
    const auto before = std::chrono::steady_clock::now();
    EXPECT_LT(f.Open(d / std::string(300, 'n'), 18), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST(TopFile, TransformSparesTheHeader) {
    TempDir d;
    TTopFile f;
    ASSERT_GT(f.Open(d / "t.dat", TTopFile::kCreate), 0);
    f.SetKey(0x5A);
    f.SetHeaderSize(256);
    std::string head(256, 'H');
    std::string body = "plain text\r\n";
    EXPECT_EQ(f.Write(head.data(), 256), 256);
    EXPECT_EQ(f.Write(body.data(), int64_t(body.size())), int64_t(body.size()));
    f.Close();
    std::string raw = readBytes(d / "t.dat");
    EXPECT_EQ(raw.substr(0, 256), head);
    for (size_t i = 0; i < body.size(); ++i) EXPECT_EQ(uint8_t(raw[256 + i]), uint8_t(body[i] ^ 0x5A));

    ASSERT_GT(f.Open(d / "t.dat", 32), 0);
    char buf[256];
    EXPECT_EQ(f.Read(buf, 256), 256);
    EXPECT_EQ(std::string(buf, 256), head);
    EXPECT_EQ(f.Read(buf, 12), 12);
    EXPECT_EQ(std::string(buf, 12), body);
    // A read that straddles the header boundary transforms only its tail.
    f.Seek(250, 0);
    EXPECT_EQ(f.Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), std::string(6, 'H') + "plai");
    f.Seek(256, 0);
    EXPECT_EQ(f.ReadLine(), "plain text");
    EXPECT_TRUE(f.Eof());
}

TEST(TopFile, ReadLine) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", {"a", "b"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\nb\r\nc", {"ab", "c"}},              // a lone LF is dropped
        {std::string(300, 'x') + "\r\ny", {std::string(300, 'x'), "y"}},  // longer than one block
    };
    TempDir d;
    for (const auto& c : cases) {
        writeBytes(d / "l.txt", c.bytes);
        TTopFile f;
        ASSERT_GT(f.Open(d / "l.txt", 32), 0);
        std::vector<std::string> got;
        while (!f.Eof()) got.push_back(f.ReadLine());
        EXPECT_EQ(got, c.lines) << c.bytes;
    }
}

TEST(TopFile, InsertMovesTheTail) {
    TempDir d;
    std::string bytes(1024, '\0');
    for (int i = 0; i < 1024; ++i) bytes[size_t(i)] = char(i * 7);
    writeBytes(d / "i.dat", bytes);
    TTopFile f;
    ASSERT_GT(f.Open(d / "i.dat", 18), 0);
    f.Seek(24, 0);
    std::string ins(64, 'Z');
    EXPECT_TRUE(f.Insert(ins.data(), 64));
    f.Close();
    std::string after = readBytes(d / "i.dat");
    ASSERT_EQ(after.size(), 1088u);
    EXPECT_EQ(after.substr(0, 24), bytes.substr(0, 24));
    EXPECT_EQ(after.substr(24, 64), ins);
    EXPECT_EQ(after.substr(88), bytes.substr(24));

    // A tail longer than one chunk of 40960 bytes.
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i % 251);
    writeBytes(d / "b.dat", big);
    ASSERT_GT(f.Open(d / "b.dat", 18), 0);
    f.Seek(10, 0);
    EXPECT_TRUE(f.Insert("abc", 3));
    f.Close();
    std::string b2 = readBytes(d / "b.dat");
    EXPECT_EQ(b2, big.substr(0, 10) + "abc" + big.substr(10));

    // A tail long enough to be moved through a mapping, with a transform key
    // that applies to the new bytes only past the header.
    std::string huge(700000, '\0');
    for (size_t i = 0; i < huge.size(); ++i) huge[i] = char((i * 131) % 253);
    writeBytes(d / "h.dat", huge);
    ASSERT_GT(f.Open(d / "h.dat", 18), 0);
    f.SetKey(0x21);
    f.SetHeaderSize(5000);
    f.Seek(4999, 0);
    EXPECT_TRUE(f.Insert("xy", 2));
    EXPECT_EQ(f.Position(), 5001);
    f.Close();
    std::string h2 = readBytes(d / "h.dat");
    ASSERT_EQ(h2.size(), huge.size() + 2);
    EXPECT_EQ(h2.substr(0, 4999), huge.substr(0, 4999));
    EXPECT_EQ(h2[4999], 'x');                // still inside the header: stored as it is
    EXPECT_EQ(uint8_t(h2[5000]), uint8_t('y' ^ 0x21));
    EXPECT_EQ(h2.substr(5001), huge.substr(4999));
}

// A journaled run of overwrites, insertions (tails longer than one chunk of
// the move, several insertions at once, one at the very end) and a cut, failed
// at each of its writes in turn, with nothing, a little or most of the failing
// write reaching the disk: Rollback puts back every byte and the size.
TEST(TopFile, RollbackUndoesInsertionsFailedAtAnyWrite) {
    using kalvor::store::TFaultFileSystem;
    constexpr int64_t kHeader = 64;
    constexpr uint8_t kKey = 0x5a;
    std::string raw(2'600'000, '\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char((i * 131 + i / 977) % 251);
    const int64_t size = int64_t(raw.size());

    // What the steps do, on the bytes as read back through the transform.
    std::string plain = raw;
    for (size_t i = size_t(kHeader); i < plain.size(); ++i) plain[i] = char(uint8_t(plain[i]) ^ kKey);
    std::string expected = plain;
    expected.replace(100, 4, "ABCD");
    const std::string mid(20, 'M');
    expected.insert(size_t(size), "end");
    expected.insert(1'200'000, "same");
    expected.insert(1'200'000, mid);
    expected.insert(70, "ins1");
    expected.insert(2'000'000, "seven!!");
    expected.resize(expected.size() - 10);

    auto steps = [&](TTopFile& f) {
        f.Seek(100, 0);
        if (f.Write("ABCD", 4) != 4) return false;
        if (!f.InsertMany({{70, "ins1"}, {1'200'000, mid}, {1'200'000, "same"}, {size, "end"}})) return false;
        f.Seek(2'000'000, 0);
        if (!f.Insert("seven!!", 7)) return false;
        return f.Truncate(f.Size() - 10);
    };

    TempDir d;
    TFaultFileSystem faults;
    auto run = [&](int failAt, size_t partial, bool& stepsOk) {
        writeBytes(d / "j.dat", raw);
        TTopFile f;
        if (f.Open(d / "j.dat", 18) <= 0) return std::string("cannot open");
        f.SetKey(kKey);
        f.SetHeaderSize(int32_t(kHeader));
        f.BeginJournal();
        faults.reset();
        faults.failAt(TFaultFileSystem::kWrite, failAt, EIO, partial);
        kalvor::store::setFileSystem(&faults);
        stepsOk = steps(f) && !f.Failed();
        kalvor::store::setFileSystem(nullptr);
        if (failAt == 0) {
            std::string back(size_t(f.Size()), '\0');
            f.Seek(0, 0);
            if (f.Read(back.data(), int64_t(back.size())) != int64_t(back.size()) || back != expected)
                return std::string("wrong content after the steps");
        }
        if (!f.Rollback()) return std::string("rollback failed");
        f.Close();
        return readBytes(d / "j.dat") == raw ? std::string() : std::string("not put back");
    };

    bool ok = false;
    EXPECT_EQ(run(0, 0, ok), "");
    EXPECT_TRUE(ok);
    const int writes = faults.calls(TFaultFileSystem::kWrite);
    // Two chunks for the longest run, at least one per other run, five inserted pieces.
    ASSERT_GE(writes, 9);
    for (int n = 1; n <= writes; ++n) {
        for (size_t partial : {size_t(0), size_t(3), size_t(600'000)}) {
            EXPECT_EQ(run(n, partial, ok), "") << "write " << n << " of " << writes << ", partial " << partial;
            EXPECT_FALSE(ok) << "write " << n;
        }
    }
}

TEST(TopFile, Backups) {
    struct Case {
        const char* name;
        const char* backup;
    };
    for (auto c : std::vector<Case>{{"/d/hive.kdb", "/d/hive.~db"},
                                    {"/d/hive.kap", "/d/hive.~ap"},
                                    {"/d/hive.ka1", "/d/hive.~a1"},
                                    {"/d/hive.mdx", "/d/hive.~dx"},
                                    {"/d/x.long", "/d/x.~on"},
                                    {"/d.x/noext", "/d.x/noext"}})
        EXPECT_EQ(TTopFile::BackupName(c.name), c.backup);
    TempDir d;
    writeBytes(d / "hive.kap", "new");
    writeBytes(d / "hive.~ap", "old backup");
    EXPECT_TRUE(TTopFile::MakeBackup(d / "hive.kap"));
    EXPECT_FALSE(fileExists(d / "hive.kap"));
    EXPECT_EQ(readBytes(d / "hive.~ap"), "new");
    // Without an extension the file would be its own backup: it stays.
    writeBytes(d / "plain", "keep");
    EXPECT_FALSE(TTopFile::MakeBackup(d / "plain"));
    EXPECT_EQ(readBytes(d / "plain"), "keep");
}

// The folder's listing is what decides, on a client that keeps names, which
// file a name is now: a file renamed over it, a removed one, and what is not
// a regular file.
TEST(TopFile, ListingSaysWhichFileANameIsNow) {
    TempDir d;
    const std::string name = d / "h.kap";
    writeBytes(name, "old");
    TTopFile held;
    ASSERT_GT(held.Open(name, 18), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(held.Handle(), &st), 0);
    uint64_t ino = 0;
    EXPECT_EQ(TTopFile::listedNow(name, &ino), 1);
    EXPECT_EQ(ino, uint64_t(st.st_ino));
    EXPECT_TRUE(TTopFile::readFreshAfterLock(held.Handle(), name));

    writeBytes(d / "temp.kdb", "new");
    ASSERT_EQ(::rename((d / "temp.kdb").c_str(), name.c_str()), 0);
    ASSERT_EQ(TTopFile::listedNow(name, &ino), 1);
    EXPECT_NE(ino, uint64_t(st.st_ino)) << "the name is the new file now";

    ::unlink(name.c_str());
    EXPECT_EQ(TTopFile::listedNow(name), 0);
    EXPECT_FALSE(TTopFile::readFreshAfterLock(held.Handle(), name)) << "a held file without a name is given up";
    ASSERT_EQ(::symlink("elsewhere", name.c_str()), 0);
    EXPECT_EQ(TTopFile::listedNow(name), 0) << "a link is no file of the store";
    ASSERT_EQ(::mkdir((d / "sub").c_str(), 0755), 0);
    EXPECT_EQ(TTopFile::listedNow(d / "sub"), 0);
    EXPECT_EQ(TTopFile::listedNow(d / "missing-folder/h.kap"), -1);
    EXPECT_FALSE(TTopFile::namesMayBeStale(d.path())) << "a local disk answers names as they are";
}

// A GlusterFS client's ".meta" folder laid out as the client shows it: the
// command line it was started with and one folder per translator of its
// active graph, each naming its type.
TEST(TopFile, GlusterClientGraphSaysWhereWritesMayBeLost) {
    const std::string defaultMount = "/usr/sbin/glusterfs --process-name fuse --volfile-server=h --volfile-id=v /mnt/a";
    const std::string timeOutsZero =
        "/usr/sbin/glusterfs --entry-timeout=0 --attribute-timeout=0 --process-name fuse --volfile-server=h "
        "--volfile-id=v /mnt/a";
    const std::vector<std::string> fullGraph = {"protocol/client", "cluster/distribute", "performance/write-behind",
                                                "performance/read-ahead", "performance/io-cache",
                                                "performance/quick-read", "performance/md-cache", "debug/io-stats"};
    const std::vector<std::string> noMdCache = {"protocol/client", "performance/write-behind", "performance/quick-read",
                                                "debug/io-stats"};
    const std::vector<std::string> noQuickRead = {"protocol/client", "performance/write-behind", "debug/io-stats"};
    struct Case {
        const char* what;
        std::string cmdline;
        std::vector<std::string> graph;
        bool lost;
    } cases[] = {
        {"default volume and mount", defaultMount, fullGraph, false},
        {"default volume, time-outs 0 (md-cache keeps names)", timeOutsZero, fullGraph, false},
        {"stat-prefetch off, default mount (kernel keeps names)", defaultMount, noMdCache, false},
        {"stat-prefetch off, quick-read on, time-outs 0", timeOutsZero, noMdCache, true},
        {"stat-prefetch and quick-read off, time-outs 0", timeOutsZero, noQuickRead, false},
        {"command line not readable: the defaults", "", noMdCache, false},
    };
    for (const Case& c : cases) {
        TempDir d;
        const std::string meta = d / ".meta";
        ASSERT_EQ(::mkdir(meta.c_str(), 0755), 0);
        if (!c.cmdline.empty()) writeBytes(meta + "/cmdline", c.cmdline + "\n");
        ASSERT_EQ(::mkdir((meta + "/graphs").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((meta + "/graphs/active").c_str(), 0755), 0);
        for (size_t i = 0; i < c.graph.size(); ++i) {
            const std::string node = meta + "/graphs/active/v-node" + std::to_string(i);
            ASSERT_EQ(::mkdir(node.c_str(), 0755), 0);
            writeBytes(node + "/type", c.graph[i] + "\n");
        }
        EXPECT_EQ(TTopFile::glusterWritesMayBeLost(meta), c.lost) << c.what;
    }
    TempDir none;
    EXPECT_FALSE(TTopFile::glusterWritesMayBeLost(none / ".meta")) << "no graph to read: the defaults";
    EXPECT_FALSE(TTopFile::writesMayBeLost(none.path())) << "a local disk keeps every write";
}
