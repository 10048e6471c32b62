// The program's message box: layout, captions, focus and results.
#include "ShellTestSupport.h"
#include "TMsgDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Tests the message box in two ways. Where only layout, captions or the focus choice matter, a
// TMsgDialog is built and inspected without being shown. Where the result matters, answer runs
// LocalMessageBox, acts on the open box from a timer and returns what the call gave back.
// HelpOwner plays the owner window that receives help requests.
QStringList captionsOf(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (QPushButton* b : buttons) out << b->text();
    return out;
}

// Runs LocalMessageBox and, once the box is up, does `act` to it.
int answer(unsigned style, const std::function<void(TMsgDialog*)>& act, QWidget* owner = nullptr,
           const QString& buttons = QString(), int helpContext = 0) {
    testApp();
    bool acted = false;
    // Queued before the call because LocalMessageBox returns only once the box is closed; the
    // timer fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TMsgDialog*>(QApplication::activeModalWidget());
        if (!box) {  // fail loudly instead of hanging
            ADD_FAILURE() << "no message box";
            QApplication::exit(0);
            return;
        }
        acted = true;
        // The action has to end with the box closed, or the call below never returns.
        act(box);
    });
    const int result = LocalMessageBox(owner, "Text", QString(), buttons, 238, helpContext, style);
    EXPECT_TRUE(acted);
    return result;
}

void pressKey(QWidget* w, int key) {
    // A key press without a release, delivered to the widget directly, so it does not depend on
    // which window has the focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Keeps each help request as a pair of wParam and help context. Returning true marks the event as
// handled; other events go on to QWidget.
class HelpOwner : public QWidget {
public:
    QList<std::pair<int, int>> requests;
protected:
    bool event(QEvent* e) override {
        if (e->type() == THelpRequestEvent::eventType()) {
            auto* h = static_cast<THelpRequestEvent*>(e);
            requests.append({h->wParam(), h->helpContext()});
            return true;
        }
        return QWidget::event(e);
    }
};

}  // namespace

TEST(TMsgDialog, HeightAndLinePositionsByLineCount) {
    testApp();
    struct Case { QString text; int height; QList<int> tops; };
    const Case cases[] = {
        {"", 90, {}},
        {"One line", 90, {16}},
        {"First\rSecond", 90, {11, 24}},
        {"a\r\nb\nc\rd", 4 * 13 + 60, {8, 21, 34, 47}},
        {"1\r2\r3\r4\r5\r6\r7\r8\r9\r10\r11\r12\r13", 13 * 13 + 60,
         {8, 21, 34, 47, 60, 73, 86, 99, 112, 125, 138, 151, 164}},  // more than 11 lines: the box grows
    };
    ulong time = 5000;  // the window system's clock runs on
    for (const Case& c : cases) {
        time += 10000;
        TMsgDialog box(nullptr, c.text, QString(), QString(), 238, 0, mbOk);
        EXPECT_EQ(box.height(), c.height) << c.text.toStdString();
        QList<int> tops;
        for (QLabel* l : box.lines()) {
            tops << l->y();
            EXPECT_EQ(l->x(), 65);
        }
        EXPECT_EQ(tops, c.tops) << c.text.toStdString();
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.buttons()[0]->y(), c.height - 33);
    }
}

