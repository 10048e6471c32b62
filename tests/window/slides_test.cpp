// The thumbnail viewer and the projector as a user meets them: what they
// draw, where, and how the keys step through the slides.
#include "AppContext.h"
#include "JpegWriter.h"
#include "SlideGeometry.h"
#include "TCommandEvent.h"
#include "TFormProjector.h"
#include "TFormView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QApplication keeps hold of argc and argv, so both are static and outlive it. The first call
// builds the application and later calls return the same object.
QApplication& app() {
    static int argc = 1;
    static char name[] = "slides_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Counts the commands and keys the companion windows send back.
class Receiver : public QWidget {
public:
    QList<QPair<int, int>> commands;
    QList<int> keys;
    // Returning true marks the event as handled, so recorded commands and key presses go no
    // further. The rest, such as painting and resizing, goes on to QWidget. The tests compare the
    // whole list, so an extra command fails them just as a missing one does.
    bool event(QEvent* e) override {
        if (e->type() == TCommandEvent::eventType()) {
            auto* c = static_cast<TCommandEvent*>(e);
            commands << qMakePair(c->group(), c->command());
            return true;
        }
        if (e->type() == QEvent::KeyPress) {
            keys << static_cast<QKeyEvent*>(e)->key();
            return true;
        }
        return QWidget::event(e);
    }
};

class Slides : public ::testing::Test {
protected:
    // Qt needs the application before the first widget or pixmap, hence app() comes first. The
    // paths lead into the temporary folder and the environment is left out, which keeps the run
    // apart from the user's own settings.
    void SetUp() override {
        app();
        AppContext::Origin o;
        o.programDir = m_dir.path() + "/bin";
        o.systemConfigFile = m_dir.path() + "/none.ini";
        o.userSettingsFile = m_dir.path() + "/settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
    }
    // Declared before m_context and so destroyed after it: the context is gone by the time the
    // folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<AppContext> m_context;
};

// A pixel read from RGB32 has alpha 255, just as qRgb() makes it, so whole values can be compared.
// render() paints into the image without needing the window in front.
QImage grab(QWidget* w) {
    QImage img(w->size(), QImage::Format_RGB32);
    w->render(&img);
    return img;
}

}  // namespace

TEST(SlideGeometry, ViewerAndProjectorPlaceThePictureAsDrawnByHand) {
    // A 100 x 50 thumbnail in a 200 x 200 picture area (208 x 208 with the frames).
    auto v = slides::viewerLayout({208, 208}, {100, 50});
    EXPECT_EQ(v.picture, QRect(4, 54, 200, 100));
    EXPECT_EQ(v.raisedFrame, QRect(3, 53, 202, 102));
    EXPECT_EQ(v.sunkenFrame, QRect(1, 1, 206, 206));
    // The clicked size: 122 x 122 gives 114 x 114 at (4, 4).
    EXPECT_EQ(slides::viewerLayout({122, 122}, {100, 100}).picture, QRect(4, 4, 114, 114));
    // No thumbnail: a 100 x 100 cell.
    EXPECT_EQ(slides::viewerLayout({122, 222}, {}).picture, QRect(4, 54, 114, 114));

    struct Case { QSize picture, screen; int zoom; QRect rect; };
    const Case cases[] = {
        {{80, 60}, {1024, 768}, 300, {392, 294, 240, 180}},
        {{80, 60}, {1024, 768}, 0, {0, 0, 1024, 768}},
        {{600, 800}, {1024, 768}, 0, {224, 0, 576, 768}},
        {{600, 800}, {1024, 768}, 50, {362, 184, 300, 400}},
        {{2000, 500}, {1024, 768}, 0, {0, 256, 1024, 256}},
        {{1000, 400}, {800, 600}, 0, {0, 140, 800, 320}},  // a flat picture is fitted by width
        {{400, 1000}, {1024, 300}, 0, {452, 0, 120, 300}},
        // Letterboxed: a 4:3 picture on 16:10 and 16:9 screens keeps its top and bottom.
        {{1024, 768}, {1280, 800}, 0, {106, 0, 1067, 800}},
        {{1600, 1200}, {1920, 1080}, 0, {240, 0, 1440, 1080}},
        {{640, 480}, {1024, 768}, 0, {0, 0, 1024, 768}},
        // A wide picture on a 4:3 screen: bars above and below.
        {{1920, 1080}, {1024, 768}, 0, {0, 96, 1024, 576}},
        // A portrait picture on a taller screen fits its width.
        {{600, 800}, {600, 1000}, 0, {0, 100, 600, 800}},
        // The enlargement limit still holds.
        {{320, 240}, {1920, 1080}, 200, {640, 300, 640, 480}},
    };
    for (const Case& c : cases) EXPECT_EQ(slides::projectorRect(c.picture, c.screen, c.zoom), c.rect);
    EXPECT_EQ(slides::mulDiv(5, 3, 2), 8);   // 7.5 rounds away from zero
    EXPECT_EQ(slides::mulDiv(-5, 3, 2), -8);
}

