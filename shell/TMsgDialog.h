// The program's own message box: localized button captions, the layout and
// results of the platform box it replaces. Created for one call, shown
// modally, destroyed before LocalMessageBox returns.
#pragma once

#include <QDialog>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QString>

class QLabel;
class QPushButton;

// Style bits, the platform message-box flags.
enum : unsigned {
    mbOk = 0x0, mbOkCancel = 0x1, mbYesNoCancel = 0x3, mbYesNo = 0x4,
    mbIconError = 0x10, mbIconQuestion = 0x20, mbIconWarning = 0x30, mbIconInformation = 0x40,
    mbDefButton2 = 0x100, mbDefButton3 = 0x200, mbHelp = 0x4000,
};

// Results: 1 OK, 2 Cancel (also Escape and the close box), 6 Yes, 7 No.
enum : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// The help request a Help button sends to the box's owner: the platform's
// help message with 0 and the help context number.
class THelpRequestEvent : public QEvent {
public:
    explicit THelpRequestEvent(int helpContext) : QEvent(eventType()), m_helpContext(helpContext) {}
    static QEvent::Type eventType();
    int wParam() const { return 0; }
    int helpContext() const { return m_helpContext; }

private:
    int m_helpContext;
};

class TMsgDialog : public QDialog {
    Q_OBJECT
public:
    // Lays the box out for the call; see LocalMessageBox.
    TMsgDialog(QWidget* owner, const QString& text, const QString& caption, const QString& buttonCaptions,
               int charSet, int helpContext, unsigned style);

    QList<QLabel*> lines() const { return m_lines; }
    QList<QPushButton*> buttons() const { return m_buttons; }  // without Help
    QPushButton* helpButton() const { return m_help; }
    QLabel* iconLabel() const { return m_icon; }
    QString iconKind() const { return m_iconKind; }  // "information", "warning", "question", "error" or ""
    int charSet() const { return m_charSet; }
    QPushButton* focusButton() const { return m_focus; }

    void reject() override;  // Escape and the close box: Cancel

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_owner;
    int m_helpContext;
    int m_charSet;
    QString m_iconKind;
    QLabel* m_icon = nullptr;
    QList<QLabel*> m_lines;
    QList<QPushButton*> m_buttons;
    QPushButton* m_help = nullptr;
    QPushButton* m_focus = nullptr;
    // The keystroke that was under way when the box came up (the one that
    // started what the box reports) and the time of the last key event seen
    // before it: neither answers the box.
    QList<std::pair<int, quint64>> m_heldStrokes;  // key, stroke number
    ulong m_lastKeyTime = 0;
};

// A message box must show above the window it belongs to. A window that stays
// on top (the search window) would cover a box owned by another window, so
// while one of the program's windows stays on top, the box does too. Call
// before the box is shown.
void keepAboveOwner(QWidget& box);

// Shows the program's message box and returns 1, 2, 6 or 7. `buttonCaptions`
// holds the captions separated by carriage returns (the "|" of a localized
// text); empty gives the built-in Hungarian ones. `charSet` is the language's
// character-set code.
int LocalMessageBox(QWidget* owner, const QString& text, const QString& caption, const QString& buttonCaptions,
                    int charSet, int helpContext, unsigned style);

// The platform's message box with the icon, caption and buttons given, kept
// above its owner. A carriage return in `text` is a line break. Returns the
// button chosen.
QMessageBox::StandardButton PlatformMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                                               const QString& text, QMessageBox::StandardButtons buttons);
