/*
 * Shows the pictures of a list of entries one at a time on a black full-screen window. Keys, menu
 * picks and timer ticks meet in FormKeyDown, which moves the selection in the hidden list box and
 * hands the new row to ShowSlide. That resolves the entry's id to a source, loads the picture and
 * leaves it with its rectangle in m_picture and m_rect, from which paintEvent draws. A null
 * m_picture means that no slide is up, which also holds back automatic advance. exec shows the
 * window and runs a local event loop until it is hidden.
 */
#include "TFormProjector.h"

#include "AppContext.h"
#include "PictureLoader.h"
#include "SlideGeometry.h"
#include "TCommandEvent.h"
#include "TMediaPlayer.h"
#include "TMsgDialog.h"
#include "UserSettings.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

// Builds the controls in an order that matters: setDenom already places the labels before
// LabelSound is made, which is why placeLabels tests that pointer, and setAdvanceSeconds needs
// AdvanceTimer to exist.
TFormProjector::TFormProjector(AppContext& context, const QStringList& lines, int selected, Resolver resolver,
                               Chime chime, int maxZoom, QObject* mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_context(context), m_resolver(std::move(resolver)),
      m_chime(std::move(chime)), m_maxZoom(maxZoom), m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("FormProjector"));
    setWindowTitle(m_context.LocalText(QStringLiteral("4600"), QStringLiteral("Kivetítő")));
    // Qt need not erase the background first, because paintEvent fills the whole window itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    LabelDenom = new QLabel(this);
    LabelDenom->setObjectName(QStringLiteral("LabelDenom"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(17);
    font.setBold(true);
    LabelDenom->setFont(font);
    LabelDenom->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    setDenom(m_context.LocalText(QStringLiteral("4601"), QStringLiteral("A vetítés indítása: ENTER")));

    LabelSound = new QLabel(this);
    LabelSound->setObjectName(QStringLiteral("LabelSound"));
    QFont small(font);
    small.setPixelSize(15);
    small.setBold(false);
    LabelSound->setFont(small);
    LabelSound->setStyleSheet(QStringLiteral("color: #c8c8c8; background: transparent;"));
    LabelSound->setText(m_context.LocalText(
        QStringLiteral("7200"),
        QStringLiteral("Nincs használható hangkimenet, ezért a diaváltás hangjelzése nem szólal meg.")));
    LabelSound->adjustSize();
    // The notice needs both conditions: no chime was given and there is no audio device. A show
    // that is silent although a device exists says nothing.
    LabelSound->setVisible(!m_chime && !TMediaPlayer::AudioDeviceAvailable());
    placeLabels();

    lbSerie = new QListWidget(this);
    lbSerie->setObjectName(QStringLiteral("lbSerie"));
    lbSerie->hide();
    lbSerie->addItems(lines);
    // An index out of range leaves no row selected; Enter then begins at row 0.
    if (selected >= 0 && selected < lbSerie->count()) lbSerie->setCurrentRow(selected);

    // The slide show's own words, in the language of the rest of the program.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The tags are indexes into the key table in PopupClick, so the two must be changed together.
    const struct { const char* name; int tag; const char* id; const char* caption; } items[] = {
        {"mmNext", 1, "6614", "Következő"}, {"mmPrev", 2, "6615", "Megelőző"}, {"mmFirst", 3, "6616", "Legelső"},
        {"mmLast", 4, "6617", "Utolsó"},    {"mmExit", 5, "6618", "Kilépés"},
    };
    for (const auto& item : items) {
        QAction* a = PopupMenu1->addAction(
            m_context.LocalText(QString::fromLatin1(item.id), QString::fromUtf8(item.caption)));
        a->setObjectName(QString::fromLatin1(item.name));
        const int tag = item.tag;
        connect(a, &QAction::triggered, this, [this, tag] { PopupClick(tag); });
    }
    PopupMenu1->addSeparator();
    mmAdvance = PopupMenu1->addAction(m_context.LocalText(QStringLiteral("6605"), QStringLiteral("Automatikus léptetés ...")));
    mmAdvance->setObjectName(QStringLiteral("mmAdvance"));
    connect(mmAdvance, &QAction::triggered, this, &TFormProjector::askAdvanceSeconds);
    AdvanceTimer = new QTimer(this);
    AdvanceTimer->setObjectName(QStringLiteral("AdvanceTimer"));
    connect(AdvanceTimer, &QTimer::timeout, this, &TFormProjector::advanceTick);
    // The timer may already run on the start screen; advanceTick ignores its ticks until a picture
    // is up.
    setAdvanceSeconds(UserSettings(m_context.userSettingsFile(), m_context.userKey()).readInteger("Slide_Seconds", 0));

    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

// The returned function shares ownership of the player, which so lives as long as any copy of the
// function. When the sound cannot be opened the result is an empty function, which the callers
// test as false.
TFormProjector::Chime TFormProjector::systemChime() {
    auto player = std::make_shared<TMediaPlayer>();
    player->SetFileName(QStringLiteral(":/sounds/SND_DIACHG.wav"));
    if (!player->Open()) return {};
    return [player] { player->PlayToEnd(); };
}

void TFormProjector::setDenom(const QString& text) {
    LabelDenom->setText(text);
    LabelDenom->adjustSize();
    placeLabels();
}

// Stacks the labels up from the bottom left corner. In a window 1080 high, a name label 20 high
// goes to y 1055, and a sound label 18 high above it to 1033.
void TFormProjector::placeLabels() {
    LabelDenom->move(5, height() - 5 - LabelDenom->height());
    if (LabelSound) LabelSound->move(5, LabelDenom->y() - 4 - LabelSound->height());
}

void TFormProjector::resizeEvent(QResizeEvent*) { placeLabels(); }

// Closing waits for the next pass of the event loop, so the key handler or ShowSlide that asked
// for it can finish first.
void TFormProjector::requestClose() { QTimer::singleShot(0, this, &QWidget::close); }

// Returns 0 when the picture is up, -3 when the source could not be loaded as a picture, and
// otherwise the resolver's own result, or -1 for a missing label. The old picture is dropped at
// the start, so a failure leaves the screen black unless FormKeyDown restores it. The index must
// be a valid row, since the item is used without a test.
int TFormProjector::ShowSlide(int index) {
    m_picture = QImage();
    update();
    const QString line = lbSerie->item(index)->text();
    // The id follows the first tab: "Sunset\t17" gives "17". A line without a tab gives an empty
    // id.
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    const QString id = tab < 0 ? QString() : line.mid(tab + 1);
    const TSlideSource source = m_resolver ? m_resolver(this, id) : TSlideSource{-1, false, {}, {}, {}};
    if (source.labelMissing) {
        const QString text = m_context.LocalText(QStringLiteral("4603"), QStringLiteral("A forrás anyag cimkéje: \"%s\""))
                                 .replace(QLatin1String("%s"), source.label)
            + QLatin1Char('\r') + m_context.LocalText(QStringLiteral("4604"), QStringLiteral("Hiányzik a cimkéhez rendelt útvonal leírása."))
            + QLatin1Char('\r') + m_context.LocalText(QStringLiteral("4605"), QStringLiteral("Használja a \"Beállítások\" menüpontot!"));
        LocalMessageBox(this, text, m_context.LocalText(QStringLiteral("103"), QStringLiteral("Hiba")),
                        m_context.LocalText(QStringLiteral("MB_OK"), QStringLiteral("&OK")), m_context.charSet(), 0, 0x10);
        requestClose();
        if (m_mainWindow) TCommandEvent::post(m_mainWindow, cgGeneral, ccPathEditor);
        return -1;
    }
    setDenom(QLatin1Char(' ') + source.name + QLatin1Char(' '));
    // Results -1 and -2 end the show and ask the main window for the path editor. Other nonzero
    // results only go back to the caller, with the entry's name already in the label.
    if (source.result != 0) {
        if (source.result == -1 || source.result == -2) {
            requestClose();
            if (m_mainWindow) TCommandEvent::post(m_mainWindow, cgGeneral, ccPathEditor);
        }
        return source.result;
    }
    std::unique_ptr<QImage> bitmap;
    // A photo is decoded at the smallest scale that still fills the screen.
    if (!LoadPicture(bitmap, source.path, nullptr, nullptr, {}, size()) || !bitmap) return -3;
    // The chime comes after loading has succeeded, so entries that are passed over stay silent.
    if (m_chime) {
        ++m_chimes;
        m_chime();
    }
    m_picture = std::move(*bitmap);
    LabelSound->hide();  // said on the start screen; the slides stay clean
    // Computed once for the window's present size; paintEvent uses it unchanged.
    m_rect = slides::projectorRect(m_picture.size(), size(), m_maxZoom);
    update();
    return 0;
}

// Each round moves the selection by the key and tries the new row, and only a result of -3 leads
// to another round. With a picture in row 0, a text in row 1 and a picture in row 2, Down from row
// 0 gets -3 for row 1, goes round again and shows row 2. Were row 1 the last, the second Down
// would bring row 0 back and show the end text.
void TFormProjector::FormKeyDown(int key) {
    // A key that passes over entries without finding a picture before the
    // end of the list leaves the show as it was: the picture, its name and
    // the selection come back (Down then says the end).
    const int startRow = lbSerie->currentRow();
    // ShowSlide clears m_picture before it knows whether the new source loads, so the copy has to
    // be taken here. QImage shares its pixels, which keeps the copy cheap.
    const QImage startPicture = m_picture;
    const QRect startRect = m_rect;
    const QString startDenom = LabelDenom->text();
    bool passing = false;
    auto restore = [&] {
        if (!passing) return;
        lbSerie->setCurrentRow(startRow);
        m_picture = startPicture;
        m_rect = startRect;
        setDenom(startDenom);
        update();
    };
    for (;;) {
        int oldIndex = lbSerie->currentRow();
        const int last = lbSerie->count() - 1;
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Home:
            if (last < 0) return;
            if (key == Qt::Key_Home || lbSerie->currentRow() < 0) lbSerie->setCurrentRow(0);
            // Makes the old index differ from the current one, so the test for an unmoved
            // selection below does not stop the key. At row 0 it becomes -1.
            oldIndex = lbSerie->currentRow() - 1;  // show the selected entry again
            break;
        case Qt::Key_Escape:
        case Qt::Key_F9:
            requestClose();
            return;
        case Qt::Key_End:
            if (last >= 0) lbSerie->setCurrentRow(last);
            break;
        case Qt::Key_Up:
            if (lbSerie->currentRow() > 0) lbSerie->setCurrentRow(lbSerie->currentRow() - 1);
            break;
        case Qt::Key_Down:
            if (lbSerie->currentRow() < last) {
                lbSerie->setCurrentRow(lbSerie->currentRow() + 1);
            } else {
                // Restoring comes first because it also puts the old name back into the label,
                // which would overwrite the end text.
                restore();
                setDenom(QLatin1Char(' ') + m_context.LocalText(QStringLiteral("4602"), QStringLiteral("vége")) + QLatin1Char(' '));
                return;
            }
            break;
        default:
            return;
        }
        const int index = lbSerie->currentRow();
        // Reached without movement by Up on the first row or End on the last, and with -1 when
        // nothing is selected.
        if (index == oldIndex || index < 0) {
            restore();
            return;
        }
        // Errors that have asked for closing end the loop here too, without restoring the earlier
        // slide.
        if (ShowSlide(index) != -3) return;
        // Up and Down pass over sources that are not pictures in their
        // direction: the same key again, which at either end of the list
        // selects nothing new and stops. Enter, Home and End would select the
        // same entry forever, so from such an entry Enter and Home go on as
        // Down to the next picture, End as Up to the last one.
        passing = true;
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Home) key = Qt::Key_Down;
        else if (key == Qt::Key_End) key = Qt::Key_Up;
    }
}

