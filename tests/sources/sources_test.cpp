// Source labels: the look-up through folders and labelled volumes, the
// resolution's messages, the input dialog and the path editor driven as a
// user drives them, on the offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "AppContext.h"
#include "LabelCatalogue.h"
#include "LabelEditor.h"
#include "ModalAnswers.h"
#include "NewItem.h"
#include "OneLanguage.h"
#include "ResolveSource.h"
#include "SourceLookup.h"
#include "TFormInput.h"
#include "TFormPathEdit.h"
#include "WindowTestSupport.h"

namespace {

// Makes the QApplication on the first call and hands the same one out afterwards. QApplication
// keeps references to argc and argv, so they are static, and the name is a writable array because
// argv is not const. The object is not deleted, so it outlives the fixtures that use it.
QApplication& testApp() {
    static int argc = 1;
    static char name[] = "sources_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Gives each test its own temporary folder and builds the context and the catalogue inside it on
// first use. Tests queue replies in m_answers before the action that opens a dialog, and TearDown
// checks that replies and dialogs matched.
class SourcesTest : public ::testing::Test {
protected:
    // m_root ends in "/", so tests join paths by plain concatenation. With an invalid folder those
    // paths would start at the root of the file system, hence the fatal check first.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
    }
    void TearDown() override {
        // Checked after the test body, so a dialog that came up without a queued reply fails the
        // test, and so does a reply left over because its dialog did not appear.
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_answers.allAnswered());
    }
    // The context is built once per test. none.ini is not created by these tests, the user
    // settings lie in the temporary folder and the environment is switched off, which keeps the
    // machine's own configuration out of the results.
    AppContext& context() {
        if (!m_context) {
            AppContext::Origin o;
            o.programDir = m_root + "bin";
            o.systemConfigFile = m_root + "none.ini";
            o.userSettingsFile = m_root + "settings.ini";
            o.useEnvironment = false;
            m_context = std::make_unique<AppContext>(o);
        }
        return *m_context;
    }
    // Opens the catalogue on the temporary root at the first call; later calls return the same
    // object, so a test sees its own earlier changes. The check is an EXPECT because a fatal
    // assertion needs a function returning void.
    LabelCatalogue& catalogue() {
        if (!m_cat) {
            m_cat = std::make_unique<LabelCatalogue>();
            EXPECT_TRUE(m_cat->open(m_root));
        }
        return *m_cat;
    }
    // A mount table of the test's own: `lines` of mountinfo, by-label links
    // label -> device.
    TMountTable mounts(const QStringList& lines, const QList<QPair<QString, QString>>& labels = {}) {
        // The table reads both label sources from paths given to it, so a plain text file and a
        // folder of links stand in for the kernel's and udev's.
        const QString info = m_root + "mountinfo";
        writeFile(info, lines.join('\n').toUtf8() + "\n");
        QDir().mkpath(m_root + "by-label");
        for (const auto& [label, device] : labels) {
            // The device is an empty ordinary file, there to give the link a real target. The pair
            // {"ZENE", "sdb1"} makes by-label/ZENE point to dev/sdb1, and the mount line must name
            // that same device path for the label to reach the mount point.
            writeFile(m_root + "dev/" + device, "");
            QFile::link(m_root + "dev/" + device, m_root + "by-label/" + label);
        }
        return TMountTable(info, m_root + "by-label");
    }
    // Builds one mountinfo line: identifiers, root, mount point and options, then the lone "-",
    // then file-system type, device and its options. Nothing is escaped here, so a mount point
    // with a space must be passed with \040 in its place.
    QString mountLine(const QString& mountPoint, const QString& device) {
        return "36 35 8:17 / " + mountPoint + " rw,nosuid - vfat " + device + " rw";
    }

    // The comma expression calls testApp() and stores true. Members are initialised in declaration
    // order, so the application exists by the time m_answers is constructed; moving this line
    // below it would break that.
    bool m_app = (testApp(), true);  // before the answers' timer
    // Declared ahead of the context and the catalogue, so it is destroyed after them and their
    // files still have a folder while they shut down.
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<LabelCatalogue> m_cat;
    ModalAnswers m_answers;
};

}  // namespace

// ---------------------------------------------------------------- look-up

TEST_F(SourcesTest, FoldersAreTriedInOrderWithEitherSeparatorAndAnyCase) {
    // A and B hold the same relative name, so the order of the folders decides which one is
    // returned; C differs from the request in letter case at both levels of the path.
    writeFile(m_root + "A/X/Y.JPG", "first");
    writeFile(m_root + "B/X/Y.JPG", "second");
    writeFile(m_root + "B/X/only.txt", "");
    writeFile(m_root + "C/Kepek/Nyar.jpg", "");
    // The codes: 0 for a file that was found, -2 when folders were given but none holds it, -1
    // when the folder list is empty.
    struct Case {
        QString file;
        QStringList folders;
        int code;
        QString path;
    } cases[] = {
        {"X\\Y.JPG", {m_root + "A\\", m_root + "B/"}, 0, m_root + "A/X/Y.JPG"},      // both hold it: the first wins
        {"X/only.txt", {m_root + "A/", m_root + "B"}, 0, m_root + "B/X/only.txt"},   // only the second
        {"kepek\\NYAR.JPG", {m_root + "C/"}, 0, m_root + "C/Kepek/Nyar.jpg"},      // case differs on disk
        {"X/none.txt", {m_root + "A/", m_root + "B/"}, -2, ""},
        {"X/Y.JPG", {}, -1, ""},
    };
    for (const Case& c : cases) {
        // No mount table is passed, so the label "Minta" cannot lead to a volume and the folders
        // alone decide; volumeFolder therefore stays empty in each case.
        const TSourceLookup r = lookUpSource(c.file, c.folders, "Minta", nullptr);
        EXPECT_EQ(r.code, c.code) << c.file.toStdString();
        // cleanPath on both sides removes differences in redundant separators but not in letter
        // case: asking for kepek\NYAR.JPG has to return Kepek/Nyar.jpg as it is spelled on disk.
        EXPECT_EQ(QDir::cleanPath(r.path), QDir::cleanPath(c.path)) << c.file.toStdString();
        EXPECT_TRUE(r.volumeFolder.isEmpty());
    }
}

