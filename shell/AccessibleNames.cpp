/*
 * Gives spoken names to controls that have none when their window is shown. An event filter on the
 * application sees the show event of a top-level widget and hands the widget to nameControls,
 * which tries one source after another until one yields a non-empty text. The local helpers draw
 * on neighbouring labels and enclosing groups, and cleaned reduces each text to bare words. Names
 * already present are kept, so showing a window again only fills in what is still unnamed.
 */
#include "AccessibleNames.h"

#include "AppContext.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractSlider*>(w);
}

// Drops accelerator marks, shrinks runs of blanks and chops closing colons and dots one by one, so
// "&Open file..." becomes "Open file". A text made only of such marks comes out empty, which
// callers take as no name.
QString cleaned(QString text) {
    text = stripAccelerators(text).simplified();
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text.trimmed();
}

// Text declared as rich is passed over, since its markup would end up in the name.
QString labelText(const QLabel* l) {
    if (!l || l->text().isEmpty() || l->textFormat() == Qt::RichText) return QString();
    return cleaned(l->text());
}

// The label that stands for `w` among its siblings: the one whose buddy it
// is, else the nearest one on its row ending left of it, else the nearest one
// just above it.
QString labelFor(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent) return QString();
    const QRect r = w->geometry();
    const QLabel* left = nullptr;
    const QLabel* above = nullptr;
    int leftGap = 1 << 30, aboveGap = 1 << 30;
    for (const QLabel* l : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // A buddy ends the search at once, before the visibility test and whatever nearer label
        // was noted earlier in the loop.
        if (l->buddy() == w && !labelText(l).isEmpty()) return labelText(l);
        if (!l->isVisibleTo(parent) || labelText(l).isEmpty()) continue;
        const QRect g = l->geometry();
        const bool sameRow = g.top() < r.bottom() && g.bottom() > r.top();
        // QRect::right() is the last pixel inside, so a label at x 10, 60 wide, ends at 69 and
        // lies 11 from a field at 80. An overlap of up to 2 pixels still counts as left.
        if (sameRow && g.right() <= r.left() + 2 && r.left() - g.right() < leftGap) {
            leftGap = r.left() - g.right();
            left = l;
        }
        const bool overColumn = g.left() < r.right() && g.right() > r.left();
        if (overColumn && g.bottom() <= r.top() + 2 && r.top() - g.bottom() < aboveGap && r.top() - g.bottom() < 40) {
            aboveGap = r.top() - g.bottom();
            above = l;
        }
    }
    // A left label 80 or more pixels away gives way to one above, whose own limit of 40 was
    // applied in the loop.
    if (left && leftGap < 80) return labelText(left);
    if (above) return labelText(above);
    return QString();
}

// Climbs from the parent outwards, so the innermost titled group wins and untitled ones are passed
// over.
QString groupTitleFor(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* g = qobject_cast<const QGroupBox*>(p); g && !g->title().isEmpty()) return cleaned(g->title());
    return QString();
}

}  // namespace

AccessibleNames::AccessibleNames(const AppContext& context, QObject* parent) : QObject(parent), m_context(context) {
    qApp->installEventFilter(this);
}

AccessibleNames::~AccessibleNames() {
    // The application object may already be gone when this one is destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

void AccessibleNames::nameControls(QWidget* window) const {
    // The lists and views no label names, by the names the windows give them.
    const struct { const char* object; const char* id; const char* name; } own[] = {
        {"lbCards", "6640", "Kartonlista"},         {"lbKeys", "6641", "Kulcsszavak"},
        {"MemoDesc", "6642", "Leírás"},             {"MemoText", "6643", "A forrás szövege"},
        {"Browser", "6644", "Súgóoldal"},           {"lbHits", "6645", "Találatok"},
        {"lbContents", "6646", "Tartalom"},         {"lbLabels", "6647", "Cimkék"},
        {"lbPath", "6648", "A cimke útvonalai"},    {"lbAllKeys", "6649", "Létező kulcsszavak"},
        {"MemoKeys", "6650", "Hozzárendelt kulcsszavak"}, {"MemoHelp", "6651", "Tudnivalók"},
        {"lbFiles", "6652", "Talált források"},     {"lbDirs", "6653", "Mappák"},
        {"lbKeys1", "6649", "Létező kulcsszavak"},  {"lbKeys2", "6650", "Hozzárendelt kulcsszavak"},
        {"Memo", "6651", "Tudnivalók"},             {"editID", "4200", "Azonosító:"},
        {"EditModif", "4206", "Utolsó módosítás ideje"},
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!isControl(w)) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        // A button with a picture only: its hint tells what it does.
        if (button && button->text().isEmpty() && w->accessibleDescription().isEmpty() && !w->toolTip().isEmpty())
            w->setAccessibleDescription(cleaned(w->toolTip()));
        // Qt may derive a name itself, such as a button's caption, so the interface is asked as
        // well as the property. The description is set before this test and so reaches picture
        // buttons that already have a name.
        if (!w->accessibleName().isEmpty() || (a && !a->text(QAccessible::Name).trimmed().isEmpty())) continue;
        QString name;
        for (const auto& o : own)
            if (w->objectName() == QLatin1String(o.object)) {
                name = cleaned(m_context.LocalText(QString::fromLatin1(o.id), QString::fromUtf8(o.name)));
                break;
            }
        // From here each source is tried only while the name is empty, so the order is the
        // priority: hint, label, group title, then for line edits the placeholder and the window
        // title.
        if (name.isEmpty() && !w->toolTip().isEmpty()) name = cleaned(w->toolTip());
        if (name.isEmpty()) name = labelFor(w);
        if (name.isEmpty()) name = groupTitleFor(w);
        if (name.isEmpty())
            if (auto* e = qobject_cast<QLineEdit*>(w)) name = cleaned(e->placeholderText());
        // A field a dialog asks for alone is what its title asks.
        if (name.isEmpty() && qobject_cast<QLineEdit*>(w)) name = cleaned(window->windowTitle());
        if (!name.isEmpty()) w->setAccessibleName(name);
    }
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Laid out by the time it shows: the labels stand where the user sees them.
        if (w && w->isWindow()) nameControls(w);
    }
    // False lets the event travel on to the window.
    return false;
}
