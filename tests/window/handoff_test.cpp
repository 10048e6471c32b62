// The hand-off in process: switches, the shared block in and out, and the
// notification of the caller.
#include "CallerLink.h"
#include "HandOff.h"
#include "SharedBlock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each test gets its own endpoint folder and block numbers.
class HandOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
    }
    quint32 number(int k) const { return quint32(::getpid()) * 10u + quint32(k); }
    QTemporaryDir m_dir;
};

}  // namespace

TEST(HandOffSwitches, ParsedInAnyCaseAndOnlyAsPlainNumbers) {
    struct Row {
        QStringList args;
        quint32 caller, block;
    };
    const Row rows[] = {
        {{"kalvor", "/p=1234"}, 1234, 0},
        {{"kalvor", "/P=77", "/sha=5", "/sk"}, 77, 5},
        {{"kalvor", "/SHA=12", "/SK=whatever"}, 0, 12},
        {{"kalvor", "/P=12x"}, 0, 0},
        {{"kalvor", "/P=-3", "/SHA= 4"}, 0, 0},
        {{"kalvor", "/P="}, 0, 0},
        {{"/P=9"}, 0, 0},  // the first argument is the program itself
        {{"kalvor", "/P=99999999999"}, 0, 0},
    };
    for (const Row& r : rows) {
        const THandOffSwitches s = parseHandOffSwitches(r.args);
        EXPECT_EQ(s.callerWindow, r.caller) << r.args.join(' ').toStdString();
        EXPECT_EQ(s.blockNumber, r.block) << r.args.join(' ').toStdString();
    }
}

TEST(HandOffBlock, TakenOnlyWithTwoLines) {
    THandOffRequest r = parseHandOffBlock("SA001000C\r\n/home/u/target\r\n");
    EXPECT_EQ(r.wantedId, "SA001000C");
    EXPECT_EQ(r.wantedType, QChar('S'));
    EXPECT_EQ(r.targetFolder, "/home/u/target");

    r = parseHandOffBlock("PA0010000EXTRA\n/t");  // LF alone separates; nine characters at most
    EXPECT_EQ(r.wantedId, "PA0010000");
    EXPECT_EQ(r.targetFolder, "/t");

    r = parseHandOffBlock("T\r");  // CR alone, then nothing
    EXPECT_TRUE(r.wantedId.isEmpty());
    EXPECT_EQ(r.wantedType, QChar(' '));

    r = parseHandOffBlock("SA001000C");  // one line only: nothing is taken
    EXPECT_TRUE(r.wantedId.isEmpty());
    EXPECT_EQ(r.wantedType, QChar(' '));
    EXPECT_TRUE(r.targetFolder.isEmpty());

    r = parseHandOffBlock("\r\n/t\r\n");  // empty first line: any type
    EXPECT_EQ(r.wantedType, QChar(' '));
    EXPECT_EQ(r.targetFolder, "/t");

    r = parseHandOffBlock("M\xe1rta\r\n/t\xfa\r\n");  // Windows-1250 bytes
    EXPECT_EQ(r.wantedId, QString::fromUtf8("Márta"));
    EXPECT_EQ(r.targetFolder, QString::fromUtf8("/tú"));
}

TEST_F(HandOffTest, BlockInAndPathOutWithNotification) {
    const quint32 n = number(1);
    SharedBlock caller;
    ASSERT_TRUE(caller.create(n)) << caller.errorText().toStdString();
    // Bytes beyond the text must survive the hand-off.
    QByteArray preload = "SA0010001\r\n/target\r\n";
    preload.append('\0');
    preload.append("TAIL-OF-BLOCK");
    caller.writeText(preload.left(preload.indexOf('\0')));
    CallerEndpoint endpoint;
    ASSERT_TRUE(endpoint.listen(n)) << endpoint.errorText().toStdString();

    THandOff h;
    h.start({n, n});
    ASSERT_TRUE(h.isMapped());
    EXPECT_EQ(h.request().wantedId, "SA0010001");
    EXPECT_EQ(h.request().targetFolder, "/target");

    h.setPath(QString::fromUtf8("/média/hang.wav"));
    EXPECT_TRUE(h.finish());
    EXPECT_FALSE(h.isMapped());
    EXPECT_EQ(endpoint.receive(2000), "1024 1 0");
    EXPECT_EQ(caller.text(), QByteArray("/m\xe9" "dia/hang.wav"));
}

TEST_F(HandOffTest, NothingWrittenOrSentWithoutPathOrBlock) {
    const quint32 n = number(2);
    SharedBlock caller;
    ASSERT_TRUE(caller.create(n));
    caller.writeText("PA0010000\r\n/t\r\n");
    CallerEndpoint endpoint;
    ASSERT_TRUE(endpoint.listen(n));

    THandOff noPath;
    noPath.start({n, n});
    EXPECT_FALSE(noPath.finish());
    EXPECT_EQ(caller.text(), QByteArray("PA0010000\r\n/t\r\n"));

    // A caller without a block number: nothing is opened, nothing is sent.
    THandOff noBlock;
    noBlock.start({n, 0});
    EXPECT_TRUE(noBlock.hasCaller());
    EXPECT_FALSE(noBlock.isMapped());
    noBlock.setPath("/x");
    EXPECT_FALSE(noBlock.finish());
    EXPECT_TRUE(endpoint.receive(100).isEmpty());

    // A block that does not exist: the program runs without hand-off data.
    THandOff missing;
    missing.start({n, n + 5});
    EXPECT_FALSE(missing.isMapped());
    EXPECT_TRUE(missing.request().wantedId.isEmpty());
}

TEST_F(HandOffTest, LongPathIsCutToTheView) {
    const quint32 n = number(3);
    SharedBlock caller;
    ASSERT_TRUE(caller.create(n));
    SharedBlock program;
    ASSERT_TRUE(program.open(n));
    program.writeText(QByteArray(int(SharedBlock::kSize) + 10, 'a'));
    EXPECT_EQ(caller.text().size(), qsizetype(SharedBlock::kSize - 1));
}

TEST_F(HandOffTest, DeadCallerIsNotAnError) {
    EXPECT_FALSE(CallerLink::notify(number(4), 0x400, 1, 0));
}
