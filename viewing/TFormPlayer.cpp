/*
 * Shows one card's source in a tool window: a picture, a formula sheet, a text, a sound or a
 * movie. PlayCard() closes the previous source, picks the page by the first letter of the id and
 * the engine by sourceKindOf(), opens the file, then sizes and shows the window. m_engine points
 * at the engine in use, owned by one of the unique_ptrs, and is null when nothing is open. While a
 * sound or movie plays, PlayerTimer moves the marker and the slider and notices the end. Keys end
 * in FormKeyDown(), which controls the source or closes it and steps to another card through
 * m_host.
 */
#include "TFormPlayer.h"

#include "AppContext.h"
#include "MidiSynth.h"
#include "TCommandEvent.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"
#include "TMsgDialog.h"
#include "TSoundPicture.h"
#include "TmTouchPic.h"
#include "UserSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QScreen>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <cmath>

namespace {
QFrame* lowered(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setLineWidth(1);
    return f;
}
}  // namespace

// Builds the pages and engines once; PlayCard() later only switches between them. The order
// matters near the end: the engines take references to m_media, Wave and m_texts, and the volume
// is set only when m_mpegPlayer is known, since setVolume() drives both players.
TFormPlayer::TFormPlayer(AppContext& context, TMPEGPlayer* mpeg, TMPEGAudio* tags, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_texts([&context](const QString& id, const QString& d) { return context.LocalText(id, d); }),
      m_media(std::make_unique<TMediaPlayer>()) {
    setObjectName(QStringLiteral("FormPlayer"));
    setProperty("HelpContext", 4110);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    resize(492, 273);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The window's size follows its source (a 64 x 48 movie makes a small
    // window), not the controls' wishes.
    outer->setSizeConstraint(QLayout::SetNoConstraint);

    pcPlayer = new QStackedWidget(this);
    pcPlayer->setObjectName(QStringLiteral("pcPlayer"));
    outer->addWidget(pcPlayer, 1);

    // Picture page: the picture control placed by hand inside its panel.
    tsPicture = new QWidget(pcPlayer);
    tsPicture->setObjectName(QStringLiteral("tsPicture"));
    PPicture = lowered(tsPicture, "PPicture");
    (new QVBoxLayout(tsPicture))->addWidget(PPicture);
    tsPicture->layout()->setContentsMargins(0, 0, 0, 0);
    IPicture = new TmTouchPic(PPicture);
    IPicture->setObjectName(QStringLiteral("IPicture"));
    IPicture->setGeometry(7, 7, 176, 169);
    IPicture->SetAutorefresh(true);
    IPicture->SetFramed(false);
    IPicture->SetArrowed(true);
    IPicture->SetFrameColor(QColor(0xC0, 0xC0, 0xC0));
    IPicture->SetFrameWidth(10);
    IPicture->SetBackColor(palette().color(QPalette::Button));
    IPicture->SetAutoDrag(true);
    pmPicture = new QMenu(this);
    pmPicture->setObjectName(QStringLiteral("pmPicture"));
    pmFit = pmPicture->addAction(context.LocalText("6501", "Illesztés az ablakhoz") + QStringLiteral("\tF"));
    pmFit->setObjectName(QStringLiteral("pmFit"));
    pmFit->setCheckable(true);
    pmFit->setChecked(m_fitPictures);
    // triggered comes from the user's choice and not from setChecked(), so SetPictureFit() can set
    // the check mark without calling itself again.
    connect(pmFit, &QAction::triggered, this, [this](bool on) { SetPictureFit(on); });
    IPicture->setContextMenuPolicy(Qt::CustomContextMenu);
    // Formula sheets are shown in the same control but have no fit to choose, so the menu opens
    // for the picture engine only.
    connect(IPicture, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_engine == m_picture.get()) pmPicture->popup(IPicture->mapToGlobal(at));
    });
    pcPlayer->addWidget(tsPicture);

    // Text page.
    tsText = new QWidget(pcPlayer);
    tsText->setObjectName(QStringLiteral("tsText"));
    PText = lowered(tsText, "PText");
    (new QVBoxLayout(tsText))->addWidget(PText);
    tsText->layout()->setContentsMargins(0, 0, 0, 0);
    MemoText = new QPlainTextEdit(PText);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    // Must stay ahead of the interaction flags below: setReadOnly() puts in flags of its own.
    MemoText->setReadOnly(true);
    // Home, End and the selection keys work in the text as in any reader.
    MemoText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoText->viewport()->setCursor(Qt::PointingHandCursor);
    MemoText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* tl = new QVBoxLayout(PText);
    tl->setContentsMargins(3, 3, 3, 3);
    tl->addWidget(MemoText);
    pcPlayer->addWidget(tsText);

    // Sound and movie page: the panel that is the video display and holds the
    // sound picture, and the media player's buttons under it.
    tsMovie = new QWidget(pcPlayer);
    tsMovie->setObjectName(QStringLiteral("tsMovie"));
    PMovie = lowered(tsMovie, "PMovie");
    (new QVBoxLayout(tsMovie))->addWidget(PMovie);
    tsMovie->layout()->setContentsMargins(0, 0, 0, 0);
    MPanel = new QWidget(PMovie);
    MPanel->setObjectName(QStringLiteral("MPanel"));
    MPanel->setGeometry(11, 11, 462, 222);
    auto* stack = new QStackedLayout(MPanel);
    stack->setContentsMargins(0, 0, 0, 0);
    ISound = new TSoundPicture(MPanel);
    ISound->setObjectName(QStringLiteral("ISound"));
    ISound->OnMouseDown = [this](Qt::MouseButton, int x, int) { ISoundMouseDown(x); };
    // A new size gives a blank canvas: the picture and the marker are drawn again.
    ISound->OnResize = [this] {
        // Only sounds have a drawn picture. The canvas may also be resized while another page is
        // up or nothing is open, and then there is nothing to draw.
        if (!m_engine || pcPlayer->currentWidget() != tsMovie || m_currentId.isEmpty() ||
            m_currentId.at(0).toUpper() != QLatin1Char('S'))
            return;
        // Repainting wipes the marker, so one DrawMarker() puts it back. MoveMarker() would first
        // draw at the old place to erase a line that is no longer there, and so leave a second
        // one.
        const double marker = m_marker;
        DrawStream();
        if (m_mediaOpen) DrawMarker(marker);
    };
    Video = new QVideoWidget(MPanel);
    Video->setObjectName(QStringLiteral("Video"));
    stack->addWidget(ISound);
    stack->addWidget(Video);
    Player = new QWidget(PMovie);
    Player->setObjectName(QStringLiteral("Player"));
    Player->setCursor(Qt::ArrowCursor);
    auto* pl = new QHBoxLayout(Player);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(1);
    playerButton(btnPlay, "btnPlay", m_context.LocalText("6619", "Lejátszás"), [this] { PlayClick(); });
    playerButton(btnPause, "btnPause", m_context.LocalText("6620", "Szünet"), [this] {
        if (m_engine) m_engine->pause();
    });
    playerButton(btnStop, "btnStop", m_context.LocalText("6621", "Leállítás"), [this] { StopClick(); });
    playerButton(btnStep, "btnStep", m_context.LocalText("6622", "Előre egy másodpercet"), [this] {
        if (m_engine) m_engine->seek(m_engine->position() + 1000);
    });
    // Cut off at the start: from 400 ms the step back is max(-600, 0) = 0.
    playerButton(btnBack, "btnBack", m_context.LocalText("6623", "Vissza egy másodpercet"), [this] {
        if (m_engine) m_engine->seek(std::max<qint64>(m_engine->position() - 1000, 0));
    });
    tbPosition = new QSlider(Qt::Horizontal, Player);
    tbPosition->setObjectName(QStringLiteral("tbPosition"));
    tbPosition->setFocusPolicy(Qt::NoFocus);
    tbPosition->setRange(0, 0);
    tbPosition->setToolTip(context.LocalText("6405", "Pozíció"));
    static_cast<QHBoxLayout*>(Player->layout())->addWidget(tbPosition, 1);
    // The seek is made once, on release. While the handle is held, showPosition() leaves the
    // slider alone.
    connect(tbPosition, &QSlider::sliderReleased, this, [this] { seekFromSlider(); });
    // Qt sends actionTriggered before the slider's value has changed, so the seek waits for the
    // next turn of the event loop to read the new value. Drags are left to sliderReleased.
    connect(tbPosition, &QSlider::actionTriggered, this, [this](int action) {
        // A click beside the handle moves it a page; the seek follows the move.
        if (action != QAbstractSlider::SliderMove) QTimer::singleShot(0, this, [this] { seekFromSlider(); });
    });
    auto* volumeIcon = new QLabel(Player);
    volumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    Player->layout()->addWidget(volumeIcon);
    tbVolume = new QSlider(Qt::Horizontal, Player);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setFocusPolicy(Qt::NoFocus);
    tbVolume->setRange(0, 100);
    tbVolume->setFixedWidth(80);
    tbVolume->setToolTip(context.LocalText("6406", "Hangerő"));
    Player->layout()->addWidget(tbVolume);
    connect(tbVolume, &QSlider::valueChanged, this, [this](int v) { setVolume(v); });
    btnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btnPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    btnStep->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    btnBack->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    Player->setGeometry(10, 213, 141, 30);
    Player->hide();
    pcPlayer->addWidget(tsMovie);

    // The status bar: four centred panels, the last a filler.
    FootBar = new QWidget(this);
    FootBar->setObjectName(QStringLiteral("FootBar"));
    auto* fl = new QHBoxLayout(FootBar);
    fl->setContentsMargins(0, 1, 0, 1);
    fl->setSpacing(2);
    // Starting widths only: setPanel() later fits panels 0 to 2 to their text.
    const int widths[4] = {100, 120, 150, 0};
    for (int i = 0; i < 4; ++i) {
        Panels[i] = new QLabel(FootBar);
        Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        Panels[i]->setAlignment(Qt::AlignCenter);
        if (i < 3) {
            Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            Panels[i]->setFixedWidth(widths[i]);
            fl->addWidget(Panels[i]);
        } else {
            fl->addWidget(Panels[i], 1);
        }
    }
    outer->addWidget(FootBar);

    PlayerTimer = new QTimer(this);
    PlayerTimer->setObjectName(QStringLiteral("PlayerTimer"));
    // Twenty ticks a second for the marker, the slider and the check for the end.
    PlayerTimer->setInterval(50);
    connect(PlayerTimer, &QTimer::timeout, this, &TFormPlayer::PlayerTimerTimer);

    Wave.SetColorBack(Qt::black);
    Wave.SetColorLeft(Qt::green);
    Wave.SetColorRight(Qt::red);
    Wave.SetViewStart(0);
    Wave.SetViewWidth(1024);
    Wave.SetSelStart(0);
    Wave.SetSelWidth(0);
    Wave.SetDataZoom(1);

    // The wave, MIDI, sound and movie engines share the one TMediaPlayer, so the old engine has to
    // be closed before another opens a file. PlayCard() sees to that by calling CloseMedia()
    // first.
    m_picture = std::make_unique<TPictureEngine>(m_texts);
    m_formula = std::make_unique<TFormulaEngine>();
    m_text = std::make_unique<TTextEngine>(m_texts);
    m_waveEngine = std::make_unique<TWaveEngine>(*m_media, Wave, m_texts);
    m_midi = std::make_unique<TMidiEngine>(*m_media);
    m_sound = std::make_unique<TSoundEngine>(*m_media, m_texts);
    m_mp3 = std::make_unique<TMp3Engine>(mpeg, tags, m_texts);
    m_mpegPlayer = mpeg;
    // valueChanged is sent only for a real change. The slider starts at 0, so a stored volume of 0
    // would send nothing; the direct setVolume() call makes sure the players get it as well.
    tbVolume->setValue(std::clamp(context.Volume, 0, 100));
    setVolume(tbVolume->value());
    m_movie = std::make_unique<TMovieEngine>(*m_media);

    pcPlayer->setCurrentWidget(tsPicture);
    // Key preview: the window sees every key pressed in any of its controls.
    qApp->installEventFilter(this);
}

