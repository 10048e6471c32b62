// The player window: shows or plays the source of the main window's current
// card on one of three pages (picture, text, sound/movie), with a status bar
// of four panels. A long-lived, stay-on-top tool window, hidden while nothing
// is shown. It picks one engine per kind of source (PlayerEngines.h) and
// talks back to the main window only through the command message.
#pragma once

#include "PlayerEngines.h"
#include "TmWave.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class QFrame;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVideoWidget;
class TMPEGAudio;
class TMPEGPlayer;
class TMediaPlayer;
class TSoundPicture;
class TmTouchPic;

// What the player needs of the main window: where command messages go and
// the card list it steps through with the arrow keys.
struct TPlayerHost {
    QPointer<QObject> commandTarget;
    QPointer<QWidget> cardList;  // receives the keys the player does not use
    std::function<int()> cardCount;
    std::function<int()> cardIndex;          // selected index, -1 when none
    std::function<void(int)> selectAndClick;  // select one card and run the list's click handler
};

class TFormPlayer : public QWidget {
    Q_OBJECT
public:
    // `mpeg` and `tags` are the shell's MPEG component and MP3 tag reader;
    // both null when the decoder library was not found.
    TFormPlayer(AppContext& context, TMPEGPlayer* mpeg, TMPEGAudio* tags, QWidget* parent = nullptr);
    ~TFormPlayer() override;

    void setHost(const TPlayerHost& host) { m_host = host; }

    // Shows or plays the source at `path` of the card `id` named `name`;
    // true when something is shown.
    bool PlayCard(const QString& id, const QString& name, const QString& path);
    void CloseMedia();
    void PlayClick();
    void StopClick();
    void DrawStream();
    void DrawMarker(double x);
    void MoveMarker(double& old, double x);
    double GetCurrentPos() const;
    void GetPositionData(qint64 ms);
    // Pictures larger than the screen shown scaled down to fit (the
    // default), or at their natural size to be dragged; the F key and the
    // picture's context menu switch between the two.
    void SetPictureFit(bool fit);
    bool pictureFit() const { return m_fitPictures; }

    // The source text the main window last played here (read and written by it).
    QString loadedSource;

    // State, for the window's users and tests.
    int playState() const { return m_playState; }  // 0 playing, 2 stopped
    double markerPosition() const { return m_marker; }
    bool mediaOpen() const { return m_mediaOpen; }
    bool mpegFlag() const { return m_mpeg; }
    QString currentId() const { return m_currentId; }
    QSize movieSize() const { return m_movieSize; }
    TPlayerEngine* engine() const { return m_engine; }
    TMediaPlayer& mediaPlayer() const { return *m_media; }
    // What a key does in the window now: passed on to the focused control
    // (modifiers, the text page's scrolling and copying), taken as a control
    // of the sound or movie (Space plays and pauses), or closing the media.
    enum class TKeyUse { kuPassOn, kuControl, kuClose };
    TKeyUse keyUseOf(const QKeyEvent& e) const { return keyUse(&e); }
    TmWave& wave() { return Wave; }
    // The text of the last error box shown (also when the box was not shown
    // because the window is under test).
    QString lastError() const { return m_lastError; }

    // Controls, named as the window's own.
    QWidget* FootBar = nullptr;
    QLabel* Panels[4] = {};
    QStackedWidget* pcPlayer = nullptr;
    QWidget* tsPicture = nullptr;
    QFrame* PPicture = nullptr;
    TmTouchPic* IPicture = nullptr;
    QMenu* pmPicture = nullptr;
    QAction* pmFit = nullptr;
    QWidget* tsText = nullptr;
    QFrame* PText = nullptr;
    QPlainTextEdit* MemoText = nullptr;
    QWidget* tsMovie = nullptr;
    QFrame* PMovie = nullptr;
    QWidget* MPanel = nullptr;
    TSoundPicture* ISound = nullptr;
    QVideoWidget* Video = nullptr;
    QWidget* Player = nullptr;  // the media player's buttons
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnStep = nullptr;
    QToolButton* btnBack = nullptr;
    QSlider* tbPosition = nullptr;  // where a sound or movie stands; dragging seeks
    QSlider* tbVolume = nullptr;    // loudness of every kind, kept in the settings
    QTimer* PlayerTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormResize();
    TKeyUse keyUse(const QKeyEvent* e) const;
    // True when the key was the window's own; false lets the control under
    // it have it (modifiers, the text page's scrolling).
    bool FormKeyDown(QKeyEvent* e);
    void setVolume(int percent);
    void seekFromSlider();
    void showPosition();
    void ISoundMouseDown(int x);
    void PlayerTimerTimer();
    void errorBox(const QString& id, const QString& text, const QString& detail, bool warning = false);
    void setPanel(int i, const QString& text);
    // The error box of a sound or movie: the one "no audio device" message
    // when that is the cause, else `text` with the engine's reason.
    void mediaError(const TPlayerEngine& e, const char* id, const char* text);
    void showPicture(const QImage& image, bool fit);
    // Sizes and places the window and the picture control for a picture
    // shown at `shown`.
    void layoutPicturePage(QSize shown);
    // The window frame's widths and the screen's free area, for placing
    // the window by its frame.
    QMargins frameMargins() const;
    QRect availableArea() const;
    QRect placedClient(QSize client) const;
    void drawMidiPicture(QPainter& p, const QRect& r);
    QSize screenSize() const;
    void playerButton(QToolButton*& b, const char* name, const QString& tip, const std::function<void()>& f);

    AppContext& m_context;
    TTextFn m_texts;
    TPlayerHost m_host;
    std::unique_ptr<TMediaPlayer> m_media;
    TmWave Wave;

    std::unique_ptr<TPictureEngine> m_picture;
    std::unique_ptr<TFormulaEngine> m_formula;
    std::unique_ptr<TTextEngine> m_text;
    std::unique_ptr<TWaveEngine> m_waveEngine;
    std::unique_ptr<TMidiEngine> m_midi;
    std::unique_ptr<TSoundEngine> m_sound;
    std::unique_ptr<TMp3Engine> m_mp3;
    std::unique_ptr<TMovieEngine> m_movie;
    TPlayerEngine* m_engine = nullptr;

    double m_marker = 0;
    bool m_layoutDone = false;
    bool m_mediaOpen = false;
    bool m_waveDrawn = false;
    bool m_mpeg = false;
    int m_playState = 2;
    QString m_currentId;
    QSize m_movieSize{320, 200};
    QString m_lastError;
    bool m_closing = false;
    TMPEGPlayer* m_mpegPlayer = nullptr;
    bool m_fitPictures = true;
    QString m_picturePath;
};
