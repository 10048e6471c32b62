// The search window: finds items of the open hive and extends, narrows or
// subtracts the main window's card list. Stays on top of the main window and
// lives for the whole run; the scans themselves are TSearchCore's.
#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

#include "SearchCore.h"

class AppContext;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TPieGauge;
class TSearchHost;

class TFormSearch : public QDialog {
    Q_OBJECT
public:
    TFormSearch(AppContext& context, TSearchHost& host, QWidget* parent = nullptr);
    ~TFormSearch() override;

    // The main window opened another hive: the next activation takes over its
    // store's set-up and resets the window.
    void resetForNewHive() {
        m_activated = false;
        m_typedKeywords.reset();
    }
    // Harvests the keyword list and the identifier list from the hive.
    void CollectKeywords();
    // The keyword list became the pick list (after loading the key file).
    void showKeywordList();
    void UpdateTypeLetters();
    void EnableControls(bool on);
    // The idle handler: reloads a key file that another program changed.
    void OnIdle();

    QString typeLetters() const { return m_typeLetters; }
    const QStringList& identifierList() const { return m_identifierList; }
    TSearchCore& core() { return m_core; }

    QLabel* LabelMethod = nullptr;
    QComboBox* coMethod = nullptr;
    QLabel* LabelKeys = nullptr;
    QComboBox* coKeys = nullptr;
    QLabel* LabelCollecting = nullptr;
    QPushButton* btnCollect = nullptr;
    QGroupBox* gbType = nullptr;
    QCheckBox* cbPic = nullptr;
    QCheckBox* cbSound = nullptr;
    QCheckBox* cbText = nullptr;
    QCheckBox* cbMovie = nullptr;
    QCheckBox* cbFormula = nullptr;
    QGroupBox* gbLocation = nullptr;
    QRadioButton* rbStart = nullptr;
    QRadioButton* rbInside = nullptr;
    QRadioButton* rbExact = nullptr;
    // Letters match whatever their accents; remembered in the settings.
    QCheckBox* cbAccentFree = nullptr;
    QGroupBox* gbSchMode = nullptr;
    QRadioButton* rbAllRecords = nullptr;
    QRadioButton* rbInclude = nullptr;
    QRadioButton* rbExclude = nullptr;
    QPushButton* btnClearList = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    TPieGauge* Gauge1 = nullptr;

public slots:
    void coMethodChange();
    void coKeysChange();
    void cbTypeClick();
    void btnStartClick();
    void btnStopClick();
    void btnCancelClick();
    void btnClearListClick();
    void btnCollectClick();
    void cbAccentFreeClick();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void layoutControls();
    void fillIdentifierList(TTBase& db);
    void FormActivate();
    void setPickList(const QStringList& items);
    void FinishSearch();
    void processEventsNow();
    QString text(const char* id, const QString& fallback) const;
    // The keyword pick list: the caller's type's keywords once harvested,
    // else the hive's whole list.
    QStringList pickKeywords() const;
    // A term text the code page cannot hold is refused with a message.
    bool termsStorable();

    AppContext& m_context;
    TSearchHost& m_host;
    TSearchCore m_core;
    QStringList m_identifierList;
    // The keywords of the type a calling program asked for: kept here only,
    // never in the shared key file.
    std::optional<QStringList> m_typedKeywords;
    QString m_typeLetters;
    bool m_activated = false;
    bool m_collecting = false;
    qint64 m_lastEvents = 0;
    QMetaObject::Connection m_idleHook;
};