TFormPlayer::~TFormPlayer() {
    // Taken off first, so that no key press reaches FormKeyDown() while the window is being torn
    // down.
    qApp->removeEventFilter(this);
    PlayerTimer->stop();
    // The engine may still use m_media, which lives until the members are destroyed after this
    // body.
    if (m_engine) m_engine->close();
}

// Player and its layout must exist before the first call, and the buttons stand in the order of
// the calls. They take no focus, so a click leaves the keyboard where it was.
void TFormPlayer::playerButton(QToolButton*& b, const char* name, const QString& tip, const std::function<void()>& f) {
    b = new QToolButton(Player);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    Player->layout()->addWidget(b);
    connect(b, &QToolButton::clicked, this, f);
}

// The width of the window manager's frame on each side: a frame at (100, 100) around a client at
// (104, 130) gives left 4 and top 30. Before the window has been framed both rectangles are equal
// and the margins are 0, which is why PlayCard() checks the place once more after showing.
QMargins TFormPlayer::frameMargins() const {
    const QRect f = frameGeometry(), g = geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

// The screen without its task bars and docks, where screenSize() gives the whole screen. Both fall
// back to 1024 x 768 when there is no screen.
QRect TFormPlayer::availableArea() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect TFormPlayer::placedClient(QSize client) const {
    return placedClientRect(client, frameGeometry().topLeft(), frameMargins(), availableArea());
}

QSize TFormPlayer::screenSize() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

// The text is also kept in m_lastError. With the window hidden, as it is while PlayCard() opens a
// file, the box gets no parent.
void TFormPlayer::errorBox(const QString& id, const QString& text, const QString& detail, bool warning) {
    QString t = m_context.LocalText(id, text);
    if (!detail.isEmpty()) t += QLatin1Char('\r') + detail;
    m_lastError = t;
    LocalMessageBox(this->isVisible() ? this : nullptr, t, m_context.LocalText("103", "Hiba!"),
                    m_context.LocalText("MB_OK", "&OK"), m_context.charSet(), 0,
                    mbOk | (warning ? mbIconWarning : mbIconError));
}

// A missing sound device takes precedence: its message replaces the caller's id and text. That is
// why the movie case of PlayCard() can pass an empty text after it has tested noAudioDevice().
void TFormPlayer::mediaError(const TPlayerEngine& e, const char* id, const char* text) {
    if (e.noAudioDevice())
        errorBox("6400", "Nincs használható hangkimenet, ezért a hang nem szólal meg.|Ellenőrizze, hogy "
                         "hangszóró vagy fejhallgató csatlakozik-e, és fut-e a hangkiszolgáló (PulseAudio "
                         "vagy PipeWire).", QString());
    else
        errorBox(id, text, e.userErrorText(m_texts));
}

// The panel is as wide as its text plus 20 pixels, so a text of 60 pixels gives 80. An empty text
// gives width 0 and hides the panel, which keeps it out of the status bar's minimum width.
void TFormPlayer::setPanel(int i, const QString& text) {
    Panels[i]->setText(text);
    const int w = text.isEmpty() ? 0 : Panels[i]->fontMetrics().horizontalAdvance(text) + 20;
    Panels[i]->setFixedWidth(w);
    Panels[i]->setVisible(w > 0);
}

// ---------------------------------------------------------------- PlayCard

bool TFormPlayer::PlayCard(const QString& id, const QString& name, const QString& path) {
    hide();
    if (m_host.commandTarget) TCommandEvent::send(m_host.commandTarget, cgGeneral, ccRepaint);
    bool result = false;
    // id.at(0) below needs a non-empty id. A path that is not a file ends here too, before the
    // current id and page are changed.
    if (id.isEmpty() || !QFileInfo(path).isFile()) return false;
    m_lastError.clear();
    m_currentId = id;
    // Lets FormResize() do its once-a-card layout again.
    m_layoutDone = false;
    m_mediaOpen = false;
    Player->hide();
    // Has to run before the page is switched: it clears the page that is still current, the one of
    // the previous card.
    CloseMedia();
    // The id's first letter, in either case, picks the page. Sounds and movies share tsMovie,
    // pictures and formulas share tsPicture; which engine opens the file is settled below from the
    // id and the path together.
    switch (id.at(0).toUpper().unicode()) {
    case 'P':
    case 'F': pcPlayer->setCurrentWidget(tsPicture); break;
    case 'T': pcPlayer->setCurrentWidget(tsText); break;
    case 'S':
    case 'M': pcPlayer->setCurrentWidget(tsMovie); break;
    default: break;
    }
    setWindowTitle(id + QStringLiteral(" : ") + path);
    setPanel(0, name);

    const TSourceKind kind = sourceKindOf(id, path);
    switch (kind) {
    case TSourceKind::skPicture: {
        setPanel(2, QString());
        m_engine = m_picture.get();
        // A photo is decoded at the scale it is going to be shown at.
        const QSize room = pictureRoom(availableArea().size(), frameMargins());
        // 25 and 65 are the pixels layoutPicturePage() keeps free around the picture control, so
        // the decoder aims at the room really left. With the fit off, the empty QSize asks for the
        // natural size.
        m_picture->setFit(m_fitPictures ? room - QSize(25, 65) : QSize());
        // Kept for SetPictureFit(), which may have to read the file again at full size.
        m_picturePath = path;
        if (!m_picture->open(path)) {
            errorBox("239", "Nem támogatott formátum.",
                     m_picture->userErrorText(m_texts));
            // After a failed open m_engine must not stay on this engine, or keys and the context
            // menu would act on a picture that is not there.
            m_engine = nullptr;
            return false;
        }
        setPanel(1, QStringLiteral("%1×%2/%3")
                        .arg(m_picture->info().sourceWidth)
                        .arg(m_picture->info().sourceHeight)
                        .arg(m_picture->depthText()));
        showPicture(m_picture->image(), m_fitPictures);
        result = !m_picture->image().isNull();
        show();
        break;
    }
    case TSourceKind::skFormula: {
        setPanel(2, QString());
        m_engine = m_formula.get();
        if (!m_formula->open(path)) {
            errorBox("239", "Nem támogatott formátum.", m_formula->userErrorText(m_texts), true);
            m_engine = nullptr;
            return false;
        }
        setPanel(1, QStringLiteral("%1×%2").arg(m_formula->sheetSize().width()).arg(m_formula->sheetSize().height()));
        // drawing() yields a function when the sheet is to be painted on demand. The lambda holds
        // its own copy, since the local one ends with this block while the control goes on
        // painting.
        if (const auto draw = m_formula->drawing()) {
            // A sheet larger than a bitmap may be: drawn where it shows.
            IPicture->SetDrawing(m_formula->sheetSize(), [draw](QPainter& p, const QRect&) { draw(p); });
            layoutPicturePage(m_formula->sheetSize());
        } else {
            showPicture(m_formula->image(), false);
        }
        result = true;
        show();
        break;
    }
    case TSourceKind::skText: {
        m_engine = m_text.get();
        if (!m_text->open(path)) {
            errorBox("239", "Nem támogatott formátum.", m_text->errorText());
            m_engine = nullptr;
            return false;
        }
        MemoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        MemoText->setPlainText(m_text->displayText());
        setPanel(1, m_text->description());
        setPanel(2, m_text->linesText());
        // The fixed size of an earlier picture, sound or movie may still hold. Without lifting
        // both limits, setGeometry() would be clamped to that old size.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(placedClient(QSize(400, 400)));
        result = true;
        show();
        break;
    }
    case TSourceKind::skWave:
    case TSourceKind::skMidi:
    case TSourceKind::skSound:
    case TSourceKind::skMp3: {
        static_cast<QStackedLayout*>(MPanel->layout())->setCurrentWidget(ISound);
        ISound->show();
        // Set for MP3 alone: DrawStream() then paints a plain ground, and a seek does not start
        // playback again.
        m_mpeg = kind == TSourceKind::skMp3;
        TPlayerEngine* e = kind == TSourceKind::skWave    ? static_cast<TPlayerEngine*>(m_waveEngine.get())
                         : kind == TSourceKind::skMidi  ? static_cast<TPlayerEngine*>(m_midi.get())
                         : kind == TSourceKind::skSound ? static_cast<TPlayerEngine*>(m_sound.get())
                                                        : static_cast<TPlayerEngine*>(m_mp3.get());
        m_engine = e;
        const bool opened = e->open(path);
        setPanel(1, e->description());
        // An MP3 that cannot be opened ends the card here with the window hidden. The other sounds
        // go on below even after a failed open.
        if (m_mpeg && !opened) {
            // No decoder library, or a stream it cannot read: said plainly.
            errorBox("256", "MCI hiba!", e->userErrorText(m_texts));
            m_engine = nullptr;
            m_mpeg = false;
            return false;
        }
        // The window still appears after this error, with m_mediaOpen left false: no marker is
        // drawn, clicks in the sound picture are ignored, and PlayClick() returns early if the
        // engine is in the failed state.
        if (!opened) mediaError(*e, "256", "MCI hiba!");
        else m_mediaOpen = true;
        result = true;
        // drawWavePicture() is given this flag and its result is stored back in it, so a new file
        // must start from false.
        m_waveDrawn = false;
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(placedClient(QSize(600, 200)));
        Player->show();  // play, pause, stop, the position and the volume
        show();
        // Delivers the waiting layout request now, so that the sound picture is drawn after the
        // widgets have taken their new sizes.
        QCoreApplication::sendPostedEvents(this, QEvent::LayoutRequest);
        DrawStream();
        // The marker goes on top of the finished picture and before playback starts, because each
        // MoveMarker() erases the line it expects at m_marker.
        if (m_mediaOpen) DrawMarker(0);
        PlayClick();
        break;
    }
    case TSourceKind::skMovie: {
        setPanel(0, name);
        static_cast<QStackedLayout*>(MPanel->layout())->setCurrentWidget(Video);
        m_engine = m_movie.get();
        // The video widget is handed to the media player before the file is opened. CloseMedia()
        // takes it back with a null display.
        m_media->SetDisplay(Video);
        const bool opened = m_movie->open(path);
        // The frame size comes from the container once the file is open.
        m_movieSize = m_movie->movieSize();
        setPanel(1, m_movie->description());
        // The controls and the status panels need their width whatever the movie's.
        FootBar->layout()->invalidate();
        // The wider of the two rows counts: a control row of 300 pixels and a status bar of 260
        // make 325 with the 25 added below.
        const int needed = std::max(Player->layout()->minimumSize().width(), FootBar->layout()->minimumSize().width());
        const QRect b = movieWindowBounds(m_movieSize, Player->height(), screenSize(), needed + 25);
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setGeometry(b);
        if (!opened) mediaError(*m_movie, "4261", "MCI hiba vagy a forrásanyag nem található.");
        else m_mediaOpen = true;
        // The picture plays without a sound device; the user learns why it is silent.
        if (m_mediaOpen && m_movie->noAudioDevice()) mediaError(*m_movie, "4261", "");
        PlayClick();
        m_mediaOpen = false;  // only sounds keep the flag
        result = true;
        Player->show();
        show();
        break;
    }
    default:
        return false;
    }
    // show() may have run this already through resizeEvent(), and then m_layoutDone keeps it from
    // laying out twice. The call is needed when the window came up without a change of size.
    FormResize();
    // A window manager frames the window only once it is shown: then the
    // frame is known, and a window it pushed past the screen is put back.
    QTimer::singleShot(150, this, [this] {
        // The user may have closed the player within the 150 ms. If the window is destroyed by
        // then, the timer does not fire, because this is its context object.
        if (!isVisible()) return;
        const QRect avail = availableArea();
        if (!avail.contains(frameGeometry())) setGeometry(placedClient(size()));
    });
    return result;
}

// Scales only when the size to show differs from the image's own. A photo decoded at a reduced
// scale can still be larger than the room, and this brings it to the final size.
void TFormPlayer::showPicture(const QImage& image, bool fit) {
    const QSize room = pictureRoom(availableArea().size(), frameMargins());
    const QSize shown = shownPictureSize(image.size(), room, fit);
    const QImage picture =
        shown == image.size() ? image : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    IPicture->SetPicture(&picture);
    layoutPicturePage(shown);
}

// Fits the window around the picture, then the control into the window: a client of 625 x 465
// leaves the control 600 x 400. The status bar's layout is invalidated first because its minimum
// width changes with the panel texts.
void TFormPlayer::layoutPicturePage(QSize shown) {
    const QSize room = pictureRoom(availableArea().size(), frameMargins());
    // The window is at least as wide as its status panels.
    FootBar->layout()->invalidate();
    const QSize client = pictureClientSize(shown, FootBar->layout()->minimumSize().width(), room);
    const QRect b = placedClient(client);
    // The drag position is clamped by the control's size: set it once the
    // control has its new size.
    IPicture->setGeometry(5, 5, b.width() - 25, b.height() - 65);
    IPicture->SetPosX(0);
    IPicture->SetPosY(0);
    // Sets both size limits, so it also replaces a fixed size left by an earlier card. The
    // setGeometry() after it then only has to move the window.
    setFixedSize(b.size());
    setGeometry(b);
    IPicture->update();
}

// The choice is remembered even when no picture is open and applies to the next one. Turning the
// fit off reads a reduced photo again at full size; turning it on only scales the image already in
// memory.
void TFormPlayer::SetPictureFit(bool fit) {
    m_fitPictures = fit;
    pmFit->setChecked(fit);
    if (m_engine != m_picture.get() || m_picture->image().isNull()) return;
    // A photo decoded at a reduced scale is read again for its natural size.
    if (!fit && m_picture->info().reduced) {
        m_picture->setFit(QSize());
        if (!m_picture->open(m_picturePath)) {
            errorBox("239", "Nem támogatott formátum.",
                     m_picture->userErrorText(m_texts));
            CloseMedia();
            return;
        }
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showPicture(m_picture->image(), fit);
}

// ---------------------------------------------------------------- closing media

void TFormPlayer::CloseMedia() {
    // Cleans up by the page that is current. For sounds and movies playback is stopped, then the
    // engine closed and the display taken away; m_engine is set to null last, since the steps
    // before it still use it.
    hide();
    QWidget* page = pcPlayer->currentWidget();
    if (page == tsPicture) {
        // One pixel in the button colour takes the place of the old picture, which would otherwise
        // show again when the page next appears.
        QImage blank(1, 1, QImage::Format_RGB32);
        blank.fill(palette().color(QPalette::Button));
        IPicture->SetPicture(&blank);
    } else if (page == tsText) {
        MemoText->clear();
    } else if (page == tsMovie) {
        // Stops the timer too, so that no tick asks a closed engine for its position.
        StopClick();
        if (m_engine) m_engine->close();
        m_media->SetDisplay(nullptr);
        m_mediaOpen = false;
        ISound->hide();
    }
    // The picture engine is let go without close(); the next picture calls open() on the same
    // object.
    if (m_engine && m_engine != m_picture.get()) m_engine->close();
    m_engine = nullptr;
    m_mpeg = false;
    for (int i = 0; i < 3; ++i) setPanel(i, QString());
}

// Does nothing for pictures, formulas and texts, whose ids begin with other letters, nor for an
// engine that has failed. If play() fails, the timer is not started and m_playState stays as it
// was.
void TFormPlayer::PlayClick() {
    if (!m_engine || m_currentId.isEmpty()) return;
    const QChar t = m_currentId.at(0).toUpper();
    if (t != QLatin1Char('S') && t != QLatin1Char('M')) return;
    if (m_engine->state() == TEngineState::esFailed) return;
    if (!m_engine->play()) {
        mediaError(*m_engine, "256", "MCI hiba!");
        return;
    }
    // 0 after a start, 2 after a stop. Pausing does not change it, so a seek made during a pause
    // still finds 0 and calls PlayClick().
    m_playState = 0;
    PlayerTimer->start();
}

// Serves the stop button, the natural end of the source and CloseMedia() alike, so it must cope
// with a null engine. It also rewinds: the seek to 0 comes before GetCurrentPos(), so that the
// marker returns to the left edge.
void TFormPlayer::StopClick() {
    if (m_engine) m_engine->stop();
    m_playState = 2;
    PlayerTimer->stop();
    if (!m_engine || m_currentId.isEmpty()) return;
    if (m_engine->state() == TEngineState::esFailed) return;
    m_engine->seek(0);
    if (m_currentId.at(0).toUpper() == QLatin1Char('S')) MoveMarker(m_marker, GetCurrentPos());
}

void TFormPlayer::PlayerTimerTimer() {
    // The source can be gone by the time a tick arrives; the timer then ends itself.
    if (!m_engine || m_currentId.isEmpty()) {
        PlayerTimer->stop();
        return;
    }
    if (m_currentId.at(0).toUpper() == QLatin1Char('S')) MoveMarker(m_marker, GetCurrentPos());
    showPosition();
    if (m_engine->state() == TEngineState::esFailed) {
        // Stopped before the box opens, so that ticks arriving while it is up do not report the
        // same failure again.
        PlayerTimer->stop();
        errorBox("256", "MCI hiba!", m_engine->userErrorText(m_texts));
        return;
    }
    // Reaching the end counts as a stop: the timer ends and the position goes back to 0.
    if (m_engine->ended()) StopClick();
}

// The playing position as an x in the sound picture: 15000 ms of 60000 in a picture 600 pixels
// wide is 150. Without open media or a known length it is 0, which also avoids dividing by zero.
double TFormPlayer::GetCurrentPos() const {
    if (!m_mediaOpen || !m_engine) return 0;
    const qint64 len = m_engine->length();
    if (len <= 0) return 0;
    return double(m_engine->position()) / double(len) * ISound->width();
}

// Called with every marker move; panel 2 is sized here directly, with 12 pixels added to the text
// where setPanel() adds 20.
void TFormPlayer::GetPositionData(qint64 ms) {
    const QString t = positionText(ms, m_texts);
    Panels[2]->setText(t);
    Panels[2]->setFixedWidth(Panels[2]->fontMetrics().horizontalAdvance(t) + 12);
    Panels[2]->setVisible(true);
}

// Draws by XOR, so a second call at the same x restores the pixels beneath. On the black ground
// the line is yellow, on a green wave red. Both calls must round x to the same column: 150.4 is
// column 150 each time.
void TFormPlayer::DrawMarker(double x) {
    QImage& c = ISound->canvas();
    if (c.isNull()) return;
    {
        QPainter p(&c);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QColor(0xFF, 0xFF, 0x00));
        const int xi = int(std::lround(x));
        p.drawLine(xi, 0, xi, c.height());
    }
    m_marker = x;
    ISound->update();
}

// Relies on one marker standing at old: the first call erases it, the second draws the new one.
// When x has not changed, the line is erased and drawn again, so one still remains.
void TFormPlayer::MoveMarker(double& old, double x) {
    DrawMarker(old);
    DrawMarker(x);
    old = x;
    if (m_mediaOpen && m_engine) GetPositionData(m_engine->position());
}

// Repaints the whole canvas and so wipes the marker, while m_marker keeps its value. Callers that
// want the marker draw it afterwards.
void TFormPlayer::DrawStream() {
    QImage& c = ISound->canvas();
    if (c.isNull()) return;
    QPainter p(&c);
    const QRect r(0, 0, ISound->width(), ISound->height());
    // Tested before the engines are compared, so an MP3 gets a plain ground in the window's button
    // colour.
    if (m_mpeg) {
        p.fillRect(r, palette().color(QPalette::Button));
    } else if (m_engine == m_midi.get()) {
        drawMidiPicture(p, r);
    } else if (m_engine == m_sound.get()) {
        p.fillRect(r, Wave.ColorBack());  // no samples of its own to draw
    } else if (m_engine == m_waveEngine.get() && !m_waveEngine->refusal().isEmpty()) {
        p.fillRect(r, Wave.ColorBack());
        p.setPen(Wave.LineColor());
        // A wave file that the engine refuses to draw shows the reason in place of its curve.
        p.drawText(r.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_waveEngine->refusal());
    } else {
        m_waveDrawn = drawWavePicture(Wave, p, r, m_waveDrawn);
    }
    p.end();
    ISound->update();
}

// A MIDI file has no samples to draw: its notes are shown instead, time
// across and pitch up, in the wave picture's colours (channel 10, the drums,
// in the right channel's red).
void TFormPlayer::drawMidiPicture(QPainter& p, const QRect& r) {
    // Painted before the tests below, so a file without notes or length leaves an empty ground and
    // not the previous picture.
    p.fillRect(r, Wave.ColorBack());
    const auto& notes = m_midi->notes();
    const qint64 len = m_engine ? m_engine->length() : 0;
    if (notes.empty() || len <= 0 || r.width() <= 0) return;
    // Started at the opposite ends of the key range, so the first note sets both.
    int lo = 127, hi = 0;
    for (const TMidiNote& n : notes) {
        lo = std::min(lo, n.key);
        hi = std::max(hi, n.key);
    }
    // Two keys of air above and below, kept within 0 to 127. Keys 60 to 72 become 58 to 74, which
    // is 17 rows; at a height of 170 each row is 10 pixels, and key 60 has its top at 170 - 3 * 10
    // = 140.
    lo = std::max(lo - 2, 0);
    hi = std::min(hi + 2, 127);
    const double rowH = double(r.height()) / double(hi - lo + 1);
    for (const TMidiNote& n : notes) {
        const int x0 = int(double(n.startMs) / len * r.width());
        // Even the shortest note is one pixel wide, or it would vanish in a long piece.
        const int x1 = std::max(x0 + 1, int(double(n.endMs) / len * r.width()));
        const int y = int(r.height() - (n.key - lo + 1) * rowH);
        p.fillRect(QRect(x0, y, x1 - x0, std::max(1, int(rowH))), n.channel == 9 ? Wave.ColorRight() : Wave.ColorLeft());
    }
}

// Turns a click into a time: x = 150 in a width of 600 and a length of 60000 ms seeks to 15000.
// The width is tested first because it is the divisor.
void TFormPlayer::ISoundMouseDown(int x) {
    if (m_currentId.isEmpty() || m_currentId.at(0).toUpper() != QLatin1Char('S') || !m_engine) return;
    if (!m_mediaOpen || ISound->width() <= 0) return;
    const qint64 pos = std::llround(double(x) / ISound->width() * double(m_engine->length()));
    if (!m_engine->seek(pos)) {
        errorBox("256", "MCI hiba!", m_engine->userErrorText(m_texts));
        return;
    }
    // The marker goes to the requested time without asking the engine for its position. The lower
    // bound of 1 keeps a source of length 0 from dividing by zero.
    MoveMarker(m_marker, double(pos) / std::max<qint64>(m_engine->length(), 1) * ISound->width());
    // After a start or a pause the sound plays on from the new place; after a stop, m_playState is
    // 2 and only the position changes. An MP3 is never restarted here.
    if (m_playState == 0 && !m_mpeg) PlayClick();
}

// ---------------------------------------------------------------- layout

void TFormPlayer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FormResize();
}