// Five lines go in and four volumes come out: the line without the "-" separator is dropped and
// must not disturb the others, while /home stays in the list although it has no label.
TEST_F(SourcesTest, MountTableNamesVolumesByLabelLinkAndByDesktopMountPlace) {
    const TMountTable t = mounts(
        {mountLine(m_root + "mnt/stick", m_root + "dev/sdb1"),
         mountLine("/media/anna/TANANYAG", "/dev/sdc1"),
         mountLine("/run/media/anna/CD\\040Biologia", "/dev/sr0"),
         mountLine("/home", "/dev/sda2"),
         "garbage line without separator"},
        {{"MINTA\\x20CD", "sdb1"}});
    const QList<TMountedVolume> v = t.volumes();
    ASSERT_EQ(v.size(), 4);
    // Comes from the by-label link whose target is the device of this line; the \x20 in the link's
    // name is turned back into a space.
    EXPECT_EQ(v[0].label, "MINTA CD");
    EXPECT_EQ(v[0].mountPoint, m_root + "mnt/stick");
    // No link leads to this device, so the label is taken from the last part of the mount point,
    // the folder below /media and the user's name.
    EXPECT_EQ(v[1].label, "TANANYAG");
    // The octal \040 is decoded before the label is cut from the path, so the label and the mount
    // point both contain a real space.
    EXPECT_EQ(v[2].label, "CD Biologia");
    EXPECT_EQ(v[2].mountPoint, "/run/media/anna/CD Biologia");
    // A mount point outside the desktop's places gives no label: /home does not become a volume
    // called "home".
    EXPECT_EQ(v[3].label, "");
    // Labels are compared without regard to case: "minta cd" finds "MINTA CD".
    EXPECT_EQ(t.mountPointsOf("minta cd"), QStringList{m_root + "mnt/stick"});
    EXPECT_EQ(t.mountPointsOf("tananyag"), QStringList{"/media/anna/TANANYAG"});
    // The empty label must match nothing, although the fourth volume's own label is empty;
    // otherwise a source without a label would be searched for on unlabelled system mounts.
    EXPECT_TRUE(t.mountPointsOf("").isEmpty());
    EXPECT_TRUE(t.mountPointsOf("home").isEmpty());
}

// Follows the order of the look-up: the label's folders first, then volumes carrying the label.
// The volume here is an ordinary folder that the written mount table declares to be a mount point.
TEST_F(SourcesTest, FileOnALabelledVolumeIsFoundWhenNoFolderHoldsIt) {
    writeFile(m_root + "mnt/stick/hangok/Dal.wav", "RIFF");
    writeFile(m_root + "old/hangok/masik.wav", "RIFF");
    const TMountTable t = mounts({mountLine(m_root + "mnt/stick", m_root + "dev/sdb1")}, {{"ZENE", "sdb1"}});
    // Not in the label's folder, on the volume: found there, with its folder.
    TSourceLookup r = lookUpSource("hangok\\dal.wav", {m_root + "old/"}, "Zene", &t);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.path, m_root + "mnt/stick/hangok/Dal.wav");
    // volumeFolder tells the caller that the file came from a volume and not from one of the
    // label's folders. It ends in "/", the form in which label folders are stored.
    EXPECT_EQ(r.volumeFolder, m_root + "mnt/stick/");
    // A label without folders still finds its volume.
    r = lookUpSource("hangok/Dal.wav", {}, "zene", &t);
    // An empty folder list alone does not decide the code: it is -1 when no volume helps either,
    // but 0 here because the stick holds the file.
    EXPECT_EQ(r.code, 0);
    // The folder wins over the volume; another label does not reach it.
    r = lookUpSource("hangok/masik.wav", {m_root + "old/"}, "Zene", &t);
    EXPECT_EQ(r.path, m_root + "old/hangok/masik.wav");
    EXPECT_TRUE(r.volumeFolder.isEmpty());
    // The stick is mounted and holds the file, but its label differs, so it is not searched. The
    // code then depends on the folders alone: -2 with one given, -1 with none.
    EXPECT_EQ(lookUpSource("hangok/Dal.wav", {m_root + "old/"}, "Egyeb", &t).code, -2);
    EXPECT_EQ(lookUpSource("hangok/Dal.wav", {}, "Egyeb", &t).code, -1);
}

