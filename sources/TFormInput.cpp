#include "TFormInput.h"

#include "AppContext.h"
#include "TMsgDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormInput::TFormInput(AppContext& context, QWidget* parent) : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("FormInput"));
    setWindowTitle(stripAccelerators(context.LocalText("4400", "Új cimke ...")));
    EditLabel = new QLineEdit(this);
    EditLabel->setObjectName(QStringLiteral("EditLabel"));
    EditLabel->setMinimumWidth(260);
    btnCancel = new QPushButton(context.LocalText("11", "&Mégsem"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOK = new QPushButton(context.LocalText("12", "&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    auto* v = new QVBoxLayout(this);
    v->addWidget(EditLabel);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(btnOK);
    h->addWidget(btnCancel);
    v->addLayout(h);
    setTabOrder(EditLabel, btnOK);
    setTabOrder(btnOK, btnCancel);
    connect(EditLabel, &QLineEdit::textChanged, this, &TFormInput::EditLabelChange);
    connect(btnOK, &QPushButton::clicked, this, &TFormInput::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    EditLabel->clear();
    EditLabel->setFocus();
}

QString TFormInput::text() const { return EditLabel->text(); }

void TFormInput::setText(const QString& text) { EditLabel->setText(text); }

void TFormInput::FormActivate() {
    EditLabel->selectAll();
    EditLabelChange();
    EditLabel->setFocus();
}

void TFormInput::btnOKClick() {
    if (EditLabel->text().isEmpty()) return;
    const QString problem = check ? check(EditLabel->text()) : QString();
    if (problem.isEmpty()) {
        accept();
        return;
    }
    LocalMessageBox(this, problem, m_context.LocalText("104", "Sajnálom"), m_context.LocalText("MB_OK", "&OK"),
                    m_context.charSet(), 0, mbOk | mbIconWarning);
    FormActivate();
}

// Blanks count as text, so a single space enables OK; text() returns the line untrimmed.
void TFormInput::EditLabelChange() { btnOK->setEnabled(!EditLabel->text().isEmpty()); }