void TFormPlayer::FormResize() {
    // The panels are fitted again at every resize; the layout below is done once a card.
    for (int i = 0; i < 3; ++i) setPanel(i, Panels[i]->text());
    // A hidden window is left for later with m_layoutDone still false, so the call after show()
    // can do the work.
    if (m_layoutDone || m_currentId.isEmpty() || !isVisible()) return;
    // Set before any size is changed, because setFixedSize() and move can bring resizeEvent() back
    // here.
    m_layoutDone = true;
    QWidget* page = pcPlayer->currentWidget();
    const QChar t = m_currentId.at(0).toUpper();
    if (page == tsPicture) {
        setFixedSize(size());
    } else if (page == tsText) {
        setMinimumSize(100, 100);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const QSize scr = screenSize();
        int left = x(), top = y();
        // A window starting within 10 pixels of a screen edge is centred on that axis. On a screen
        // 1920 wide, a window 400 wide at x = 1600 is past 1920 - 10 - 400 = 1510 and goes to 760.
        if (scr.width() - 10 - width() < left || left < 10) left = (scr.width() - width()) / 2;
        if (scr.height() - 10 - height() < top || top < 10) top = (scr.height() - height()) / 2;
        move(left, top);
    } else if (page == tsMovie && t == QLatin1Char('S')) {
        setFixedSize(600, 200);
        // Brings the page to its new size at once; PMovie->contentsRect() would otherwise still
        // give the old one.
        layout()->activate();
        // The sound picture above the controls, which span the page.
        const QRect c = PMovie->contentsRect();
        const int ch = Player->height();
        // QRect::bottom() is the last row inside, hence the + 1: with rows 0 to 199 and controls
        // 30 high, they start at 170.
        Player->setGeometry(c.left(), c.bottom() + 1 - ch, c.width(), ch);
        MPanel->setGeometry(c.adjusted(0, 0, 0, -ch));
    } else if (page == tsMovie && t == QLatin1Char('M')) {
        setFixedSize(size());
        layout()->activate();
        const int ch = Player->height();
        const QRect c = PMovie->contentsRect();
        const QRect panel = moviePanelRect(m_movieSize, c.width(), c.height() - ch);
        // The panel was worked out for an area starting at 0, 0 and is moved inside the frame of
        // PMovie here.
        MPanel->setGeometry(panel.translated(c.topLeft()));
        Player->setGeometry(c.left(), c.bottom() + 1 - ch, c.width(), ch);
    }
}

