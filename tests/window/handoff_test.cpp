// The hand-off in process: switches, the shared block in and out, and the
// notification of the caller.
#include "CallerLink.h"
#include "HandOff.h"
#include "HandOffTexts.h"
#include "SharedBlock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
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

namespace {

// Runs `body` in a child process as user `uid`; true when it exited with 0.
bool asUser(uid_t uid, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr uid_t kOther = 4242;

}  // namespace

// The endpoint folder must be this user's own: one that is a link, that lets
// others in, or that another user made is refused as it is (neither taken
// over nor changed), by the caller's endpoint and by the notification.
TEST_F(HandOffTest, AnEndpointFolderNotOfOnesOwnIsRefused) {
    const QString folder = CallerLink::endpointFolder();
    const QByteArray bare = QFile::encodeName(folder.chopped(1));
    struct stat st {};
    // Open to others although ours.
    ASSERT_EQ(::mkdir(bare.constData(), 0700), 0);
    ASSERT_EQ(::chmod(bare.constData(), 0777), 0);
    CallerEndpoint endpoint;
    EXPECT_FALSE(endpoint.listen(number(1)));
    EXPECT_TRUE(endpoint.errorText().contains("mode")) << endpoint.errorText().toStdString();
    ASSERT_EQ(::stat(bare.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    QString why;
    EXPECT_FALSE(CallerLink::notify(number(1), 0x400, 1, 0, &why));
    EXPECT_FALSE(why.isEmpty());
    // A link to a folder of ours.
    ASSERT_EQ(::rmdir(bare.constData()), 0);
    QTemporaryDir elsewhere;
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0700), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), bare.constData()), 0);
    EXPECT_FALSE(endpoint.listen(number(2)));
    EXPECT_TRUE(endpoint.errorText().contains("link")) << endpoint.errorText().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // Made by the program itself: mode 0700, and it works.
    ASSERT_EQ(::unlink(bare.constData()), 0);
    ASSERT_TRUE(endpoint.listen(number(3))) << endpoint.errorText().toStdString();
    ASSERT_EQ(::lstat(bare.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(CallerLink::notify(number(3), 0x400, 1, 0));
    EXPECT_EQ(endpoint.receive(2000), "1024 1 0");
}

// Two users: the folder (with a socket of its own under the caller's name)
// and the shared block made by the other one are refused; nothing of theirs
// is replaced or written.
TEST_F(HandOffTest, AFolderAndABlockMadeByAnotherUserAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: runs as root only";
    const quint32 n = number(5);
    const QString folder = CallerLink::endpointFolder();
    const QByteArray bare = QFile::encodeName(folder.chopped(1));
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
    const QByteArray theirSocket = QFile::encodeName(CallerLink::endpointPath(n));
    ASSERT_TRUE(asUser(kOther, [&] {
        if (::mkdir(bare.constData(), 0777) != 0 || ::chmod(bare.constData(), 0777) != 0) return false;
        const int fd = ::open((bare + "/caller-" + QByteArray::number(n)).constData(), O_CREAT | O_WRONLY, 0666);
        if (fd < 0) return false;
        ::close(fd);
        // A block anyone may write, left for the other user to find.
        const int shm = ::shm_open(SharedBlock::nameOf(n).toLatin1().constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (shm < 0 || ::fchmod(shm, 0666) != 0 || ::ftruncate(shm, off_t(SharedBlock::kSize)) != 0) return false;
        const char text[] = "SA0010001\r\n/theirs\r\n";
        const bool ok = ::pwrite(shm, text, sizeof text, 0) == ssize_t(sizeof text);
        ::close(shm);
        return ok;
    }));
    CallerEndpoint endpoint;
    EXPECT_FALSE(endpoint.listen(n));
    EXPECT_TRUE(endpoint.errorText().contains("another user")) << endpoint.errorText().toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(theirSocket.constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // their file is still there, not replaced by a socket
    EXPECT_EQ(st.st_uid, kOther);

    THandOff h;
    h.start({n, n});
    EXPECT_FALSE(h.isMapped());
    EXPECT_TRUE(h.problem().contains("another user") || h.problem().contains("belong")) << h.problem().toStdString();
    EXPECT_TRUE(h.request().wantedId.isEmpty());
    h.setPath(QStringLiteral("/chosen/file.wav"));
    EXPECT_FALSE(h.finish());
    QString why;
    EXPECT_FALSE(CallerLink::notify(n, 0x400, 1, 0, &why));
    EXPECT_TRUE(why.contains("another user")) << why.toStdString();
    // Their block still holds their text.
    const int shm = ::shm_open(SharedBlock::nameOf(n).toLatin1().constData(), O_RDONLY, 0);
    ASSERT_GE(shm, 0);
    char back[32] = {};
    EXPECT_GT(::pread(shm, back, sizeof back - 1, 0), 0);
    ::close(shm);
    EXPECT_STREQ(back, "SA0010001\r\n/theirs\r\n");
    ::shm_unlink(SharedBlock::nameOf(n).toLatin1().constData());
}

TEST(HandOffSource, TheCardsSourceIsFoundThroughItsLabelsFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a/"), b = dir.filePath("b/");
    ASSERT_TRUE(QDir().mkpath(b + "kepek"));
    QFile f(b + "kepek/alma.jpg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const struct Case {
        QString source;
        QStringList folders;
        QString found;
    } cases[] = {
        {"kepek\\alma.jpg", {a, b}, b + "kepek/alma.jpg"},  // a stored name may use either separator
        {"kepek/alma.jpg", {a, b}, b + "kepek/alma.jpg"},
        {"kepek/korte.jpg", {a, b}, {}},
        {"kepek/alma.jpg", {}, {}},  // a label without folders
        {{}, {a, b}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(handOffSource(c.source, c.folders), c.found) << c.source.toStdString();
}
