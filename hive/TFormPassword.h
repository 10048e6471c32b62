// The password prompt: one masked line; Enter checks it against the hive's
// two passwords and grants the view right, the modify right, both or none.
// One retry: the second wrong Enter, or Escape, closes it with Cancel.
#pragma once

#include <QDialog>

#include "HiveRights.h"

class AppContext;
class QLabel;
class QLineEdit;

// The prompt's own texts, in the language in use.
struct TPasswordTexts {
    QString prompt = QStringLiteral("Kérem, gépelje be a jelszavát és nyomja meg az ENTER-t !");
    QString retry = QStringLiteral("Helytelen jelszó!\nKérem, adja meg újra!");
};

class TFormPassword : public QDialog {
    Q_OBJECT
public:
    // `caption` is the purpose of the check (the caller's text).
    TFormPassword(const QString& caption, const QString& viewPsw, const QString& modifyPsw,
                  QWidget* parent = nullptr, const TPasswordTexts& texts = {});

    // The rights of the last evaluation (none before the first Enter).
    int rights() const { return m_check.rights(); }
    bool viewGranted() const { return m_check.viewGranted(); }
    bool modifyGranted() const { return m_check.modifyGranted(); }

    // The rights check: both rights without a prompt when neither password is
    // set; otherwise the prompt runs modally and its flags are the rights.
    static int rightsCheck(QWidget* parent, const QString& caption, const QString& viewPsw,
                           const QString& modifyPsw, const TPasswordTexts& texts = {});

    // The prompt's texts in the language of `context`.
    static TPasswordTexts textsOf(const AppContext& context);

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
    TPasswordTexts m_texts;
};