// Entry 0 only fills the place before tag 1. The key goes straight to FormKeyDown, not through
// presenterKey, so Space for an unknown tag does nothing here, while on the keyboard it means
// Down.
void TFormProjector::PopupClick(int tag) {
    static const int keys[] = {Qt::Key_Space, Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End, Qt::Key_Escape};
    FormKeyDown(tag >= 1 && tag <= 5 ? keys[tag] : Qt::Key_Space);
}

int TFormProjector::presenterKey(int key) {
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Space:
    case Qt::Key_PageDown:
        return Qt::Key_Down;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
    case Qt::Key_PageUp:
        return Qt::Key_Up;
    default:
        return key;
    }
}

void TFormProjector::keyPressEvent(QKeyEvent* e) {
    // With a wait of 10 seconds, a key pressed after 7 puts the next slide 10 seconds after that
    // key. The test keeps a key from starting a timer that is stopped.
    if (AdvanceTimer->isActive()) AdvanceTimer->start();  // the wait starts again from a key
    FormKeyDown(presenterKey(e->key()));
}

void TFormProjector::setAdvanceSeconds(int seconds) {
    // The value may come from the settings file, so it is limited here too; the greatest, 3600,
    // gives 3,600,000 milliseconds, which fits an int.
    m_advanceSeconds = std::clamp(seconds, 0, 3600);
    if (m_advanceSeconds > 0) AdvanceTimer->start(m_advanceSeconds * 1000);
    else AdvanceTimer->stop();
}

