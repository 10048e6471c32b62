#include "THelpBrowser.h"

#include <QImage>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QScrollBar>
#include <QUrl>

THelpBrowser::THelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    m_refit.setSingleShot(true);
    m_refit.setInterval(120);
    connect(&m_refit, &QTimer::timeout, this, [this] {
        if (source().isEmpty() || width() == m_fittedWidth) return;
        const int at = verticalScrollBar()->value();
        reload();
        verticalScrollBar()->setValue(at);
    });
}

int THelpBrowser::pictureRoom() const {
    // From the pane's own width: its viewport is laid out only once shown.
    // A scroll bar is always allowed for, so that one coming or going does
    // not change the room.
    return contentsRect().width() - 2 * int(document()->documentMargin()) - 8 - verticalScrollBar()->sizeHint().width();
}

void THelpBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    QTextBrowser::doSetSource(name, type);
    fitSizedPictures();
}

void THelpBrowser::fitSizedPictures() {
    const int room = pictureRoom();
    if (room <= 50) return;
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat()) continue;
            QTextImageFormat picture = f.charFormat().toImageFormat();
            if (picture.width() <= room) continue;  // no width given: the loaded picture is fitted
            if (picture.height() > 0) picture.setHeight(picture.height() * room / picture.width());
            picture.setWidth(room);
            cursor.setPosition(f.position());
            cursor.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
}

void THelpBrowser::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // The pane's own width: a scroll bar coming or going is allowed for at
    // load, and reloading on it would bring it back again and again.
    if (event->oldSize().width() == width()) return;
    // Pictures the page sizes itself fit at once; loaded ones after a reload.
    fitSizedPictures();
    if (m_fittedWidth >= 0 && width() != m_fittedWidth) m_refit.start();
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
        m_fittedWidth = width();
        QImage picture;
        if (v.canConvert<QImage>()) picture = v.value<QImage>();
        if (picture.isNull() && v.typeId() == QMetaType::QByteArray) picture.loadFromData(v.toByteArray());
        const int room = pictureRoom();
        if (!picture.isNull() && picture.width() > room && room > 50) return fitted(picture, room);
    }
    return v;
}
