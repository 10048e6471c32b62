// The password prompt: one masked line; Enter checks it against the hive's
// two passwords and grants the view right, the modify right, both or none.
// One retry: the second wrong Enter, or Escape, closes it with Cancel.
#pragma once

#include <QDialog>

#include "HiveRights.h"

class QLabel;
class QLineEdit;

class TFormPassword : public QDialog {
    Q_OBJECT
public:
    // `caption` is the purpose of the check (the caller's text).
    TFormPassword(const QString& caption, const QString& viewPsw, const QString& modifyPsw,
                  QWidget* parent = nullptr);

    // The rights of the last evaluation (none before the first Enter).
    int rights() const { return m_check.rights(); }
    bool viewGranted() const { return m_check.viewGranted(); }
    bool modifyGranted() const { return m_check.modifyGranted(); }

    // The rights check: both rights without a prompt when neither password is
    // set; otherwise the prompt runs modally and its flags are the rights.
    static int rightsCheck(QWidget* parent, const QString& caption, const QString& viewPsw,
                           const QString& modifyPsw);

    // The logo of the password dialogs.
    static QPixmap logo();

    QLabel* ImgLogo = nullptr;
    QLabel* LabelPsw = nullptr;
    QLineEdit* ePsw = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    void ePswEnter();

    TPasswordCheck m_check;
};
