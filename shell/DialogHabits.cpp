/*
 * Works through one event filter on the application, which looks at each widget's show event and
 * lets it pass on. File dialogs get their columns fitted whether modal or not; a modal dialog is
 * then raised to the top layer if another visible window is there already. The column fitting is
 * hooked to the dialog's file model, so it runs again after each folder load.
 */
#include "DialogHabits.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTreeView>
#include <QWindow>

// The application object must exist before this is made, as the filter is installed on it.
DialogHabits::DialogHabits(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

DialogHabits::~DialogHabits() {
    // qApp is null once the application object is gone; there is then no filter left to remove.
    if (qApp) qApp->removeEventFilter(this);
}

bool DialogHabits::eventFilter(QObject* watched, QEvent* event) {
    // At the show event the window is made but not yet mapped: its flags reach
    // the window manager with it.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) fitFileColumns(*files);
    if (!dialog->isModal() || !dialog->windowHandle()) return false;
    if (dialog->windowHandle()->flags() & Qt::WindowStaysOnTopHint) return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != dialog && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint)) {
            dialog->windowHandle()->setFlags(dialog->windowHandle()->flags() | Qt::WindowStaysOnTopHint);
            break;
        }
    return false;
}

void fitFileColumns(QFileDialog& dialog) {
    static const char* const kFitted = "kalvorFittedColumns";
    if (dialog.property(kFitted).toBool()) return;
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return;  // the desktop's dialog
    // The mark is set only after a model was found, so a dialog without one yet is tried again at
    // its next show.
    dialog.setProperty(kFitted, true);
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog] {
        // Column 0, the name, keeps its width; the fitting starts at column 1.
        if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
            for (int column = 1; column < view->model()->columnCount(view->rootIndex()); ++column)
                view->resizeColumnToContents(column);
    });
}
