// The hive's passwords and its author note, on two pages with hidden tabs.
// The password page asks twice: the second time both texts must be retyped
// exactly (letter case counts) before OK is enabled. The note page closes on
// the first OK.
#pragma once

#include <QDialog>
#include <QStringList>

class AppContext;
class TTBase;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

class TFormSetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetPassword(const AppContext& context, QWidget* parent = nullptr);

    // Asks for the passwords of the hive on `db` (the present ones filled in)
    // and stores them: true, with `viewPsw` and `modifyPsw` the new ones, when
    // the store took them; the store's refusal is told in a box.
    static bool editPasswords(QWidget* owner, const AppContext& c, TTBase& db, QString& viewPsw, QString& modifyPsw);
    // The same for the hive's author note.
    static bool editCopyright(QWidget* owner, const AppContext& c, TTBase& db);

    // The password page with the current passwords filled in.
    void showPasswords(const QString& viewPsw, const QString& modifyPsw);
    // The author-note page with its lines.
    void showCopyright(const QStringList& lines);

    QString viewPassword() const { return m_view; }
    QString modifyPassword() const { return m_modify; }
    QStringList copyrightLines() const;
    int stage() const { return m_stage; }

    QStackedWidget* PC = nullptr;
    QWidget* SheetPsw = nullptr;
    QWidget* SheetCopyright = nullptr;
    QLabel* ImgLogo = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EditView = nullptr;
    QLineEdit* EditModify = nullptr;
    QLabel* LabelNote = nullptr;  // what the protection is and is not
    QPlainTextEdit* Memo = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void btnOKClick();
    void editChange();

    const AppContext& m_context;
    QString m_view, m_modify;
    int m_stage = 0;  // 0 entry, 1 confirmation
};
