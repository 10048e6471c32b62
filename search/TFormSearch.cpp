/*
 * Drives the search window: it turns the controls into a request, has the core scan with it, and
 * shows the outcome through the host. Scans and keyword harvests run on the window's own thread;
 * the window stays alive only because their hooks dispatch pending events now and then, so slots
 * here can run in the middle of either. That is why the controls are disabled for that time. The
 * first activation must come before any scan or list filling, since it hands the hive's set-up to
 * the core's private store handle. Pick lists, index choice and the start button all follow the
 * chosen method.
 */
#include "TFormSearch.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "AnsiCodec.h"
#include "AppContext.h"
#include "TMsgDialog.h"
#include "KeywordFile.h"
#include "TPieGauge.h"
#include "UserSettings.h"
#include "SearchHost.h"

namespace {

// Events are processed at most this often during a scan: often enough for the
// stop button, rarely enough not to slow the scan down.
constexpr qint64 kEventsEveryMs = 20;

}  // namespace

QString TFormSearch::text(const char* id, const QString& fallback) const {
    return m_context.LocalText(QString::fromLatin1(id), fallback);
}

// Builds the controls with their texts first, sizes them next and connects most slots last.
// UpdateTypeLetters at the end sets the start button from the initial state, because setting boxes
// in code runs no slot.
TFormSearch::TFormSearch(AppContext& context, TSearchHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_host(host) {
    setObjectName(QStringLiteral("FormSearch"));
    setModal(false);
    setWindowTitle(m_context.LocalText(QStringLiteral("4700"), QStringLiteral("Keresés")));

    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    LabelMethod = named(new QLabel(text("4701", QStringLiteral("Keresési &mód:")), this), "LabelMethod");
    coMethod = named(new QComboBox(this), "coMethod");
    LabelMethod->setBuddy(coMethod);
    // The entries stand in the order of TSearchMethod, because the current index is used directly
    // as the method number of the request.
    coMethod->addItems({text("4733", QStringLiteral("Keresés azonosító alapján")),
                        text("4735", QStringLiteral("Keresés kulcs alapján")),
                        text("4737", QStringLiteral("Keresés név alapján")),
                        text("4739", QStringLiteral("Keresés cimke alapján")),
                        text("4741", QStringLiteral("Keresés leírás alapján"))});
    coMethod->setCurrentIndex(smKeyword);

    LabelKeys = named(new QLabel(text("4702", QStringLiteral("Keresendő k&ulcsszó:")), this), "LabelKeys");
    LabelCollecting =
        named(new QLabel(text("4703", QStringLiteral("(legyűjtés folyamatban...)")), this), "LabelCollecting");
    LabelCollecting->hide();
    coKeys = named(new QComboBox(this), "coKeys");
    coKeys->setEditable(true);
    coKeys->setInsertPolicy(QComboBox::NoInsert);
    // A typed prefix stays as typed: completing it to a whole entry would turn
    // a start search into a search for that one entry.
    coKeys->setCompleter(nullptr);
    LabelKeys->setBuddy(coKeys);
    // Keys reach the combo box first (it forwards them to its line edit).
    coKeys->installEventFilter(this);
    coKeys->lineEdit()->installEventFilter(this);
    btnCollect = named(new QPushButton(text("4703a", QStringLiteral("Lista frissítése")), this), "btnCollect");

    auto spaced = [](const QString& s) { return QLatin1Char(' ') + s + QLatin1Char(' '); };
    gbType = named(new QGroupBox(spaced(text("4704", QStringLiteral("Forrás típusa"))), this), "gbType");
    cbPic = named(new QCheckBox(text("4705", QStringLiteral("K&ép")), gbType), "cbPic");
    cbSound = named(new QCheckBox(text("4706", QStringLiteral("&Hang")), gbType), "cbSound");
    cbText = named(new QCheckBox(text("4707", QStringLiteral("&Szöveg")), gbType), "cbText");
    cbMovie = named(new QCheckBox(text("4708", QStringLiteral("&Film")), gbType), "cbMovie");
    cbFormula = named(new QCheckBox(text("4709", QStringLiteral("Képlet")), gbType), "cbFormula");
    // QCheckBox::clicked comes from the user (or click()) and not from setChecked, so code that
    // ticks a box must call UpdateTypeLetters itself.
    for (QCheckBox* cb : {cbPic, cbSound, cbText, cbMovie, cbFormula}) {
        cb->setChecked(true);
        connect(cb, &QCheckBox::clicked, this, &TFormSearch::cbTypeClick);
    }

    gbLocation = named(new QGroupBox(spaced(text("4710", QStringLiteral("A találatok helye"))), this), "gbLocation");
    rbStart = named(new QRadioButton(text("4711", QStringLiteral("Elején")), gbLocation), "rbStart");
    rbInside = named(new QRadioButton(text("4712", QStringLiteral("Belsejében is")), gbLocation), "rbInside");
    rbExact = named(new QRadioButton(text("4713", QStringLiteral("Pontos egyezés")), gbLocation), "rbExact");
    rbStart->setChecked(true);
    // The last choice is read from the user's settings; with no stored value the default 0 leaves
    // the box unticked.
    cbAccentFree = named(new QCheckBox(text("6206", QStringLiteral("ékezet nélkül")), gbLocation), "cbAccentFree");
    cbAccentFree->setChecked(
        UserSettings(m_context.userSettingsFile(), m_context.userKey()).readInteger(QStringLiteral("Search_AccentFree"), 0) != 0);
    connect(cbAccentFree, &QCheckBox::clicked, this, &TFormSearch::cbAccentFreeClick);

    gbSchMode = named(new QGroupBox(spaced(text("4714", QStringLiteral("A találatok sorsa"))), this), "gbSchMode");
    rbAllRecords = named(new QRadioButton(text("4715", QStringLiteral("A lista &bővítése")), gbSchMode), "rbAllRecords");
    rbInclude = named(new QRadioButton(text("4716", QStringLiteral("A lista sz&űkítése")), gbSchMode), "rbInclude");
    rbExclude = named(new QRadioButton(text("4717", QStringLiteral("K&ivonás a listából")), gbSchMode), "rbExclude");
    rbAllRecords->setChecked(true);

    btnClearList = named(new QPushButton(text("4718", QStringLiteral("A lista &törlése")), this), "btnClearList");
    btnCancel = named(new QPushButton(text("4719", QStringLiteral("Be&zárás")), this), "btnCancel");
    btnStart = named(new QPushButton(text("4720", QStringLiteral("&Keresés")), this), "btnStart");
    btnStop = named(new QPushButton(text("4721", QStringLiteral("&Megszakítás")), this), "btnStop");
    // Needs every control that it measures to exist with its final text, since it works from size
    // hints. The gauge is made later and is moved into place each time before it is shown.
    layoutControls();
    // The stop button lies under the start button and shows only while that is
    // hidden during a search.
    btnStop->setGeometry(btnStart->geometry());
    btnStop->stackUnder(btnStart);
    Gauge1 = named(new TPieGauge(this), "Gauge1");
    Gauge1->hide();
    // Enter belongs to the term box (it searches); no button takes it as the
    // dialog's default.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // The signal activated is sent for a choice by the user only, so setting the method in code
    // does not refill the pick list.
    connect(coMethod, &QComboBox::activated, this, &TFormSearch::coMethodChange);
    connect(coKeys, &QComboBox::editTextChanged, this, &TFormSearch::coKeysChange);
    connect(btnStart, &QPushButton::clicked, this, &TFormSearch::btnStartClick);
    connect(btnStop, &QPushButton::clicked, this, &TFormSearch::btnStopClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFormSearch::btnCancelClick);
    connect(btnClearList, &QPushButton::clicked, this, &TFormSearch::btnClearListClick);
    connect(btnCollect, &QPushButton::clicked, this, &TFormSearch::btnCollectClick);

    m_core.TempTDB().setDelegate(m_host.hiveStore().delegate());
    m_core.OnProgress = [this](int64_t pos, int64_t max) {
        // The gauge works in percent; positions may exceed an int.
        Gauge1->setRange(0, 100);
        // The product is formed in 64 bits: position 3000000000 of 4000000000 gives 75. A maximum
        // of 0 shows 0 instead of dividing by zero.
        Gauge1->setProgress(max > 0 ? int(pos * 100 / max) : 0);
    };
    m_core.OnProcessEvents = [this] { processEventsNow(); };

    // The signal aboutToBlock comes when the event loop has run out of work and is about to wait,
    // which makes OnIdle an idle handler. Without a dispatcher for the thread there is no such
    // hook.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
        m_idleHook = connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TFormSearch::OnIdle);
    UpdateTypeLetters();
}