TEST(SlideChime, IsAShortMonoByteWaveInsideTheProgram) {
    QFile chime(":/sounds/SND_DIACHG.wav");
    ASSERT_TRUE(chime.open(QIODevice::ReadOnly));
    const QByteArray bytes = chime.readAll();
    // An assertion, not an expectation, because the byte reads below index into the data. At one
    // byte a sample and 11025 samples a second, this size is under a second of sound.
    ASSERT_EQ(bytes.size(), 10398);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
    // The quint8 casts keep bytes above 127 from turning negative. The sample rate is stored as
    // 0x11 0x2B, low byte first: 17 + 43 * 256 = 11025.
    auto le16 = [&](int at) { return quint8(bytes[at]) | quint8(bytes[at + 1]) << 8; };
    EXPECT_EQ(le16(20), 1);      // PCM
    EXPECT_EQ(le16(22), 1);      // one channel
    EXPECT_EQ(le16(24), 11025);  // samples per second
    EXPECT_EQ(le16(34), 8);      // bits per sample
}

// The two receivers tell the routes apart: keys pressed in the viewer must reach cards, while the
// closing command must reach main.
TEST_F(Slides, ViewerShowsTheCardAndPassesKeysAndCloseOn) {
    Receiver main;
    QWidget list;
    Receiver* cards = new Receiver;
    TFormView view(*m_context, &main, cards);
    QPixmap thumb(100, 50);
    thumb.fill(QColor(200, 30, 30));
    // The card holds the address of the pixmap, not a copy, so thumb has to live as long as the
    // card is drawn from.
    TThumbInfo card{"PA0010001", QString::fromUtf8("Alma és körte"), "A0010001", &thumb, {}};
    view.show();
    view.ShowCard(card);
    EXPECT_EQ(view.windowTitle(), "PA0010001");
    EXPECT_EQ(view.FootBar->currentMessage(), QString::fromUtf8("Alma és körte"));

    view.Image->resize(208, 208);
    QImage shot = grab(view.Image);
    const slides::ViewerLayout layout = slides::viewerLayout({208, 208}, {100, 50});
    EXPECT_EQ(shot.pixel(layout.picture.center()), qRgb(200, 30, 30));
    // The picture starts at y = 54 and its raised frame at 53, so y = 49 lies between the two
    // frames, where the plain button colour must show.
    EXPECT_EQ(shot.pixel(layout.picture.left(), layout.picture.top() - 5), view.palette().color(QPalette::Button).rgb());

    // No thumbnail: the embossed cross, white on its diagonal.
    QPixmap none;
    card.Picture = &none;
    view.DrawThumb(card);
    shot = grab(view.Image);
    const QRect cell = slides::viewerLayout({208, 208}, {}).picture;
    // The first point is one pixel below the diagonal and belongs to the cross; the second is 30
    // pixels above it, where the white line must not reach.
    EXPECT_EQ(shot.pixel(cell.left() + 50, cell.top() + 51), qRgb(255, 255, 255));
    EXPECT_NE(shot.pixel(cell.left() + 50, cell.top() + 20), qRgb(255, 255, 255));

    // A click makes the picture area 114 x 114.
    QTest::mouseClick(view.Image, Qt::LeftButton, {}, view.Image->rect().center());
    QCoreApplication::processEvents();
    // 114 plus 4 pixels of frame on either side.
    EXPECT_EQ(view.Image->size(), QSize(122, 122));

    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(cards->keys, QList<int>{Qt::Key_Down});
    view.close();
    QCoreApplication::processEvents();
    // The exact list also proves that the click and the Down key sent no command to the main
    // window.
    EXPECT_EQ(main.commands, (QList<QPair<int, int>>{{cgViewer, ccViewerClosed}}));
    delete cards;
}

