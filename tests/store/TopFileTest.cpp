#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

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
