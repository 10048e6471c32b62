// The picture-open dialog: a file dialog with a preview of the picture under
// the cursor, drawn by the program's own picture loader (so metafiles, icons
// and GIFs show as they will on the card).
#pragma once

#include <QFileDialog>

class QLabel;

class TOpenPictureDialog : public QFileDialog {
    Q_OBJECT
public:
    TOpenPictureDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

    // Runs the dialog; the chosen file, or empty.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter, const QString& fileName = QString());

    QLabel* preview() const { return m_preview; }
    void showPreview(const QString& file);

private:
    QLabel* m_preview;
};