TEST_F(Slides, ProjectorStepsOverSourcesThatAreNoPicturesWithOneChime) {
    const QString dir = m_dir.path() + "/media/";
    QDir().mkpath(dir);
    auto picture = [&](const QString& name, QSize size, QColor colour) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(writeJpeg(img, dir + name, 95, nullptr));
    };
    picture("a.jpg", {400, 300}, Qt::red);
    picture("d.jpg", {300, 400}, Qt::blue);
    QFile wave(dir + "b.wav");
    ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
    wave.write("RIFF....WAVE");
    wave.close();
    const QMap<QString, QString> files{{"PA0010001", "a.jpg"}, {"SA0010002", "b.wav"}, {"SA0010003", "b.wav"},
                                       {"PA0010004", "d.jpg"}, {"TA0010005", "missing.txt"}};
    // The projector asks for a source by item id and shows the name it gets back. Lower case here
    // proves that the label is taken from the resolver's answer and not from the list line.
    auto resolver = [&](QWidget*, const QString& id) {
        TSlideSource s;
        s.name = id.toLower();
        if (id == "TA0010005") {
            s.result = -1;
            return s;
        }
        s.path = dir + files.value(id);
        return s;
    };
    // Each line is a title, a tab and the item id; the resolver is handed the part after the tab.
    const QStringList lines{"alma\tPA0010001", "csengo\tSA0010002", "duda\tSA0010003", "dio\tPA0010004"};
    Receiver main;
    int chimes = 0;
    TFormProjector projector(*m_context, lines, 0, resolver, [&] { ++chimes; }, 0, &main);
    projector.setGeometry(0, 0, 1024, 768);
    projector.show();
    EXPECT_EQ(projector.LabelDenom->text(), "A vetítés indítása: ENTER");

    QTest::keyClick(&projector, Qt::Key_Return);
    EXPECT_EQ(projector.lbSerie->currentRow(), 0);
    EXPECT_EQ(projector.shownRect(), QRect(0, 0, 1024, 768));
    QImage shot = grab(&projector);
    // JPEG keeps rounded luma and chroma, so pure red does not survive exactly: Y = 76 and Cr =
    // 255 give 76 + 1.402 * 127 = 254. Blue ends at 254 in the same way.
    EXPECT_EQ(shot.pixel(512, 300), qRgb(254, 0, 0)) << std::hex << shot.pixel(512, 300);
    EXPECT_EQ(chimes, 1);

    // Down passes over the two sounds to the portrait picture: one press, one chime.
    QTest::keyClick(&projector, Qt::Key_Down);
    EXPECT_EQ(projector.lbSerie->currentRow(), 3);
    EXPECT_EQ(chimes, 2);
    EXPECT_EQ(projector.shownRect(), QRect(224, 0, 576, 768));
    shot = grab(&projector);
    EXPECT_EQ(qBlue(shot.pixel(512, 300)), 254);
    // The portrait picture begins at x = 224, so x = 100 is in the side margin. Black there also
    // shows that the red slide, which filled the window, was wiped.
    EXPECT_EQ(shot.pixel(100, 300), qRgb(0, 0, 0));
    EXPECT_EQ(projector.LabelDenom->text(), " pa0010004 ");

    // Down on the last slide keeps the picture and says the end.
    QTest::keyClick(&projector, Qt::Key_Down);
    EXPECT_EQ(projector.LabelDenom->text(), QString::fromUtf8(" vége "));
    EXPECT_FALSE(projector.shownPicture().isNull());
    EXPECT_EQ(chimes, 2);

    // Up from the last passes back over the sounds; the popup's "Legelső" is Home.
    QTest::keyClick(&projector, Qt::Key_Up);
    EXPECT_EQ(projector.lbSerie->currentRow(), 0);
    // The action is found by its object name and triggered directly, without opening the popup
    // menu.
    projector.findChild<QAction*>("mmLast")->trigger();
    EXPECT_EQ(projector.lbSerie->currentRow(), 3);

    // Enter on an entry that is no picture goes on to the next picture, once.
    projector.lbSerie->setCurrentRow(1);
    QTest::keyClick(&projector, Qt::Key_Return);
    EXPECT_EQ(projector.lbSerie->currentRow(), 3);
    EXPECT_EQ(projector.LabelDenom->text(), " pa0010004 ");
    EXPECT_EQ(qBlue(grab(&projector).pixel(512, 300)), 254);
    // One chime each for the first Enter, Down, Up, the menu action and the second Enter. Neither
    // Down at the end nor setCurrentRow() adds one.
    EXPECT_EQ(chimes, 5);  // Up and "Utolsó" showed a picture each before

    QTest::keyClick(&projector, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(projector.isVisible());
    EXPECT_TRUE(main.commands.isEmpty());
}

