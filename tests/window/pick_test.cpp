// kalvor-pick against the real program: Xvfb gives it a screen and xdotool a
// keyboard, so the item is picked the way a user picks it.
#include "LabelCatalogue.h"
#include "WindowTestSupport.h"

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
    void makeData() {
        makeHive(m_root + "data/Kalvor.kap",
                 {{"SA0010003", "Csengő", {"hang"}, "Hangok", "cseng.wav", {}},
                  {"PA0010001", "Alma", {"gyümölcs"}, "Képek", "alma.bmp", {}}});
        LabelCatalogue cat;
        ASSERT_TRUE(cat.open(m_root + "data/"));
        ASSERT_TRUE(cat.setLabelPaths("Hangok", {m_root + "nothing/", m_root + "hangok/"}));
        writeFile(m_root + "hangok/cseng.wav", "RIFF");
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
