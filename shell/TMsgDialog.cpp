#include "TMsgDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace {

constexpr int kLineHeight = 13;
constexpr int kButtonWidth = 75;   // the platform's standard push button
constexpr int kButtonHeight = 25;

// CR, LF and CR LF each count as one break. A break at the very end adds no empty line, but one in
// the middle keeps it: "a\r\n\r\nb\n" gives "a", "" and "b".
QStringList splitTextLines(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != '\r' && c != '\n') continue;
        out.append(text.mid(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) out.append(text.mid(start));
    return out;
}

// Keeps, for the whole program, which keys are down: a key's stroke lasts from
// the press of an up key to its release (repeats and presses delivered again
// belong to the same stroke), and the time of the last key event.
class KeyStrokes : public QObject {
public:
    static KeyStrokes& instance() {
        static KeyStrokes* self = [] {
            auto* k = new KeyStrokes;
            if (QCoreApplication::instance()) {
                k->setParent(QCoreApplication::instance());
                QCoreApplication::instance()->installEventFilter(k);
            }
            return k;
        }();
        return *self;
    }
    quint64 strokeOf(int key) const { return m_down.value(key, 0); }
    QList<int> downKeys() const { return m_down.keys(); }
    ulong lastTime() const { return m_lastTime; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->timestamp() != 0) m_lastTime = k->timestamp();
        // Input from the window system only; a copy passed on by a window
        // is no keystroke of its own.
        if (!e->spontaneous() || k->isAutoRepeat()) return false;
        if (e->type() == QEvent::KeyPress) {
            if (!m_down.contains(k->key())) m_down.insert(k->key(), ++m_strokes);
        } else {
            m_down.remove(k->key());
        }
        return false;
    }

private:
    QHash<int, quint64> m_down;
    quint64 m_strokes = 0;
    ulong m_lastTime = 0;
};

// Watching starts with the program, so the keystroke that opens the first box
// is known too.
void startKeyStrokes() { KeyStrokes::instance(); }
Q_COREAPP_STARTUP_FUNCTION(startKeyStrokes)

// How far back a key event's time still counts as before the box.
constexpr ulong kEarlierMs = 10 * 60 * 1000;

bool answersTheBox(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Escape;
}

}  // namespace