TEST(TMsgDialog, ButtonSetsCaptionsAndPositions) {
    testApp();
    struct Case { unsigned style; QString captions; QStringList expected; };
    const Case cases[] = {
        {mbOk, "", {"&OK"}},
        {mbOkCancel, "", {"&OK", QString::fromUtf8("&Mégsem")}},
        {mbYesNoCancel, "", {"&Igen", "&Nem", QString::fromUtf8("&Mégsem")}},
        {mbYesNo, "", {"&Igen", "&Nem"}},
        {2, "", {}},
        {5, "", {}},
        {mbYesNoCancel, "&Yes\r&No", {"&Yes", "&No", ""}},  // pieces run out: empty caption
        {mbOk, "&Fine", {"&Fine"}},
    };
    ulong time = 5000;  // the window system's clock runs on
    for (const Case& c : cases) {
        time += 10000;
        TMsgDialog box(nullptr, "x", QString(), c.captions, 238, 0, c.style);
        EXPECT_EQ(captionsOf(box.buttons()), c.expected) << c.style;
        EXPECT_EQ(box.helpButton(), nullptr);
        // Short text: the buttons decide the width and start at 8, 5 pixels apart.
        const int n = int(c.expected.size());
        EXPECT_EQ(box.width(), std::max<int>(box.lines()[0]->width() + 75, 11 + n * 80)) << c.style;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(box.buttons()[i]->geometry(), QRect(8 + i * 80, 90 - 33, 75, 25)) << c.style;
        }
    }
}

TEST(TMsgDialog, WideTextCentresTheButtons) {
    testApp();
    const QString longLine = "A long line of text that is clearly wider than two buttons side by side";
    TMsgDialog box(nullptr, "short\r" + longLine, QString(), QString(), 238, 0, mbYesNo);
    const int widest = box.lines()[1]->width();
    // The longer line is second, which shows that the width follows the widest line and not the
    // first.
    ASSERT_GT(widest, box.lines()[0]->width());
    // A line starts at 65, so 75 leaves 10 pixels to its right.
    const int labelsNeed = widest + 75, buttonsNeed = 11 + 2 * 80;
    ASSERT_GT(labelsNeed, buttonsNeed);
    EXPECT_EQ(box.width(), labelsNeed);
    // Half of the spare width goes to the left of the buttons. With a widest line of 296 the box
    // is 371 wide, the buttons need 171, and the first starts at 200 / 2 + 8 = 108.
    EXPECT_EQ(box.buttons()[0]->x(), (labelsNeed - buttonsNeed) / 2 + 8);
    EXPECT_EQ(box.buttons()[1]->x(), box.buttons()[0]->x() + 80);
}

TEST(TMsgDialog, IconsCaptionsFontAndFocus) {
    testApp();
    struct Case { unsigned style; QString caption; QString kind; QString title; };
    const Case cases[] = {
        {mbIconInformation, "", "information", "Information"},
        {mbIconInformation | mbIconError, "", "information", "Information"},
        {mbIconWarning, "", "warning", "Warning"},
        {mbIconWarning, QString::fromUtf8("Figyelem!"), "warning", QString::fromUtf8("Figyelem!")},
        {mbIconQuestion, "", "question", "Confirmation"},
        {mbIconError, "", "error", "Error"},
        {0, "", "", "MsgDialog"},
        {0, "Own", "", "Own"},
    };
    ulong time = 5000;  // the window system's clock runs on
    for (const Case& c : cases) {
        time += 10000;
        TMsgDialog box(nullptr, "x", c.caption, QString(), 238, 0, c.style);
        EXPECT_EQ(box.iconKind(), c.kind) << c.style;
        EXPECT_EQ(box.windowTitle(), c.title) << c.style;
        EXPECT_EQ(box.iconLabel()->geometry(), QRect(11, 11, 32, 32));
        EXPECT_EQ(box.iconLabel()->isVisibleTo(&box), !c.kind.isEmpty());
    }
    TMsgDialog box(nullptr, "x", QString(), QString(), 186, 0, mbYesNoCancel | mbDefButton3);
    EXPECT_EQ(box.font().family(), "Arial");
    EXPECT_EQ(box.font().pixelSize(), 11);
    EXPECT_EQ(box.charSet(), 186);
    EXPECT_EQ(box.focusButton(), box.buttons()[2]);
    TMsgDialog second(nullptr, "x", QString(), QString(), 238, 0, mbYesNo | mbDefButton2);
    EXPECT_EQ(second.focusButton(), second.buttons()[1]);
    TMsgDialog first(nullptr, "x", QString(), QString(), 238, 0, mbYesNo | mbDefButton3);  // no third button
    EXPECT_EQ(first.focusButton(), first.buttons()[0]);
}