// A real volume: a file-system image with a label, loop-mounted, read
// through the kernel's own mount table. The label link is made as udev makes
// it, from the label the file system itself reports. Needs the rights to
// mount (root with loop devices); skipped otherwise.
TEST_F(SourcesTest, FileOnALoopMountedLabelledVolumeIsFound) {
    auto run = [](const QString& program, const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(program, args);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return ok;
    };
    const QString image = m_root + "volume.img";
    const QString mountPoint = m_root + "mnt/Tananyag kötet";
    QDir().mkpath(mountPoint);
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(8 << 20));
    }
    if (!run("mkfs.ext4", {"-q", "-F", "-L", "BIOLOGIA 7", image})) GTEST_SKIP() << "mkfs.ext4 cannot make the image";
    if (!run("mount", {"-o", "loop", image, mountPoint})) GTEST_SKIP() << "no rights to loop-mount a volume here";
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute("umount", {at}); }
    } unmount{mountPoint};

    writeFile(mountPoint + "/hangok/Dal.wav", "RIFF");
    QString device, label;
    ASSERT_TRUE(run("findmnt", {"-n", "-o", "SOURCE", "--target", mountPoint}, &device));
    ASSERT_TRUE(run("blkid", {"-s", "LABEL", "-o", "value", device}, &label));
    ASSERT_EQ(label, "BIOLOGIA 7");
    QDir().mkpath(m_root + "by-label");
    ASSERT_TRUE(QFile::link(device, m_root + "by-label/BIOLOGIA\\x207"));

    const TMountTable table(QStringLiteral("/proc/self/mountinfo"), m_root + "by-label");
    EXPECT_EQ(table.mountPointsOf("biologia 7"), QStringList{mountPoint});
    const TSourceLookup r = lookUpSource("hangok\\dal.wav", {m_root + "old/"}, "Biologia 7", &table);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.path, mountPoint + "/hangok/Dal.wav");
    EXPECT_EQ(r.volumeFolder, mountPoint + "/");

    // Without by-label links the label is read from the device itself.
    QDir().mkpath(m_root + "no-links");
    const TMountTable probing(QStringLiteral("/proc/self/mountinfo"), m_root + "no-links");
    EXPECT_EQ(probing.mountPointsOf("BIOLOGIA 7"), QStringList{mountPoint});

    // The volume is mounted elsewhere: the same table finds it there at the
    // next question, and the source resolves to the new place.
    const QString second = m_root + "masik hely";
    QDir().mkpath(second);
    ASSERT_EQ(QProcess::execute("umount", {mountPoint}), 0);
    ASSERT_TRUE(run("mount", {"-o", "loop", image, second}));
    unmount.at = second;
    EXPECT_EQ(probing.mountPointsOf("biologia 7"), QStringList{second});
    const TSourceLookup moved = lookUpSource("hangok/Dal.wav", {mountPoint + "/"}, "BIOLOGIA 7", &probing);
    EXPECT_EQ(moved.code, 0);
    EXPECT_EQ(moved.path, second + "/hangok/Dal.wav");
}

// ---------------------------------------------------------------- ResolveSource

TEST_F(SourcesTest, ResolveSourceReportsBothFailuresWithTheLabel) {
    // The reply is queued before the call because ResolveSource does not return until its message
    // has been closed. Just the context is supplied as a service, without a catalogue or a mount
    // table.
    QString file = "kep.jpg";
    m_answers.press("OK");
    EXPECT_EQ(ResolveSource(nullptr, file, "Tavasz", {}, {context()}), -1);
    ASSERT_EQ(m_answers.texts.size(), 1);
    EXPECT_TRUE(m_answers.texts[0].startsWith("A forrás anyag cimkéje: \"Tavasz\"\n")) << m_answers.texts[0].toStdString();
    EXPECT_TRUE(m_answers.texts[0].contains("Hiányzik a cimkéhez rendelt útvonal leírása.\nHasználja")) << m_answers.texts[0].toStdString();
    // The name is passed by reference and rewritten on success; after a failure the caller must
    // still have what it asked for.
    EXPECT_EQ(file, "kep.jpg");

    m_answers.press("OK");
    // A folder is given this time, though it does not exist, so the result changes from -1 to -2
    // and the text speaks of the folders instead of a missing description.
    EXPECT_EQ(ResolveSource(nullptr, file, "Tavasz", {m_root + "nincs/"}, {context()}), -2);
    ASSERT_EQ(m_answers.texts.size(), 2);
    EXPECT_EQ(m_answers.texts[1], "A forrás nem található a cimkéjéhez megadott útvonalakon.\n"
                                  "Használja a \"Beállítások\" menüpontot!");
    EXPECT_EQ(m_answers.titles[1], "Hiba");
    EXPECT_EQ(file, "kep.jpg");
}

TEST_F(SourcesTest, ResolveSourceOffersAVolumeFolderToTheLabel) {
    writeFile(m_root + "mnt/stick/kep.jpg", "x");
    const TMountTable t = mounts({mountLine(m_root + "mnt/stick", m_root + "dev/sdb1")}, {{"TAVASZ", "sdb1"}});
    // The label gets a folder without the file, so the look-up falls through to the volume of the
    // same name.
    ASSERT_TRUE(catalogue().setLabelPaths("Tavasz", {m_root + "regi/"}));
    const TResolveServices services{context(), &catalogue(), &t};

    QString file = "kep.jpg";
    m_answers.press("Nem");
    // "Nem" refuses only the change to the label: the call still returns 0 and hands back the file
    // on the volume, while the catalogue keeps its single folder.
    EXPECT_EQ(ResolveSource(nullptr, file, "Tavasz", catalogue().labelPaths("Tavasz"), services), 0);
    EXPECT_EQ(file, m_root + "mnt/stick/kep.jpg");
    EXPECT_EQ(catalogue().labelPaths("Tavasz"), QStringList{m_root + "regi/"});

    file = "kep.jpg";
    m_answers.press("Igen");
    EXPECT_EQ(ResolveSource(nullptr, file, "Tavasz", catalogue().labelPaths("Tavasz"), services), 0);
    // The volume's folder is appended, so the folder the label had before is still tried first.
    EXPECT_EQ(catalogue().labelPaths("Tavasz"), (QStringList{m_root + "regi/", m_root + "mnt/stick/"}));
    ASSERT_EQ(m_answers.texts.size(), 2);
    EXPECT_TRUE(m_answers.texts[1].contains(m_root + "mnt/stick/"));
    // Now a folder of the label: no question any more.
    file = "kep.jpg";
    // No reply is queued here. The volume folder is now found as one of the label's own, and a
    // repeated question would fail this test.
    EXPECT_EQ(ResolveSource(nullptr, file, "Tavasz", catalogue().labelPaths("Tavasz"), services), 0);
    EXPECT_EQ(m_answers.texts.size(), 2);
}

// ---------------------------------------------------------------- input dialog