// ---------------------------------------------------------------- keys and closing

bool TFormPlayer::eventFilter(QObject* watched, QEvent* e) {
    // The filter sits on the application and sees events of all its objects, so other windows are
    // sorted out here. Keys sent to this window itself are left to keyPressEvent(), or they would
    // be handled twice. Returning true keeps the key from the child control.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() && isVisible()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == this && w != this) return FormKeyDown(static_cast<QKeyEvent*>(e));
    }
    return QWidget::eventFilter(watched, e);
}

void TFormPlayer::keyPressEvent(QKeyEvent* e) {
    if (!FormKeyDown(e)) QWidget::keyPressEvent(e);
}

namespace {
// Keys without a usable code, 0 and Key_unknown, count as modifiers too, so that they do not close
// the player.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case 0:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}
}  // namespace

// Only decides and changes nothing; FormKeyDown() acts on the answer. The tests run from the
// narrowest use to the widest, and a key no test claims closes the player.
TFormPlayer::TKeyUse TFormPlayer::keyUse(const QKeyEvent* e) const {
    const int key = e->key();
    // A modifier on its own (Shift, Alt of Alt+Tab, ...) is not a key press
    // the user means for the player.
    if (isModifierKey(key)) return TKeyUse::kuPassOn;
    // Drops the keypad flag, among others, so that the comparisons with == hold: Ctrl with the
    // keypad's Insert still equals ControlModifier.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (pcPlayer->currentWidget() == tsText) {
        switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: return TKeyUse::kuPassOn;  // scrolling the text
        case Qt::Key_C:
        case Qt::Key_A:
        case Qt::Key_Insert:
            if (mods == Qt::ControlModifier) return TKeyUse::kuPassOn;  // select all, copy
            // Without exactly Ctrl these keys have no use in the text and fall through to kuClose.
            break;
        default: break;
        }
    }
    // Space has a use on the sound and movie page only; on the other pages it closes the player
    // like any unclaimed key.
    if (pcPlayer->currentWidget() == tsMovie && key == Qt::Key_Space && mods == Qt::NoModifier && m_engine)
        return TKeyUse::kuControl;
    // F on a picture: fitted to the screen or at its own size.
    if (key == Qt::Key_F && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        m_engine && m_engine == m_picture.get())
        return TKeyUse::kuControl;
    return TKeyUse::kuClose;
}

