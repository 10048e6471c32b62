/*
 * Drives a TmTouchPic widget with made-up mouse events and setter calls, then checks its position
 * getters, its cursor and the pixels it paints. The helpers split the work: one builds
 * single-colour pictures, two send the events, and one renders the widget into an image, so most
 * cases need no visible window. Events are delivered synchronously, which lets a test read the new
 * state straight after a drag. The fixture creates the application object before the test body
 * runs, because a QWidget cannot be constructed without it.
 */
#include "TestApp.h"

#include <TmTouchPic.h>

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Sends one event and returns after the widget has handled it. The global position is derived from
// the local one, so both describe the same point.
void mouse(QWidget &w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt reports the button that changed separately from the buttons still held. A move changes
    // none but holds one, and a release names its button while holding none, so both values depend
    // on the event type.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), w.mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

// The single move goes directly to the end point, so the widget sees the whole distance in one
// step. The release at the same point adds no further movement.
void drag(QWidget &w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to);
}

QImage shot(QWidget &w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    // Magenta is used by no test here, so a pixel the widget leaves unpainted cannot pass for an
    // expected colour.
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
}

class TouchPicTest : public ::testing::Test
{
protected:
    // Runs before each test body, where the widgets are constructed.
    void SetUp() override { testApp(); }
};

