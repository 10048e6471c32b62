#include "TFormGroup.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AppContext.h"
#include "GroupLabel.h"
#include "LabelCatalogue.h"
#include "ItemRecord.h"

TFormGroup::TFormGroup(const AppContext& context, int page, TTBase& db, const QStringList& labels,
                       const QString& currentLabel, const QStringList& ids, QWidget* parent)
    : QDialog(parent), m_context(context), m_db(db), m_ids(ids) {
    const AppContext& c = context;
    setObjectName(QStringLiteral("FormGroup"));
    setWindowTitle(c.LocalText("6626", "Csoport műveletek kartonokkal"));
    resize(420, 280);
    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));

    auto* labelPage = new QWidget(Notebook);
    coLabels = new QComboBox(labelPage);
    coLabels->setObjectName(QStringLiteral("coLabels"));
    coLabels->setEditable(true);
    coLabels->addItems(labels);
    coLabels->setCurrentIndex(int(labels.indexOf(currentLabel)));
    coLabels->setEditText(currentLabel);
    Memo = new QPlainTextEdit(labelPage);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setPlainText(c.LocalText("6627", "Ez a funkció az adatbázis rekordjaiban mechanikusan cseréli le a "
                                           "forráscímke információt.|Arról, hogy az adott címkéhez a megfelelő "
                                           "keresési útvonalak be legyenek állítva, külön kell gondoskodni a "
                                           "Beállítások | Forráskönyvtárak menüpont alatt.")
                           .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    QPalette info = Memo->palette();
    info.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
    info.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
    Memo->setPalette(info);

    auto* keyPage = new QWidget(Notebook);
    auto* kl = new QHBoxLayout(keyPage);
    lbKeys1 = new QListWidget(keyPage);
    lbKeys1->setObjectName(QStringLiteral("lbKeys1"));
    lbKeys2 = new QListWidget(keyPage);
    lbKeys2->setObjectName(QStringLiteral("lbKeys2"));
    kl->addWidget(lbKeys1);
    kl->addWidget(lbKeys2);
    Notebook->addWidget(labelPage);
    Notebook->addWidget(keyPage);
    Notebook->setCurrentIndex(page == 1 ? 1 : 0);

    PanelFoot = new QWidget(this);
    PanelFoot->setObjectName(QStringLiteral("PanelFoot"));
    PanelFoot->setFixedHeight(36);
    PB = new QProgressBar(PanelFoot);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->setTextVisible(false);
    btnDone = new QPushButton(c.LocalText("6628", "&Végrehajtás"), PanelFoot);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnClose = new QPushButton(c.LocalText("6629", "&Bezárás"), PanelFoot);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnDone, &QPushButton::clicked, this, &TFormGroup::btnDoneClick);
    connect(btnClose, &QPushButton::clicked, this, &TFormGroup::btnCloseClick);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Notebook, 1);
    outer->addWidget(PanelFoot);
}

void TFormGroup::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    const int w = width() - 10;
    coLabels->setGeometry(5, 5, w, coLabels->sizeHint().height());
    Memo->setGeometry(5, 10 + coLabels->height(), w, std::max(20, height() - 96));
    PanelFootResize();
}

// Works from the right edge leftwards, each position depending on the one before. At a foot width
// of 420 btnClose starts at 318, btnDone at 206, and the bar runs from 5 to 196, 10 short of
// btnDone.
void TFormGroup::PanelFootResize() {
    const int h = 28, top = (PanelFoot->height() - h) / 2;
    btnClose->setGeometry(PanelFoot->width() - 2 - 100, top, 100, h);
    btnDone->setGeometry(btnClose->x() - 2 - 110, top, 110, h);
    PB->setGeometry(5, top + 6, std::max(10, btnDone->x() - 10 - 5), h - 12);
}

void TFormGroup::btnDoneClick() {
    if (Notebook->currentIndex() != 0) return;  // the keyword page has no function
    const QString label = coLabels->currentText().trimmed();
    // The reason in the user's language: the catalogue's rules for a label
    // name, and the record's own rule on its first character.
    QString problem;
    if (const TLabelProblem p = labelNameProblem(label); !p.ok())
        problem = m_context.LocalText(p.textId, p.text).replace(QLatin1String("%s"), p.arg);
    else if (!GroupLabel::labelProblem(label).isEmpty())
        problem = m_context.LocalText("6624", "A cimke nem kezdődhet „#” vagy „$” jellel.");
    if (!problem.isEmpty()) {
        problem.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"), problem, QMessageBox::Ok, this);
        box.exec();
        coLabels->setFocus();
        return;
    }
    PB->setRange(0, std::max(1, int(m_ids.size())));
    const TGroupLabelResult r =
        GroupLabel::apply(m_db, m_ids, label, itemTimeText(QDateTime::currentDateTime()), [this](int done, int) {
            PB->setValue(done);
            PB->repaint();
        });
    m_changed = r.changed;
    PB->setValue(0);
    if (r.failed) {
        QMessageBox box(QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                        m_context.LocalText("6625", "A cimkék cseréje nem sikerült.") + QLatin1Char('\n') + r.error,
                        QMessageBox::Ok, this);
        box.exec();
    }
}
