// The help viewer's page: the pages' style sheet is made from the window's
// palette, so that headings, tables and examples stay readable in a dark
// colour scheme, and a picture wider than the pane is shown scaled to it,
// again whenever the pane's width changes (the window fitted to a small
// screen after the page was shown, or resized by the user).
#pragma once

#include <QTextBrowser>
#include <QTimer>

class THelpBrowser : public QTextBrowser {
public:
    explicit THelpBrowser(QWidget* parent = nullptr);

    // The style sheet the pages get in place of their "help.css".
    static QString styleSheetFor(const QPalette& palette);
    // `picture` no wider than `width` (proportions kept); smaller ones as they are.
    static QImage fitted(const QImage& picture, int width);

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    // The width a picture may take: the pane less its frame, the page's margins and a scroll bar.
    int pictureRoom() const;
    // Pictures the page gives a width (an img's width attribute) wider than the pane get the pane's.
    void fitSizedPictures();
    QTimer m_refit;  // the page's pictures fitted again once the width has settled
    int m_fittedWidth = -1;  // the width the pictures were last fitted at
};
