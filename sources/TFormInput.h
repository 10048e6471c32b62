// Asks for one line of text (a new label or a label's new text). Created for
// one use and shown modally; callers set their own caption.
#pragma once

#include <QDialog>

class AppContext;
class QLineEdit;
class QPushButton;

class TFormInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormInput(AppContext& context, QWidget* parent = nullptr);

    QString text() const;
    // Prefills the edit; then FormActivate selects it all and focuses OK.
    void setText(const QString& text);
    // Selects the whole text, enables OK by the text and puts the focus on OK.
    void FormActivate();

    QLineEdit* EditLabel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void EditLabelChange();
};
