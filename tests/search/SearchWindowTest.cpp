// The search window on the offscreen platform, over a small hive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AppContext.h"
#include "KeywordFile.h"
#include "SearchFixture.h"
#include "SearchHost.h"
#include "TFormSearch.h"

namespace {

// Drives a real TFormSearch with clicks, key presses and direct setter calls, then checks its
// widgets, its key file and what it told its host. Host implements TSearchHost and keeps what it
// is told in plain fields. The fixture builds a fresh hive, context, host and form for each test,
// harvests the keywords and shows the window. Tests then switch method through choose() and mostly
// search through start(), which also answers the message box. One QApplication, made on the first
// call and never deleted, serves them all.
QApplication& app() {
    static int argc = 1;
    static char name[] = "search_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct Host : TSearchHost {
    TTBase db;
    TSortedCardList cards;
    TIdentifierList ids;
    KeywordFile keywords;
    std::string shown;
    int currentLine = -2;
    int shownLine = -1;
    bool selectedFlag = false;
    QString status;
    // Pairs stay in the order they were posted, so comparing the whole vector also proves that no
    // further command was sent.
    std::vector<std::pair<int, int>> posted;
    // A blank means no caller type. Any other letter also turns handOffMode() on, so a test sets
    // this one field before it builds the form.
    QChar typeLetter = u' ';

    TTBase& hiveStore() override { return db; }
    TCardListModel& cardList() override { return cards; }
    TIdentifierList& collectedIds() override { return ids; }
    KeywordFile& keywordList() override { return keywords; }
    std::string shownCardId() const override { return shown; }
    void clearShownCard() override { shown.clear(); }
    // The identifier is read back from the card list, so the line must exist in cards when this is
    // called.
    void showCardOfLine(int line) override {
        shownLine = line;
        currentLine = line;
        shown = cardLineIdentifier(cards.line(line));
    }
    void setCurrentLine(int line) override { currentLine = line; }
    void setLinesSelected(bool any) override { selectedFlag = any; }
    void setListStatus(const QString& t) override { status = t; }
    void postCommand(int g, int c) override { posted.emplace_back(g, c); }
    QStringList sourceLabels() const override { return {"HANGOK", "KÉPEK"}; }
    QChar callerTypeLetter() const override { return typeLetter; }
    bool handOffMode() const override { return typeLetter != u' '; }
};

class SearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // The configuration paths lie in a temporary directory that is new for each test and the
        // environment is ignored, so neither the machine's settings nor an earlier test's can
        // change a result.
        AppContext::Origin o;
        o.programDir = tmp.path() + "/bin";
        o.systemConfigFile = tmp.path() + "/none.ini";
        o.userSettingsFile = tmp.path() + "/settings.ini";
        o.useEnvironment = false;
        context = std::make_unique<AppContext>(o);
        // Later counts rest on these cards: "alm" begins the keywords of the first two, "csiga"
        // fits one, and two cards share the name Alma.
        makeHive(host.db, dir / "h.kap",
                 {{"PA0010001", "Alma", {"alma"}, "KÉPEK", {}},
                  {"SA0010002", "Alma", {"almozik"}, "HANGOK", {}},
                  {"TA0010003", "Csiga", {"csiga"}, "KÉPEK", {}}});
        // The key file's name is derived from the hive's DataName(), so the hive has to be made
        // first.
        host.keywords.setFileName(KeywordFile::keyFileOf(QString::fromStdString(host.db.DataName())));
        form = std::make_unique<TFormSearch>(*context, host);
        form->CollectKeywords();
        form->show();
        QApplication::processEvents();
    }

    void choose(int method) {
        // The method number doubles as the combo box index. Qt sends no change signal when the
        // index is already current, so the handler is called directly and runs in that case too.
        form->coMethod->setCurrentIndex(method);
        form->coMethodChange();
    }

    // Runs a search; returns the text of the message box it showed, if any.
    QString start(const QString& terms) {
        form->coKeys->setEditText(terms);
        QString shownText;
        // Asked again until the box shows: the scan itself may process the
        // events before the box exists.
        QTimer answer;
        // The click below does not return while a message box is open. The timer keeps firing
        // inside the box's own event loop, which is how the text is read and the box closed.
        answer.setInterval(5);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                shownText = box->text();
                box->accept();
            }
        });
        answer.start();
        QTest::mouseClick(form->btnStart, Qt::LeftButton);
        // Without a box this is a null QString, which compares equal to "", so a test can expect
        // "" for a search that ran without a message.
        return shownText;
    }

    TempDir dir;
    QTemporaryDir tmp;
    std::unique_ptr<AppContext> context;
    Host host;
    // Declared last and so destroyed first, while the host and the context it was given still
    // exist.
    std::unique_ptr<TFormSearch> form;
};

