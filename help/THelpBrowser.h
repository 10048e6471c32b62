// The help viewer's page: the pages' style sheet is made from the window's
// palette, so that headings, tables and examples stay readable in a dark
// colour scheme, and a picture wider than the pane is shown scaled to it.
#pragma once

#include <QTextBrowser>

class THelpBrowser : public QTextBrowser {
public:
    explicit THelpBrowser(QWidget* parent = nullptr);

    // The style sheet the pages get in place of their "help.css".
    static QString styleSheetFor(const QPalette& palette);
    // `picture` no wider than `width` (proportions kept); smaller ones as they are.
    static QImage fitted(const QImage& picture, int width);

    QVariant loadResource(int type, const QUrl& name) override;
};