// Returns false only for a key that someone else should handle; true means it is used up. keyUse()
// answers kuControl only when m_engine is set, so the engine is used below without a test.
bool TFormPlayer::FormKeyDown(QKeyEvent* e) {
    switch (keyUse(e)) {
    case TKeyUse::kuPassOn: return false;
    case TKeyUse::kuControl:
        if (m_engine == m_picture.get()) {
            SetPictureFit(!m_fitPictures);
            return true;
        }
        // Space: pause a playing sound or movie, play a paused or stopped one.
        if (m_engine->state() == TEngineState::esPlaying) m_engine->pause();
        else if (m_engine->state() == TEngineState::esPaused) m_engine->pause();
        else PlayClick();
        return true;
    case TKeyUse::kuClose: break;
    }
    // From here on the source is closed whatever the key. The window is hidden by this and comes
    // back only if a card chosen below plays in it.
    CloseMedia();
    // The host's functions are optional. Without them index is -1 and count is 0, and the arrow
    // keys then choose nothing.
    const int index = m_host.cardIndex ? m_host.cardIndex() : -1;
    const int count = m_host.cardCount ? m_host.cardCount() : 0;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Returns at once, because closeEvent() posts ccPlayerClosed itself and the post at the end
    // would be a second one.
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Up:
        if (index > 0 && m_host.selectAndClick) m_host.selectAndClick(index - 1);
        break;
    // There is no wrapping round: with 5 cards, Down on index 4 just closes the player, as Up does
    // on index 0.
    case Qt::Key_Down:
        if (index >= 0 && index < count - 1 && m_host.selectAndClick) m_host.selectAndClick(index + 1);
        break;
    case Qt::Key_Left:
        if (count > 0 && m_host.selectAndClick) m_host.selectAndClick(0);
        break;
    case Qt::Key_Right:
        if (count > 0 && m_host.selectAndClick) m_host.selectAndClick(count - 1);
        break;
    // A new event is made because postEvent() takes ownership of what it is given, while e belongs
    // to the caller.
    default:
        // Keys the player does not use go on to the card list.
        if (m_host.cardList)
            QCoreApplication::postEvent(m_host.cardList,
                                        new QKeyEvent(QEvent::KeyPress, e->key(), e->modifiers(), e->text()));
        break;
    }
    // The main window's source menu item follows: unchecked unless another
    // card now plays here.
    if (!isVisible() && m_host.commandTarget) TCommandEvent::post(m_host.commandTarget, cgPlayer, ccPlayerClosed);
    return true;
}