TEST_F(SearchWindowTest, StartButtonFollowsTypesAndText) {
    EXPECT_EQ(form->windowTitle(), "Keresés");
    EXPECT_TRUE(form->btnStart->isEnabled());  // keyword method, types checked, empty text
    // The boxes start checked, so one click each clears all five types.
    for (QCheckBox* cb : {form->cbPic, form->cbSound, form->cbText, form->cbMovie, form->cbFormula})
        cb->click();
    EXPECT_EQ(form->typeLetters(), "");
    for (int m : {smKeyword, smName, smLabel, smDescription}) {
        choose(m);
        EXPECT_FALSE(form->btnStart->isEnabled()) << m;
    }
    // Searching by identifier needs no type: with every box still clear, the text alone decides
    // whether the button is enabled.
    choose(smIdentifier);
    form->coKeys->setEditText(QString());
    EXPECT_FALSE(form->btnStart->isEnabled());
    QTest::keyClicks(form->coKeys->lineEdit(), "PA");
    EXPECT_TRUE(form->btnStart->isEnabled());
    form->cbSound->click();
    form->cbPic->click();
    // Sound was clicked before picture, yet the letters read "PS": their order does not follow the
    // clicks.
    EXPECT_EQ(form->typeLetters(), "PS");
}

TEST_F(SearchWindowTest, MethodSwitchChangesPickListLabelAndCaption) {
    EXPECT_EQ(form->coKeys->count(), 3);  // the harvested keywords
    choose(smName);
    EXPECT_EQ(form->LabelKeys->text(), "Keresendő &név:");
    EXPECT_EQ(form->windowTitle(), "Keresés név alapján");
    QStringList names;
    for (int i = 0; i < form->coKeys->count(); ++i) names << form->coKeys->itemText(i);
    // Names are listed once per card, not once per spelling, so "Alma" appears twice.
    EXPECT_EQ(names, (QStringList{"Alma", "Alma", "Csiga"}));
    choose(smLabel);
    // Choosing the label method also switches to exact matching and puts a label into the box at
    // once.
    EXPECT_TRUE(form->rbExact->isChecked());
    EXPECT_EQ(form->coKeys->currentText(), "HANGOK");
    choose(smIdentifier);
    EXPECT_EQ(form->LabelKeys->text(), "Keresendő az&onosító:");
    QStringList ids;
    for (int i = 0; i < form->coKeys->count(); ++i) ids << form->coKeys->itemText(i);
    EXPECT_FALSE(ids.contains("_RIGHTS"));
    EXPECT_EQ(ids.size(), 3);
    choose(smDescription);
    EXPECT_EQ(form->coKeys->count(), 0);
}