TEST_F(SourcesTest, InputDialogOkFollowsTheText) {
    TFormInput in(context());
    in.show();
    EXPECT_EQ(in.windowTitle(), "Új cimke ...");
    EXPECT_TRUE(in.EditLabel->text().isEmpty());
    EXPECT_FALSE(in.btnOK->isEnabled());
    in.EditLabel->setFocus();
    QTest::keyClicks(in.EditLabel, "Osz");
    EXPECT_TRUE(in.btnOK->isEnabled());
    QTest::keyClick(in.EditLabel, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(in.EditLabel, Qt::Key_Delete);
    EXPECT_FALSE(in.btnOK->isEnabled());
    QTest::keyClick(in.EditLabel, Qt::Key_Return);  // Enter with OK disabled keeps the dialog
    EXPECT_TRUE(in.isVisible());

    TFormInput pre(context());
    pre.setText("Minta");
    pre.show();
    pre.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pre));
    pre.FormActivate();
    EXPECT_TRUE(pre.btnOK->isEnabled());
    // The focus is on the edit with the prefilled text selected whole:
    // typing replaces it.
    ASSERT_TRUE(pre.EditLabel->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "Tel");
    EXPECT_EQ(pre.text(), "Tel");
    QTest::keyClick(pre.EditLabel, Qt::Key_Return);
    EXPECT_EQ(pre.result(), QDialog::Accepted);
}

// ---------------------------------------------------------------- path editor

namespace {
// Returns a step that runs later, when the dialog is open, so the text is captured by value. If
// another kind of dialog appears, the assertion fails and leaves the step before the null pointer
// is used.
ModalAnswers::Step typeLabel(const QString& text) {
    return [text](QWidget* w) {
        auto* in = qobject_cast<TFormInput*>(w);
        ASSERT_NE(in, nullptr);
        in->EditLabel->selectAll();
        typeText(in->EditLabel, text);
        QTest::mouseClick(in->btnOK, Qt::LeftButton);
    };
}
// Item rectangles are given in the coordinates of the viewport, so the click goes there and not to
// the list itself. The row must exist, as item() gives null otherwise.
void clickRow(QListWidget* l, int row) {
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
}
}  // namespace

TEST_F(SourcesTest, PathEditorLabelsAddRenameDelete) {
    ASSERT_TRUE(catalogue().setLabelPaths("Képek", {m_root + "kepek/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Hangok", {m_root + "hang/"}));
    // The null pointer stands for no open hive, which is why detection is disabled below; the last
    // argument picks the label selected at the start.
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Képek");
    d.show();
    EXPECT_EQ(d.labelList(), (QStringList{"Hangok", "Képek"}));
    EXPECT_EQ(d.lbLabels->currentItem()->text(), "Képek");
    EXPECT_EQ(d.pathList(), QStringList{m_root + "kepek/"});
    EXPECT_FALSE(d.btnDetect->isEnabled());  // no hive

    // A label that exists in another case only selects it.
    m_answers.then(typeLabel("hangok"));
    // The click returns after the input dialog has been answered. "hangok" equals "Hangok" apart
    // from case, so the list stays as it is and the selection moves from "Képek" to it, bringing
    // its folders along.
    QTest::mouseClick(d.btnNewLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Hangok", "Képek"}));
    EXPECT_EQ(d.lbLabels->currentItem()->text(), "Hangok");
    EXPECT_EQ(d.pathList(), QStringList{m_root + "hang/"});

    // A new label: sorted in, no folders, so OK is off until it has one.
    m_answers.then(typeLabel("Filmek"));
    // The new label reaches the catalogue at once, before the editor's OK, and it becomes the
    // selected one.
    QTest::mouseClick(d.btnNewLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Filmek", "Hangok", "Képek"}));
    EXPECT_TRUE(catalogue().hasLabel("Filmek"));
    EXPECT_TRUE(d.pathList().isEmpty());
    EXPECT_FALSE(d.btnOK->isEnabled());

    // Renaming to another label's name is refused; to itself accepted.
    m_answers.then(typeLabel("KÉPEK"));
    // Two replies for one click: the first types the name and confirms the dialog, the second
    // closes the refusal. "KÉPEK" collides with "Képek", so accented letters are folded too.
    m_answers.press("OK");
    QTest::mouseClick(d.btnModLabel, Qt::LeftButton);
    EXPECT_EQ(m_answers.texts.last(), "A megadott cimke már létezik!");
    EXPECT_EQ(m_answers.titles.last(), "Sajnálom");
    // The duplicate check must leave out the label being renamed, or confirming an unchanged name
    // would be refused.
    m_answers.then(typeLabel("Filmek"));
    QTest::mouseClick(d.btnModLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Filmek", "Hangok", "Képek"}));

    // A real rename keeps the folders.
    clickRow(d.lbLabels, 1);
    m_answers.then(typeLabel("Zenék"));
    // "Hangok" becomes "Zenék" and moves from the middle to the end, as the list is sorted again;
    // its record moves with it, so the old name is gone and hang/ is found under the new one.
    QTest::mouseClick(d.btnModLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Filmek", "Képek", "Zenék"}));
    EXPECT_FALSE(catalogue().hasLabel("Hangok"));
    EXPECT_EQ(catalogue().labelPaths("Zenék"), QStringList{m_root + "hang/"});

    // Delete: no question, record gone, nothing selected.
    clickRow(d.lbLabels, 0);
    QTest::mouseClick(d.btnDelLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Képek", "Zenék"}));
    EXPECT_FALSE(catalogue().hasLabel("Filmek"));
    EXPECT_TRUE(d.pathList().isEmpty());
    EXPECT_FALSE(d.btnDelLabel->isEnabled());
    EXPECT_TRUE(d.btnOK->isEnabled());  // no label selected
}

TEST_F(SourcesTest, PathEditorFoldersPickedMovedAndSavedAfterTheQuestion) {
    // The real folder picker is used below, so the folders to be chosen must exist.
    QDir().mkpath(m_root + "a");
    QDir().mkpath(m_root + "b");
    QDir().mkpath(m_root + "c");
    ASSERT_TRUE(catalogue().setLabelPaths("Képek", {m_root + "a/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Hangok", {}));
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Képek");
    d.show();

    // Added through the real folder picker: stored with one trailing "/".
    m_answers.chooseFolder(m_root + "b");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "a/", m_root + "b/"}));
    // The folder is on show but still pending; the catalogue gets it after the question that comes
    // on leaving the label or pressing OK.
    EXPECT_TRUE(d.pathsChanged());
    // A replacement that is in the list already changes nothing.
    clickRow(d.lbPath, 0);
    m_answers.chooseFolder(m_root + "b/");
    m_answers.press("OK");
    // Row 0 would become b/, which row 1 already holds. The trailing "/" of the chosen path does
    // not hide the match. The replies are used in order: the picker first, then the message.
    QTest::mouseClick(d.btnModPath, Qt::LeftButton);
    EXPECT_EQ(m_answers.texts.last(), "A megadott útvonal már szerepel.");
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "a/", m_root + "b/"}));
    // Up and down at the ends.
    EXPECT_FALSE(d.btnUp->isEnabled());
    EXPECT_TRUE(d.btnDn->isEnabled());
    QTest::mouseClick(d.btnDn, Qt::LeftButton);
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "b/", m_root + "a/"}));
    // The selection goes with the moved folder to row 1, so pressing the button again would move
    // the same folder and not its new neighbour.
    EXPECT_EQ(d.lbPath->currentRow(), 1);
    EXPECT_FALSE(d.btnDn->isEnabled());
    EXPECT_TRUE(d.btnUp->isEnabled());

    // Another label: the question; No drops the change.
    m_answers.press("Nem");
    clickRow(d.lbLabels, 0);  // Hangok
    EXPECT_EQ(m_answers.texts.last(), "El akarja menteni az útvonalak változását?");
    // "Nem" drops the added folder and the move together: the catalogue still holds a/ alone.
    EXPECT_EQ(catalogue().labelPaths("Képek"), QStringList{m_root + "a/"});
    EXPECT_FALSE(d.btnOK->isEnabled());  // Hangok has no folder

    // Back, change again, and Yes writes it.
    clickRow(d.lbLabels, 1);
    // The label was loaded again from the catalogue with a/ alone. Adding c and then deleting row
    // 0 leaves c/, the list that "Igen" writes.
    m_answers.chooseFolder(m_root + "c");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    clickRow(d.lbPath, 0);
    QTest::mouseClick(d.btnDelPath, Qt::LeftButton);
    m_answers.press("Igen");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(catalogue().labelPaths("Képek"), QStringList{m_root + "c/"});
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// With "a kaptárhoz képest" checked a picked folder is kept relative to the
// open hive's folder; without a hive open the box cannot be checked.
TEST_F(SourcesTest, PathEditorKeepsFoldersRelativeToTheHive) {
    QDir().mkpath(m_root + "orak/media");
    ASSERT_TRUE(catalogue().setLabelPaths("Képek", {m_root + "a/"}));
    {
        TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Képek");
        EXPECT_FALSE(d.cbRelative->isEnabled());
    }
    catalogue().setHiveFolder(m_root + "orak");
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Képek");
    d.show();
    ASSERT_TRUE(d.cbRelative->isEnabled());
    QTest::mouseClick(d.cbRelative, Qt::LeftButton);
    ASSERT_TRUE(d.cbRelative->isChecked());
    m_answers.chooseFolder(m_root + "orak/media");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "a/", "media/"}));
    m_answers.press("Igen");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(catalogue().storedLabelPaths("Képek"), (QStringList{m_root + "a/", "media/"}));
    EXPECT_EQ(catalogue().labelPaths("Képek"), (QStringList{m_root + "a/", m_root + "orak/media/"}));
    catalogue().setHiveFolder(QString());
}

