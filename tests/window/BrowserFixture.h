#pragma once
// The main window on a hive in a temporary data root, as the window tests
// drive it: one application per test program, a fresh root per test, message
// boxes answered by the watcher and checked at the end.
#include "AppContext.h"
#include "BoxWatcher.h"
#include "TFormKalvorBrowser.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The test program's application, named after the program.
inline QApplication& windowTestApp() {
    static int argc = 1;
    static QByteArray name = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', -1).toLocal8Bit();
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

template <class Base = ::testing::Test>
class BrowserFixtureT : public Base {
protected:
    // A fresh data root below the temporary folder; `sub` gives it a folder of
    // its own when one test makes several. Any window and context go first.
    void prepareRoot(const QString& sub = QString()) {
        closeWindow();
        m_context.reset();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/" + (sub.isEmpty() ? QString() : sub + "/");
        qputenv("XDG_RUNTIME_DIR", (m_root + "run").toUtf8());
        QDir().mkpath(m_root + "run");
        QDir().mkpath(m_root + "bin");
    }

    // The program's context on the data root, made on first use; its default
    // hive is `m_hive`.
    AppContext& context() {
        if (!m_context) {
            AppContext::Origin o;
            o.programDir = m_root + "bin";
            o.systemConfigFile = m_root + "none.ini";
            o.userSettingsFile = m_root + "settings.ini";
            o.useEnvironment = false;
            m_context = std::make_unique<AppContext>(o);
            m_context->DefaultKAP = m_hive;
        }
        return *m_context;
    }

    // A new main window, shown after its two start-up commands ran; an earlier
    // one is closed first. An invalid `size` keeps the window's own.
    TFormKalvorBrowser& window(const QStringList& args = {"kalvor"}, QSize size = QSize(700, 500)) {
        closeWindow();
        m_window = std::make_unique<TFormKalvorBrowser>(context(), nullptr, args);
        if (size.isValid()) m_window->resize(size);
        m_window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return *m_window;
    }

    // Whatever a test left modified is dropped without a question.
    void closeWindow() {
        if (!m_window) return;
        m_window->setAttribute(Qt::WA_DeleteOnClose, false);
        m_window.reset();
    }

    // Adds "name<Tab>id" entries to the card list.
    void addEntries(TFormKalvorBrowser& w, const QList<TestItem>& items) {
        for (const TestItem& it : items) w.addEntry(it.name + '\t' + it.id);
    }

    // A click on a card list entry where the user's mouse lands.
    static void clickEntry(TFormKalvorBrowser& w, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QRect r = w.lbCards->visualItemRect(w.lbCards->item(row));
        QTest::mouseClick(w.lbCards->viewport(), Qt::LeftButton, mods, r.center());
        QCoreApplication::processEvents();
    }

    // The row of the entry whose identifier is `id`; -1 when there is none.
    static int rowOfId(const TFormKalvorBrowser& w, const QString& id) {
        for (int i = 0; i < w.lbCards->count(); ++i)
            if (w.lbCards->item(i)->text().endsWith('\t' + id)) return i;
        return -1;
    }

    void TearDown() override {
        closeWindow();
        EXPECT_TRUE(m_boxes.unexpected.isEmpty()) << m_boxes.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_boxes.allAnswered());
    }

    bool m_app = (windowTestApp(), true);  // before the watcher's timer
    QTemporaryDir m_dir;
    QString m_root, m_hive;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TFormKalvorBrowser> m_window;
    BoxWatcher m_boxes;
};

using BrowserFixture = BrowserFixtureT<>;