TEST_F(TouchPicTest, CreatedWithItsDefaults)
{
    TmTouchPic pic;
    EXPECT_EQ(pic.size(), QSize(100, 100));
    EXPECT_TRUE(pic.Autorefresh());
    EXPECT_FALSE(pic.Framed());
    EXPECT_FALSE(pic.Arrowed());
    EXPECT_EQ(pic.FrameColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(pic.FrameWidth(), 10);
    EXPECT_EQ(pic.CursorDn(), 5);
    EXPECT_EQ(pic.CursorUp(), 4);
    EXPECT_TRUE(pic.AutoDrag());
    EXPECT_TRUE(pic.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(TouchPicTest, DraggingStopsAtThePictureEdges)
{
    TmTouchPic pic;
    pic.resize(200, 150);
    const QImage big = solid(1000, 800, Qt::darkGreen);
    pic.SetPicture(&big);
    // The drags build on each other: each starts from the position the one before left. The limits
    // are picture minus widget, 1000 - 200 = 800 and 800 - 150 = 650, so the third drag, 10 right
    // and 20 down, gives 790 and 630.
    const struct {
        QPoint from, to;
        int posX, posY;
    } steps[] = {
        {{100, 100}, {60, 70}, 40, 30},         // the picture follows the mouse
        {{100, 100}, {-5000, -5000}, 800, 650}, // never beyond the far edges
        {{10, 10}, {20, 30}, 790, 630},
        {{0, 0}, {5000, 5000}, 0, 0},           // nor before the near ones
    };
    for (const auto &s : steps) {
        drag(pic, s.from, s.to);
        EXPECT_EQ(pic.PosX(), s.posX);
        EXPECT_EQ(pic.PosY(), s.posY);
    }
    // With automatic dragging off, a drag that would otherwise move the picture to 100 leaves the
    // position at 0.
    pic.SetAutoDrag(false);
    drag(pic, {100, 100}, {0, 0});
    EXPECT_EQ(pic.PosX(), 0);
}

TEST_F(TouchPicTest, SmallPictureSitsTopLeftOnTheBackColour)
{
    TmTouchPic pic;
    pic.resize(200, 150);
    pic.SetBackColor(Qt::yellow);
    const QImage small = solid(100, 100, Qt::blue);
    pic.SetPicture(&small);
    // The same limit, picture minus widget, turns negative for a small picture: 100 - 200 = -100
    // and 100 - 150 = -50. Painting does not follow it, as the pixels below still find the picture
    // in the top left corner.
    drag(pic, {150, 120}, {0, 0});
    EXPECT_EQ(pic.PosX(), -100);
    EXPECT_EQ(pic.PosY(), -50);
    const QImage image = shot(pic);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(99, 99), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(50, 100), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(199, 149), QColor(Qt::yellow));

    TmTouchPic empty;
    empty.SetBackColor(Qt::yellow);
    // Without a picture there is nothing to scroll, so the position stays 0 and the back colour
    // fills the widget.
    empty.SetPosX(50);
    EXPECT_EQ(empty.PosX(), 0);
    EXPECT_EQ(shot(empty).pixelColor(50, 50), QColor(Qt::yellow));
}

TEST_F(TouchPicTest, VisiblePartFollowsThePosition)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixelColor(250, 120, Qt::red);
    TmTouchPic pic;
    pic.resize(100, 80);
    pic.SetPicture(&picture);
    // Widget pixel = picture pixel - position, so the red dot at (250, 120) lands on (50, 20).
    pic.SetPosX(200);
    pic.SetPosY(100);
    EXPECT_EQ(shot(pic).pixelColor(50, 20), QColor(Qt::red));
    picture.setPixelColor(250, 120, Qt::green); // the control keeps its own copy
    EXPECT_EQ(shot(pic).pixelColor(50, 20), QColor(Qt::red));
    // A null picture is ignored and the current one stays.
    pic.SetPicture(nullptr);
    EXPECT_EQ(pic.Picture().size(), QSize(400, 300));
}

TEST_F(TouchPicTest, ArrowsPointAtHiddenParts)
{
    const QColor arrow(0x11, 0x22, 0x33);
    TmTouchPic pic;
    pic.resize(200, 150);
    pic.SetArrowed(true);
    pic.SetFrameColor(arrow);
    const QImage big = solid(1000, 800, Qt::white);
    pic.SetPicture(&big);
    // The tip of each arrow: left (15, 75), right (185, 75), up (100, 15), down (100, 135).
    const struct {
        // An arrow needs more than 10 hidden pixels on its side. The far limits are 800 and 650,
        // so at 789 there are 11 pixels hidden on the right and the arrow shows, while at 790
        // there are 10 and it does not.
        int posX, posY;
        bool left, right, up, down;
    } cases[] = {
        {11, 11, true, true, true, true},
        {10, 10, false, true, false, true},
        {800, 650, true, false, true, false},
        {789, 639, true, true, true, true},
        {790, 640, true, false, true, false},
    };
    // The frame must neither cover the arrows nor change when they appear, so the same table is
    // run with and without it.
    for (bool framed : {false, true}) {
        pic.SetFramed(framed);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "framed " << framed << " at " << c.posX << "," << c.posY);
            pic.SetPosX(c.posX);
            pic.SetPosY(c.posY);
            const QImage image = shot(pic);
            EXPECT_EQ(image.pixelColor(15, 75) == arrow, c.left);
            EXPECT_EQ(image.pixelColor(185, 75) == arrow, c.right);
            EXPECT_EQ(image.pixelColor(100, 15) == arrow, c.up);
            EXPECT_EQ(image.pixelColor(100, 135) == arrow, c.down);
            EXPECT_EQ(image.pixelColor(40, 75) == arrow, c.left); // the back of the left arrow
        }
    }
}

TEST_F(TouchPicTest, FrameShadesAndBevel)
{
    // The expected values match factors of 1.2 and 0.8 with rounding: 192 gives 230.4, so 230
    // (0xE6), and 153.6, so 154 (0x9A).
    EXPECT_EQ(TmTouchPic::lightShade(QColor(0xC0, 0xC0, 0xC0)), QColor(0xE6, 0xE6, 0xE6));
    EXPECT_EQ(TmTouchPic::darkShade(QColor(0xC0, 0xC0, 0xC0)), QColor(0x9A, 0x9A, 0x9A));
    // A channel that passes 255 keeps its low byte: 255 * 1.2 = 306, and 306 - 256 = 50.
    EXPECT_EQ(TmTouchPic::lightShade(QColor(255, 10, 0)), QColor(50, 12, 0));
    EXPECT_EQ(TmTouchPic::darkShade(QColor(255, 10, 0)), QColor(204, 8, 0));

    TmTouchPic pic;
    pic.resize(60, 40);
    pic.SetFramed(true);
    const QImage picture = solid(300, 300, Qt::black);
    pic.SetPicture(&picture);
    const QImage image = shot(pic);
    const QColor light(0xE6, 0xE6, 0xE6), dark(0x9A, 0x9A, 0x9A);
    EXPECT_EQ(image.pixelColor(0, 39), light);  // left edge, from the bottom
    EXPECT_EQ(image.pixelColor(59, 0), light);  // top edge to the right end
    EXPECT_EQ(image.pixelColor(1, 1), dark);
    EXPECT_EQ(image.pixelColor(30, 39), dark);  // bottom edge
    EXPECT_EQ(image.pixelColor(59, 20), dark);  // right edge
    EXPECT_EQ(image.pixelColor(30, 38), light); // inner bottom line
    EXPECT_EQ(image.pixelColor(58, 20), light); // inner right line
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::black));
}

