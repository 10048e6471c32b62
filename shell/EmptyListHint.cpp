/*
 * Lays a label over the list's viewport and keeps its words, size and visibility in step with the
 * list. All changes go through refresh, which is reached from the model's signals, from the list's
 * and viewport's events, and from a timer after construction. It works everything out anew from
 * the present state, so it may be called at any time and in any order.
 */
#include "EmptyListHint.h"

#include "AppContext.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {
// The texts come with carriage returns as line ends; the label needs line feeds to break its lines
// there.
QString lines(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }
}  // namespace

// hiveOpen must hold a callable function: it is called at each refresh and each paint of the
// viewport, so it should also be quick. The list owns this object.
EmptyListHint::EmptyListHint(QAbstractItemView* list, std::function<bool()> hiveOpen, const AppContext& c)
    : QObject(list), m_list(list), m_hiveOpen(std::move(hiveOpen)) {
    setObjectName(QStringLiteral("EmptyListHint"));
    m_noHive = lines(c.LocalText("6603", "Nincs megnyitott kaptár.||Nyisson meg egyet: Fájl > Kaptár megnyitása (Ctrl+O);|"
                                         "hozzon létre újat: Fájl > Új kaptár létrehozása;|vagy ismerkedjen a "
                                         "bemutatóval: Súgó > Leírás > Ismerkedés a bemutató kaptárral."));
    m_noEntries = lines(c.LocalText("6604", "A lista üres.||Keressen elemeket a Keresés menüvel,|"
                                            "vagy rögzítsen újat: Elem > Új elem rögzítése."));
    m_label = new QLabel(list->viewport());
    m_label->setObjectName(QStringLiteral("LabelEmptyHint"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMargin(8);
    // The label covers the whole viewport; without this it would take the clicks meant for the
    // list.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    // The model may be set or replaced later: follow the one in place at each refresh.
    QTimer::singleShot(0, this, &EmptyListHint::refresh);
    // The first call sets the state at once; the timer's call comes when the event loop runs, and
    // finds a model that was set just after construction.
    refresh();
}

void EmptyListHint::refresh() {
    // Both pointers turn null when their object is destroyed, so a late signal or event during
    // teardown ends here.
    if (!m_list || !m_label) return;
    if (auto* model = m_list->model()) {
        // Connected once per model; a model's signals end with it.
        if (!model->property("EmptyListHintWatched").toBool()) {
            model->setProperty("EmptyListHintWatched", true);
            for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
                connect(model, signal, this, &EmptyListHint::refresh);
            connect(model, &QAbstractItemModel::modelReset, this, &EmptyListHint::refresh);
            connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyListHint::refresh);
        }
    }
    // A list without a model counts as empty. Only top-level rows are counted.
    const bool empty = !m_list->model() || m_list->model()->rowCount() == 0;
    // The words are set even while the label is hidden. The paint check in eventFilter compares
    // against them, so after one refresh they match and the next paint does not start another.
    m_label->setText(m_hiveOpen() ? m_noEntries : m_noHive);
    m_label->setAccessibleName(m_label->text());
    m_label->setGeometry(m_list->viewport()->rect());
    m_label->setVisible(empty);
}

bool EmptyListHint::eventFilter(QObject* watched, QEvent* event) {
    if (!m_list || !m_label) return QObject::eventFilter(watched, event);
    if ((watched == m_list && event->type() == QEvent::EnabledChange) ||
        (watched == m_list->viewport() && event->type() == QEvent::Resize))
        refresh();
    // A hive opened on an already empty list changes no row: the next paint
    // of the list sets the words right.
    if (watched == m_list->viewport() && event->type() == QEvent::Paint &&
        m_label->text() != (m_hiveOpen() ? m_noEntries : m_noHive))
        refresh();
    // The events are only watched: list and viewport still get them, whether or not a refresh was
    // made.
    return QObject::eventFilter(watched, event);
}
