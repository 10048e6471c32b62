// The projector: a full-screen black slide show over a copy of the card list.
// Each step resolves the card's source through its label and shows it scaled
// to the screen, announced by the chime. Cards whose source is not a picture
// are passed over when stepping.
#pragma once

#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "CardMedia.h"

class AppContext;
class QLabel;
class QTimer;
class QAction;
class QListWidget;
class QMenu;

class TFormProjector : public QWidget {
    Q_OBJECT
public:
    // Finds the source of the card `id`; messages go to `owner` (the projector).
    using Resolver = std::function<TSlideSource(QWidget* owner, const QString& id)>;
    using Chime = std::function<void()>;  // plays the chime and returns when it ends

    // The program's slide-change chime, opened once through the media layer
    // (the player's audio output); empty when there is no audio output or
    // the sound cannot be opened, and the slides then change silently (with
    // no audio output the start screen says so).
    static Chime systemChime();

    // `lines` are card-list lines (text, tab, identifier); `selected` the
    // current card's line or -1. `mainWindow` receives the path-editor command.
    TFormProjector(AppContext& context, const QStringList& lines, int selected, Resolver resolver,
                   Chime chime, int maxZoom, QObject* mainWindow, QWidget* parent = nullptr);

    // 0 shown; -3 not a loadable picture; -1/-2 the label is missing from the
    // catalogue or the source was not found (the window closes and the main
    // window is asked for the path editor).
    int ShowSlide(int index);
    void FormKeyDown(int key);
    void PopupClick(int tag);

    // Runs the projector modally over the whole screen until it closes.
    void exec();

    QLabel* LabelDenom = nullptr;
    // Above the start prompt when the chime cannot sound (no audio output):
    // said once on the black start screen, gone with the first slide, so the
    // show itself runs on undisturbed.
    QLabel* LabelSound = nullptr;
    QListWidget* lbSerie = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // Presentation remotes and habits: Right, Space and PageDown step on as
    // Down does, Left, Backspace and PageUp back as Up; other keys as they are.
    static int presenterKey(int key);
    // The timed advance: every `seconds` the show steps on as with Down,
    // once a slide is shown, until the last one; 0 is off. The value is the
    // user's and kept in the settings ("Slide_Seconds"); a key restarts the wait.
    int advanceSeconds() const { return m_advanceSeconds; }
    void setAdvanceSeconds(int seconds);
    QTimer* AdvanceTimer = nullptr;
    QAction* mmAdvance = nullptr;  // asks for the seconds

    const QImage& shownPicture() const { return m_picture; }
    QRect shownRect() const { return m_rect; }
    int chimes() const { return m_chimes; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void setDenom(const QString& text);
    void placeLabels();
    void requestClose();
    void advanceTick();
    void askAdvanceSeconds();

    AppContext& m_context;
    Resolver m_resolver;
    Chime m_chime;
    int m_maxZoom;
    QObject* m_mainWindow;
    QImage m_picture;
    QRect m_rect;
    int m_chimes = 0;
    int m_advanceSeconds = 0;
};
