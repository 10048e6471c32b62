#include "THelpBrowser.h"

#include <QImage>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>

THelpBrowser::THelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    m_refit.setSingleShot(true);
    m_refit.setInterval(120);
    connect(&m_refit, &QTimer::timeout, this, [this] {
        if (source().isEmpty() || viewport()->width() == m_fittedWidth) return;
        const int at = verticalScrollBar()->value();
        reload();
        verticalScrollBar()->setValue(at);
    });
}

void THelpBrowser::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (m_fittedWidth >= 0 && viewport()->width() != m_fittedWidth) m_refit.start();
}

QString THelpBrowser::styleSheetFor(const QPalette& p) {
    const QString text = p.color(QPalette::Text).name();
    const QString heading = p.color(QPalette::Link).name();
    const QString shade = p.color(QPalette::AlternateBase).name();
    const QString note = p.color(QPalette::LinkVisited).name();
    return QStringLiteral(
               "body { font-family: sans-serif; color: %1; }\n"
               "h1 { color: %2; font-size: x-large; }\n"
               "h2 { color: %2; font-size: large; margin-top: 14px; }\n"
               "p.nav { font-size: small; }\n"
               "a { color: %2; }\n"
               "table.keys td, table.fields td { padding: 2px 8px; vertical-align: top; color: %1; }\n"
               "table.keys th, table.fields th { background: %3; color: %1; padding: 2px 8px; text-align: left; }\n"
               "code, kbd { font-family: monospace; }\n"
               "kbd { background: %3; color: %1; }\n"
               ".example { background: %3; color: %1; }\n"
               ".note { color: %4; }\n")
        .arg(text, heading, shade, note);
}

QImage THelpBrowser::fitted(const QImage& picture, int width) {
    if (picture.isNull() || width <= 0 || picture.width() <= width) return picture;
    return picture.scaledToWidth(width, Qt::SmoothTransformation);
}

QVariant THelpBrowser::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::StyleSheetResource && name.fileName() == QLatin1String("help.css"))
        return styleSheetFor(palette());
    QVariant v = QTextBrowser::loadResource(type, name);
    if (type == QTextDocument::ImageResource) {
        m_fittedWidth = viewport()->width();
        QImage picture;
        if (v.canConvert<QImage>()) picture = v.value<QImage>();
        if (picture.isNull() && v.typeId() == QMetaType::QByteArray) picture.loadFromData(v.toByteArray());
        // The pane less the page's margins and a scroll bar.
        const int room = viewport()->width() - 2 * int(document()->documentMargin()) - 8 -
                         (verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width());
        if (!picture.isNull() && picture.width() > room && room > 50) return fitted(picture, room);
    }
    return v;
}