// Qt would cut the connection only in the QObject destructor, after this class's members are gone;
// cutting it here keeps OnIdle from running on a half-destroyed window.
TFormSearch::~TFormSearch() { disconnect(m_idleHook); }

// The design places the controls in a window of 425 x 330; each control is
// as large as its text needs (another language, another font, another
// scale), at least its design size, and the window grows with them.
void TFormSearch::layoutControls() {
    const int gap = 10;
    auto high = [](QWidget* w, int design) { return std::max(design, w->sizeHint().height()); };
    auto wide = [](QWidget* w, int design) { return std::max(design, w->sizeHint().width()); };

    // A group: its boxes one below the other, the title above them.
    auto group = [&](QGroupBox* g, const QList<QWidget*>& boxes, int left, int designWidth, int designHeight) {
        // All boxes of a group share the width of the widest one and the pitch of the tallest one
        // plus 4, with 24 as the least pitch.
        int inner = 0, step = 24;
        for (QWidget* b : boxes) {
            inner = std::max(inner, b->sizeHint().width());
            step = std::max(step, b->sizeHint().height() + 4);
        }
        const int top = std::max(22, g->fontMetrics().height() + 8);
        int y = top;
        for (QWidget* b : boxes) {
            b->setGeometry(left, y, inner, b->sizeHint().height());
            y += step;
        }
        const int titleWidth = g->fontMetrics().horizontalAdvance(g->title()) + 2 * gap;
        // With five boxes 20 high and a font 14 high, the top is 22 and the pitch 24, so y ends at
        // 22 + 120 = 142; 146 is below the design height and 150 stays. A widest box of 140 at
        // left 10 needs 160 and widens a group designed for 130.
        g->resize(std::max({designWidth, left + inner + gap, titleWidth}), std::max(designHeight, y + 4));
    };
    group(gbType, {cbPic, cbSound, cbText, cbMovie, cbFormula}, 10, 130, 150);
    group(gbLocation, {rbStart, rbInside, rbExact, cbAccentFree}, 10, 130, 100);
    group(gbSchMode, {rbAllRecords, rbInclude, rbExclude}, 8, 125, 100);

    const int labelHeight = std::max(16, LabelMethod->sizeHint().height());
    LabelMethod->setGeometry(gap, 8, LabelMethod->sizeHint().width(), labelHeight);
    const int methodTop = 8 + labelHeight + 2;
    coMethod->setGeometry(gap, methodTop, wide(coMethod, 250), high(coMethod, 24));
    // QRect::bottom() is the last row inside the rectangle (y + height - 1), so 1 is added before
    // the gap; the same holds for right() further down.
    const int keysLabelTop = coMethod->geometry().bottom() + 1 + 6;
    LabelKeys->setGeometry(gap, keysLabelTop, LabelKeys->sizeHint().width(), labelHeight);
    const int keysTop = keysLabelTop + labelHeight + 2;
    const int rowHeight = std::max(high(coKeys, 24), high(btnCollect, 24));
    const int collectWidth = wide(btnCollect, 115);

    const int groupsTop = keysTop + rowHeight + 8;
    gbType->move(gap, groupsTop);
    gbLocation->move(gbType->geometry().right() + 1 + gap, groupsTop);
    gbSchMode->move(gbLocation->geometry().right() + 1 + gap, groupsTop);
    const int clearWidth = wide(btnClearList, 130);
    const int clearHeight = high(btnClearList, 26);
    // Placed under the taller of the two groups above it and at least as wide as the location
    // group.
    btnClearList->setGeometry(gbLocation->x(), std::max(gbLocation->geometry().bottom(), gbSchMode->geometry().bottom()) + 1 + 14,
                              std::max(clearWidth, gbLocation->width()), clearHeight);

    const int buttonWidth = std::max({wide(btnStart, 115), wide(btnCancel, 115), wide(btnStop, 115)});
    const int buttonHeight = std::max({high(btnStart, 28), high(btnCancel, 28), high(btnStop, 28)});
    // The widest row decides. At design sizes the term row needs 10 + 280 + 10 + 115 + 10 = 425,
    // exactly the design width, while the two buttons need only 265.
    const int width = std::max({425, gbSchMode->geometry().right() + 1 + gap, coMethod->geometry().right() + 1 + gap,
                                gap + 280 + gap + collectWidth + gap, gap + buttonWidth * 2 + 15 + gap});
    // The collect button hangs on the right edge, so the width must be final here; the term box
    // then takes the room left of it, and so must be placed after it.
    btnCollect->setGeometry(width - gap - collectWidth, keysTop, collectWidth, rowHeight);
    coKeys->setGeometry(gap, keysTop, btnCollect->x() - gap - gap, rowHeight);
    LabelCollecting->setGeometry(LabelKeys->geometry().right() + 1 + gap, keysLabelTop,
                                 LabelCollecting->sizeHint().width(), labelHeight);

    const int bottomOfGroups = std::max({gbType->geometry().bottom(), btnClearList->geometry().bottom()}) + 1;
    // At least 34 pixels stay free below the groups. With groups ending at 256 or higher the
    // design position 290 holds, and 290 + 28 + 12 gives the design height 330.
    const int buttonsTop = std::max(290, bottomOfGroups + 34);
    btnCancel->setGeometry(width - gap - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    btnStart->setGeometry(btnCancel->x() - 15 - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
    setFixedSize(width, std::max(330, buttonsTop + buttonHeight + 12));
}

// Called for each index entry, so most calls must return at once. With calls at 1000, 1010 and
// 1020 ms, events are processed at 1000 and 1020. The time is stored before the events run, so a
// nested call within the same 20 ms returns too.
void TFormSearch::processEventsNow() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastEvents < kEventsEveryMs) return;
    m_lastEvents = now;
    QCoreApplication::processEvents();
}

