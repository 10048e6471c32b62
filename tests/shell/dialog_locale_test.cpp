// Qt's file dialog shows dates and sizes in the program's language, whatever
// the system's locale: the program's start-up sets the locale Qt reads as its
// application is made. Qt reads it once per process, so the program runs once
// per language: the first argument is the language id ("HUN" or "ENG").
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "AppContext.h"
#include "ApplicationShell.h"
#include "QtTranslations.h"

namespace {

QString g_language;
QByteArray g_timeBefore;

// The text the dialog's detail view shows for `file` in `column` (1 size, 3 date).
QString shownFor(QFileDialog& dialog, const QString& file, int column) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return {};
    QAbstractItemModel* model = view->model();
    for (int wait = 0; wait < 200; ++wait) {
        const QModelIndex root = view->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == file)
                return model->index(r, column, root).data().toString();
        QTest::qWait(10);
    }
    return {};
}

}  // namespace

TEST(DialogLocale, FileDialogDatesAndSizesAreInTheProgramsLanguage) {
    const bool english = g_language == "ENG";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.path() + "/lecke.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1536, 'x'));
    ASSERT_TRUE(f.flush());
    const QDateTime when(QDate(2026, 3, 24), QTime(17, 6));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();

    QFileDialog dialog(nullptr, "x", dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    const QString date = shownFor(dialog, "lecke.txt", 3);
    const QString size = shownFor(dialog, "lecke.txt", 1);
    const QLocale expected(english ? "en_US" : "hu_HU");
    EXPECT_EQ(date.toStdString(), expected.toString(when, QLocale::ShortFormat).toStdString());
    EXPECT_EQ(date.toStdString(), english ? "3/24/26 5:06 PM" : "2026. 03. 24. 17:06");
    EXPECT_EQ(size.toStdString(), english ? "1.50 KiB" : "1,50 KiB");
}

// The environment goes back as it was for the programs started from here, and
// the C library writes numbers with a decimal point.
TEST(DialogLocale, EnvironmentAndTheCLibrarysNumbersAfterTheStart) {
    EXPECT_EQ(qgetenv("LC_TIME"), g_timeBefore);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_language = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("HUN");
    // A system locale of the other language: the program's must win.
    qputenv("LANG", g_language == "ENG" ? "hu_HU.UTF-8" : "en_US.UTF-8");
    g_timeBefore = qgetenv("LC_TIME");
    QTemporaryDir root;
    if (!root.isValid()) return 2;
    AppContext::Origin o;
    o.programDir = root.path() + "/bin";
    QDir().mkpath(o.programDir);
    if (g_language == "ENG") {
        QFile ini(o.programDir + "/kalvor.ini");
        if (!ini.open(QIODevice::WriteOnly)) return 2;
        ini.write("[General]\nLanguageID=ENG\n");
        ini.close();
        if (!QFile::copy(QStringLiteral(KALVOR_ENG_LNG), o.programDir + "/Kalvor2_ENG.lng")) return 2;
    }
    o.systemConfigFile = root.path() + "/none.ini";
    o.userSettingsFile = root.path() + "/settings.ini";
    o.useEnvironment = false;
    AppContext context(o);
    if (languageInUse(context) != g_language) return 3;
    const std::unique_ptr<QApplication> app = ApplicationShell::makeApplication(argc, argv, context);
    return RUN_ALL_TESTS();
}