QEvent::Type THelpRequestEvent::eventType() {
    // registerEventType hands out a new number on each call, so the static keeps the first one for
    // senders and receivers to share.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

TMsgDialog::TMsgDialog(QWidget* owner, const QString& text, const QString& caption, const QString& buttonCaptions,
                       int charSet, int helpContext, unsigned style)
    : QDialog(owner), m_owner(owner), m_helpContext(helpContext), m_charSet(charSet) {
    // F1 in the box opens the page of its help context.
    if (helpContext) setProperty("HelpContext", helpContext);
    setObjectName(QStringLiteral("MsgDialog"));
    setWindowTitle(QStringLiteral("MsgDialog"));
    // Fonts are Unicode here: the character set needs no font of its own.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);

    // Icon and default caption.
    QString defaultCaption;
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    if (style & 0x40) {
        m_iconKind = QStringLiteral("information");
        defaultCaption = QStringLiteral("Information");
        pixmap = QStyle::SP_MessageBoxInformation;
    } else if ((style & 0x30) == 0x30) {
        m_iconKind = QStringLiteral("warning");
        defaultCaption = QStringLiteral("Warning");
        pixmap = QStyle::SP_MessageBoxWarning;
    } else if (style & 0x20) {
        m_iconKind = QStringLiteral("question");
        defaultCaption = QStringLiteral("Confirmation");
        pixmap = QStyle::SP_MessageBoxQuestion;
    } else if (style & 0x10) {
        m_iconKind = QStringLiteral("error");
        defaultCaption = QStringLiteral("Error");
        pixmap = QStyle::SP_MessageBoxCritical;
    }
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("Image"));
    m_icon->setGeometry(11, 11, 32, 32);
    if (!m_iconKind.isEmpty()) {
        m_icon->setPixmap(QApplication::style()->standardIcon(pixmap).pixmap(32, 32));
        setWindowTitle(defaultCaption);
    } else {
        m_icon->hide();
    }
    if (!caption.isEmpty()) setWindowTitle(caption);

    // Text lines.
    const QStringList textLines = splitTextLines(text);
    const int n = int(textLines.size());
    int clientHeight = 90;
    int firstTop = 16;
    if (n == 2) firstTop = 11;
    else if (n >= 3) {
        clientHeight = n * kLineHeight + 60;
        firstTop = 8;
    }
    const QFontMetrics fm(font());
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        auto* label = new QLabel(textLines[i], this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextFormat(Qt::PlainText);
        const int w = fm.horizontalAdvance(textLines[i]);
        label->setGeometry(65, firstTop + i * kLineHeight, w, kLineHeight);
        widest = std::max(widest, w);
        m_lines.append(label);
    }

    // Buttons, left to right.
    struct Def { int result; const char* fallback; };
    QList<Def> defs;
    switch (style & 0x0F) {
    case 0: defs = {{mrOk, "&OK"}}; break;
    case 1: defs = {{mrOk, "&OK"}, {mrCancel, "&Mégsem"}}; break;
    case 3: defs = {{mrYes, "&Igen"}, {mrNo, "&Nem"}, {mrCancel, "&Mégsem"}}; break;
    case 4: defs = {{mrYes, "&Igen"}, {mrNo, "&Nem"}}; break;
    default: break;
    }
    const QStringList pieces = buttonCaptions.split('\r');
    qsizetype piece = 0;
    auto nextCaption = [&](const char* fallback) {
        if (buttonCaptions.isEmpty()) return QString::fromUtf8(fallback);
        return piece < pieces.size() ? pieces[piece++] : QString();
    };
    const int buttonTop = clientHeight - 33;
    QList<QPushButton*> all;
    for (const Def& d : defs) {
        auto* b = new QPushButton(nextCaption(d.fallback), this);
        b->setObjectName(QStringLiteral("Button%1").arg(all.size() + 1));
        const int result = d.result;
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        m_buttons.append(b);
        all.append(b);
    }
    if (style & 0x4000) {
        const QString helpCaption = !buttonCaptions.isEmpty() && piece < pieces.size()
                                        ? pieces[piece++] : QStringLiteral("&Súgó");
        m_help = new QPushButton(helpCaption, this);
        m_help->setObjectName(QStringLiteral("btnHelp"));
        connect(m_help, &QPushButton::clicked, this, [this] {
            if (!m_owner) return;
            THelpRequestEvent request(m_helpContext);
            QCoreApplication::sendEvent(m_owner, &request);
        });
        all.append(m_help);
    }

    // Width and button positions.
    const int labelsNeed = widest + 75;
    const int buttonsNeed = 11 + int(all.size()) * (kButtonWidth + 5);
    const int clientWidth = std::max(labelsNeed, buttonsNeed);
    int left = labelsNeed > buttonsNeed ? (labelsNeed - buttonsNeed) / 2 + 8 : 8;
    for (QPushButton* b : all) {
        b->setGeometry(left, buttonTop, kButtonWidth, kButtonHeight);
        b->setAutoDefault(true);
        left += kButtonWidth + 5;
    }
    setFixedSize(clientWidth, clientHeight);

    // The focused button answers Enter.
    if ((style & 0x100) && all.size() > 1) m_focus = all[1];
    else if ((style & 0x200) && all.size() > 2) m_focus = all[2];
    else if (!all.isEmpty()) m_focus = all[0];
    if (m_focus) m_focus->setDefault(true);

    // The key that started what this box reports (still held, repeating, or
    // delivered again when a window takes the focus) must not answer it: only
    // a keystroke begun after the box came up does.
    const KeyStrokes& strokes = KeyStrokes::instance();
    for (int key : strokes.downKeys())
        if (answersTheBox(key)) m_heldStrokes.append({key, strokes.strokeOf(key)});
    m_lastKeyTime = strokes.lastTime();
    installEventFilter(this);
    for (QPushButton* b : all) b->installEventFilter(this);

    QApplication::beep();  // the platform box sounds for every style
}

bool TMsgDialog::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (answersTheBox(k->key())) {
            // Pressed before the box was there: its time is not later than
            // the last key event seen then.
            // (The window system's clock wraps after some 49 days: a time far
            // below is a later one.)
            if (k->timestamp() != 0 && m_lastKeyTime != 0 && k->timestamp() <= m_lastKeyTime &&
                m_lastKeyTime - k->timestamp() < kEarlierMs)
                return true;
            const quint64 stroke = KeyStrokes::instance().strokeOf(k->key());
            for (const auto& held : m_heldStrokes)
                if (held.first == k->key() && held.second == stroke && (e->spontaneous() || k->isAutoRepeat()))
                    return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TMsgDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Done after the base class's handling, so that nothing there can move the focus off the
    // chosen button.
    if (m_focus) m_focus->setFocus(Qt::OtherFocusReason);
}

// QDialog's own reject() would end with 0; this gives the same number as the Cancel button,
// whatever buttons the box has.
void TMsgDialog::reject() { done(mrCancel); }

void keepAboveOwner(QWidget& box) {
    bool onTop = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &box && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) onTop = true;
    // Changing a window flag hides a widget that is already visible, hence the call before exec().
    if (onTop) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

int LocalMessageBox(QWidget* owner, const QString& text, const QString& caption, const QString& buttonCaptions,
                    int charSet, int helpContext, unsigned style) {
    TMsgDialog dialog(owner, text, caption, buttonCaptions, charSet, helpContext, style);
    keepAboveOwner(dialog);
    const int result = dialog.exec();
    // Qt's own "rejected" value 0 is reported as Cancel too, so callers need not know it.
    return result == 0 ? int(mrCancel) : result;
}

QMessageBox::StandardButton PlatformMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                               const QString& text, QMessageBox::StandardButtons buttons) {
    QString body = text;
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, caption, body, buttons, owner);
    box.setObjectName(QStringLiteral("platformBox"));
    keepAboveOwner(box);
    return QMessageBox::StandardButton(box.exec());
}
