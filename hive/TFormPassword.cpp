/*
 * Asks for a password in a small modal dialog and turns the answer into rights. rightsCheck() runs
 * the dialog only when HiveRights cannot settle the rights without one, then reads them from the
 * closed form. Inside, the event filter on the edit line hands Enter to ePswEnter(), where m_check
 * judges the text and the dialog closes or offers another try. m_check holds the outcome between
 * tries, so Escape and the close button report to it as well.
 */
#include "TFormPassword.h"

#include "AppContext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

// A key.
QPixmap TFormPassword::logo() {
    QPixmap p(40, 40);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x60, 0x40, 0x00), 2));
    g.setBrush(QColor(0xE8, 0xC0, 0x30));
    g.drawEllipse(QRectF(4, 4, 16, 16));
    g.setBrush(QColor(0xFF, 0xFF, 0xFF));
    g.drawEllipse(QRectF(9, 9, 6, 6));
    g.setBrush(QColor(0xE8, 0xC0, 0x30));
    // A slanted bar: its long sides run 18 right and 18 down, its short ends 3 left and 3 down, so
    // it leaves the ring at 45 degrees.
    QPolygonF shaft{QPointF(17, 17), QPointF(35, 35), QPointF(32, 38), QPointF(14, 20)};
    g.drawPolygon(shaft);
    g.drawLine(QPointF(26, 26), QPointF(22, 30));
    g.drawLine(QPointF(31, 31), QPointF(27, 35));
    return p;
}

TFormPassword::TFormPassword(const QString& caption, const QString& viewPsw, const QString& modifyPsw,
                             QWidget* parent, const TPasswordTexts& texts)
    : QDialog(parent), m_check(viewPsw, modifyPsw), m_texts(texts) {
    setObjectName(QStringLiteral("FormPassword"));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* row = new QHBoxLayout(this);
    ImgLogo = new QLabel(this);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setPixmap(logo());
    ImgLogo->setAlignment(Qt::AlignTop);
    row->addWidget(ImgLogo);
    auto* col = new QVBoxLayout;
    LabelPsw = new QLabel(m_texts.prompt, this);
    LabelPsw->setObjectName(QStringLiteral("LabelPsw"));
    LabelPsw->setWordWrap(true);
    ePsw = new QLineEdit(this);
    ePsw->setObjectName(QStringLiteral("ePsw"));
    ePsw->setEchoMode(QLineEdit::Password);
    ePsw->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    ePsw->installEventFilter(this);
    col->addWidget(LabelPsw);
    col->addWidget(ePsw);
    row->addLayout(col, 1);
    // At least 330 by 100, but larger when the texts need it: a hint of 300 by 130 gives 330 by
    // 130.
    setFixedSize(QSize(330, 100).expandedTo(sizeHint()));
    ePsw->setFocus();
}

bool TFormPassword::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ePsw && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ePswEnter();
            return true;  // the key itself goes no further
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TFormPassword::ePswEnter() {
    switch (m_check.enter(ePsw->text())) {
    case TPasswordCheck::pcAccept: accept(); return;
    // The base reject() is called directly because the override would also report an escape to
    // m_check, which has already judged this attempt.
    case TPasswordCheck::pcReject: QDialog::reject(); return;
    case TPasswordCheck::pcRetry:
        QApplication::beep();
        LabelPsw->setText(m_texts.retry);
        // With the wrong text selected, the next key typed replaces it.
        ePsw->selectAll();
        return;
    }
}

// Escape and the close button count as a failed attempt.
void TFormPassword::reject() {
    m_check.escape();
    QDialog::reject();
}

TPasswordTexts TFormPassword::textsOf(const AppContext& context) {
    const TPasswordTexts hu;
    return {context.LocalText("4974", hu.prompt),
            context.LocalText("4975", "Helytelen jelszó!") + '\n' + context.LocalText("4976", "Kérem, adja meg újra!")};
}

int TFormPassword::rightsCheck(QWidget* parent, const QString& caption, const QString& viewPsw,
                               const QString& modifyPsw, const TPasswordTexts& texts) {
    // A negative result means the prompt is needed; zero or more already is the rights value and
    // is returned without building the dialog.
    const int free = HiveRights::rightsWithoutPrompt(viewPsw, modifyPsw);
    if (free >= 0) return free;
    TFormPassword form(caption, viewPsw, modifyPsw, parent, texts);
    form.exec();
    return form.rights();
}