TEST_F(SearchWindowTest, SearchRunsEndToEnd) {
    // Matching at the start of a keyword, "alm" finds "alma" and "almozik" but not "csiga", hence
    // two new cards.
    form->rbStart->setChecked(true);
    EXPECT_EQ(start("alm"), "");
    EXPECT_EQ(host.cards.count(), 2);
    EXPECT_EQ(host.status, "Új elemek: 2");
    EXPECT_TRUE(host.selectedFlag);
    EXPECT_TRUE(form->btnStart->isVisible());
    EXPECT_TRUE(form->rbInclude->isEnabled());
    EXPECT_TRUE(form->btnClearList->isEnabled());

    // A search without hits leaves the two lines in the list; the narrowing below works on them.
    EXPECT_EQ(start("nincs ilyen"), "Nincs találat.");

    // Narrowing by identifier leaves one line, whose card is then shown.
    choose(smIdentifier);
    form->rbInclude->setChecked(true);
    // The term is typed in lower case and still finds SA0010002. Of the two lines only that one
    // stays.
    EXPECT_EQ(start("sa0010002"), "");
    ASSERT_EQ(host.cards.count(), 1);
    EXPECT_EQ(host.status, "Kivont elemek: 1");

    QTest::mouseClick(form->btnClearList, Qt::LeftButton);
    // The clear button reaches the host as a single command, which Host only records. The searches
    // before it posted nothing, or the vector would be longer.
    EXPECT_EQ(host.posted, (std::vector<std::pair<int, int>>{{1029, 10}}));
    EXPECT_TRUE(form->rbAllRecords->isChecked());
    EXPECT_FALSE(form->rbExclude->isEnabled());
}

TEST_F(SearchWindowTest, EnterStartsAndCallerTypeLocksTheBoxes) {
    form->coKeys->setEditText(QString());
    QTest::keyClicks(form->coKeys->lineEdit(), "csiga");
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();  // never wait on a message
    });
    QTest::keyClick(form->coKeys->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(host.cards.count(), 1);

    Host other;
    makeHive(other.db, dir / "o.kap", {{"PA0010001", "Alma", {"alma"}, "K", {}}});
    // Set before the form is built. The hive holds only a picture card, so the checked sound box
    // can come only from the caller's letter.
    other.typeLetter = u'S';
    TFormSearch f(*context, other);
    f.show();
    QApplication::processEvents();
    EXPECT_FALSE(f.cbPic->isChecked());
    EXPECT_TRUE(f.cbSound->isChecked());
    EXPECT_FALSE(f.cbSound->isEnabled());
    EXPECT_EQ(f.typeLetters(), "S");
}

TEST_F(SearchWindowTest, EnterInTheTermBoxSearchesWhatWasTyped) {
    // Keys go where a user's go: to the combo box that holds the focus.
    form->rbStart->setChecked(true);
    form->coKeys->setEditText(QString());
    form->coKeys->setFocus();
    const QString keyFile = host.keywords.fileName();
    const QDateTime keysWritten = QFileInfo(keyFile).lastModified();
    // Should Enter press this button instead of starting the search, the spy would count the click
    // and a new harvest would change the key file's time.
    QSignalSpy refresh(form->btnCollect, &QPushButton::clicked);
    QTest::keyClicks(form->coKeys, "alm");
    // No completion: "alm" stays "alm" although "alma" is a choice.
    EXPECT_EQ(form->coKeys->currentText(), "alm");
    EXPECT_EQ(form->coKeys->lineEdit()->text(), "alm");
    // Qt reports the main Enter key and the keypad's as different keys, so both are tried.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Emptied before each key: with the first round's two lines left in place, the count would
        // be right even if the second key did nothing.
        host.cards.clear();
        host.ids.clear();
        QTest::keyClick(form->coKeys, key);
        EXPECT_EQ(host.cards.count(), 2) << key;  // "alma" and "almozik": a start search
        EXPECT_EQ(host.status, "Új elemek: 2");
    }
    EXPECT_EQ(refresh.count(), 0);
    EXPECT_EQ(QFileInfo(keyFile).lastModified(), keysWritten);  // the key file was not rewritten
    EXPECT_EQ(form->coKeys->currentText(), "alm");
}

