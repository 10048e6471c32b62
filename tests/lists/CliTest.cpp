// The command-line tool never prints a hive's passwords.
#include "HiveRights.h"
#include "ListsTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QThread>

TEST(HiveCli, GetHidesThePasswords) {
    QTemporaryDir d;
    const QString hive = d.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 1));
    {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
        ASSERT_TRUE(HiveRights::writePasswords(db, "LátniTitok", "ÍrniTitok"));
        ASSERT_TRUE(HiveRights::writeCopyright(db, {"Szerző: Kovács"}));
    }
    for (const char* name : {"_RIGHTS", "_rights"}) {
        // Reading a protected hive takes its view password.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KALVOR_HIVE_PASSWORD", "LátniTitok");
        p.setProcessEnvironment(env);
        p.start(testBinDir() + "/kalvor-hive", {"get", hive, name});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_FALSE(out.contains("Titok")) << out.toStdString();
        EXPECT_TRUE(out.contains("(set, not shown)")) << out.toStdString();
        EXPECT_TRUE(out.contains("Szerző: Kovács")) << out.toStdString();  // the note is no secret
    }
}

namespace {

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun runTool(const QStringList& args, const QByteArray& input = {}, const QString& envPassword = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KALVOR_HIVE_PASSWORD");
    if (!envPassword.isNull()) env.insert("KALVOR_HIVE_PASSWORD", envPassword);
    p.setProcessEnvironment(env);
    p.start(testBinDir() + "/kalvor-hive", args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// A hive of two items whose rights record holds `view` and `modify`.
QString protectedHive(const QTemporaryDir& d, const QString& view, const QString& modify) {
    const QString hive = d.path() + "/v.kap";
    makeHive(hive, numberedItems(2, 1));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    EXPECT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    EXPECT_TRUE(HiveRights::writePasswords(db, view, modify));
    return hive;
}

}  // namespace

// What each command may do on a protected hive with no, a wrong, the view or
// the modify password, given as an option or in the environment.
TEST(HiveCli, RightsTable) {
    QTemporaryDir d;
    const QString hive = protectedHive(d, "Nézni", "Írni");
    const QString id = numberedItems(2, 1)[0].id;
    const QByteArray record = "#NAME\nPZ0000001\n$DENOM\nÚj\n";
    const struct {
        const char* what;
        QStringList args;
        QByteArray input;
        bool view;    // allowed with the view password
        bool modify;  // allowed with the modify password (never without one)
    } commands[] = {
        {"get", {"get", hive, id}, {}, true, true},
        {"list", {"list", hive}, {}, true, true},
        {"find", {"find", hive, "--index", "2", "x"}, {}, true, true},
        {"search", {"search", hive, " "}, {}, true, true},
        {"check", {"check", hive}, {}, true, true},
        {"show-item", {"show-item", hive, id, "--root", d.path()}, {}, true, true},
        {"put", {"put", hive}, record, false, true},
        {"reindex", {"reindex", hive}, {}, false, true},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runTool(c.args, c.input).code, 1);
        EXPECT_EQ(runTool(QStringList{"--password", "rossz"} + c.args, c.input).code, 1);
        const ToolRun viewing = runTool(QStringList{"--password", "nézni"} + c.args, c.input);
        EXPECT_EQ(viewing.code == 0, c.view) << viewing.out.toStdString();
        EXPECT_FALSE(viewing.out.contains("nézni", Qt::CaseInsensitive)) << viewing.out.toStdString();
        const ToolRun modifying = runTool(c.args, c.input, "ÍRNI");
        EXPECT_EQ(modifying.code, 0) << modifying.out.toStdString();
        EXPECT_FALSE(modifying.out.contains("Írni", Qt::CaseInsensitive)) << modifying.out.toStdString();
    }
    // delete last: it needs the modify right, the view password is not enough.
    EXPECT_EQ(runTool({"--password=Nézni", "delete", hive, id}).code, 1);
    EXPECT_EQ(runTool({"delete", hive, id}, {}, "Írni").code, 0);
    // info tells only the header: no right needed.
    EXPECT_EQ(runTool({"info", hive}).code, 0);
}

// The masked text of `get` is refused as a password, and taking the
// protection away needs the modify password.
TEST(HiveCli, RightsRecordRoundTripKeepsThePasswords) {
    QTemporaryDir d;
    const QString hive = protectedHive(d, "Nézni", "Írni");
    const ToolRun shown = runTool({"get", hive, "_RIGHTS"}, {}, "Írni");
    ASSERT_EQ(shown.code, 0);
    ASSERT_TRUE(shown.out.contains("(set, not shown)"));
    const ToolRun put = runTool({"put", hive, "--update"}, shown.out.toUtf8(), "Írni");
    EXPECT_EQ(put.code, 1);
    EXPECT_TRUE(put.out.contains("nothing was stored")) << put.out.toStdString();
    for (const QString& psw : {QString(), QStringLiteral("Nézni")})
        EXPECT_EQ(runTool({"put", hive, "--update"}, "#NAME\n_RIGHTS\n", psw).code, 1) << psw.toStdString();
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString view, modify;
    {
        HiveFiles::openHive(db, hive, "A001", [](const QString&, const QString&) { return int(hrBoth); });
        HiveFiles::readPasswords(db, view, modify);
        EXPECT_EQ(view, "Nézni");
        EXPECT_EQ(modify, "Írni");
    }
    EXPECT_EQ(runTool({"put", hive, "--update"}, "#NAME\n_RIGHTS\n", "írni").code, 0);
    HiveFiles::readPasswords(db, view, modify);
    EXPECT_TRUE(view.isEmpty() && modify.isEmpty());
}

// A password in the environment (or after --password) does not show in the
// process list while the tool runs.
TEST(HiveCli, PasswordIsNotInTheProcessList) {
    QTemporaryDir d;
    const QString hive = protectedHive(d, "Nézni", "Írni");
    for (bool fromEnv : {true, false}) {
        SCOPED_TRACE(fromEnv ? "environment" : "option");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (fromEnv) env.insert("KALVOR_HIVE_PASSWORD", "Írni");
        p.setProcessEnvironment(env);
        // put waits for its record on the standard input meanwhile.
        p.start(testBinDir() + "/kalvor-hive",
                fromEnv ? QStringList{"put", hive} : QStringList{"--password", "Írni", "put", hive});
        ASSERT_TRUE(p.waitForStarted());
        const QString proc = QStringLiteral("/proc/%1/").arg(p.processId());
        QByteArray environ, cmdline;
        for (int i = 0; i < 100; ++i) {
            QThread::msleep(20);
            QFile e(proc + "environ"), c(proc + "cmdline");
            if (!e.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly)) continue;
            environ = e.readAll();
            cmdline = c.readAll();
            // Read once the tool runs: its own arguments and variable are there.
            const bool running = cmdline.contains("put") &&
                                 (fromEnv ? environ.contains("KALVOR_HIVE_PASSWORD=") : cmdline.contains("--password"));
            if (running && !environ.contains(QString("Írni").toUtf8()) && !cmdline.contains(QString("Írni").toUtf8()))
                break;
        }
        EXPECT_TRUE(cmdline.contains("put"));
        EXPECT_FALSE(environ.contains(QString("Írni").toUtf8()));
        EXPECT_FALSE(cmdline.contains(QString("Írni").toUtf8()));
        p.write(fromEnv ? "#NAME\nPZ0000008\n$DENOM\nX\n" : "#NAME\nPZ0000009\n$DENOM\nX\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString()
                                   << p.readAllStandardOutput().toStdString();
    }
}