// ---------------------------------------------------------------- position and volume

void TFormPlayer::showPosition() {
    // While the user holds the handle, the ticks must not pull it away.
    if (!tbPosition || tbPosition->isSliderDown()) return;
    const qint64 len = m_engine ? m_engine->length() : 0;
    QSignalBlocker quiet(tbPosition);
    // The slider counts in milliseconds, so its value can be used for a seek as it is. Its range
    // is an int, hence the upper limit.
    tbPosition->setRange(0, int(std::min<qint64>(len, INT_MAX)));
    // A click beside the handle moves a tenth of the length, 6000 ms in a minute, and at least 1
    // ms for very short sources.
    tbPosition->setPageStep(int(std::clamp<qint64>(len / 10, 1, INT_MAX)));
    tbPosition->setValue(int(std::min<qint64>(m_engine ? m_engine->position() : 0, INT_MAX)));
}

void TFormPlayer::seekFromSlider() {
    // A source without a length has no range to seek in, and the marker's place below divides by
    // the length.
    if (!m_engine || m_engine->state() == TEngineState::esFailed || m_engine->length() <= 0) return;
    const qint64 pos = tbPosition->value();
    if (!m_engine->seek(pos)) {
        mediaError(*m_engine, "256", "MCI hiba!");
        return;
    }
    if (!m_currentId.isEmpty() && m_currentId.at(0).toUpper() == QLatin1Char('S'))
        MoveMarker(m_marker, double(pos) / double(m_engine->length()) * ISound->width());
    // Same rule as for a click in the sound picture: playing or paused goes on from here, stopped
    // stays stopped.
    if (m_playState == 0 && !m_mpeg) PlayClick();
}

void TFormPlayer::setVolume(int percent) {
    m_media->SetVolume(percent);
    // The MP3 library scales linearly: given the same factor, it sounds alike.
    if (m_mpegPlayer) m_mpegPlayer->SetVolume(int(std::lround(TMediaPlayer::LinearVolume(percent) * 100)));
    // The setting is written only when it changes, so the constructor's call with the stored value
    // writes nothing. A stored value outside 0 to 100 has been clamped by then and is written back
    // corrected.
    if (m_context.Volume != percent) {
        m_context.Volume = percent;
        UserSettings(m_context.userSettingsFile(), m_context.userKey()).writeInteger("Volume", percent);
    }
}

void TFormPlayer::closeEvent(QCloseEvent* e) {
    // May be the second call in a row when FormKeyDown() led here; with m_engine already null it
    // finds no engine to stop or close.
    CloseMedia();
    if (m_host.commandTarget) TCommandEvent::post(m_host.commandTarget, cgPlayer, ccPlayerClosed);
    e->accept();
}
