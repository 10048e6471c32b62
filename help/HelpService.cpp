/*
 * Opens help pages for the whole application through one event filter on qApp. F1 goes from
 * eventFilter() to keyFor(), which turns the focus into a key, and on to showTopic(), which
 * prepares the viewer window and hands it the key. A THelpRequestEvent and showHelpTopic() go to
 * showTopic() directly. The service's own catalogue tells whether help is there and which window
 * classes are mapped; the viewer loads another for its pages.
 */
#include "HelpService.h"

#include "HelpCatalogue.h"
#include "TFormHelp.h"
#include "TMsgDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

HelpService* g_service = nullptr;

QString contextProperty(const QObject* o) {
    if (!o) return QString();
    const QVariant v = o->property("HelpContext");
    if (!v.isValid()) return QString();
    const QString s = v.toString().trimmed();
    // Zero counts as no context, like a missing or blank property, so keyFor() moves on to its
    // next candidate.
    return s == QLatin1String("0") ? QString() : s;
}

}  // namespace

HelpService::HelpService(const AppContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_catalogue(std::make_unique<HelpCatalogue>(HelpCatalogue::forContext(context))) {
    g_service = this;
    qApp->installEventFilter(this);
}

HelpService::~HelpService() {
    if (qApp) qApp->removeEventFilter(this);
    if (m_viewer) m_viewer->savePlacement();
    // Cleared only while it still points here, so the end of an older service does not drop a
    // newer one.
    if (g_service == this) g_service = nullptr;
}

HelpService* HelpService::instance() { return g_service; }

const HelpCatalogue& HelpService::catalogue() const { return *m_catalogue; }

bool HelpService::showTopic(const QString& key) {
    if (!m_catalogue->isLoaded()) {
        QApplication::beep();
        return false;
    }
    if (!m_viewer) m_viewer = std::make_unique<TFormHelp>(m_context);
    // While a modal window runs, the viewer must be modal too, or it could
    // not be used until that window closes.
    QWidget* modal = QApplication::activeModalWidget();
    const Qt::WindowModality wanted = modal && modal != m_viewer.get() ? Qt::ApplicationModal : Qt::NonModal;
    if (m_viewer->windowModality() != wanted) {
        // Qt applies a new modality at the next show, so a visible viewer is hidden first;
        // showKey() brings it back through bringUp().
        if (m_viewer->isVisible()) m_viewer->hide();
        m_viewer->setWindowModality(wanted);
    }
    // While one of the program's windows stays on top (the search window,
    // the player), the viewer must too, or it would open behind it.
    bool onTop = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != m_viewer.get() && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) onTop = true;
    // Compared first because changing a window flag hides the window, which would flicker at each
    // request.
    if (m_viewer->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        if (m_viewer->isVisible()) m_viewer->hide();
        m_viewer->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    return m_viewer->showKey(key);
}

QString HelpService::keyFor(QObject* start) const {
    for (QObject* o = start; o; o = o->parent()) {
        // An open menu answers for its highlighted item, then for itself.
        if (auto* menu = qobject_cast<QMenu*>(o)) {
            const QString a = contextProperty(menu->activeAction());
            if (!a.isEmpty()) return a;
            const QString m = contextProperty(menu->menuAction());
            if (!m.isEmpty()) return m;
        } else if (auto* bar = qobject_cast<QMenuBar*>(o)) {
            const QString a = contextProperty(bar->activeAction());
            if (!a.isEmpty()) return a;
        }
        const QString own = contextProperty(o);
        if (!own.isEmpty()) return own;
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow()) {
            const QString cls = QString::fromLatin1(w->metaObject()->className());
            // A window whose class is not in the map passes the search on to its parent; when the
            // chain runs out, KV_menu is the answer.
            if (m_catalogue->hasKey(cls)) return cls;
        }
    }
    return QStringLiteral("KV_menu");
}

bool HelpService::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == THelpRequestEvent::eventType()) {
        showTopic(QString::number(static_cast<THelpRequestEvent*>(event)->helpContext()));
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Key presses also pass through the filter for the QWindow, which is no widget; they are
        // left to go on to the widget.
        if (k->key() == Qt::Key_F1 && k->modifiers() == Qt::NoModifier && watched->isWidgetType()) {
            // An open menu is a popup and need not hold the focus, so it is asked before the focus
            // widget.
            QObject* start = QApplication::activePopupWidget();
            if (!start) start = QApplication::focusWidget();
            if (!start) start = watched;
            showTopic(keyFor(start));
            // Swallowed, or an ignored F1 would climb to the parent widgets and reach this filter
            // again for each.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool showHelpTopic(const QString& key) { return g_service && g_service->showTopic(key); }