TEST(LocalMessageBox, ResultOfEachButtonAndEscape) {
    struct Case { unsigned style; int button; int result; };
    const Case cases[] = {
        {mbOk, 0, mrOk},
        {mbOkCancel, 0, mrOk}, {mbOkCancel, 1, mrCancel},
        {mbYesNoCancel, 0, mrYes}, {mbYesNoCancel, 1, mrNo}, {mbYesNoCancel, 2, mrCancel},
        {mbYesNo, 0, mrYes}, {mbYesNo, 1, mrNo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(c.style, [&](TMsgDialog* b) { b->buttons()[c.button]->click(); }), c.result)
            << c.style << "/" << c.button;

    // Escape gives mrCancel even where no Cancel button exists, and also for style 2, which has no
    // buttons at all.
    for (unsigned style : {unsigned(mbOk), unsigned(mbYesNo), 2u})
        EXPECT_EQ(answer(style, [](TMsgDialog* b) { pressKey(b, Qt::Key_Escape); }), mrCancel) << style;
    // Closing the window counts as Cancel, not as No.
    EXPECT_EQ(answer(mbYesNo, [](TMsgDialog* b) { b->close(); }), mrCancel);
    // Enter answers with the focused button.
    EXPECT_EQ(answer(mbYesNoCancel | mbDefButton2, [](TMsgDialog* b) { pressKey(b, Qt::Key_Return); }), mrNo);
}

TEST(LocalMessageBox, HelpButtonAsksTheOwnerAndStaysOpen) {
    testApp();
    HelpOwner owner;
    bool stillOpen = false;
    QStringList captions;
    const int r = answer(mbYesNo | mbHelp, [&](TMsgDialog* b) {
        ASSERT_NE(b->helpButton(), nullptr);
        // The captions are copied while the box is open, as it is gone when answer returns.
        captions = captionsOf(b->buttons()) << b->helpButton()->text();
        // Help takes the next place in the row, 80 pixels after the last answer button.
        EXPECT_EQ(b->helpButton()->x(), b->buttons()[1]->x() + 80);
        b->helpButton()->click();
        // Read between the two clicks: Help must leave the box open, and only the click on No ends
        // it with mrNo.
        stillOpen = b->isVisible();
        b->buttons()[1]->click();
    }, &owner, QString(), 4020);
    EXPECT_EQ(r, mrNo);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(captions, (QStringList{"&Igen", "&Nem", QString::fromUtf8("&Súgó")}));
    ASSERT_EQ(owner.requests.size(), 1);
    // The help context given to the message box reaches the owner unchanged, once for the one
    // click.
    EXPECT_EQ(owner.requests[0], std::make_pair(0, 4020));

    // Given captions: the Help button takes the next piece.
    answer(mbOk | mbHelp, [&](TMsgDialog* b) {
        EXPECT_EQ(b->helpButton()->text(), "&Help");
        b->buttons()[0]->click();
    }, &owner, "&Fine\r&Help");
}

namespace {

// A window whose key opens a box, as a card played by Enter reports that it
// cannot be heard; the box comes up while that key's press is handled.
class KeyOpensBox : public QWidget {
public:
    int result = -1;
    bool boxSeen = false;
    std::function<void(TMsgDialog*)> whileOpen;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (result != -1) return;
        QTimer::singleShot(0, this, [this] {
            auto* box = qobject_cast<TMsgDialog*>(QApplication::activeModalWidget());
            boxSeen = box != nullptr;
            if (!box) {
                QApplication::exit(0);
                return;
            }
            whileOpen(box);
            if (box->isVisible()) box->reject();  // never left hanging
        });
        result = LocalMessageBox(this, "Text", QString(), QString(), 238, 0, mbOkCancel);
        e->accept();
    }
};

// Delivers a key event the way the window system does: to the focused widget,
// marked as coming from the window system, with its time.
void deliver(QWidget* w, QEvent::Type type, int key, ulong time, bool repeat = false) {
    if (time == 0) {  // the test library's way: spontaneous, without a time
        if (type == QEvent::KeyPress) QTest::keyPress(w, Qt::Key(key), Qt::NoModifier, -1);
        else QTest::keyRelease(w, Qt::Key(key), Qt::NoModifier, -1);
        Q_UNUSED(repeat);
        return;
    }
    QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
    e.setTimestamp(time);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// The key that opened a box, delivered to the box again (held, repeating, or
// handed over once more when a window takes the focus), does not answer it; a
// keystroke of its own afterwards does.
TEST(LocalMessageBox, KeyThatOpenedTheBoxDoesNotAnswerIt) {
    testApp();
    struct Case { int key; int result; };
    const Case cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Enter, mrOk}, {Qt::Key_Space, mrOk},
                          {Qt::Key_Escape, mrCancel}};
    ulong time = 5000;  // the window system's clock runs on
    for (const Case& c : cases) {
        time += 10000;
        // Press of the opening key, still down, delivered again into the box.
        {
            KeyOpensBox w;
            w.show();
            bool openAfterRepeat = false, openAfterAgain = false;
            w.whileOpen = [&](TMsgDialog* box) {
                QWidget* target = box->focusWidget();
                ASSERT_EQ(target, box->focusButton());
                deliver(target, QEvent::KeyPress, c.key, 0);
                QApplication::processEvents();
                openAfterAgain = box->isVisible();
                QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(target, &repeat);
                openAfterRepeat = box->isVisible();
                deliver(target, QEvent::KeyRelease, c.key, 0);  // the release ends that stroke
                ASSERT_TRUE(box->isVisible());
                QTest::keyClick(target, Qt::Key(c.key));  // a new one answers
            };
            deliver(&w, QEvent::KeyPress, c.key, 0);
            EXPECT_TRUE(w.boxSeen);
            EXPECT_TRUE(openAfterAgain) << c.key;
            EXPECT_TRUE(openAfterRepeat) << c.key;
            EXPECT_EQ(w.result, c.result) << c.key;
            deliver(&w, QEvent::KeyRelease, c.key, 0);
        }
        // The same press (its own time) handed to the box once more after its
        // release: older than the box, so it answers nothing.
        {
            KeyOpensBox w;
            w.show();
            bool openAfterAgain = false;
            w.whileOpen = [&](TMsgDialog* box) {
                QWidget* target = box->focusWidget();
                deliver(target, QEvent::KeyRelease, c.key, time + 40);
                deliver(target, QEvent::KeyPress, c.key, time);
                QApplication::processEvents();
                openAfterAgain = box->isVisible();
                deliver(target, QEvent::KeyPress, c.key, time + 2000);
                deliver(target, QEvent::KeyRelease, c.key, time + 2040);
            };
            deliver(&w, QEvent::KeyPress, c.key, time);
            EXPECT_TRUE(openAfterAgain) << c.key;
            EXPECT_EQ(w.result, c.result) << c.key;
        }
    }
    // Once the window system's clock has wrapped, a new press is not taken
    // for an old one.
    KeyOpensBox w;
    w.show();
    w.whileOpen = [&](TMsgDialog* box) {
        deliver(box->focusWidget(), QEvent::KeyRelease, Qt::Key_Return, 0xFFFFFFF8ul);
        deliver(box->focusWidget(), QEvent::KeyPress, Qt::Key_Return, 30);
    };
    deliver(&w, QEvent::KeyPress, Qt::Key_Return, 0xFFFFFFF0ul);
    EXPECT_EQ(w.result, mrOk);
}
