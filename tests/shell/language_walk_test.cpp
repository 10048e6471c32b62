// Every text a window shows comes from the language table: the windows are
// walked in English, where each text must be one of the English file's, and
// in a pseudo-language made from that file, where each must carry its marks.
// A text written into a window without the table shows up in either run.
#include "LanguageTable.h"
#include "AllWindows.h"
#include "ShellTestSupport.h"
#include "AnsiCodec.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Names that are the same in every language.
// The languages of the language menu are named in their own words.
const QStringList kNames = {"Tovenark", "Kalvor", "Kalvor Vendula", "MP3", "MIDI", "OK", "ID3", "Magyar", "English"};

QString normal(const QString& text) {
    // A menu item's shortcut after its tab is the key's name, not a text.
    QString t = stripAccelerators(text.section(QLatin1Char('\t'), 0, 0));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.trimmed();
}

bool hasLetters(const QString& t) {
    for (const QChar c : t)
        if (c.isLetter()) return true;
    return false;
}

// Every text a window shows: titles, labels, buttons, group titles, menu
// items, combo entries, tabs, hints and placeholders, each with where it is.
void collectTexts(QWidget* window, QList<QPair<QString, QString>>& out) {
    auto add = [&out](const QObject* where, const QString& text) {
        if (!text.isEmpty()) out << qMakePair(where->objectName() + " (" + where->metaObject()->className() + ")", text);
    };
    std::function<void(const QList<QAction*>&)> actions = [&](const QList<QAction*>& list) {
        for (QAction* a : list) {
            if (a->isSeparator() || !a->isVisible()) continue;
            add(a, a->text());
            if (a->menu()) actions(a->menu()->actions());
        }
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (w->isWindow()) add(w, w->windowTitle());
        if (auto* l = qobject_cast<QLabel*>(w)) add(l, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b, b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) add(g, g->title());
        if (auto* c = qobject_cast<QComboBox*>(w); c && !c->isEditable())
            for (int i = 0; i < c->count(); ++i) add(c, c->itemText(i));
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) add(t, t->tabText(i));
        if (auto* e = qobject_cast<QLineEdit*>(w)) add(e, e->placeholderText());
        // A memo the user cannot write in shows the program's words.
        if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && m->isReadOnly()) add(m, m->toPlainText());
        add(w, w->toolTip());
        if (auto* bar = qobject_cast<QMenuBar*>(w)) actions(bar->actions());
        if (auto* m = qobject_cast<QMenu*>(w)) actions(m->actions());
    }
}

class LanguageWalk : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        m_origin.programDir = m_dir.path() + "/bin";
        m_origin.systemConfigFile = m_dir.path() + "/none.ini";
        m_origin.userSettingsFile = m_dir.path() + "/settings.ini";
        m_origin.useEnvironment = false;
        QDir().mkpath(m_origin.programDir);
        writeBytes(m_origin.programDir + "/kalvor.ini", "[General]\nLanguageID=ENG\n");
        m_english = readBytes(testBinDir() + "/Kalvor2_ENG.lng");
        ASSERT_FALSE(m_english.isEmpty());
    }
    // Walks every window with `file` as the English language file; returns
    // the texts `accept` refuses, each with where it was shown.
    QStringList walk(const QByteArray& file, const std::function<bool(const QString&)>& accept) {
        writeBytes(m_origin.programDir + "/Kalvor2_ENG.lng", file);
        AppContext context(m_origin);
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QStringList refused;
        {
            AllWindows windows(context, shell);
            for (QWidget* w : windows.list) {
                QList<QPair<QString, QString>> texts;
                collectTexts(w, texts);
                for (const auto& [where, text] : texts)
                    for (const QString& line : normal(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                        if (hasLetters(line) && !kNames.contains(line.trimmed()) && !accept(line.trimmed()))
                            refused << w->objectName() + " / " + where + ": " + line;
            }
        }
        shell.mainWindow()->close();
        refused.removeDuplicates();
        return refused;
    }
    QTemporaryDir m_dir;
    AppContext::Origin m_origin;
    QByteArray m_english;
};

}  // namespace

TEST_F(LanguageWalk, EveryTextOfEveryWindowIsInTheEnglishFile) {
    LanguageTable eng;
    eng.loadBytes(m_english);
    // The English texts as lines, and those with a number or a name in them
    // as patterns.
    QSet<QString> lines;
    QList<QRegularExpression> patterns;
    for (const QString& entry : eng.lines()) {
        const qsizetype eq = entry.indexOf('=');
        if (eq < 0) continue;
        for (const QString& piece : normal(entry.mid(eq + 1).replace('|', '\n')).split('\n', Qt::SkipEmptyParts)) {
            lines.insert(piece.trimmed());
            if (piece.contains('%')) {
                QString re = QRegularExpression::escape(piece.trimmed());
                re.replace(QRegularExpression(R"(%(\\\.)?[0-9]*[sdu])"), ".*");
                re.replace(QRegularExpression(R"(%[0-9]+)"), ".*");
                patterns << QRegularExpression("^" + re + "$");
            }
        }
    }
    const QStringList refused = walk(m_english, [&](const QString& line) {
        if (lines.contains(line)) return true;
        for (const auto& p : patterns)
            if (p.match(line).hasMatch()) return true;
        return false;
    });
    EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').toStdString();
}

TEST_F(LanguageWalk, PseudoLanguageMarksEveryText) {
    // Each text of the English file between marks: a window text without
    // them did not come from the table.
    QByteArray pseudo;
    for (const QByteArray& raw : m_english.split('\n')) {
        QByteArray line = raw;
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) continue;
        const QByteArray id = line.left(eq), text = line.mid(eq + 1);
        if (id.compare("CharSet", Qt::CaseInsensitive) == 0 || text.isEmpty()) {
            pseudo += line + "\r\n";
            continue;
        }
        // Every line of a text (and every piece of a caption list) is marked.
        QList<QByteArray> pieces = text.split('|');
        for (QByteArray& p : pieces) p = "\xAB" + p + "\xBB";  // « » in the program's code page
        pseudo += id + "=" + pieces.join('|') + "\r\n";
    }
    const QStringList refused = walk(pseudo, [](const QString& line) {
        return line.contains(QChar(0x00AB)) || line.contains(QChar(0x00BB));
    });
    EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').toStdString();
}
