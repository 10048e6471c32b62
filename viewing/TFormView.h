// The thumbnail viewer: a small stay-on-top window showing the current card's
// thumbnail enlarged to fill it, the identifier as caption and the name in its
// status bar. The main window opens, refreshes and closes it by commands and
// fetches the thumbnail into the card record's picture holder.
#pragma once

#include "TThumbInfo.h"

#include <QPointer>
#include <QWidget>

class AppContext;
class QStatusBar;

// The picture area; paints the holder's picture by the viewer's layout.
class TViewImage : public QWidget {
    Q_OBJECT
public:
    explicit TViewImage(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return m_picture; }
signals:
    void clicked();
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    QPixmap m_picture;
};

class TFormView : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` receives the close command; `keyTarget` (the card list)
    // receives the keys the viewer itself does not use.
    TFormView(AppContext& context, QObject* mainWindow, QWidget* keyTarget, QWidget* parent = nullptr);

    void ShowCard(const TThumbInfo& card);
    void DrawThumb(const TThumbInfo& card);
    void ImageClick();

    TViewImage* Image = nullptr;
    QStatusBar* FootBar = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    AppContext& m_context;
    QObject* m_mainWindow;
    QPointer<QWidget> m_keyTarget;
};
