// kalvor-pick against the real program: Xvfb gives it a screen and xdotool a
// keyboard, so the item is picked the way a user picks it.
#include "LabelCatalogue.h"
#include "SmallVolume.h"
#include "WindowTestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

namespace {

class PickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("KALVOR_ROOT", m_root + "data");
        m_env.insert("XDG_CONFIG_HOME", m_root + "config");
        m_env.insert("XDG_RUNTIME_DIR", m_root + "run");
        QDir().mkpath(m_root + "run");
        QDir().mkpath(m_root + "config");
    }

    void TearDown() override {
        if (m_x.state() != QProcess::NotRunning) {
            m_x.terminate();
            m_x.waitForFinished(5000);
        }
    }

    // A hive of one sound at the data root, opened by the program at start.
    void makeData(const QByteArray& sound = "RIFF") {
        makeHive(m_root + "data/Kalvor.kap",
                 {{"SA0010003", "Csengő", {"hang"}, "Hangok", "cseng.wav", {}},
                  {"PA0010001", "Alma", {"gyümölcs"}, "Képek", "alma.bmp", {}}});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root + "data/"));
        ASSERT_TRUE(cat.setLabelPaths("Hangok", {m_root + "nothing/", m_root + "hangok/"}));
        writeFile(m_root + "hangok/cseng.wav", sound);
    }

    bool startX() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        for (int d = 100 + int(::getpid() % 500); d < 700; ++d) {
            if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(d)) || QFileInfo::exists(QString("/tmp/.X%1-lock").arg(d)))
                continue;
            m_x.start("Xvfb", {QString(":%1").arg(d), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            if (!m_x.waitForStarted(5000)) return false;
            for (int i = 0; i < 100 && !QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(d)); ++i) QThread::msleep(50);
            if (m_x.state() != QProcess::Running) continue;
            m_env.insert("DISPLAY", QString(":%1").arg(d));
            m_env.insert("QT_QPA_PLATFORM", "xcb");
            return true;
        }
        return false;
    }

    bool xdotool(const QStringList& args, int timeoutMs = 20000) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start("xdotool", args);
        return p.waitForFinished(timeoutMs) && p.exitCode() == 0;
    }

    // The main window with a hive open, focused for the keyboard.
    bool focusMainWindow() {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", "Kalvor Vendula - \\["});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
        const QString id = QString::fromLatin1(p.readAllStandardOutput()).split('\n').value(0).trimmed();
        if (id.isEmpty()) return false;
        QThread::msleep(300);
        return xdotool({"windowfocus", "--sync", id});
    }

    // A window of that caption shows up; it gets the keyboard.
    bool windowShows(const QString& caption) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", caption});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
        const QString id = QString::fromLatin1(p.readAllStandardOutput()).split('\n').value(0).trimmed();
        QThread::msleep(300);
        return !id.isEmpty() && xdotool({"windowfocus", "--sync", id});
    }

    // The copy-and-exit command of the File menu: "Kijelölt elem m&ásolása és kilépés".
    bool chooseCopyAndExit() {
        if (!focusMainWindow() || !xdotool({"key", "--delay", "200", "alt+f"})) return false;
        QThread::msleep(300);
        return xdotool({"key", "aacute"}) && windowShows("^Kiv.*lasztott elem m.*sol");
    }

    void startPick(QProcess& pick, const QStringList& args) {
        pick.setProcessEnvironment(m_env);
        pick.start(testBinDir() + "/kalvor-pick",
                   args + QStringList{"--program", testBinDir() + "/kalvor", "--", "/NOSPLASH"});
        ASSERT_TRUE(pick.waitForStarted(5000));
    }

    QTemporaryDir m_dir;
    QString m_root;
    QProcessEnvironment m_env;
    QProcess m_x;
};

QByteArray fileBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    QStringList out;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();) out << it.next().section('/', -1);
    out.sort();
    return out;
}

}  // namespace

