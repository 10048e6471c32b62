// The copy into the caller's folder: scope, name clash and failure.
#include "ListsTestSupport.h"
#include "SmallVolume.h"
#include "SourceCopy.h"

#include <QDirIterator>

namespace {
// Looks only at the folder itself, not at subfolders. QDir::Hidden brings in dot files, so a
// hidden temporary left by a copy would show up too. The iterator promises no order, hence the
// sort before lists are compared.
QStringList filesIn(const QString& folder) {
    QStringList out;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden); it.hasNext();) out << it.next().section('/', -1);
    out.sort();
    return out;
}
}  // namespace

// A trailing slash on either side makes no difference, and an empty caller folder sets no limit. A
// plain prefix test would not do: "/a/book2/" begins with "/a/book" yet is a sibling. Letter case
// counts, and ".." is resolved first, so "/a/book/../other/" means "/a/other" and lies outside.
TEST(SourceCopy, Scope) {
    const struct {
        const char* folder;
        const char* caller;
        bool inside;
    } cases[] = {
        {"/a/book/", "/a/book", true},     {"/a/book/sub/", "/a/book/", true}, {"/a/book2/", "/a/book", false},
        {"/a/", "/a/book", false},         {"/a/Book/", "/a/book", false},     {"/x/y/", "", true},
        {"/a/book/../other/", "/a/book", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceCopy::insideScope(c.folder, c.caller), c.inside) << c.folder;
}

TEST(SourceCopy, NameClashIsNeverOverwrittenUnasked) {
    QTemporaryDir d;
    writeFile(d.path() + "/src/kep.bmp", "new bytes");
    writeFile(d.path() + "/dst/kep.bmp", "old bytes");
    const QString src = d.path() + "/src/kep.bmp", dst = d.path() + "/dst/kep.bmp";
    EXPECT_EQ(SourceCopy::targetState(src, dst), SourceCopy::tsExists);
    // The same path on both sides must be told apart from a clash, though the target exists in
    // both cases.
    EXPECT_EQ(SourceCopy::targetState(src, src), SourceCopy::tsSameFile);
    EXPECT_EQ(SourceCopy::targetState(src, d.path() + "/dst/x.bmp"), SourceCopy::tsFree);
    QString error;
    SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
    // With overwriting off, the refusal has to come back three ways: the return value, the text
    // and the failure code.
    EXPECT_FALSE(SourceCopy::copy(src, dst, false, &error, &failure));
    EXPECT_TRUE(error.contains("exists")) << error.toStdString();
    EXPECT_EQ(failure, SourceCopy::cfExists);
    EXPECT_EQ(fileBytes(dst), "old bytes");
    EXPECT_EQ(filesIn(d.path() + "/dst"), QStringList{"kep.bmp"});  // no temporary left
    ASSERT_TRUE(SourceCopy::copy(src, dst, true, &error)) << error.toStdString();
    EXPECT_EQ(fileBytes(dst), "new bytes");
    // The copy takes over the source's modification time, not the moment of copying.
    EXPECT_EQ(QFileInfo(dst).lastModified(), QFileInfo(src).lastModified());
    // Copying a file onto itself writes nothing and succeeds.
    EXPECT_TRUE(SourceCopy::copy(src, src, false));
    EXPECT_EQ(fileBytes(src), "new bytes");
}

TEST(SourceCopy, FailedCopyLeavesNoFile) {
    QTemporaryDir d;
    // 300 KiB against the 100 KiB limit below, so the write breaks off after part of the data has
    // gone out.
    QByteArray big(300 * 1024, 'x');
    writeFile(d.path() + "/src/film.avi", big);
    QDir().mkpath(d.path() + "/dst");
    QString error;
    SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
    {
        // The inner block confines the limit to this one copy; the cases after it must fail for
        // their own reasons.
        FileSizeLimit limit(100 * 1024);  // the disk fills up during the copy
        EXPECT_FALSE(SourceCopy::copy(d.path() + "/src/film.avi", d.path() + "/dst/film.avi", false, &error, &failure));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(failure, SourceCopy::cfDiskFull);
    EXPECT_EQ(filesIn(d.path() + "/dst"), QStringList{});
    // A missing source: nothing written either.
    EXPECT_FALSE(SourceCopy::copy(d.path() + "/src/nincs.avi", d.path() + "/dst/nincs.avi", false, &error, &failure));
    EXPECT_EQ(failure, SourceCopy::cfSourceUnreadable);
    EXPECT_EQ(filesIn(d.path() + "/dst"), QStringList{});
    // Root passes over permission bits, so the copy would succeed there and the check would mean
    // nothing.
    if (::geteuid() != 0) {
        // Read and execute still let filesIn list the folder, but no file can be created in it.
        QFile::setPermissions(d.path() + "/dst", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(SourceCopy::copy(d.path() + "/src/film.avi", d.path() + "/dst/film.avi", false, &error));
        // Deleting entries from a folder needs write permission on it, so it is given back before
        // the temporary folder is cleaned up.
        QFile::setPermissions(d.path() + "/dst", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(filesIn(d.path() + "/dst"), QStringList{});
    }
}

// A real volume that is full, or mounted read-only (which stops root too):
// the copy fails with its cause, nothing of it is left, and a file of the
// name already there is kept as it was even when overwriting was allowed.
TEST(SourceCopy, FullOrReadOnlyVolumeLeavesNoFile) {
    QTemporaryDir d;
    // 600 KiB cannot fit on the 256 KiB volume even when that is empty.
    writeFile(d.path() + "/src/film.avi", QByteArray(600 * 1024, 'x'));
    SmallVolume volume(d.path() + "/dst", 256 * 1024);
    if (!volume.mounted()) GTEST_SKIP() << "no rights to mount a small file system here: " << volume.why().toStdString();
    // Written after the mount, so that it lies on the volume itself, and while the volume still
    // takes writes.
    writeFile(d.path() + "/dst/regi.avi", "a caller's own film");
    const struct {
        const char* what;
        bool readOnly;
        const char* name;
        bool overwrite;
        SourceCopy::TCopyFailure failure;
    } cases[] = {
        {"full, a new name", false, "film.avi", false, SourceCopy::cfDiskFull},
        {"full, replacing a file", false, "regi.avi", true, SourceCopy::cfDiskFull},
        {"read-only, a new name", true, "film.avi", false, SourceCopy::cfReadOnly},
        {"read-only, replacing a file", true, "regi.avi", true, SourceCopy::cfReadOnly},
    };
    // The cases share one volume, and regi.avi has to survive each of them unchanged for the next
    // to start from the same state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(volume.setReadOnly(c.readOnly));
        QString error;
        SourceCopy::TCopyFailure failure = SourceCopy::cfNone;
        EXPECT_FALSE(SourceCopy::copy(d.path() + "/src/film.avi", d.path() + "/dst/" + c.name, c.overwrite, &error,
                                      &failure));
        EXPECT_EQ(failure, c.failure) << error.toStdString();
        EXPECT_EQ(filesIn(d.path() + "/dst"), QStringList{"regi.avi"});
        EXPECT_EQ(fileBytes(d.path() + "/dst/regi.avi"), "a caller's own film");
    }
    ASSERT_TRUE(volume.setReadOnly(false));
}