TEST_F(Slides, KeysOnEntriesThatAreNoPicturesNeverLoopNorBlankTheShow) {
    // Enter and Home on such an entry go on to the next picture, End back to
    // the last one; a key that finds no picture before the end of the list
    // leaves the show as it was (Down says the end), and nothing chimes for it.
    struct Case {
        QStringList lines;
        // -1 starts the projector with no current row in the list.
        int selected;
        QList<int> keys;
        int row;
        QString denom;
        // This doubles as the number of pictures shown, so 0 means that the window must have
        // stayed without one.
        int chimes;
    };
    const QString dir = m_dir.path() + "/";
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::green);
    ASSERT_TRUE(writeJpeg(img, dir + "p.jpg", 95, nullptr));
    auto resolver = [&](QWidget*, const QString& id) {
        TSlideSource s;
        s.name = id;
        s.path = dir + (id.startsWith('P') ? "p.jpg" : "s.wav");  // the wave exists, is no picture
        return s;
    };
    QFile wave(dir + "s.wav");
    ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
    wave.write("RIFF....WAVE");
    wave.close();
    const QString start = QString::fromUtf8("A vetítés indítása: ENTER");
    const QString end = QString::fromUtf8(" vége ");
    const QStringList sounds{"a\tSA0010001", "b\tSA0010002"};
    // Enter, Home and Down search forward and say the end when nothing is found; Up and End search
    // backward and leave the label alone. The search does not wrap: Enter on row 1 of picture,
    // sound stays on row 1 although row 0 is a picture. Home on sound, sound, picture starts from
    // row 0 and lands on row 2.
    const Case cases[] = {
        {sounds, 0, {Qt::Key_Return}, 0, end, 0},
        {sounds, 1, {Qt::Key_Home}, 1, end, 0},
        {sounds, 1, {Qt::Key_Up}, 1, start, 0},
        {sounds, 0, {Qt::Key_End}, 0, start, 0},
        {{"a\tSA0010001"}, -1, {Qt::Key_Enter}, -1, end, 0},
        {{"a\tSA0010001", "b\tSA0010002", "c\tPA0010003"}, 2, {Qt::Key_Home}, 2, " PA0010003 ", 1},
        {{"a\tPA0010001", "b\tSA0010002"}, 1, {Qt::Key_Return}, 1, end, 0},
        {{"a\tPA0010001", "b\tSA0010002"}, 0, {Qt::Key_Return, Qt::Key_Down}, 0, end, 1},
        {{"a\tSA0010001", "b\tPA0010002"}, 1, {Qt::Key_Return, Qt::Key_Up}, 1, " PA0010002 ", 1},
        {{"a\tPA0010001", "b\tSA0010002", "c\tPA0010003"}, 0, {Qt::Key_Return, Qt::Key_End}, 2, " PA0010003 ", 2},
        {{"a\tPA0010001", "b\tPA0010002", "c\tSA0010003"}, 0, {Qt::Key_Return, Qt::Key_End}, 1, " PA0010002 ", 2},
    };
    for (const Case& c : cases) {
        const std::string trace = c.lines.join(',').toStdString();
        Receiver main;
        int chimes = 0;
        TFormProjector projector(*m_context, c.lines, c.selected, resolver, [&] { ++chimes; }, 0, &main);
        // 320 x 240 has the 4:3 shape of the 40 x 30 picture, so a fitted slide covers the window
        // and its centre is sure to be picture.
        projector.setGeometry(0, 0, 320, 240);
        projector.show();
        for (int key : c.keys) QTest::keyClick(&projector, Qt::Key(key));
        EXPECT_EQ(projector.lbSerie->currentRow(), c.row) << trace;
        EXPECT_EQ(projector.LabelDenom->text(), c.denom) << trace;
        EXPECT_EQ(chimes, c.chimes) << trace;
        EXPECT_EQ(projector.shownPicture().isNull(), c.chimes == 0) << trace;
        const QRgb centre = grab(&projector).pixel(160, 120);
        // The loose limits allow for JPEG rounding. A failed key must leave the earlier slide
        // painted, so one chime is enough to expect green even when the label says the end.
        EXPECT_EQ(qGreen(centre) > 200 && qRed(centre) < 50, c.chimes > 0) << trace;
        EXPECT_TRUE(projector.isVisible());
        EXPECT_TRUE(main.commands.isEmpty());
    }
}

TEST_F(Slides, ProjectorClosesAndAsksForThePathEditorWhenASourceIsNotFound) {
    Receiver main;
    auto resolver = [](QWidget*, const QString&) { return TSlideSource{-2, false, "Képek", "x", {}}; };
    TFormProjector projector(*m_context, {"x\tPA0010009"}, 0, resolver, {}, 0, &main);
    projector.show();
    // ShowSlide() hands the resolver's negative result back to its caller. Unlike an entry that is
    // no picture, which is passed over, a source that is not found ends the show.
    EXPECT_EQ(projector.ShowSlide(0), -2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(projector.isVisible());
    EXPECT_EQ(main.commands, (QList<QPair<int, int>>{{cgGeneral, ccPathEditor}}));
}