TEST_F(SearchWindowTest, NoHitMessageShowsAboveTheSearchWindow) {
    // The search window stays on top; its message belongs to it and stays
    // on top too, or it would open under it.
    ASSERT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Filled in while the box is open, because accept() ends it and the box cannot be asked
    // afterwards.
    QWidget* owner = nullptr;
    bool onTop = false, visible = false;
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            owner = box->parentWidget();
            onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
            visible = box->isVisible();
            shown = box->text();
            box->accept();
        }
    });
    form->coKeys->setEditText("nincs ilyen");
    QTest::mouseClick(form->btnStart, Qt::LeftButton);
    EXPECT_EQ(shown, "Nincs találat.");
    EXPECT_EQ(owner, form.get());
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(visible);
}

TEST_F(SearchWindowTest, HarvestKeepsOneOfEachCaseAndTheCallersType) {
    for (QChar letter : {QChar(u' '), QChar(u'S')}) {
        // Each round has its own host and hive file, so the second harvest cannot pass on a key
        // file left by the first.
        Host h;
        h.typeLetter = letter;
        const std::string kap = dir / (letter == u' ' ? "all.kap" : "s.kap");
        makeHive(h.db, kap,
                 {{"PA0010001", "Alma", {"alma", "gyümölcs"}, "K", {}},
                  {"SA0010002", "Almozik", {"almozik", "Gyümölcs"}, "K", {}},
                  {"PA0010003", "Alma", {"Alma", "piros"}, "K", {}}});
        h.keywords.setFileName(KeywordFile::keyFileOf(QString::fromStdString(kap)));
        TFormSearch f(*context, h);
        f.CollectKeywords();
        EXPECT_TRUE(h.keywords.ready);
        // Swaps the four characters of the extension: "all.kap" becomes "all.key".
        const std::string key = kap.substr(0, kap.size() - 4) + ".key";
        if (letter == u' ') {
            // Six spellings on three cards come down to four: "Alma" and "Gyümölcs" differ only in
            // case from words already there.
            EXPECT_EQ(h.keywords.keywords(), (QStringList{"alma", "almozik", "gyümölcs", "piros"}));
            EXPECT_EQ(readBytes(key), cp("alma\r\nalmozik\r\ngyümölcs\r\npiros\r\n"));
        } else {
            // The shared key file keeps the whole hive's keywords, byte for
            // byte as a harvest without a type writes them; the caller's type
            // narrows only this window's pick list.
            EXPECT_EQ(h.keywords.keywords(), (QStringList{"alma", "almozik", "gyümölcs", "piros"}));
            EXPECT_EQ(readBytes(key), cp("alma\r\nalmozik\r\ngyümölcs\r\npiros\r\n"));
            f.coMethod->setCurrentIndex(smKeyword);
            f.coMethodChange();
            QStringList picks;
            for (int i = 0; i < f.coKeys->count(); ++i) picks << f.coKeys->itemText(i);
            // Only the SA card counts here, so "Gyümölcs" keeps the capital it has on that card,
            // although the shared list holds it in lower case.
            EXPECT_EQ(picks, (QStringList{"almozik", "Gyümölcs"}));
            const std::string before = readBytes(key);
            // Harvesting again from the window with a caller type must not cut the shared file
            // down to that type.
            QTest::mouseClick(f.btnCollect, Qt::LeftButton);
            EXPECT_EQ(readBytes(key), before);
        }
        // The identifier list never holds the rights record.
        EXPECT_EQ(f.identifierList().size(), 3);
        EXPECT_FALSE(f.identifierList().contains("_RIGHTS"));
    }
}

