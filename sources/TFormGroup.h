// Group operations on the selected cards. The label page gives every
// selected card one source label in a single step; the keyword page is a bare
// layout without function.
#pragma once

#include <QDialog>
#include <QStringList>

#include "TBase.h"

class AppContext;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class TFormGroup : public QDialog {
    Q_OBJECT
public:
    // `page`: 0 label change, 1 keyword unification. `ids`: the identifiers of
    // the selected cards, top down. `db`: the open hive.
    TFormGroup(const AppContext& context, int page, TTBase& db, const QStringList& labels,
               const QString& currentLabel, const QStringList& ids, QWidget* parent = nullptr);

    // Records changed by the last run of "Végrehajtás".
    int changed() const { return m_changed; }

    QStackedWidget* Notebook = nullptr;
    QComboBox* coLabels = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QWidget* PanelFoot = nullptr;
    QProgressBar* PB = nullptr;
    QPushButton* btnDone = nullptr;
    QPushButton* btnClose = nullptr;
    QListWidget* lbKeys1 = nullptr;  // keyword page: placeholders
    QListWidget* lbKeys2 = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void btnDoneClick();
    void btnCloseClick() { accept(); }
    void PanelFootResize();

    const AppContext& m_context;
    TTBase& m_db;
    QStringList m_ids;
    int m_changed = 0;
};
