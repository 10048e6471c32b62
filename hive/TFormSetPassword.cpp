/*
 * Runs a modal dialog that edits either the two hive passwords or the author note, and writes the
 * result through HiveRights. The constructor builds both pages; editPasswords and editCopyright
 * choose one with showPasswords or showCopyright, run the dialog and write only after it was
 * accepted. On the password page the first OK checks both texts, keeps them in m_view and m_modify
 * and moves m_stage from 0 to 1. From then on editChange keeps OK disabled until the retyped pair
 * matches.
 */
#include "TFormSetPassword.h"

#include "BrowserDialogs.h"
#include "HiveRights.h"
#include "TransferTexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppContext.h"
#include "HiveRights.h"
#include "TransferTexts.h"
#include "TFormPassword.h"

// The context is kept by reference and read again on later clicks, so it must outlive the dialog.
TFormSetPassword::TFormSetPassword(const AppContext& context, QWidget* parent) : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("FormSetPassword"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(font().pointSize());
    setFont(f);
    auto* outer = new QVBoxLayout(this);

    PC = new QStackedWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    SheetPsw = new QWidget(PC);
    SheetPsw->setObjectName(QStringLiteral("SheetPsw"));
    auto* pg = new QGridLayout(SheetPsw);
    ImgLogo = new QLabel(SheetPsw);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setPixmap(TFormPassword::logo());
    Label1 = new QLabel(m_context.LocalText("4977", "Meg&nyitáshoz:"), SheetPsw);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(m_context.LocalText("4978", "Mó&dosításhoz:"), SheetPsw);
    Label2->setObjectName(QStringLiteral("Label2"));
    EditView = new QLineEdit(SheetPsw);
    EditView->setObjectName(QStringLiteral("EditView"));
    EditModify = new QLineEdit(SheetPsw);
    EditModify->setObjectName(QStringLiteral("EditModify"));
    for (QLineEdit* e : {EditView, EditModify}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
        e->setMaxLength(20);
        // Both fields share one slot because the confirmation depends on the pair. It also runs
        // when code sets or clears a text, not just on typing.
        connect(e, &QLineEdit::textChanged, this, &TFormSetPassword::editChange);
    }
    // The & shortcut in a label's text works only once the label has a buddy to pass the focus to.
    Label1->setBuddy(EditView);
    Label2->setBuddy(EditModify);
    const QString note = m_context.LocalText(
        "4453", "A jelszavak olvasható formában állnak a kaptár fájljában: a kaptárt a véletlen "
                "módosítás ellen védik, nem titkosítás.");
    LabelNote = new QLabel(note, SheetPsw);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    LabelNote->setWordWrap(true);
    QFont small = LabelNote->font();
    // A 10 point font becomes 8.5, hence the fractional size calls.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    LabelNote->setFont(small);
    setWhatsThis(note);
    pg->addWidget(ImgLogo, 0, 0, 2, 1, Qt::AlignTop);
    pg->addWidget(Label1, 0, 1);
    pg->addWidget(EditView, 0, 2);
    pg->addWidget(Label2, 1, 1);
    pg->addWidget(EditModify, 1, 2);
    pg->addWidget(LabelNote, 2, 0, 1, 3);
    SheetCopyright = new QWidget(PC);
    SheetCopyright->setObjectName(QStringLiteral("SheetCopyright"));
    auto* cl = new QVBoxLayout(SheetCopyright);
    cl->setContentsMargins(0, 0, 0, 0);
    Memo = new QPlainTextEdit(SheetCopyright);
    Memo->setObjectName(QStringLiteral("Memo"));
    cl->addWidget(Memo);
    PC->addWidget(SheetPsw);
    PC->addWidget(SheetCopyright);
    outer->addWidget(PC, 1);

    auto* buttons = new QHBoxLayout;
    btnOK = new QPushButton(m_context.LocalText("12", "&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(m_context.LocalText("11", "&Mégse"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TFormSetPassword::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 200);
}

// The stage goes back to 0 before the texts are set: setText fires editChange, which in stage 1
// would compare them with the kept pair.
void TFormSetPassword::showPasswords(const QString& viewPsw, const QString& modifyPsw) {
    PC->setCurrentWidget(SheetPsw);
    setProperty("HelpContext", QStringLiteral("KV_Protect"));
    m_stage = 0;
    EditView->setText(viewPsw);
    EditModify->setText(modifyPsw);
    EditView->setFocus();
}

void TFormSetPassword::showCopyright(const QStringList& lines) {
    PC->setCurrentWidget(SheetCopyright);
    setProperty("HelpContext", QStringLiteral("KV_Copyright"));
    Memo->setPlainText(lines.join(QLatin1Char('\n')));
    Memo->setFocus();
}

// An empty memo gives an empty list, where split would give one empty line. A line break at the
// end of the text adds an empty last entry.
QStringList TFormSetPassword::copyrightLines() const {
    QString t = Memo->toPlainText();
    if (t.isEmpty()) return {};
    return t.split(QLatin1Char('\n'));
}

// In stage 0 the button is left alone, so a new pair can be submitted without matching anything.
void TFormSetPassword::editChange() {
    if (m_stage == 1)
        btnOK->setEnabled(HiveRights::confirmationMatches(m_view, m_modify, EditView->text(), EditModify->text()));
}

// Stage 1 needs no second comparison here: a disabled button sends no click, and editChange
// enables it just for a match. The note page never leaves stage 0, so the page is tested first.
void TFormSetPassword::btnOKClick() {
    if (PC->currentWidget() != SheetPsw || m_stage == 1) {
        accept();
        return;
    }
    // The first field that fails ends the click with a message and the focus on it. The stage
    // stays 0 and nothing is kept, so the user can correct the text and press OK again.
    for (QLineEdit* e : {EditView, EditModify}) {
        const TRightsFailure problem = HiveRights::passwordFailure(e->text());
        if (problem == rfNone) continue;
        QString t = m_context.LocalText("4454", "Ez a jelszó nem tárolható:|%s");
        // Bars become line breaks after the reason is inserted, so a bar inside the reason breaks
        // the line too.
        t.replace(QLatin1String("%s"), rightsFailureText(m_context, problem)).replace(QLatin1Char('|'), QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"), t, QMessageBox::Ok, this);
        box.exec();
        e->setFocus();
        return;
    }
    m_view = EditView->text();
    m_modify = EditModify->text();
    // Set after the pair is kept and before the fields are cleared, so that the editChange calls
    // caused by clear() already compare with the new pair.
    m_stage = 1;
    EditView->clear();
    EditModify->clear();
    setWindowTitle(m_context.LocalText("4452", "Jelszavak megerősítése!"));
    btnOK->setText(m_context.LocalText("4451", "Megerősítés"));
    // Clearing an already empty field sends no textChanged; with both passwords left empty, this
    // call alone sets the button's state.
    editChange();
    EditView->setFocus();
}

bool TFormSetPassword::editPasswords(QWidget* owner, const AppContext& c, TTBase& db, QString& viewPsw,
                                     QString& modifyPsw) {
    TFormSetPassword form(c, owner);
    form.setWindowTitle(c.LocalText("232", "Jelszavak megadása"));
    form.showPasswords(viewPsw, modifyPsw);
    // On this page the dialog is accepted only from stage 1, so the form then holds the confirmed
    // pair.
    if (form.exec() != QDialog::Accepted) return false;
    QString error;
    TRightsFailure failure = rfNone;
    if (!HiveRights::writePasswords(db, form.viewPassword(), form.modifyPassword(), &error, &failure)) {
        showError(owner, c, protectionFailureText(c, failure));
        return false;
    }
    // The caller's strings change only here; Cancel or a refused write leaves them as they were.
    viewPsw = form.viewPassword();
    modifyPsw = form.modifyPassword();
    return true;
}

// Cancel returns false without a message, a refused write returns false after one.
bool TFormSetPassword::editCopyright(QWidget* owner, const AppContext& c, TTBase& db) {
    TFormSetPassword form(c, owner);
    form.setWindowTitle(c.LocalText("233", "Szerzői bejegyzés"));
    form.showCopyright(HiveRights::read(db).copyright);
    if (form.exec() != QDialog::Accepted) return false;
    QString error;
    TRightsFailure failure = rfNone;
    if (HiveRights::writeCopyright(db, form.copyrightLines(), &error, &failure)) return true;
    showError(owner, c, protectionFailureText(c, failure));
    return false;
}