// Showing the window and activating it both lead to FormActivate, which does its work only the
// first time, so it does not matter which event arrives first.
bool TFormSearch::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) FormActivate();
    return QDialog::event(e);
}

// Enter in the term box starts the search unless the drop-down list is open; then the key passes
// on, so that it can pick the entry. Otherwise it is swallowed even when the start button is
// disabled or hidden, so Enter cannot start a second scan while the stop button has taken its
// place.
bool TFormSearch::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == coKeys || watched == coKeys->lineEdit()) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !coKeys->view()->isVisible()) {
            if (btnStart->isEnabled() && btnStart->isVisible()) btnStartClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Runs its body once in the window's life; hiding and showing the window again keeps the terms,
// boxes and lists as they were.
void TFormSearch::FormActivate() {
    if (m_activated) return;
    m_activated = true;
    m_core.assignFrom(m_host.hiveStore());
    // Set after the take-over, so that Debug is on whatever set-up the hive store brings.
    m_core.TempTDB().SetDebug(true);
    coKeys->setEditText(QString());
    const QChar letter = m_host.callerTypeLetter();
    // A caller's type letter leaves just its own box ticked: "T" ticks cbText and clears the other
    // four. A blank is not among the letters, so all five stay ticked.
    if (QStringLiteral("FMPST").contains(letter) && !letter.isNull()) {
        const QList<QPair<QCheckBox*, QChar>> boxes = {
            {cbPic, u'P'}, {cbSound, u'S'}, {cbText, u'T'}, {cbMovie, u'M'}, {cbFormula, u'F'}};
        for (const auto& [cb, l] : boxes) {
            cb->setChecked(l == letter);
            cb->setEnabled(false);
        }
    }
    if (m_host.keywordList().ready) setPickList(pickKeywords());
    EnableControls(true);
    // setPickList kept the empty text, so the first entry is chosen explicitly.
    if (coKeys->count() > 0) coKeys->setCurrentIndex(0);
    // setChecked above sent no click, so the letters are gathered again here.
    UpdateTypeLetters();
}

// Clearing and filling an editable combo box changes its text, so what the user typed is saved and
// put back. Signals are blocked meanwhile: coKeysChange would otherwise see an empty text and
// switch the start button. An open caller gets no signal either and must update whatever depends
// on the list.
void TFormSearch::setPickList(const QStringList& items) {
    const QString keep = coKeys->currentText();
    coKeys->blockSignals(true);
    coKeys->clear();
    coKeys->addItems(items);
    coKeys->setEditText(keep);
    coKeys->blockSignals(false);
}

void TFormSearch::showKeywordList() { setPickList(pickKeywords()); }

// The narrowed list exists only after a harvest for a caller's type has succeeded; until then the
// whole hive's keywords are offered.
QStringList TFormSearch::pickKeywords() const {
    return m_typedKeywords ? *m_typedKeywords : m_host.keywordList().keywords();
}

// Switches the store handle's index, the pick list, the label and the title to the chosen method.
// It also serves the collect button for names, because that list is read afresh from the index on
// each call.
void TFormSearch::coMethodChange() {
    const int m = coMethod->currentIndex();
    TTBase& db = m_core.TempTDB();
    struct Row {
        const char* labelId;
        const char* labelText;
    };
    static const Row rows[] = {{"4732", "Keresendő az&onosító:"},
                               {"4734", "Keresendő k&ulcsszó:"},
                               {"4736", "Keresendő &név:"},
                               {"4738", "Keresendő &cimke:"},
                               {"4740", "Keresendő s&zöveg:"}};
    // A combo box without a current entry gives -1; this keeps the index within rows.
    if (m < 0 || m > 4) return;
    switch (m) {
        case smIdentifier:
            db.SetActiveIndex(0);
            setPickList(m_identifierList);
            break;
        case smKeyword:
            // A store without this index keeps its active one.
            if (db.IndexCount() > 1) db.SetActiveIndex(1);
            setPickList(pickKeywords());
            break;
        case smName: {
            if (db.IndexCount() > 2) db.SetActiveIndex(2);
            QStringList names;
            if (db.IndexCount() > 2) {
                // The flag belongs to the shared handle, so its former value is put back after the
                // list is filled.
                const bool paste = db.PasteIDToList();
                db.SetPasteIDToList(true);
                TStringList lines;
                db.FillList(lines);
                db.SetPasteIDToList(paste);
                // Each line is cut at its first TAB: "Duna", TAB, "P12" gives "Duna". A line
                // without a TAB stays whole, because find then returns npos.
                for (const auto& l : lines) names << AnsiCodec::fromAnsi(l.substr(0, l.find('\t')));
            }
            coKeys->setUpdatesEnabled(false);
            setPickList(names);
            coKeys->setUpdatesEnabled(true);
            break;
        }
        case smLabel:
            db.SetActiveIndex(0);
            setPickList(m_host.sourceLabels());
            // Unlike the other methods, this one replaces the typed text with the first label, if
            // there is one.
            if (coKeys->count() > 0) coKeys->setCurrentIndex(0);
            rbExact->setChecked(true);
            break;
        case smDescription:
            // There is no list to choose from for descriptions; the typed text stays.
            setPickList({});
            break;
    }
    LabelKeys->setText(text(rows[m].labelId, QString::fromUtf8(rows[m].labelText)));
    // The width follows the new text, while the height never falls below the one the layout gave.
    LabelKeys->resize(LabelKeys->sizeHint().expandedTo(QSize(0, LabelKeys->height())));
    setWindowTitle(coMethod->itemText(m));
    // The condition for the start button differs between methods, so it is worked out again after
    // a switch.
    UpdateTypeLetters();
}

void TFormSearch::coKeysChange() {
    // Only the identifier search makes the start button depend on the text; for the others typing
    // changes nothing.
    if (coMethod->currentIndex() == smIdentifier) UpdateTypeLetters();
}

void TFormSearch::cbTypeClick() { UpdateTypeLetters(); }

// Rebuilds the letters in the fixed order P, S, T, M, F: sound and film ticked give "SM". An
// identifier search needs a text and ignores the boxes when enabling the start button; the other
// methods need at least one ticked type and accept an empty text.
void TFormSearch::UpdateTypeLetters() {
    m_typeLetters.clear();
    const QList<QPair<QCheckBox*, QChar>> boxes = {
        {cbPic, u'P'}, {cbSound, u'S'}, {cbText, u'T'}, {cbMovie, u'M'}, {cbFormula, u'F'}};
    for (const auto& [cb, l] : boxes)
        if (cb->isChecked()) m_typeLetters += l;
    if (coMethod->currentIndex() == smIdentifier)
        btnStart->setEnabled(!coKeys->currentText().isEmpty());
    else
        btnStart->setEnabled(!m_typeLetters.isEmpty());
}

// Narrowing, subtracting and clearing need lines to work on, so they are enabled by the present
// line count. Call this again after the list has changed. The start button is left to
// UpdateTypeLetters.
void TFormSearch::EnableControls(bool on) {
    coMethod->setEnabled(on);
    coKeys->setEnabled(on);
    btnCollect->setEnabled(on);
    rbAllRecords->setEnabled(on);
    cbAccentFree->setEnabled(on);
    const bool listed = on && m_host.cardList().count() > 0;
    rbInclude->setEnabled(listed);
    rbExclude->setEnabled(listed);
    btnClearList->setEnabled(listed);
    // In hand-off mode the type is the calling program's choice, so the user cannot change the
    // boxes.
    const bool types = on && !m_host.handOffMode();
    for (QCheckBox* cb : {cbPic, cbSound, cbText, cbMovie, cbFormula}) cb->setEnabled(types);
}

// Looks for the first character of the term box that has no place in the ANSI code page. If there
// is one, the message names it, the focus returns to the box and the caller must not search.
bool TFormSearch::termsStorable() {
    const QChar bad = AnsiCodec::firstNonAnsi(coKeys->currentText());
    if (bad.isNull()) return true;
    QString t = text("6205", QStringLiteral("A keresendő szöveg olyan karaktert tartalmaz (%s),|"
                                            "amely a kaptárban nem fordulhat elő. Kérem, javítsa ki!"));
    t.replace(QStringLiteral("%s"), QString(bad));
    QMessageBox box(QMessageBox::Warning, text("4700", QStringLiteral("Keresés")), t, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("TermRefused"));
    keepAboveOwner(box);
    box.exec();
    coKeys->setFocus();
    return false;
}

void TFormSearch::btnStartClick() {
    // Refused before anything is scanned: the list stays as it is.
    if (!termsStorable()) return;
    // The request is filled completely before the run, so events processed during the scan cannot
    // alter it.
    TSearchRequest r;
    r.fate = rbAllRecords->isChecked() ? sfExtend : (rbInclude->isChecked() ? sfNarrow : sfSubtract);
    r.method = coMethod->currentIndex();
    r.position = rbStart->isChecked() ? mpStart : (rbInside->isChecked() ? mpInside : mpExact);
    r.typeLetters = m_typeLetters.toStdString();
    std::string terms;
    // The check at the top let only storable characters through, so the terms reach the core as
    // the bytes it compares.
    AnsiCodec::toAnsi(coKeys->currentText(), terms);
    r.termText = terms;
    r.shownId = m_host.shownCardId();
    r.accentFree = cbAccentFree->isChecked();
    // The scan processes events, so a click could otherwise start a harvest or change the list
    // while the core is working on it.
    EnableControls(false);
    // Lines may be added or removed during the run, so no line number is kept as current across
    // it.
    m_host.setCurrentLine(-1);

    TCardListModel& cards = m_host.cardList();
    TSearchResult res;
    // The identifier search runs without gauge, stop button or busy cursor; the other methods show
    // all three.
    if (r.method == smIdentifier) {
        res = m_core.run(r, cards, m_host.collectedIds());
    } else {
        // The gauge takes the start button's place and the stop button moves to the right of it;
        // FinishSearch undoes this.
        Gauge1->move(btnStart->x(), btnStart->y() + 3);
        Gauge1->setRange(0, 100);
        Gauge1->setProgress(0);
        Gauge1->show();
        btnStart->hide();
        btnStop->show();
        btnStop->raise();
        btnStop->move(btnStart->x() + Gauge1->width() + 6, btnStart->y());
        // Paints at once, because the scan starts before control returns to the event loop.
        repaint();
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        // Zero makes the first call of the hook process events without waiting for the interval.
        m_lastEvents = 0;
        res = m_core.run(r, cards, m_host.collectedIds());
        QGuiApplication::restoreOverrideCursor();
    }
    if (res.shownCardRemoved) m_host.clearShownCard();
    if (!res.currentId.empty()) {
        // The line is looked up by identifier only now, when the list is final; -1 means that it
        // is not listed.
        int at = cards.indexOfIdentifier(res.currentId);
        if (at >= 0) m_host.setCurrentLine(at);
    }
    // Must follow the run, since it goes by the selection the run has left.
    FinishSearch();
    EnableControls(true);
    m_host.setLinesSelected(cards.selectedCount() > 0);
    if (res.hits == 0) {
        QMessageBox box(QMessageBox::Information, text("4700", QStringLiteral("Keresés")),
                        text("4742", QStringLiteral("Nincs találat.")), QMessageBox::Ok, this);
        // Owned by this stay-on-top window so that it shows above it.
        box.setObjectName(QStringLiteral("NoHitMessage"));
        keepAboveOwner(box);
        box.exec();
    } else {
        // The fate buttons were disabled during the run, so they still show the fate that was
        // requested. Narrowing and subtracting both count removed lines and share a text: 12 hits
        // give "Kivont elemek: 12".
        const QString f = rbAllRecords->isChecked() ? text("4730", QStringLiteral("Új elemek: %d"))
                                                    : text("4731", QStringLiteral("Kivont elemek: %d"));
        m_host.setListStatus(QString(f).replace(QStringLiteral("%d"), QString::number(res.hits)));
    }
}

// Puts the buttons back, then lets the selection decide what the editor shows: no selected line
// clears the card and the current line, one selected line shows its card, and several leave both
// as they are.
void TFormSearch::FinishSearch() {
    Gauge1->hide();
    btnStop->hide();
    btnStop->setGeometry(btnStart->geometry());
    btnStart->show();
    TCardListModel& cards = m_host.cardList();
    // With an empty list there is no line to show, and the host is not called.
    if (cards.count() == 0) return;
    const int selected = cards.selectedCount();
    if (selected == 0) {
        m_host.clearShownCard();
        m_host.setCurrentLine(-1);
    } else if (selected == 1) {
        for (int i = 0; i < cards.count(); ++i)
            if (cards.isSelected(i)) {
                m_host.showCardOfLine(i);
                break;
            }
    }
}

// Only raises a flag, and the running scan ends when it next looks at it. The click gets here
// during a scan through the events processed by the hook. SearchRecords clears the flag before it
// starts.
void TFormSearch::btnStopClick() { m_core.requestStop(); }

void TFormSearch::cbAccentFreeClick() {
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    s.writeInteger(QStringLiteral("Search_AccentFree"), cbAccentFree->isChecked() ? 1 : 0);
    s.flush();  // a settings file that cannot be written keeps the old choice for the next run
}

// A scan in progress is asked to stop but is still on the call stack, so btnStartClick goes on to
// its end after the window is hidden. The window object lives on.
void TFormSearch::btnCancelClick() {
    m_core.requestStop();
    hide();
}

void TFormSearch::btnClearListClick() {
    // The command is posted, so the list may still hold its lines here. The buttons are therefore
    // switched off directly; EnableControls would go by the old line count.
    m_host.postCommand(1029, 10);
    rbInclude->setEnabled(false);
    rbExclude->setEnabled(false);
    btnClearList->setEnabled(false);
    // The other two fates have just been disabled, so the choice must not stay on one of them.
    rbAllRecords->setChecked(true);
}

// The identifier list: the live record names but the rights record.
void TFormSearch::fillIdentifierList(TTBase& db) {
    // Index 0 is made active just for the filling and the former index is put back, because the
    // chosen method relies on it.
    TStringList names;
    const int active = db.ActiveIndex();
    db.SetActiveIndex(0);
    db.FillList(names);
    db.SetActiveIndex(active);
    m_identifierList.clear();
    for (const auto& n : names)
        if (n != "_RIGHTS") m_identifierList << AnsiCodec::fromAnsi(n);
}

// Refreshes the pick list of the current method. Keywords take a full harvest with a gauge, the
// other lists are filled in one go, and descriptions have none.
void TFormSearch::btnCollectClick() {
    TTBase& db = m_core.TempTDB();
    switch (coMethod->currentIndex()) {
        case smIdentifier: {
            fillIdentifierList(db);
            setPickList(m_identifierList);
            break;
        }
        case smKeyword: CollectKeywords(); break;
        case smName: coMethodChange(); break;
        case smLabel: setPickList(m_host.sourceLabels()); break;
        default: break;
    }
}

// Harvests the keywords afresh, then saves them to the key file and offers them. Events are
// processed on the way, so m_collecting keeps out a second harvest and also stops OnIdle from
// loading the file into the list being built.
void TFormSearch::CollectKeywords() {
    if (m_collecting) return;
    m_collecting = true;
    Gauge1->move(btnCollect->x() - 30, btnCollect->y());
    Gauge1->setRange(0, 100);
    Gauge1->setProgress(0);
    EnableControls(false);
    // The term box gives up 31 pixels, one at a time, to make room for the gauge. With the collect
    // button at x = 300 the box ends at 290, shrinks to 269, and the gauge starts at 270. The loop
    // near the end widens it back to exactly w.
    const int w = coKeys->width();
    for (int i = 1; i <= 31; ++i) coKeys->resize(w - i, coKeys->height());
    Gauge1->show();
    LabelCollecting->show();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);

    m_core.assignFrom(m_host.hiveStore());
    TTBase& db = m_core.TempTDB();
    db.SetDebug(true);
    KeywordFile& keywords = m_host.keywordList();
    keywords.clear();
    // The list is incomplete from here on; ready is raised again only after the harvest and the
    // save.
    keywords.ready = false;
    const QChar letter = m_host.callerTypeLetter();
    m_lastEvents = 0;
    const auto shown = [this](int p) {
        Gauge1->setProgress(p);
        processEventsNow();
    };
    // The key file is shared by every program on the hive: it always gets
    // the whole hive's keywords. A caller's type narrows the pick list only.
    if (QStringLiteral("FMPST").contains(letter) && !letter.isNull()) {
        KeywordFile typed;
        // The narrowed list is replaced only when the harvest succeeds; otherwise an earlier one
        // stays in use.
        if (keywords.harvestWithType(db, letter, typed, shown)) m_typedKeywords = typed.keywords();
    } else {
        keywords.harvest(db, QLatin1Char(' '), shown);
    }
    // The identifiers are refreshed along with the keywords, so a later switch to the identifier
    // method offers a current list.
    fillIdentifierList(db);
    keywords.save();  // a key file that cannot be written is not an error here
    keywords.ready = true;
    QGuiApplication::restoreOverrideCursor();

    const QString keep = coKeys->currentText();
    setPickList(coMethod->currentIndex() == smKeyword ? pickKeywords() : m_identifierList);
    // A typed term survives the new list; an empty box gets the first entry instead.
    if (!keep.isEmpty())
        coKeys->setEditText(keep);
    else if (coKeys->count() > 0)
        coKeys->setCurrentIndex(0);

    for (int i = 1; i <= 31; ++i) coKeys->resize(w - 31 + i, coKeys->height());
    LabelCollecting->hide();
    Gauge1->hide();
    EnableControls(true);
    m_collecting = false;
}

// Picks up a key file that has changed on disk, for instance by another program on the same hive.
// It can run each time the event loop falls idle, so it returns early when there is no file name
// or no change. The typed text survives a reload, because setPickList puts it back.
void TFormSearch::OnIdle() {
    if (m_collecting) return;
    KeywordFile& keywords = m_host.keywordList();
    if (keywords.fileName().isEmpty() || !keywords.changedOnDisk()) return;
    // A failed load keeps the old time, so the next idle moment tries again.
    if (keywords.load()) {
        keywords.ready = true;
        showKeywordList();
    }
}