TEST_F(SourcesTest, PathEditorEscapeDropsPendingFolders) {
    QDir().mkpath(m_root + "b");
    ASSERT_TRUE(catalogue().setLabelPaths("Képek", {m_root + "a/"}));
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "nincs ilyen");
    d.show();
    EXPECT_EQ(d.lbLabels->currentItem()->text(), "Képek");  // the first when the editor's is absent
    m_answers.chooseFolder(m_root + "b");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    d.lbPath->setFocus();
    // No reply is queued for this key, so a question about the pending folder would fail the test:
    // Escape closes without asking and without saving.
    QTest::keyClick(d.lbPath, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(catalogue().labelPaths("Képek"), QStringList{m_root + "a/"});
}

// Regression: the renamed entry was moved with the list's signals on, so the
// next label was read and shown under the new name, and the next save went
// into that other label.
TEST_F(SourcesTest, RenamedLabelKeepsShowingAndSavingItsOwnFolders) {
    QDir().mkpath(m_root + "uj");
    ASSERT_TRUE(catalogue().setLabelPaths("Alfa", {m_root + "a/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Minta", {m_root + "m/"}));
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Alfa");
    d.show();
    // A folder added but not saved yet stays with the renamed label.
    m_answers.chooseFolder(m_root + "uj");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    m_answers.then(typeLabel("Zeta"));
    QTest::mouseClick(d.btnModLabel, Qt::LeftButton);
    EXPECT_EQ(d.labelList(), (QStringList{"Minta", "Zeta"}));
    EXPECT_EQ(d.lbLabels->currentItem()->text(), "Zeta");
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "a/", m_root + "uj/"}));
    EXPECT_TRUE(d.btnModLabel->isEnabled());
    EXPECT_TRUE(d.btnOK->isEnabled());
    m_answers.press("Igen");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    EXPECT_EQ(catalogue().labelPaths("Zeta"), (QStringList{m_root + "a/", m_root + "uj/"}));
    EXPECT_EQ(catalogue().labelPaths("Minta"), QStringList{m_root + "m/"});
    EXPECT_FALSE(catalogue().hasLabel("Alfa"));

    // A rename in case only keeps the one record and its folders.
    TFormPathEdit again(context(), catalogue(), nullptr, catalogue().labels(), "Minta");
    again.show();
    m_answers.then(typeLabel("MINTA"));
    QTest::mouseClick(again.btnModLabel, Qt::LeftButton);
    EXPECT_EQ(again.labelList(), (QStringList{"MINTA", "Zeta"}));
    EXPECT_EQ(catalogue().labels(), (QStringList{"MINTA", "Zeta"}));
    EXPECT_EQ(catalogue().labelPaths("MINTA"), QStringList{m_root + "m/"});
}