// Counts paint events and passes them on, which separates an immediate repaint from one left to
// the event loop.
class CountingPic : public TmTouchPic
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        TmTouchPic::paintEvent(event);
    }
};

TEST_F(TouchPicTest, AutorefreshPaintsDuringTheDrag)
{
    for (bool autorefresh : {true, false}) {
        SCOPED_TRACE(autorefresh);
        CountingPic pic;
        pic.resize(100, 100);
        const QImage big = solid(500, 500, Qt::gray);
        pic.SetPicture(&big);
        pic.SetAutorefresh(autorefresh);
        pic.show();
        QCoreApplication::processEvents();
        // Showing the widget has already painted it, so the count restarts here.
        pic.paints = 0;
        mouse(pic, QEvent::MouseButtonPress, {50, 50});
        mouse(pic, QEvent::MouseMove, {40, 40});
        // No events have been processed since the press, so a paint counted here happened inside
        // the move handling itself.
        EXPECT_EQ(pic.paints, autorefresh ? 1 : 0);
        // With autorefresh off, the move has only requested a paint, and it arrives now.
        QCoreApplication::processEvents();
        EXPECT_GE(pic.paints, 1);
        mouse(pic, QEvent::MouseButtonRelease, {40, 40});
        EXPECT_EQ(pic.PosX(), 10);
    }
}

TEST_F(TouchPicTest, EventsRunBeforeTheControlsOwnHandlingAndCursorsChange)
{
    TmTouchPic pic;
    pic.resize(200, 200);
    const QImage big = solid(500, 500, Qt::gray);
    pic.SetPicture(&big);
    // Collects the callbacks in call order, with the widget state each one saw.
    std::vector<std::string> seen;
    pic.OnMouseDown = [&](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        // The cursor is still the one from before the press.
        seen.push_back("down " + std::to_string(x) + "," + std::to_string(y) + (b == Qt::RightButton ? " right" : "")
                       + (pic.cursor().shape() == Qt::ArrowCursor ? " arrow" : " other"));
    };
    pic.OnMousemove = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        seen.push_back("move at " + std::to_string(pic.PosX())); // before the picture moves
    };
    pic.OnMouseup = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { seen.push_back("up"); };
    pic.OnClick = [&] { seen.push_back("click"); };
    mouse(pic, QEvent::MouseButtonPress, {30, 40}, Qt::RightButton);
    EXPECT_EQ(pic.cursor().shape(), Qt::ClosedHandCursor);
    mouse(pic, QEvent::MouseMove, {20, 40}, Qt::RightButton);
    mouse(pic, QEvent::MouseButtonRelease, {20, 40}, Qt::RightButton);
    EXPECT_EQ(pic.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(pic.PosX(), 10);
    // The move callback still sees position 0 although the drag ends at 10, and the click follows
    // the release. The right button drags as well.
    const std::vector<std::string> expected = {"down 30,40 right arrow", "move at 0", "up", "click"};
    EXPECT_EQ(seen, expected);

    // Numbers nothing registers give the arrow.
    pic.SetCursorDn(1020);
    mouse(pic, QEvent::MouseButtonPress, {30, 40});
    EXPECT_EQ(pic.cursor().shape(), Qt::ArrowCursor);
}

} // namespace
