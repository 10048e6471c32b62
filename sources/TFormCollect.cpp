/*
 * A dialog that collects settings, searches a folder tree for sources and hands the chosen ones to
 * a collector. A search fills m_model with the found files; the user may thin out the list, and
 * job() then packs the rows, label, keywords and options for collect(), whose result showSummary
 * reports. Search and processing run inside the dialog's own handlers, and keepGoing() lets events
 * through meanwhile, so other handlers can run in the middle of them. Two flags keep this in
 * order: m_working marks a run in progress, and m_stop asks it to end.
 */
#include "TFormCollect.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "BrowseForFolder.h"
#include "HelpService.h"
#include "LabelEditor.h"
#include "NewItem.h"
#include "TMsgDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The state is set before the constructor connects any signal, so the starting values call no
// handler.
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& text, bool on) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}
}  // namespace

TFormCollect::TFormCollect(AppContext& context, const QStringList& labels, const QString& currentLabel,
                           const QStringList& keywords, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("FormCollect"));
    setWindowTitle(context.LocalText("4300", "Források begyűjtése..."));
    setProperty("HelpContext", QStringLiteral("KV_Collect"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    // First page: folder, label, types, options.
    TabGeneral = new QWidget;
    TabGeneral->setObjectName(QStringLiteral("TabGeneral"));
    LabelPath = new QLabel(context.LocalText("4302", "A források kiinduló fizikai elérési &útvonala:"), TabGeneral);
    EditPath = new QLineEdit(TabGeneral);
    EditPath->setObjectName(QStringLiteral("EditPath"));
    LabelPath->setBuddy(EditPath);
    btnBrowse = new QToolButton(TabGeneral);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setText(QStringLiteral("..."));
    btnBrowse->setToolTip(context.LocalText("4303", "Útvonal megadása tallózva"));
    LabelLabels = new QLabel(context.LocalText("4304", "&Cimke (elérési hely megnevezése)"), TabGeneral);
    coLabels = new QComboBox(TabGeneral);
    coLabels->setObjectName(QStringLiteral("coLabels"));
    coLabels->setEditable(true);
    coLabels->setInsertPolicy(QComboBox::NoInsert);
    coLabels->addItems(labels);
    // The match is on the whole text with its case. A label that is not in the list gives index
    // -1, which empties the edit field, so the text has to be set after the index and not before
    // it.
    coLabels->setCurrentIndex(coLabels->findText(currentLabel, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    coLabels->setEditText(currentLabel);
    // Selected whole, so that typing replaces the proposed label.
    if (coLabels->lineEdit()) coLabels->lineEdit()->selectAll();
    LabelLabels->setBuddy(coLabels);
    gbTypes = new QGroupBox(QLatin1Char(' ') + context.LocalText("4305", "Keresett típusok") + QLatin1Char(' '), TabGeneral);
    gbTypes->setObjectName(QStringLiteral("gbTypes"));
    cbPic = checkBox(gbTypes, "cbPic", context.LocalText("4306", "K&épek"), true);
    cbText = checkBox(gbTypes, "cbText", context.LocalText("4307", "S&zövegek"), true);
    cbSnd = checkBox(gbTypes, "cbSnd", context.LocalText("4308", "&Hangok"), true);
    cbMovie = checkBox(gbTypes, "cbMovie", context.LocalText("4309", "&Filmek"), true);
    cbFormula = checkBox(gbTypes, "cbFormula", context.LocalText("4310", "Ké&pletek"), true);
    auto* types = new QVBoxLayout(gbTypes);
    for (QCheckBox* c : {cbPic, cbText, cbSnd, cbMovie, cbFormula}) types->addWidget(c);
    cbCopySrc = checkBox(TabGeneral, "cbCopySrc", context.LocalText("4320", "A fájlok &rendszerbe integrálása"), true);
    cbDelSrc = checkBox(TabGeneral, "cbDelSrc", context.LocalText("4321", "&Eredeti fájlok &törlése"), false);
    cbCreateDia = checkBox(TabGeneral, "cbCreateDia", context.LocalText("4322", "&Diaképek automatikus készítése"), true);
    {
        auto* g = new QGridLayout(TabGeneral);
        g->addWidget(LabelPath, 0, 0, 1, 2);
        g->addWidget(EditPath, 1, 0);
        g->addWidget(btnBrowse, 1, 1);
        g->addWidget(LabelLabels, 2, 0, 1, 2);
        g->addWidget(coLabels, 3, 0, 1, 2);
        auto* row = new QHBoxLayout;
        row->addWidget(gbTypes);
        auto* options = new QVBoxLayout;
        options->addStretch(1);
        options->addWidget(cbCopySrc);
        options->addWidget(cbDelSrc);
        options->addWidget(cbCreateDia);
        row->addLayout(options, 1);
        g->addLayout(row, 4, 0, 1, 2);
        g->setRowStretch(5, 1);
    }
    PageControl->addTab(TabGeneral, context.LocalText("4301", "Általános beállítások"));

    // Keyword page.
    TabKeys = new QWidget;
    TabKeys->setObjectName(QStringLiteral("TabKeys"));
    LabelAllKeys = new QLabel(context.LocalText("4331", "&Létező kulcsszavak:"), TabKeys);
    lbAllKeys = new QListWidget(TabKeys);
    lbAllKeys->setObjectName(QStringLiteral("lbAllKeys"));
    lbAllKeys->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbAllKeys->addItems(keywords);
    LabelAllKeys->setBuddy(lbAllKeys);
    LabelKeys = new QLabel(context.LocalText("4332", "&Hozzárendelt kulcsszavak:"), TabKeys);
    MemoKeys = new QPlainTextEdit(TabKeys);
    MemoKeys->setObjectName(QStringLiteral("MemoKeys"));
    LabelKeys->setBuddy(MemoKeys);
    btnAdd = new QPushButton(context.LocalText("4333", ">>>  Hozzá&rendel   >>>"), TabKeys);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setEnabled(false);
    {
        auto* g = new QGridLayout(TabKeys);
        g->addWidget(LabelAllKeys, 0, 0);
        g->addWidget(LabelKeys, 0, 2);
        g->addWidget(lbAllKeys, 1, 0);
        g->addWidget(btnAdd, 1, 1, Qt::AlignVCenter);
        g->addWidget(MemoKeys, 1, 2);
        g->setRowStretch(1, 1);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(2, 1);
    }
    PageControl->addTab(TabKeys, context.LocalText("4330", "Kulcsszavak"));

    // Result page.
    TabFiles = new QWidget;
    TabFiles->setObjectName(QStringLiteral("TabFiles"));
    LabelFiles = new QLabel(context.LocalText("4341", "A megadott útvonalon talált források:"), TabFiles);
    LabelCount = new QLabel(QStringLiteral("0"), TabFiles);
    LabelCount->setObjectName(QStringLiteral("LabelCount"));
    lbFiles = new QListView(TabFiles);
    lbFiles->setObjectName(QStringLiteral("lbFiles"));
    lbFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbFiles->setUniformItemSizes(true);
    lbFiles->setModel(&m_model);
    LabelFiles->setBuddy(lbFiles);
    // The model has no access to the translated texts, so it gets its two remarks through these
    // callbacks, with the identifier or the earlier file put in place of "%s".
    m_model.knownText = [this](const QString& id) {
        return m_context.LocalText("4373", "A kaptárban már megvan: %s").replace(QLatin1String("%s"), id);
    };
    m_model.duplicateText = [this](const QString& earlier) {
        return m_context.LocalText("4385", "Ugyanaz, mint: %s").replace(QLatin1String("%s"), QDir::toNativeSeparators(earlier));
    };
    // Both skip boxes start without text and hidden; btnSearchClick gives them a text with its
    // count, and shows them, only when the search found something they apply to.
    cbSkipKnown = checkBox(TabFiles, "cbSkipKnown", QString(), true);
    cbSkipKnown->hide();
    cbSkipDuplicates = checkBox(TabFiles, "cbSkipDuplicates", QString(), true);
    cbSkipDuplicates->hide();
    {
        auto* v = new QVBoxLayout(TabFiles);
        auto* head = new QHBoxLayout;
        head->addWidget(LabelFiles, 1);
        head->addWidget(LabelCount);
        v->addLayout(head);
        v->addWidget(lbFiles, 1);
        v->addWidget(cbSkipKnown);
        v->addWidget(cbSkipDuplicates);
    }
    PageControl->addTab(TabFiles, context.LocalText("4340", "Találatok"));

    btnHelp = new QPushButton(context.LocalText("4351", "&Súgó"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnCancel = new QPushButton(context.LocalText("4353", "&Mégsem"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnSearch = new QPushButton(context.LocalText("4355", "Források &keresése"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnOK = new QPushButton(context.LocalText("4357", "Források feldolgozása"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the folder or
    // label field would then press one of them.
    for (QPushButton* b : {btnHelp, btnCancel, btnSearch, btnOK}) b->setAutoDefault(false);
    auto* v = new QVBoxLayout(this);
    v->addWidget(PageControl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    resize(560, 420);
    PageControl->setCurrentIndex(0);

    // The type boxes, the folder and the label share one slot that reads the widgets afresh, so
    // the signals' arguments are not needed.
    for (QCheckBox* c : {cbPic, cbText, cbSnd, cbMovie, cbFormula})
        connect(c, &QCheckBox::toggled, this, &TFormCollect::cbTypeClick);
    connect(EditPath, &QLineEdit::textChanged, this, &TFormCollect::cbTypeClick);
    connect(coLabels, &QComboBox::editTextChanged, this, &TFormCollect::cbTypeClick);
    connect(btnBrowse, &QToolButton::clicked, this, &TFormCollect::btnBrowseClick);
    connect(btnSearch, &QPushButton::clicked, this, &TFormCollect::btnSearchClick);
    connect(btnOK, &QPushButton::clicked, this, &TFormCollect::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFormCollect::btnCancelClick);
    connect(btnHelp, &QPushButton::clicked, this, &TFormCollect::btnHelpClick);
    connect(btnAdd, &QPushButton::clicked, this, &TFormCollect::btnAddClick);
    connect(lbAllKeys, &QListWidget::itemSelectionChanged, this, &TFormCollect::lbAllKeysClick);
    connect(lbAllKeys, &QListWidget::itemDoubleClicked, this, [this] {
        // btnAddClick leaves btnAdd disabled although the selection stays, so its state is worked
        // out again before it is relied on; the keyword may have been removed from the memo since.
        lbAllKeysClick();
        if (btnAdd->isEnabled()) btnAddClick();
    });
    connect(cbSkipKnown, &QCheckBox::toggled, this, [this](bool on) {
        // The model changes which rows it shows, so the count and btnOK have to follow at once.
        m_model.setSkipKnown(on);
        filesChanged();
    });
    connect(cbSkipDuplicates, &QCheckBox::toggled, this, [this](bool on) {
        m_model.setSkipDuplicates(on);
        filesChanged();
    });
    // The originals can be deleted only when they are copied.
    connect(cbCopySrc, &QCheckBox::toggled, this, [this](bool on) {
        cbDelSrc->setEnabled(on);
        // The tick is removed as well as disabled, so switching integration on again does not
        // bring back an earlier wish to delete.
        if (!on) cbDelSrc->setChecked(false);
    });
    lbFiles->installEventFilter(this);
    lbAllKeys->installEventFilter(this);
    // The fields were filled before the signals were connected, so the buttons have had no update
    // yet.
    FormActivate();
}

void TFormCollect::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The folder may have appeared or vanished between construction and display, so the buttons
    // are judged again at each showing.
    FormActivate();
}

// Gives two lists a key of their own: Delete takes rows out of the found files, Space assigns the
// selected keywords. Returning true keeps the key from the list, which would otherwise handle it
// as its own; other keys go on to the base class.
bool TFormCollect::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (watched == lbFiles && k->key() == Qt::Key_Delete) {
            lbFilesKeyDown(k->key());
            return true;
        }
        if (watched == lbAllKeys && k->key() == Qt::Key_Space) {
            lbAllKeysClick();
            if (btnAdd->isEnabled()) btnAddClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Turns the typed folder into the form the search uses: forward slashes, absolute, cleaned, one
// slash at the end. "/data\kepek/../foto" becomes "/data/foto/", and "/" stays as it is. An empty
// field stays empty, which btnSearchClick takes as nothing to search.
QString TFormCollect::startFolder() const {
    QString f = EditPath->text().trimmed();
    if (f.isEmpty()) return f;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    f = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

QString TFormCollect::label() const { return coLabels->currentText().trimmed(); }

// Lines come back trimmed and without blanks, but in the order typed and with duplicates; only
// btnAddClick sorts them.
QStringList TFormCollect::keywordLines() const {
    QStringList out;
    for (const QString& l : MemoKeys->toPlainText().split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) out << l.trimmed();
    return out;
}

bool TFormCollect::integrate() const { return cbCopySrc->isChecked(); }
// Deletion is tied to integration here too, so the originals are never reported as deletable when
// no copy is asked for.
bool TFormCollect::deleteSources() const { return cbCopySrc->isChecked() && cbDelSrc->isChecked(); }
bool TFormCollect::makeThumbnails() const { return cbCreateDia->isChecked(); }

// Gives positions in the full list of found files, not in the view: the model may hide or have
// lost rows, and foundRow translates between the two. Fewer than two selected rows mean the whole
// list, so with 200 rows listed, one selected gives 200 and three selected give 3. A single
// selected row is often just the current one, as after a deletion in lbFilesKeyDown.
std::vector<int> TFormCollect::rowsToProcess() const {
    std::vector<int> rows;
    const QModelIndexList selected = lbFiles->selectionModel()->selectedRows();
    if (selected.size() < 2) {
        rows.reserve(size_t(m_model.rowCount()));
        for (int i = 0; i < m_model.rowCount(); ++i) rows.push_back(m_model.foundRow(i));
        return rows;
    }
    std::vector<int> view;
    for (const QModelIndex& i : selected) view.push_back(i.row());
    // The selection model does not promise list order, so the rows are sorted to be processed as
    // they are listed.
    std::sort(view.begin(), view.end());
    for (int v : view) rows.push_back(m_model.foundRow(v));
    return rows;
}

QStringList TFormCollect::linesToProcess() const {
    QStringList out;
    // These rows count in the found list, so the line is asked of found() and not of the model,
    // whose line() takes view rows as in listedLines.
    for (int row : rowsToProcess()) out << m_model.found()->line(row);
    return out;
}

QStringList TFormCollect::listedLines() const {
    QStringList out;
    for (int i = 0; i < m_model.rowCount(); ++i) out << m_model.line(i);
    return out;
}

void TFormCollect::FormActivate() { cbTypeClick(); }

void TFormCollect::cbTypeClick() {
    // setWorking has disabled the buttons for the run, and a change arriving meanwhile must not
    // enable them again. setWorking calls this method once more when the run is over.
    if (m_working) return;
    const QString folder = EditPath->text().trimmed();
    const bool anyType = cbPic->isChecked() || cbText->isChecked() || cbSnd->isChecked() || cbMovie->isChecked() ||
                         cbFormula->isChecked();
    // Searching needs an existing folder and at least one type. The label is not required yet;
    // btnOKClick asks for it.
    btnSearch->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir() && anyType);
    btnOK->setEnabled(m_model.rowCount() > 0);
}

void TFormCollect::btnBrowseClick() {
    QString folder = BrowseForFolder(this, m_context.LocalText("4362", "Adjon meg egy útvonalat!"), EditPath->text());
    if (folder.isEmpty()) return;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // Setting the text fires textChanged, and through it cbTypeClick updates btnSearch.
    EditPath->setText(folder);
}

// Called over and over by the search and the processing: keeps the window alive and tells whether
// to go on. Events are let through at most once in 20 ms, so frequent calls stay cheap: with the
// last round at 90, a call at 105 skips it and one at 110 does it.
bool TFormCollect::keepGoing() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    if (clock.elapsed() - m_lastEvents >= 20) {
        QApplication::processEvents();
        // The time is taken after the events, so a handler that ran long does not bring on the
        // next round at once.
        m_lastEvents = clock.elapsed();
    }
    // Read last, because a Cancel click handled just above sets the flag.
    return !m_stop;
}

TCollectJob TFormCollect::job() const {
    TCollectJob j;
    // The found files belong to the folder that was searched, so that one is used even if the
    // field was edited afterwards; the field counts only when no search has run.
    j.startFolder = m_walkedFolder.isEmpty() ? startFolder() : m_walkedFolder;
    j.files = m_model.found();
    j.rows = rowsToProcess();
    j.label = label();
    j.keywords = keywordLines();
    // The patterns are likewise those of the last search and not of the type boxes as they stand
    // now.
    j.patterns = m_patterns;
    j.integrate = integrate();
    j.deleteSources = deleteSources();
    j.makeThumbnails = makeThumbnails();
    return j;
}

// Runs the job to its end or to a cancel and returns the collector's result. The call blocks, and
// the progress window stays responsive only through keepGoing(), which the collector reaches by
// its progress callback. `percent`, when given, hears of each change of the whole percentage.
TCollectResult TFormCollect::collect(Collector& collector, const TCollectJob& job,
                                     const std::function<void(int)>& percent) {
    // The run's progress in a window of its own, above this dialog: the count,
    // the file being made and a bar, with the dialog's Cancel.
    QDialog window(this);
    window.setObjectName(QStringLiteral("FormCollectProgress"));
    window.setWindowTitle(stripAccelerators(m_context.LocalText("4357", "Források feldolgozása")));
    auto* count = new QLabel(&window);
    count->setObjectName(QStringLiteral("LabelProgressCount"));
    auto* file = new QLabel(&window);
    file->setObjectName(QStringLiteral("LabelProgressFile"));
    file->setMinimumWidth(420);
    // As plain text, a file name containing something like "<b>" is shown literally and not taken
    // for markup.
    file->setTextFormat(Qt::PlainText);
    auto* bar = new QProgressBar(&window);
    bar->setObjectName(QStringLiteral("PBProgress"));
    // A range of 0 to 0 would turn the bar into an endless busy display, so an empty job gets a
    // maximum of 1.
    bar->setRange(0, std::max(1, job.count()));
    auto* cancel = new QPushButton(m_context.LocalText("4353", "&Mégsem"), &window);
    cancel->setObjectName(QStringLiteral("btnProgressCancel"));
    connect(cancel, &QPushButton::clicked, this, [this, cancel] {
        // The click only leaves a request; the run ends when the collector next asks. Disabling
        // the button shows that the click was taken.
        m_stop = true;
        cancel->setEnabled(false);
    });
    auto* v = new QVBoxLayout(&window);
    v->addWidget(count);
    v->addWidget(file);
    v->addWidget(bar);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(cancel);
    v->addLayout(h);
    // Closing the window is cancelling the run.
    connect(&window, &QDialog::rejected, this, [this] { m_stop = true; });
    const QString countFormat = m_context.LocalText("6118", "%d / %d elem");
    auto show = [&](int done, int total) {
        QString c = countFormat;
        // Each replacement takes the first "%d" still there, so 3 of 120 gives "3 / 120 elem". A
        // translated format needs both marks, with the finished count first.
        c.replace(c.indexOf(QLatin1String("%d")), 2, QString::number(done));
        c.replace(c.indexOf(QLatin1String("%d")), 2, QString::number(total));
        count->setText(c);
        bar->setMaximum(std::max(1, total));
        bar->setValue(done);
        const QString current = QDir::toNativeSeparators(collector.currentFile());
        // Cutting in the middle keeps the beginning of the path and the file name at its end
        // readable.
        file->setText(file->fontMetrics().elidedText(current, Qt::ElideMiddle, file->width()));
    };
    show(0, job.count());
    window.show();
    m_progress = &window;
    // Starting at -1 lets even 0 percent be reported once.
    int shown = -1;
    collector.progress = [&](int done, int total) {
        show(done, total);
        // The product is made in 64 bits: 30,000,000 files times 100 would not fit an int. One of
        // three gives 33, and an empty total counts as 100.
        const int p = total > 0 ? int(qint64(done) * 100 / total) : 100;
        if (percent && p != shown) percent(p);
        shown = p;
        // The answer carries m_stop back to the collector: false asks it to stop.
        return keepGoing();
    };
    collector.overwrite = [this](const QString& target) { return askOverwrite(target); };
    m_leftOutKnown = cbSkipKnown->isVisible() && cbSkipKnown->isChecked() ? m_model.knownCount() : 0;
    m_leftOutDuplicates = cbSkipDuplicates->isVisible() && cbSkipDuplicates->isChecked() ? m_model.duplicateCount() : 0;
    TCollectResult result = collector.run(job);
    // A cancel may come after the collector's last question; the result is then marked as
    // cancelled all the same.
    if (m_stop) result.cancelled = true;
    // The window lives on this call's stack, so the pointer to it is cleared before it goes.
    m_progress = nullptr;
    // The callback refers to local variables and widgets of this call and must not be kept by the
    // collector beyond it.
    collector.progress = nullptr;
    return result;
}

// Brackets a long run; each call with true needs one with false, because the override cursor is a
// stack. btnCancel is left out of the disabled widgets on purpose of use: it is the way to stop a
// search.
void TFormCollect::setWorking(bool working) {
    m_working = working;
    for (QWidget* w : std::initializer_list<QWidget*>{TabGeneral, TabKeys, TabFiles, btnSearch, btnOK, btnHelp})
        w->setEnabled(!working);
    if (working) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
    // The loop has enabled both buttons without looking, so cbTypeClick sets them right. It works
    // only because m_working was cleared first.
    if (!working) cbTypeClick();
}

void TFormCollect::btnSearchClick() {
    const QString start = startFolder();
    // Checked again, since the folder may have gone after the button was enabled.
    if (start.isEmpty() || !QFileInfo(start).isDir()) return;
    m_patterns = collect::buildPatternTexts(
        collect::collectFilters(m_context.filters().sounds),
        {cbPic->isChecked(), cbText->isChecked(), cbSnd->isChecked(), cbMovie->isChecked(), cbFormula->isChecked()});
    // The old results go before the search starts, so a run that is cancelled leaves none of them
    // in the list.
    m_model.clear();
    cbSkipKnown->hide();
    cbSkipDuplicates->hide();
    LabelCount->setText(QStringLiteral("0"));
    setWorking(true);
    // The count is shown as the files are found, a few times a second.
    QElapsedTimer shown;
    shown.start();
    collect::TWalkResult walk = collect::walkTree(
        start, m_patterns.joined(),
        [&](const collect::TFoundFiles& found, int) {
            if (shown.elapsed() >= 50) {
                shown.restart();
                LabelCount->setText(QString::number(found.size()));
                // Paints the number at once, without waiting for the next round of events.
                LabelCount->repaint();
            }
        },
        [this] { return keepGoing(); });
    m_unreadable = walk.unreadableFolders;
    m_walkedFolder = start;
    // The size has to be read before the next line moves the list away.
    LabelCount->setText(QString::number(walk.found.size()));
    // Shared and constant, so the model and the job can refer to one list, however long, without
    // copying it.
    auto found = std::make_shared<const collect::TFoundFiles>(std::move(walk.found));
    ContentIndex::TFoundContent content;
    // The comparison with known content is optional and is skipped for a stopped or empty search;
    // `content` then stays empty and marks no file. It gets keepGoing too, so Cancel works during
    // it.
    if (!walk.stopped && findKnown && !found->isEmpty()) content = findKnown(start, *found, [this] { return keepGoing(); });
    // Comes before the check of m_stop, so the cursor and the widgets are restored even when the
    // dialog closes.
    setWorking(false);
    if (m_stop) {
        // Cancel pressed during the walk: the dialog closes without processing.
        QDialog::reject();
        return;
    }
    // The model learns the skip settings before it receives the new list, so the list is judged by
    // them from the start.
    m_model.setSkipKnown(cbSkipKnown->isChecked());
    m_model.setSkipDuplicates(cbSkipDuplicates->isChecked());
    m_model.reset(found, content.known, content.duplicateOf);
    if (m_model.knownCount() > 0) {
        cbSkipKnown->setText(m_context.LocalText("4370", "A kaptárban már meglévő források &kihagyása (%d)")
                                 .replace(QLatin1String("%d"), QString::number(m_model.knownCount())));
        cbSkipKnown->show();
    }
    if (m_model.duplicateCount() > 0) {
        cbSkipDuplicates->setText(m_context.LocalText("4371", "A gyűjtésben többször talált források kihagyása (%d)")
                                      .replace(QLatin1String("%d"), QString::number(m_model.duplicateCount())));
        cbSkipDuplicates->show();
    }
    // setWorking(false) judged btnOK before the model was filled, so the count and the button are
    // brought up to date here.
    filesChanged();
    // An empty result leaves the user on the current page, where the folder or the types can be
    // changed.
    if (!found->isEmpty()) PageControl->setCurrentWidget(TabFiles);
}

void TFormCollect::filesChanged() {
    LabelCount->setText(QString::number(m_model.rowCount()));
    btnOK->setEnabled(m_model.rowCount() > 0);
}

void TFormCollect::lbFilesKeyDown(int key) {
    if (key != Qt::Key_Delete) return;
    const QModelIndexList selected = lbFiles->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    std::vector<int> rows;
    // The topmost removed row is remembered to place the cursor afterwards. With 10 rows, removing
    // 4 and 7 puts it on 4, where the next row has moved up; removing 8 and 9 leaves 8 rows, and
    // it goes to the last one, 7.
    int first = selected.first().row();
    for (const QModelIndex& i : selected) {
        rows.push_back(i.row());
        first = std::min(first, i.row());
    }
    m_model.removeRows(rows);
    filesChanged();
    if (m_model.rowCount() > 0) lbFiles->setCurrentIndex(m_model.index(std::min(first, m_model.rowCount() - 1)));
}

void TFormCollect::lbAllKeysClick() {
    const QStringList memo = keywordLines();
    bool any = false;
    for (QListWidgetItem* it : lbAllKeys->selectedItems())
        if (!memo.contains(it->text(), Qt::CaseInsensitive)) any = true;
    btnAdd->setEnabled(any);
}

void TFormCollect::btnAddClick() {
    QStringList lines = MemoKeys->toPlainText().split(QLatin1Char('\n'));
    for (QListWidgetItem* it : lbAllKeys->selectedItems()) lines << it->text();
    // The whole memo is rewritten, so lines typed by hand are trimmed and sorted along with the
    // added ones.
    MemoKeys->setPlainText(NewItem::tidyKeywordLines(lines).join(QLatin1Char('\n')));
    // Nothing selected is missing from the memo now; the next change of selection judges the
    // button again.
    btnAdd->setEnabled(false);
}

void TFormCollect::warn(const QString& id, const QString& text) {
    LocalMessageBox(this, m_context.LocalText(id, text), m_context.LocalText("101", "Figyelem!"),
                    m_context.LocalText("MB_OK", "&OK"), m_context.charSet(), 0, mbOk | mbIconError);
}

// Checks the input, runs `process` if one is set, and closes the dialog. The checks go from label
// to keywords to storable characters, and the first that fails shows its message, turns to the
// page with the field at fault and returns with the dialog still open.
void TFormCollect::btnOKClick() {
    if (label().isEmpty()) {
        warn(QStringLiteral("4361"), QStringLiteral("Meg kell adni a forrás cimkét!"));
        PageControl->setCurrentWidget(TabGeneral);
        coLabels->setFocus();
        return;
    }
    // An empty text means the label is acceptable; otherwise it is the message to show.
    if (const QString problem = labelProblemText(m_context, label()); !problem.isEmpty()) {
        LocalMessageBox(this, problem, m_context.LocalText("101", "Figyelem!"), m_context.LocalText("MB_OK", "&OK"),
                        m_context.charSet(), 0, mbOk | mbIconWarning);
        PageControl->setCurrentWidget(TabGeneral);
        coLabels->setFocus();
        if (coLabels->lineEdit()) coLabels->lineEdit()->selectAll();
        return;
    }
    if (keywordLines().isEmpty()) {
        warn(QStringLiteral("4360"), QStringLiteral("Meg kell adnia legalább egy kulcsszót!"));
        PageControl->setCurrentWidget(TabKeys);
        MemoKeys->setFocus();
        return;
    }
    // A hive holds Windows-1250 text only: say so before any item is made.
    for (auto [text, field, page] : {std::tuple{label(), static_cast<QWidget*>(coLabels), TabGeneral},
                                     std::tuple{keywordLines().join(QString()), static_cast<QWidget*>(MemoKeys), TabKeys}}) {
        // Only single characters are examined, which is why the keyword lines can be joined
        // without a separator. A null character means that all of the text can be stored.
        const QChar bad = AnsiCodec::firstNonAnsi(text);
        if (bad.isNull()) continue;
        QString t = m_context.LocalText("4090", "A szöveg olyan karaktert tartalmaz (%s),|amely nem rögzíthető.");
        t.replace(QLatin1String("%s"), QString(bad));
        LocalMessageBox(this, t, m_context.LocalText("101", "Figyelem!"), m_context.LocalText("MB_OK", "&OK"),
                        m_context.charSet(), 0, mbOk | mbIconWarning);
        PageControl->setCurrentWidget(page);
        field->setFocus();
        return;
    }
    if (process) {
        // Until the matching call below, Cancel and closing only set m_stop, so the dialog cannot
        // close underneath the processing.
        setWorking(true);
        process();
        setWorking(false);
    }
    // After a cancel the caller sees a rejected dialog, even though the processing has already
    // returned; without a `process` callback the dialog is simply accepted.
    if (m_stop) QDialog::reject();
    else accept();
}

void TFormCollect::btnCancelClick() {
    m_stop = true;
    // While the walk or the processing runs, it sees the flag and ends; the
    // dialog closes once it has.
    if (!m_working) QDialog::reject();
}

// Escape and the window's close button arrive here. During a run they only ask it to stop, as
// btnCancelClick does, because the running code still uses the dialog.
void TFormCollect::reject() {
    m_stop = true;
    if (!m_working) QDialog::reject();
}

void TFormCollect::btnHelpClick() { showHelpTopic(QStringLiteral("KV_Collect")); }

bool TFormCollect::askOverwrite(const QString& target) {
    // The question comes up in the middle of a run, under the wait cursor. An arrow is laid over
    // it for the box and taken off afterwards, which brings the wait cursor back.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QString t = m_context.LocalText("111", "%s fájl már létezik.");
    t.replace(QLatin1String("%s"), QDir::toNativeSeparators(target));
    QMessageBox box(QMessageBox::Warning, m_context.LocalText("102", "Vigyázat!"),
                    t + QLatin1Char('\n') + m_context.LocalText("112", "Kívánja felülírni?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("platformBox"));
    // Anything but Yes, closing the box included, keeps the existing file.
    const bool yes = box.exec() == QMessageBox::Yes;
    QApplication::restoreOverrideCursor();
    return yes;
}

// Builds the report in two parts: one line for each failure, then a head with the outcome and the
// counts. `failures`, when given, receives the full list, while the returned text shows only its
// beginning.
QString TFormCollect::summaryText(const TCollectResult& result, QStringList* failures) const {
    QStringList lines;
    // Folders the search could not read are failures too and come before the collector's own
    // problems.
    for (const QString& f : m_unreadable)
        lines << QDir::toNativeSeparators(f) + QStringLiteral(": ") +
                     m_context.LocalText("4382", "a mappa nem olvasható");
    for (const TCollectProblem& p : result.problems) {
        QString what;
        switch (p.kind) {
        // The continue goes to the next problem and not just out of the switch, so such a file
        // adds no failure line.
        case TCollectProblem::cpNoType: continue;  // counted on a line of its own
        case TCollectProblem::cpUnreadable: what = m_context.LocalText("4374", "nem olvasható, nem lett elem"); break;
        case TCollectProblem::cpBadName:
            what = m_context.LocalText("6110", "a neve vezérlő karaktert vagy \"\\\" jelet tartalmaz, nem lett elem");
            break;
        case TCollectProblem::cpNotStorable: what = m_context.LocalText("4376", "nem rögzíthető szöveg, nem lett elem"); break;
        case TCollectProblem::cpCopyFailed: what = m_context.LocalText("4377", "a másolás nem sikerült, az elem az eredetire mutat"); break;
        case TCollectProblem::cpNoThumbnail: what = m_context.LocalText("4378", "a kép nem tölthető be, nincs diakép"); break;
        case TCollectProblem::cpThumbnailNotSaved: what = m_context.LocalText("4379", "a diakép nem menthető"); break;
        case TCollectProblem::cpStoreRefused: what = m_context.LocalText("4380", "a kaptár nem vette fel"); break;
        case TCollectProblem::cpSourceNotDeleted: what = m_context.LocalText("4381", "az eredeti nem törölhető"); break;
        }
        // The name as it is: a control character shown by its code.
        QString name = QDir::toNativeSeparators(p.file);
        // Characters below 0x20 and 0x7f are replaced by U+FFFD, so a line break inside a file
        // name cannot split its entry in two.
        for (QChar& c : name)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QChar(0xFFFD);
        // The cause in the user's words; the system's English stays for the logs. A bad
        // name's reason is the character itself.
        const QString why = !p.why.ok() ? userReasonText(m_context, p.why)
                            : p.kind == TCollectProblem::cpBadName ? p.reason
                                                                   : QString();
        lines << name + QStringLiteral(": ") + what + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    if (failures) *failures = lines;
    auto count = [&](const char* id, const char* text, int n) {
        // The default texts contain accented Hungarian letters and are therefore read as UTF-8.
        return m_context.LocalText(QLatin1String(id), QString::fromUtf8(text)).replace(QLatin1String("%d"), QString::number(n));
    };
    QStringList head;
    head << (result.cancelled ? m_context.LocalText("6116", "A begyűjtés megszakadt.")
                              : m_context.LocalText("6117", "A begyűjtés befejeződött."));
    head << count("6111", "Elkészült elemek: %d", result.itemsMade);
    head << count("6112", "A kaptárban már meglévő, kihagyva: %d", m_leftOutKnown);
    head << count("6113", "Kétszer talált, kihagyva: %d", m_leftOutDuplicates);
    head << count("6114", "Típusa miatt kihagyva: %d", result.skippedByType);
    // The number covers unreadable folders as well: two of them and three reported problems give
    // 5.
    head << count("6115", "Hibás: %d", int(lines.size()));
    // Keeps the message box from outgrowing the screen: 15 failures show 12 lines and then "... és
    // még 3".
    constexpr int kShown = 12;
    QString text = head.join(QLatin1Char('\n'));
    if (!lines.isEmpty()) {
        text += QLatin1Char('\n') + QStringList(lines.mid(0, kShown)).join(QLatin1Char('\n'));
        if (lines.size() > kShown)
            text += QLatin1Char('\n') + m_context.LocalText("4383", "... és még %d")
                                            .replace(QLatin1String("%d"), QString::number(lines.size() - kShown));
    }
    return text;
}

void TFormCollect::showSummary(const TCollectResult& result) {
    // An error gets a box of its own. The summary follows only if items were made or problems
    // noted before it, since otherwise there is nothing to sum up.
    if (!result.error.isEmpty()) {
        // The reason in the user's language: the label's, or that no identifiers could be had.
        const QString why =
            !result.labelProblem.ok()
                ? labelProblemText(m_context, result.labelProblem)
                : m_context.LocalText(
                      "7116", "Nem adható ki új azonosító: a cimkék nyilvántartása nem írható.");
        // The "|" of the format becomes a line break before the reason is put in, so the reason
        // itself is not altered.
        QMessageBox box(QMessageBox::Critical, m_context.LocalText("103", "Hiba!"),
                        m_context.LocalText("4384", "A begyűjtés nem indítható:|%s")
                            .replace(QLatin1Char('|'), QLatin1Char('\n'))
                            .replace(QLatin1String("%s"), why),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("platformBox"));
        box.exec();
        if (result.itemsMade == 0 && result.problems.isEmpty()) return;
    }
    QStringList failures;
    const QString text = summaryText(result, &failures);
    // Only a run without failures and without a cancel gets the information icon; a single
    // unreadable folder is enough for the warning.
    const bool whole = failures.isEmpty() && !result.cancelled;
    QMessageBox box(whole ? QMessageBox::Information : QMessageBox::Warning, m_context.LocalText("101", "Figyelem!"),
                    text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("collectSummary"));
    // The detailed text holds every failure, including those the summary had to cut.
    if (!failures.isEmpty()) box.setDetailedText(failures.join(QLatin1Char('\n')));
    box.exec();
}