// A term the code page cannot hold is refused before any scan, whatever the
// fate: the list stays as it was.
TEST_F(SearchWindowTest, TermsOutsideTheCodePageAreRefused) {
    start("alm");
    // The list must hold lines first, or finding it unchanged after a refusal would prove nothing.
    ASSERT_EQ(host.cards.count(), 2);
    const std::vector<std::string> before = host.cards.lines();
    const struct {
        const char* terms;
        // A pointer to member lets the table name a radio button without a form; the loop applies
        // it to the fixture's form.
        QRadioButton* TFormSearch::*fate;
        const char* bad;  // the character named, nullptr when the terms are searched
    } cases[] = {
        {"kaszõ", &TFormSearch::rbAllRecords, "õ"},
        {"zzzzz;õ", &TFormSearch::rbAllRecords, "õ"},
        {"qqq;õ", &TFormSearch::rbExclude, "õ"},
        {"alma;ŭ", &TFormSearch::rbInclude, "ŭ"},
        {"  ;\u20ac", &TFormSearch::rbExclude, nullptr},  // the euro sign is in the code page
        {"", &TFormSearch::rbAllRecords, nullptr},
    };
    // The refused cases come first. The two that are searched may change the list, and nothing is
    // compared with the saved lines after them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terms);
        (form.get()->*c.fate)->setChecked(true);
        // Cleared so that a status left by the search above cannot be taken for this case's.
        host.status.clear();
        const QString shown = start(QString::fromUtf8(c.terms));
        if (c.bad) {
            EXPECT_TRUE(shown.startsWith("A keresendő szöveg olyan karaktert tartalmaz (" + QString::fromUtf8(c.bad) + ")"))
                << shown.toStdString();
            EXPECT_EQ(host.cards.lines(), before);
            EXPECT_TRUE(host.status.isEmpty());
            EXPECT_TRUE(form->btnStart->isEnabled());
        } else {
            EXPECT_FALSE(shown.contains("karaktert")) << shown.toStdString();
        }
    }
}

// "ékezet nélkül": off at first; clicked on, "álm" finds what "alm" finds;
// the choice is there again in the next window (the next run).
TEST_F(SearchWindowTest, AccentFreeBoxIsRememberedAndMatchesWithoutAccents) {
    EXPECT_EQ(form->cbAccentFree->text(), "ékezet nélkül");
    EXPECT_FALSE(form->cbAccentFree->isChecked());
    form->rbStart->setChecked(true);
    EXPECT_EQ(start("álm"), "Nincs találat.");
    // The click is aimed near the left edge, where the tick box is drawn, instead of at the
    // widget's centre.
    QTest::mouseClick(form->cbAccentFree, Qt::LeftButton, {}, QPoint(6, form->cbAccentFree->height() / 2));
    ASSERT_TRUE(form->cbAccentFree->isChecked());
    EXPECT_EQ(start("álm"), "");
    EXPECT_EQ(host.cards.count(), 2);
    {
        TFormSearch again(*context, host);
        EXPECT_TRUE(again.cbAccentFree->isChecked());
    }
    QTest::mouseClick(form->cbAccentFree, Qt::LeftButton, {}, QPoint(6, form->cbAccentFree->height() / 2));
    // The first window is still open, so the cleared choice was stored at the click and not on
    // closing.
    TFormSearch third(*context, host);
    EXPECT_FALSE(third.cbAccentFree->isChecked());
}

TEST_F(SearchWindowTest, IdleReloadsAKeyFileChangedElsewhere) {
    choose(smName);
    // Lets the clock move on, so that the file written below can get a later time than the
    // harvest's.
    QTest::qWait(20);
    // The shell's printf turns the escapes into real CR and LF bytes, the line ends a harvest
    // writes too. The file changes without the form or its KeywordFile taking part.
    const std::string cmd = "printf 'dinnye\\r\\n' > '" + host.keywords.fileName().toStdString() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A running event loop whose queue runs dry calls the idle handler.
    QEventLoop loop;
    // Ends the loop after 50 ms; until then it runs idle, which is when the reload has to happen.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    // The three names listed before have given way to the one keyword of the rewritten file.
    ASSERT_EQ(form->coKeys->count(), 1);
    EXPECT_EQ(form->coKeys->itemText(0), "dinnye");
}

}  // namespace
