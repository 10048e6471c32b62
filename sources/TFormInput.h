// Asks for one line of text (a new label or a label's new text). Created for
// one use and shown modally; callers set their own caption.
#pragma once

#include <QDialog>

#include <functional>

class AppContext;
class QLineEdit;
class QPushButton;

class TFormInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormInput(AppContext& context, QWidget* parent = nullptr);

    QString text() const;
    // Prefills the edit; then FormActivate selects it all.
    void setText(const QString& text);
    // Selects the whole text, enables OK by the text and puts the focus on
    // the edit, so that typing replaces a prefilled text.
    void FormActivate();

    // Asked on OK: a non-empty answer is the reason the text is refused. The
    // dialog then shows it and stays open with the text selected.
    std::function<QString(const QString&)> check;

    QLineEdit* EditLabel = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void EditLabelChange();
    void btnOKClick();
    AppContext& m_context;
};
