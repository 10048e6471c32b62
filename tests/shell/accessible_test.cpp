// A screen reader finds a name for every control of every window: the name
// Qt's accessibility gives it (its own text, its label's, or the one set for
// it), and a description for the controls that show only a picture.
#include "AllWindows.h"
#include "ShellTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSlider*>(w);
}

// A control inside another one (a combo box's own line edit, a scroll bar of
// a list, the buttons of a tab bar) is named through its owner.
bool partOfAnother(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QTabBar*>(p)) return true;
        if (qobject_cast<QAbstractItemView*>(p) || qobject_cast<QPlainTextEdit*>(p) || qobject_cast<QTextEdit*>(p))
            return true;  // scroll bars and editors inside views
    }
    return false;
}

}  // namespace

class Accessible : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        m_origin.programDir = m_dir.path() + "/bin";
        m_origin.systemConfigFile = m_dir.path() + "/none.ini";
        m_origin.userSettingsFile = m_dir.path() + "/settings.ini";
        m_origin.useEnvironment = false;
        QDir().mkpath(m_origin.programDir);
    }
    QTemporaryDir m_dir;
    AppContext::Origin m_origin;
};

TEST_F(Accessible, EveryControlOfEveryWindowHasANameAndPictureButtonsADescription) {
    AppContext c(m_origin);
    ApplicationShell shell(c);
    shell.start({"kalvor", "/NOSPLASH"});
    TFormKalvorBrowser* main = shell.mainWindow();
    AllWindows all(c, shell);
    const QList<QWidget*> windows = all.list;
    QStringList unnamed, undescribed;
    for (QWidget* window : windows) {
        window->show();
        QCoreApplication::processEvents();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // What is hidden is not read out.
            if (!isControl(w) || partOfAnother(w) || !w->isVisibleTo(window)) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            const QString where = window->objectName() + "/" + w->objectName() + " (" + w->metaObject()->className() + ")";
            if (a->text(QAccessible::Name).trimmed().isEmpty()) unnamed << where;
            auto* b = qobject_cast<QAbstractButton*>(w);
            if (b && b->text().isEmpty() && a->text(QAccessible::Description).trimmed().isEmpty() &&
                w->toolTip().isEmpty())
                undescribed << where;
        }
        window->hide();
    }
    // The card editor's fields are named by their labels, the lists by their roles.
    auto nameOf = [main](const char* object) {
        QWidget* w = main->findChild<QWidget*>(object);
        return w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString("(none)");
    };
    EXPECT_EQ(nameOf("EditName"), QString::fromUtf8("Név"));
    EXPECT_EQ(nameOf("EditFile"), QString::fromUtf8("Forrásfájl"));
    EXPECT_EQ(nameOf("lbCards"), "Kartonlista");
    EXPECT_EQ(nameOf("lbKeys"), "Kulcsszavak");
    EXPECT_FALSE(main->findChild<QWidget*>("btnNewCard")->accessibleDescription().isEmpty());
    EXPECT_TRUE(unnamed.isEmpty()) << "no accessible name:\n" << unnamed.join('\n').toStdString();
    EXPECT_TRUE(undescribed.isEmpty()) << "a picture button without a description:\n"
                                       << undescribed.join('\n').toStdString();
    main->close();
}
