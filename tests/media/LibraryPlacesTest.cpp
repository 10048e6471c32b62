// The programs and their two libraries at run time: a copied build folder
// runs on its own libraries, and a missing GIF library costs only GIFs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Resolves the link to the running binary and cuts off the last part of the path:
// /build/tests/prog gives /build/tests. The programs and libraries are expected in that same
// folder.
QString binDir() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2); }

// The run path entries of an ELF file, read by readelf.
QStringList runPath(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    // The failure is returned as an entry. It does not begin with $ORIGIN, so the test fails on
    // it, where an empty list would pass unnoticed.
    if (!p.waitForFinished(20000)) return {QStringLiteral("readelf failed")};
    QStringList entries;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (!line.contains(QLatin1String("(RUNPATH)")) && !line.contains(QLatin1String("(RPATH)"))) continue;
        // Takes what stands between the brackets and splits it at the colons:
        // [$ORIGIN:$ORIGIN/lib] gives two entries.
        const QString inside = line.section('[', 1).section(']', 0, 0);
        for (const QString& e : inside.split(':', Qt::SkipEmptyParts)) entries << e;
    }
    return entries;
}

struct ProgramRun {
    // Stays at -1 when the program did not start, crashed or ran out of time, so such a run cannot
    // pass for exit code 0.
    int status = -1;
    QString out, err;
};

ProgramRun run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed this way. LD_LIBRARY_PATH is removed because the loader could otherwise
    // find a library in some other folder and hide that it is absent here.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST(LibraryPlaces, RunPathsAreRelativeToTheProgram) {
    for (const char* name : {"kalvor", "kalvor-media", "kalvor-hive", "libqxmpeg.so", "libqxgraph.so"}) {
        const QString file = binDir() + '/' + QLatin1String(name);
        ASSERT_TRUE(QFileInfo::exists(file)) << name;
        // One absolute entry is enough to fail: it would tie the file to the folder it was built
        // in.
        for (const QString& entry : runPath(file))
            EXPECT_TRUE(entry.startsWith(QLatin1String("$ORIGIN"))) << name << ": " << entry.toStdString();
    }
}

TEST(LibraryPlaces, ACopyWithoutTheGifLibraryStartsAndSaysWhyGifsFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // libqxgraph.so is left out on purpose. QFile::copy keeps the permissions, so the copied
    // programs can still be run.
    for (const char* name : {"kalvor", "kalvor-media", "libqxmpeg.so"})
        ASSERT_TRUE(QFile::copy(binDir() + '/' + QLatin1String(name), dir.filePath(QLatin1String(name)))) << name;
    // A GIF of one pixel.
    const QByteArray gif = QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
    QFile f(dir.filePath("pont.gif"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(gif);
    // Closed before another process opens it, so that the whole picture is on disk.
    f.close();

    // The program must start and exit with 0 even though one library is absent, and report the
    // other from the copied folder, not from the build folder.
    const ProgramRun paths = run(dir.filePath("kalvor"), {QStringLiteral("--paths")});
    EXPECT_EQ(paths.status, 0) << paths.err.toStdString();
    EXPECT_TRUE(paths.out.contains(QLatin1String("picture library: (none)"))) << paths.out.toStdString();
    EXPECT_TRUE(paths.out.contains(QLatin1String("decoder library: ") + dir.path())) << paths.out.toStdString();

    const ProgramRun info = run(dir.filePath("kalvor-media"), {QStringLiteral("info"), dir.filePath("pont.gif")});
    EXPECT_NE(info.status, 0);
    // The message may come on either output, so both are searched for the library's name.
    EXPECT_TRUE((info.out + info.err).contains(QLatin1String("libqxgraph.so"))) << (info.out + info.err).toStdString();

    // With the library beside it the same copy reads the GIF.
    ASSERT_TRUE(QFile::copy(binDir() + "/libqxgraph.so", dir.filePath("libqxgraph.so")));
    const ProgramRun again = run(dir.filePath("kalvor-media"), {QStringLiteral("info"), dir.filePath("pont.gif")});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // Each run is a new process, so the library is looked for afresh and now found in the copy.
    const ProgramRun found = run(dir.filePath("kalvor"), {QStringLiteral("--paths")});
    EXPECT_TRUE(found.out.contains(QLatin1String("picture library: ") + dir.path())) << found.out.toStdString();
}