TEST_F(PickTest, LinkAndExitPrintsTheSourcePath) {
    makeData();
    if (!startX()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    QProcess pick;
    startPick(pick, {"--id", "SA0010003", "--target", m_root + "target"});
    ASSERT_TRUE(focusMainWindow());
    // File menu, then "Kijelölt elem &csatolása és kilépés".
    ASSERT_TRUE(xdotool({"key", "--delay", "200", "alt+f"}));
    QThread::msleep(300);
    ASSERT_TRUE(xdotool({"key", "c"}));
    ASSERT_TRUE(pick.waitForFinished(30000));
    EXPECT_EQ(pick.exitCode(), 0) << pick.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(pick.readAllStandardOutput()).trimmed(), m_root + "hangok/cseng.wav");
}

TEST_F(PickTest, ClosingWithoutHandOffExitsWithOne) {
    makeData();
    if (!startX()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    QProcess pick;
    startPick(pick, {"--id", "SA0010003"});
    ASSERT_TRUE(focusMainWindow());
    ASSERT_TRUE(xdotool({"key", "--delay", "200", "alt+f"}));
    QThread::msleep(300);
    ASSERT_TRUE(xdotool({"key", "k"}));  // "&Kilépés"
    ASSERT_TRUE(pick.waitForFinished(30000));
    EXPECT_EQ(pick.exitCode(), 1);
    EXPECT_TRUE(pick.readAllStandardOutput().isEmpty());
}

TEST_F(PickTest, RefusesTextOutsideTheCodePage) {
    struct Row {
        QStringList args;
        const char* expect;
    };
    const Row rows[] = {
        {{"--id", QString::fromUtf8("S\u2603")}, "U+2603"},
        {{"--target", QString::fromUtf8("/tmp/\u65e5")}, "U+65e5"},
        {{"--type", "PT"}, "one letter"},
        {{"--bogus"}, "unknown argument"},
    };
    for (const Row& r : rows) {
        QProcess pick;
        pick.setProcessEnvironment(m_env);
        pick.start(testBinDir() + "/kalvor-pick", r.args + QStringList{"--program", "/bin/false"});
        ASSERT_TRUE(pick.waitForFinished(10000));
        EXPECT_EQ(pick.exitCode(), 2) << r.expect;
        EXPECT_TRUE(QString::fromUtf8(pick.readAllStandardError()).contains(r.expect)) << r.expect;
    }
}

TEST_F(PickTest, ProgramEndingWithoutHandOff) {
    // A program that never hands off: exit code 1 and nothing printed.
    QProcess pick;
    pick.setProcessEnvironment(m_env);
    pick.start(testBinDir() + "/kalvor-pick", {"--id", "PA0010001", "--program", "/bin/true"});
    ASSERT_TRUE(pick.waitForFinished(10000));
    EXPECT_EQ(pick.exitCode(), 1);
    EXPECT_TRUE(pick.readAllStandardOutput().isEmpty());
}

// Copy and exit: the caller names its folder in the block; the copy dialog
// starts there with the source's name; Enter copies, the caller gets the
// copy's path and finds the copy in its folder. A file of that name already
// there is replaced only when the user says so: "Nem" goes back to the name,
// which the user changes; "Igen" replaces it.
TEST_F(PickTest, CopyAndExitPutsTheCopyIntoTheCallersFolder) {
    makeData("RIFF hang");
    if (!startX()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    const QString target = m_root + "konyv";
    struct Row {
        const char* what;
        QByteArray there;     // a file of the source's name in the target folder before the copy
        QStringList answer;   // keys for the question about it
        const char* newName;  // typed over the name after "Nem"
        const char* handedOff;
        QByteArray otherAfter;  // that file afterwards
    } rows[] = {
        {"free name", {}, {}, nullptr, "cseng.wav", {}},
        {"clash, No, another name", "a caller's own sound", {"alt+n"}, "cseng2.wav", "cseng2.wav", "a caller's own sound"},
        {"clash, Yes", "a caller's own sound", {"alt+i"}, nullptr, "cseng.wav", "RIFF hang"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        if (!r.there.isEmpty()) writeFile(target + "/cseng.wav", r.there);
        QProcess pick;
        startPick(pick, {"--id", "SA0010003", "--target", target});
        ASSERT_TRUE(chooseCopyAndExit());
        ASSERT_TRUE(xdotool({"key", "Return"}));
        if (!r.answer.isEmpty()) {
            ASSERT_TRUE(windowShows("^Vigy.*zat"));
            // Nothing is written before the answer.
            EXPECT_EQ(filesIn(target), QStringList{"cseng.wav"});
            EXPECT_EQ(fileBytes(target + "/cseng.wav"), r.there);
            ASSERT_TRUE(xdotool(QStringList{"key"} + r.answer));
        }
        if (r.newName) {
            // Back at the name, selected: typing replaces it.
            EXPECT_TRUE(windowShows("^Kiv.*lasztott elem m.*sol"));
            EXPECT_EQ(pick.state(), QProcess::Running);
            ASSERT_TRUE(xdotool({"type", "--delay", "40", r.newName}));
            ASSERT_TRUE(xdotool({"key", "Return"}));
        }
        ASSERT_TRUE(pick.waitForFinished(30000));
        EXPECT_EQ(pick.exitCode(), 0) << pick.readAllStandardError().toStdString();
        const QString handed = QString::fromUtf8(pick.readAllStandardOutput()).trimmed();
        EXPECT_EQ(handed, target + "/" + r.handedOff);
        EXPECT_EQ(fileBytes(target + "/" + r.handedOff), "RIFF hang");
        if (!r.otherAfter.isEmpty()) EXPECT_EQ(fileBytes(target + "/cseng.wav"), r.otherAfter);
        // Only the copy (and the file that was there): no temporary file.
        QStringList expected{QString::fromLatin1(r.handedOff)};
        if (!r.there.isEmpty() && QString::fromLatin1(r.handedOff) != "cseng.wav") expected << "cseng.wav";
        expected.sort();
        EXPECT_EQ(filesIn(target), expected);
        EXPECT_EQ(QFileInfo(target + "/" + r.handedOff).lastModified(), QFileInfo(m_root + "hangok/cseng.wav").lastModified());
    }
}

// A copy that the disk cannot hold: the error shows, the folder keeps no part
// of the file, the program stays open, and the caller gets nothing when the
// user then quits.
TEST_F(PickTest, FailedCopyLeavesNothingAndHandsNothingOff) {
    makeData(QByteArray(600 * 1024, 'w'));
    const QString target = m_root + "konyv";
    SmallVolume volume(target, 256 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();
    if (!startX()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    QProcess pick;
    startPick(pick, {"--id", "SA0010003", "--target", target});
    ASSERT_TRUE(chooseCopyAndExit());
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(windowShows("^Hiba!$"));
    EXPECT_EQ(filesIn(target), QStringList{});
    ASSERT_TRUE(xdotool({"key", "Return"}));  // the message's OK
    QThread::msleep(500);
    EXPECT_EQ(pick.state(), QProcess::Running);
    EXPECT_EQ(filesIn(target), QStringList{});
    // The user gives up: File, "&Kilépés".
    ASSERT_TRUE(focusMainWindow());
    ASSERT_TRUE(xdotool({"key", "--delay", "200", "alt+f"}));
    QThread::msleep(300);
    ASSERT_TRUE(xdotool({"key", "k"}));
    ASSERT_TRUE(pick.waitForFinished(30000));
    EXPECT_EQ(pick.exitCode(), 1);
    EXPECT_TRUE(pick.readAllStandardOutput().isEmpty());
    EXPECT_EQ(filesIn(target), QStringList{});
}