// A rename that cannot be stored (another program took the name meanwhile)
// keeps the old label and its folders.
TEST_F(SourcesTest, FailedRenameKeepsTheLabel) {
    ASSERT_TRUE(catalogue().setLabelPaths("Alfa", {m_root + "a/"}));
    TLabelEditor editor(catalogue().store());
    QStringList folders;
    ASSERT_TRUE(editor.readLabel("Alfa", folders));
    ASSERT_TRUE(catalogue().setLabelPaths("Beta", {m_root + "b/"}));
    QString error;
    EXPECT_FALSE(editor.renameCurrent("Beta", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(editor.currentLabel(), "Alfa");
    EXPECT_EQ(catalogue().labelPaths("Alfa"), QStringList{m_root + "a/"});
    EXPECT_EQ(catalogue().labelPaths("Beta"), QStringList{m_root + "b/"});
    // Names that cannot be labels are refused before anything is written.
    for (const QString& bad : {QString("_LASTID"), QString("_lastid"), QString(41, 'x'), QString("   ")}) {
        EXPECT_FALSE(editor.renameCurrent(bad)) << bad.toStdString();
        EXPECT_FALSE(editor.appendLabel(bad)) << bad.toStdString();
    }
    EXPECT_EQ(catalogue().labels(), (QStringList{"Alfa", "Beta"}));
}

// A rename the catalogue refuses (another program took the name meanwhile)
// and a folder it cannot hold: the path editor says why in Hungarian only.
TEST_F(SourcesTest, PathEditorTellsTheCatalogueRefusalInTheUsersLanguage) {
    ASSERT_TRUE(catalogue().setLabelPaths("Alfa", {m_root + "a/"}));
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Alfa");
    d.show();
    ASSERT_TRUE(catalogue().setLabelPaths("Beta", {m_root + "b/"}));  // not in the editor's list
    m_answers.then(typeLabel("Beta"));
    m_answers.press("OK");
    QTest::mouseClick(d.btnModLabel, Qt::LeftButton);
    ASSERT_FALSE(m_answers.texts.isEmpty());
    const QString renamed = m_answers.texts.last();
    EXPECT_TRUE(renamed.contains("„Beta” cimke nem írható be")) << renamed.toStdString();
    EXPECT_TRUE(onelanguage::foreignWords(renamed, false).isEmpty()) << renamed.toStdString();
    EXPECT_EQ(d.labelList(), QStringList{"Alfa"});

    // A folder whose name has no Windows-1250 form, saved at the question.
    const QString odd = m_root + QString::fromUtf8("\xe6\x97\xa5/");
    QDir().mkpath(odd);
    m_answers.chooseFolder(odd);
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    m_answers.press("Igen");
    m_answers.press("OK");
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    const QString saved = m_answers.texts.last();
    EXPECT_TRUE(saved.startsWith("A mappa neve olyan betűt tartalmaz")) << saved.toStdString();
    EXPECT_TRUE(onelanguage::foreignWords(saved, false).isEmpty()) << saved.toStdString();
    EXPECT_EQ(catalogue().labelPaths("Alfa"), QStringList{m_root + "a/"});
}

// Every name a label may not have, typed into the new-label and the rename
// input of the path editor: refused there with the reason, the input stays
// open, nothing changes; the longest name that fits is taken.
TEST_F(SourcesTest, PathEditorRefusesNamesThatCannotBeLabels) {
    ASSERT_TRUE(catalogue().setLabelPaths("Alfa", {m_root + "a/"}));
    ASSERT_FALSE(catalogue().newIdentifier('P', "A001", "0000").isEmpty());
    TFormPathEdit d(context(), catalogue(), nullptr, catalogue().labels(), "Alfa");
    d.show();
    const struct {
        QString label;
        QString message;
    } cases[] = {
        {"_LASTID", "A(z) \"_LASTID\" név a program saját nyilvántartásáé, cimke nem lehet."},
        {"_lastid", "A(z) \"_LASTID\" név a program saját nyilvántartásáé, cimke nem lehet."},
        {QString(41, 'x'), "A cimke legfeljebb 40 karakter hosszú lehet."},
        {"   ", "A cimke nem lehet üres."},
        {"Живопись", "A szöveg olyan karaktert tartalmaz (Ж),\namely nem rögzíthető."},
    };
    for (QPushButton* button : {d.btnNewLabel, d.btnModLabel}) {
        for (const auto& k : cases) {
            m_answers.thenDeferred(typeLabel(k.label));  // the refusal's box comes up inside
            m_answers.press("OK");
            m_answers.press("Mégsem");  // the input, still open
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_GE(m_answers.texts.size(), 2);
            EXPECT_EQ(m_answers.texts[m_answers.texts.size() - 2], k.message) << k.label.toStdString();
            EXPECT_EQ(d.labelList(), QStringList{"Alfa"});
            EXPECT_EQ(catalogue().labels(), QStringList{"Alfa"});
        }
    }
    EXPECT_EQ(catalogue().labelPaths("Alfa"), QStringList{m_root + "a/"});
    EXPECT_EQ(catalogue().newIdentifier('P', "A001", "0000"), "PA0010001");  // the counter untouched
    m_answers.then(typeLabel(QString(40, 'y')));
    QTest::mouseClick(d.btnNewLabel, Qt::LeftButton);
    EXPECT_TRUE(catalogue().hasLabel(QString(40, 'y')));
}

namespace {
// A hive of `n` items; item i carries label labels[i % labels.size()].
void makeLabelledHive(const QString& file, int n, const QStringList& labels) {
    QList<TestItem> items;
    // The number is written in base 36 with four places: 35 gives PA001000Z and 36 gives
    // PA0010010. The labels repeat in turn, so the list must not be empty, as the remainder would
    // divide by zero.
    for (int i = 0; i < n; ++i)
        items << TestItem{QString("PA001%1").arg(i, 4, 36, QChar('0')).toUpper(), QString("Elem %1").arg(i), {},
                          labels[i % labels.size()], QString("f%1.jpg").arg(i), {}};
    makeHive(file, items);
}
}  // namespace

TEST_F(SourcesTest, DetectionAddsUsedLabelsAndOffersUnusedOnes) {
    const QString hive = m_root + "h/proba.kap";
    makeLabelledHive(hive, 6, {"Tavasz", "nyár", ""});
    // Of the three stored labels the hive uses one, spelled "nyár" there. "Tavasz" is in the hive
    // alone, and its empty labels must not become an entry.
    ASSERT_TRUE(catalogue().setLabelPaths("Nyár", {m_root + "ny/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Régi", {m_root + "r/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Ősi", {m_root + "o/"}));
    // Declared before the dialog, which is given its address, so the hive outlives the dialog.
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    HiveFiles::openHive(db, hive, "A001");
    TFormPathEdit d(context(), catalogue(), &db, catalogue().labels(), "Ősi");
    d.show();
    ASSERT_TRUE(d.btnDetect->isEnabled());
    m_answers.press("Nem");   // Ősi stays (Ő sorts before R)
    m_answers.press("Igen");  // Régi goes
    // The click comes back when the walk is over and both questions have been answered, so the
    // checks below see the finished state.
    QTest::mouseClick(d.btnDetect, Qt::LeftButton);
    EXPECT_EQ(m_answers.texts, (QStringList{"\"Ősi\" cimke nem szerepel a kaptárban.\nAkarja törölni a listából?",
                                            "\"Régi\" cimke nem szerepel a kaptárban.\nAkarja törölni a listából?"}));
    // "Tavasz" was added, "nyár" was recognised as the existing "Nyár", "Ősi" was kept on request
    // and "Régi" was removed.
    EXPECT_EQ(d.labelList(), (QStringList{"Nyár", "Ősi", "Tavasz"}));
    EXPECT_EQ(catalogue().labels(), (QStringList{"Nyár", "Ősi", "Tavasz"}));
    EXPECT_EQ(d.lbLabels->currentItem()->text(), "Ősi");  // the remembered label
    EXPECT_EQ(d.btnDetect->text(), "Detektálás");
    EXPECT_FALSE(d.PB->isVisible());
    EXPECT_EQ(d.lbLabels->height(), 105);
}

// The detection writes label records: folders added but not saved are asked
// about first, and saved on yes. Labels of the hive that cannot be labels are
// reported and not added; the counter record stays.
TEST_F(SourcesTest, DetectionAsksAboutUnsavedFoldersAndSkipsNamesThatCannotBeLabels) {
    const QString hive = m_root + "h/proba.kap";
    makeLabelledHive(hive, 3, {"Tavasz", "_lastid", QString(41, 'h')});
    QDir().mkpath(m_root + "uj");
    ASSERT_TRUE(catalogue().setLabelPaths("Tavasz", {m_root + "t/"}));
    ASSERT_EQ(catalogue().newIdentifier('P', "A001", "0000"), "PA0010000");
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    HiveFiles::openHive(db, hive, "A001");
    TFormPathEdit d(context(), catalogue(), &db, catalogue().labels(), "Tavasz");
    d.show();
    m_answers.chooseFolder(m_root + "uj");
    QTest::mouseClick(d.btnNewPath, Qt::LeftButton);
    m_answers.press("Igen");  // save the folders
    m_answers.press("OK");    // "_lastid"
    m_answers.press("OK");    // the long one
    QTest::mouseClick(d.btnDetect, Qt::LeftButton);
    ASSERT_EQ(m_answers.texts.size(), 4);
    EXPECT_EQ(m_answers.texts[1], "El akarja menteni az útvonalak változását?");
    EXPECT_TRUE(m_answers.texts[2].contains("_lastid")) << m_answers.texts[2].toStdString();
    EXPECT_TRUE(m_answers.texts[3].contains("40 karakter")) << m_answers.texts[3].toStdString();
    EXPECT_EQ(catalogue().labelPaths("Tavasz"), (QStringList{m_root + "t/", m_root + "uj/"}));
    EXPECT_EQ(d.pathList(), (QStringList{m_root + "t/", m_root + "uj/"}));
    EXPECT_EQ(catalogue().labels(), QStringList{"Tavasz"});
    EXPECT_EQ(catalogue().newIdentifier('P', "A001", "0000"), "PA0010001");
}

TEST_F(SourcesTest, StoppedDetectionDeletesNothingAndAddsWhatItSaw) {
    const QString hive = m_root + "h/nagy.kap";
    // The first items carry "Elso"; only the last ones "Utolso".
    QList<TestItem> items;
    // Enough items for the timer to fire during the walk. "Utolso" first occurs at item 3995, so
    // after an early stop it has not been seen although the hive uses it; offering it for deletion
    // then would be wrong.
    const int n = 4000;
    for (int i = 0; i < n; ++i)
        items << TestItem{QString("PA001%1").arg(i, 4, 36, QChar('0')).toUpper(), QString("Elem %1").arg(i), {},
                          i < n - 5 ? "Elso" : "Utolso", "f.jpg", {}};
    makeHive(hive, items);
    ASSERT_TRUE(catalogue().setLabelPaths("Utolso", {m_root + "u/"}));
    ASSERT_TRUE(catalogue().setLabelPaths("Nemhasznalt", {m_root + "n/"}));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    HiveFiles::openHive(db, hive, "A001");
    TFormPathEdit d(context(), catalogue(), &db, catalogue().labels(), "Utolso");
    d.show();
    // The user presses the toggled button while the walk runs.
    bool sawRunning = false;
    // The click that starts the walk does not return until the walk ends, so the second click has
    // to come from a timer, which fires while the walk lets events through.
    QTimer stopper;
    stopper.setInterval(1);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        // Waiting until the bar has passed 10 makes sure that some items, and with them "Elso",
        // have been read. The button's text is looked at before the click that changes it.
        if (d.detecting() && d.PB->value() > 10) {
            sawRunning = d.btnDetect->text() == "Megszakítás" && d.PB->isVisible();
            QTest::mouseClick(d.btnDetect, Qt::LeftButton);
            stopper.stop();
        }
    });
    stopper.start();
    QTest::mouseClick(d.btnDetect, Qt::LeftButton);
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(d.detecting());
    EXPECT_LT(d.PB->value(), n);
    EXPECT_TRUE(m_answers.texts.isEmpty());  // nothing offered for deletion
    // "Elso" was seen and added. "Nemhasznalt" is really unused but stays, because an unfinished
    // walk cannot prove it.
    EXPECT_EQ(catalogue().labels(), (QStringList{"Elso", "Nemhasznalt", "Utolso"}));
    EXPECT_EQ(d.labelList(), (QStringList{"Elso", "Nemhasznalt", "Utolso"}));
}

// ---- what the wizard and the collection share ----

namespace {
// An ID3 version 1 tag: "TAG", title, artist, album (30 bytes each), year
// (4), comment (30) and genre, fields padded with zeros.
QByteArray id3v1(const QByteArray& title, const QByteArray& artist) {
    // Takes the bytes by value, cuts them to n and fills the rest with zeros. The whole is 3 + 30
    // + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of such a tag.
    auto field = [](QByteArray b, int n) { b.truncate(n); return b + QByteArray(n - b.size(), '\0'); };
    return "TAG" + field(title, 30) + field(artist, 30) + field({}, 30) + field({}, 4) + field({}, 30) + '\xff';
}
}  // namespace

TEST(NewItem, Mp3TagNameJoinsArtistAndTitleWithinTheLimit) {
    QTemporaryDir dir;
    // The QFile is destroyed when the lambda returns, which flushes and closes the file before it
    // is read.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // Thirty characters each: the wizard's " - " gives 63, the collection's ": " 62.
    const QByteArray artist(30, 'a'), title(30, 't');
    // The zeros before the tag make its place matter: it must be read from the last 128 bytes, not
    // from the start of the file.
    QByteArray tagged(600, '\0');
    tagged += id3v1(title, artist);
    const QString full = write(QStringLiteral("full.mp3"), tagged);
    EXPECT_EQ(NewItem::mp3TagName(full, QStringLiteral(" - "), 63),
              QString(30, QLatin1Char('a')) + QStringLiteral(" - ") + QString(30, QLatin1Char('t')));
    EXPECT_EQ(NewItem::mp3TagName(full, QStringLiteral(": "), 62),
              QString(30, QLatin1Char('a')) + QStringLiteral(": ") + QString(30, QLatin1Char('t')));
    // The limit cuts the end of the joined name: 30 letters of artist and 2 of separator leave 8
    // of the title's 30.
    EXPECT_EQ(NewItem::mp3TagName(full, QStringLiteral(": "), 40), QString(30, QLatin1Char('a')) + QStringLiteral(": ") + QString(8, QLatin1Char('t')));

    // Windows-1250 tag text comes back as the letters it stands for.
    QByteArray accented(300, '\0');
    // The bytes FB and F5 tell the encodings apart: they are ű and ő in Windows-1250 but û and õ
    // in Latin-1.
    accented += id3v1("\xe1rv\xedzt\xfbr\xf5", "Bart\xf3k");
    EXPECT_EQ(NewItem::mp3TagName(write(QStringLiteral("hu.mp3"), accented), QStringLiteral(": "), 62),
              QStringLiteral("Bartók: árvíztűrő"));

    // No tag, or no file: no name.
    EXPECT_TRUE(NewItem::mp3TagName(write(QStringLiteral("bare.mp3"), QByteArray(400, '\x55')), QStringLiteral(" - "), 63).isEmpty());
    EXPECT_TRUE(NewItem::mp3TagName(dir.filePath(QStringLiteral("missing.mp3")), QStringLiteral(" - "), 63).isEmpty());
}

TEST(NewItem, IntegrationTargetNamesTheCopyByTheIdentifier) {
    struct Case { const char* dest; const char* id; const char* source; const char* expected; };
    // The target is the destination, the folder, the identifier without its first letter and the
    // source's extension in its own case. A closing "/" is not doubled, a source without an
    // extension gets no dot, and the identifier of seven characters instead of nine gives an empty
    // result.
    const Case cases[] = {
        {"/data/dest", "PA0010001", "/home/u/Kép.JPG", "/data/dest/A001/A0010001.JPG"},
        {"/data/dest/", "SA001000Z", "/m/song.mp3", "/data/dest/A001/A001000Z.mp3"},
        {"/data/dest", "TA0010002", "/m/README", "/data/dest/A001/A0010002"},
        {"/data/dest", "PA00100", "/m/a.jpg", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NewItem::integrationTarget(QString::fromUtf8(c.dest), QStringLiteral("A001"), QString::fromLatin1(c.id),
                                             QString::fromUtf8(c.source)),
                  QString::fromUtf8(c.expected))
            << c.id;
}

TEST(NewItem, TidiedKeywordsAreTrimmedSortedHungarianAndKeepDuplicates) {
    // Eight lines go in and six come out: the empty one and the one of blanks are dropped. "
    // csiga " loses its spaces before sorting, or they would take part in the comparison.
    const QStringList typed{QStringLiteral("  csiga "), QString(), QStringLiteral("Alma"), QStringLiteral("   "),
                            QStringLiteral("cukor"), QStringLiteral("alma"), QStringLiteral("Ödön"),
                            QStringLiteral("zab")};
    // "cs" is a letter of its own after "c"; "ö" after "o"; case is ignored
    // and equal lines keep the order they were typed in.
    EXPECT_EQ(NewItem::tidyKeywordLines(typed),
              (QStringList{QStringLiteral("Alma"), QStringLiteral("alma"), QStringLiteral("cukor"),
                           QStringLiteral("csiga"), QStringLiteral("Ödön"), QStringLiteral("zab")}));
    EXPECT_TRUE(NewItem::tidyKeywordLines({QStringLiteral(" "), QString()}).isEmpty());
}
