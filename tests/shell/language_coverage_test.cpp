// The English language file covers every text id the program asks for: the
// ids written at LocalText call sites in the sources, and the ids asked for
// while the shell starts and its windows are built.
#include "AppContext.h"
#include "ApplicationShell.h"
#include "LanguageTable.h"
#include "ShellTestSupport.h"
#include "TFormKalvorBrowser.h"
#include "TMsgDialog.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks that the English language file has a text for each id the program is seen to ask for. One
// test scans the sources for ids written as literals in LocalText calls; the other starts and
// closes the shell and takes the ids the language table recorded. Both collect all missing ids
// before failing, so one run shows the whole list.
LanguageTable english() {
    LanguageTable t;
    const QString file = testBinDir() + "/Kalvor2_ENG.lng";
    // ASSERT needs a function that returns void, so a failed load is only noted here; the scan
    // stops on the empty table.
    EXPECT_TRUE(t.loadFile(file)) << file.toStdString() << " is not beside the program";
    return t;
}

}  // namespace

TEST(EnglishTexts, EveryIdAtACallSiteIsTranslated) {
    const LanguageTable eng = english();
    ASSERT_FALSE(eng.isEmpty());
    // Captures a literal that is the first argument, with or without QStringLiteral or a u prefix.
    // An id held in a variable is not matched; such ids are left to the run-time test.
    const QRegularExpression call(R"(LocalText\(\s*(?:QStringLiteral\(\s*)?u?"([^"]*)\")");
    int found = 0;
    QStringList missing;
    for (const char* area : {"app", "platform", "shell", "hive", "search", "sources", "viewing", "help"}) {
        QDirIterator it(QString(KALVOR_SOURCE_DIR) + "/" + area, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString source = QString::fromUtf8(readBytes(file));
            for (const auto& m : call.globalMatch(source)) {
                ++found;
                const QString id = m.captured(1);
                // The empty fallback makes an unknown id come back empty, and an id with an empty
                // text counts as missing too.
                if (eng.text(id, QString()).isEmpty())
                    missing << QFileInfo(file).fileName() + ": " + id;
            }
        }
    }
    EXPECT_GT(found, 0) << "the scan found no call sites at all";
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(EnglishTexts, EveryIdAskedForAtRunTimeIsTranslated) {
    testApp();
    const LanguageTable eng = english();
    QTemporaryDir dir;
    AppContext::Origin o;
    o.programDir = dir.path() + "/bin";
    o.systemConfigFile = dir.path() + "/none.ini";
    o.userSettingsFile = dir.path() + "/settings.ini";
    o.useEnvironment = false;
    QDir().mkpath(o.programDir);
    AppContext context(o);
    {
        // The block destroys the shell before the ids are read, so ids asked for while it closes
        // are included.
        ApplicationShell shell(context);
        shell.start({"kalvor", "/NOSPLASH"});
        shell.mainWindow()->close();
    }
    // Ids that callers pass to the message box.
    for (const char* id : {"MB_OK", "MB_YESNO", "MB_YESNOCANCEL", "101", "102", "103", "104"})
        context.LocalText(id, QString());

    const QSet<QString>& asked = context.language().requestedIds();
    EXPECT_GT(asked.size(), 20);
    QStringList missing;
    for (const QString& id : asked)
        if (eng.text(id, QString()).isEmpty()) missing << id;
    // A QSet has no fixed order; sorting keeps the failure message stable.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}
