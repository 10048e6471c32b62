/*
 * Runs a collection from the main window's menu command to the finished items, on a hive prepared
 * in a temporary folder. The hive is first given one item and closed, then the window opens it.
 * Answers queued in advance operate the dialog and the summary box while the command blocks.
 * Afterwards the cards, the ids, the summary and the stored records must agree with one another.
 */
#include "CollectTestSupport.h"

#include "AppContext.h"
#include "ModalAnswers.h"
#include "TFormCollect.h"
#include "TFormKalvorBrowser.h"

#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

// The whole flow from the main window's menu: the dialog finds the tree, the
// file the hive holds already stays out, the rest become items that resolve,
// and the card list shows exactly the new items.
TEST(CollectWindow, MenuCommandFillsTheCardListWithExactlyTheNewItems) {
    collectApp();
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    const QString src = root + "src/";
    qputenv("XDG_RUNTIME_DIR", (root + "run").toUtf8());
    QDir().mkpath(root + "run");
    QDir().mkpath(root + "bin");
    // Both files have the bytes of the item already in the hive, so both count as known and
    // neither as found twice.
    putFile(src + "old.txt", "already an item");
    putFile(src + "dup/old-copy.txt", "already an item");
    putPicture(src + "Kepek/NAP.JPG", {120, 90}, Qt::yellow);
    putFile(src + "k/notes.htx", "new text");
    {
        // The inner scope destroys the fixture, and its store with it, before the window opens the
        // same hive.
        HiveFixture h(root);
        const TStringList old = {"#NAME", "TA0010000", "$DENOM", "old", "$KEYS", "régi", "$PROPS", "CD1", "old.txt",
                                 "202401010000"};
        ASSERT_TRUE(h.db.AppendRecord(&old));
        // The item stores only the label CD1 and the name old.txt, so the label must lead to src
        // for its file to be found.
        ASSERT_TRUE(h.catalogue.setLabelPaths("CD1", {src}));
    }
    AppContext::Origin o;
    o.programDir = root + "bin";
    o.systemConfigFile = root + "none.ini";
    o.userSettingsFile = root + "settings.ini";
    o.useEnvironment = false;
    AppContext context(o);
    // The paths are set before the window is built from this context.
    context.DefaultKAP = root + "h.kap";
    context.DestinationPath = root + "dest/";
    ModalAnswers answers;
    // The progress window needs no answer, and without this it would count as an unexpected one.
    answers.passOver(QStringLiteral("FormCollectProgress"));
    TFormKalvorBrowser w(context, nullptr, {"kalvor"});
    w.resize(700, 500);
    w.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.hiveOpen());
    w.refreshStatus();
    ASSERT_TRUE(w.mmCollect->isEnabled());

    QStringList listedInDialog;
    // Both answers are queued before the command is triggered, in the order in which their windows
    // appear.
    answers.thenDeferred([&](QWidget* m) {
        auto* f = qobject_cast<TFormCollect*>(m);
        ASSERT_NE(f, nullptr);
        f->EditPath->setFocus();
        typeText(f->EditPath, src);
        QTest::mouseClick(f->btnSearch, Qt::LeftButton);
        // Copied out now, because the list is compared only after the command has returned and the
        // dialog is done with.
        listedInDialog = f->listedLines();
        f->coLabels->setFocus();
        typeText(f->coLabels, "CD1");
        f->MemoKeys->setFocus();
        typeText(f->MemoKeys, "Tavasz");
        QTest::mouseClick(f->btnOK, Qt::LeftButton);
    });
    QString summary;
    answers.then([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        ASSERT_NE(box, nullptr) << m->metaObject()->className();
        EXPECT_EQ(box->objectName(), "collectSummary");
        summary = box->text();
        box->accept();
    });
    w.mmCollect->trigger();
    EXPECT_TRUE(answers.allAnswered());
    EXPECT_TRUE(answers.unexpected.isEmpty()) << answers.unexpected.join(" / ").toStdString();
    EXPECT_EQ(listedInDialog, (QStringList{"Kepek/NAP.JPG", "k/notes.htx"}));

    QStringList cards;
    for (int i = 0; i < w.lbCards->count(); ++i) cards << w.lbCards->item(i)->text();
    // The hive holds counter 0000 already (a text item): the new items come after it.
    EXPECT_EQ(cards, (QStringList{"NAP.JPG\tPA0010001", "notes.htx\tTA0010002"}));
    EXPECT_EQ(w.collectedIds(), (QStringList{"PA0010001", "TA0010002"}));
    // The four files are accounted for: two made and two already held.
    EXPECT_EQ(summary, "A begyűjtés befejeződött.\nElkészült elemek: 2\nA kaptárban már meglévő, kihagyva: 2\n"
                       "Kétszer talált, kihagyva: 0\nTípusa miatt kihagyva: 0\nHibás: 0");
    // Integration is on by default: the items refer to their copies, which
    // the label finds.
    for (const QString& id : {QString("PA0010001"), QString("TA0010002")}) {
        TStringList rec;
        ASSERT_EQ(w.hiveStore().ReadRecord(id.toStdString(), &rec), 0);
        const ItemRecord it = ItemRecord::fromLines(rec);
        QString file = it.sourceFile;
        // A result of 0 means found, and the call replaces the stored name in file with the full
        // path, which is checked next.
        EXPECT_EQ(resolveSourcePath(file, w.catalogue().labelPaths(it.label)), 0) << id.toStdString();
        EXPECT_TRUE(file.startsWith(root + "dest/")) << file.toStdString();
    }
    // Typed as "Tavasz" but looked up in lower case, so case must not matter.
    EXPECT_TRUE(w.keywords().contains("tavasz"));
    // The window is a local variable, so closing it must not delete it.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
}