void TFormProjector::advanceTick() {
    // Before the first slide the start label stays; after the last the end text.
    if (m_picture.isNull()) return;
    const int before = lbSerie->currentRow();
    FormKeyDown(Qt::Key_Down);
    // An unchanged row means Down found no further picture, whether it stood on the last row or
    // came back after passing over entries. The timer then stays stopped until setAdvanceSeconds
    // is called again.
    if (lbSerie->currentRow() == before) AdvanceTimer->stop();
}

void TFormProjector::askAdvanceSeconds() {
    bool ok = false;
    // The menu caption without its accelerator mark and dots serves as the dialog's title.
    const int seconds = QInputDialog::getInt(
        this, stripAccelerators(mmAdvance->text()).remove(QStringLiteral(" ...")),
        m_context.LocalText(QStringLiteral("6606"), QStringLiteral("Másodpercek diánként (0: kézi léptetés):")),
        m_advanceSeconds, 0, 3600, 1, &ok);
    if (!ok) return;
    setAdvanceSeconds(seconds);
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    // Saves the member, which setAdvanceSeconds has already limited, and not the raw input.
    s.writeInteger(QStringLiteral("Slide_Seconds"), m_advanceSeconds);
    s.flush();
}

void TFormProjector::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) close();
}

void TFormProjector::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->exec(e->globalPos()); }

void TFormProjector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(m_rect, m_picture);
    }
}

// Returns once the window is hidden or destroyed. Visibility is polled every 50 milliseconds, so
// the return can come slightly after the closing. The window must be shown before the loop starts,
// or the first poll would end it.
void TFormProjector::exec() {
    setWindowModality(Qt::ApplicationModal);
    // Closing must only hide the window, since the poll below still asks this object whether it is
    // visible.
    setAttribute(Qt::WA_DeleteOnClose, false);
    showFullScreen();
    activateWindow();
    setFocus();
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, &loop, [this, &loop] { if (!isVisible()) loop.quit(); });
    watcher.start(50);
    loop.exec();
}
