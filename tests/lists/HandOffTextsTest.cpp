// What the user reads when an item cannot be handed to the calling program.
#include "AppContext.h"
#include "HandOffTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(HandOffTexts, CopyFailureNamesTheFileTheCauseIsAbout) {
    QTemporaryDir d;
    ASSERT_TRUE(d.isValid());
    AppContext::Origin o;
    o.programDir = d.path() + "/bin";
    o.systemConfigFile = d.path() + "/none.ini";
    o.userSettingsFile = d.path() + "/settings.ini";
    o.useEnvironment = false;
    const AppContext c(o);
    const struct Case {
        SourceCopy::TCopyFailure failure;
        QString text;
    } cases[] = {
        {SourceCopy::cfDiskFull, "A másolás nem sikerült:\rNincs elég hely a lemezen:\r/cel/kep.jpg"},
        {SourceCopy::cfReadOnly, "A másolás nem sikerült:\rA cél mappa nem írható:\r/cel/kep.jpg"},
        {SourceCopy::cfExists, "A másolás nem sikerült:\rKözben létrejött egy ilyen nevű állomány:\r/cel/kep.jpg"},
        {SourceCopy::cfSourceUnreadable, "A másolás nem sikerült:\rA forrás fájl nem olvasható:\r/forras/kep.jpg"},
        {SourceCopy::cfOther, "A másolás nem sikerült:\rA fájl nem írható ide:\r/cel/kep.jpg"},  // never the English reason
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.failure));
        EXPECT_EQ(handOffTexts::copyFailure(c, k.failure, "cannot rename", "/forras/kep.jpg", "/cel/kep.jpg"), k.text);
    }
    // Only a path without a Windows-1250 form is refused, and it is named.
    EXPECT_TRUE(handOffTexts::pathRefusal(c, "/cel/Árvíztűrő tükörfúrógép.jpg").isEmpty());
    const QString refusal = handOffTexts::pathRefusal(c, "/cel/日本.jpg");
    EXPECT_TRUE(refusal.startsWith("A forrás elérési útja nem adható át:")) << refusal.toStdString();
    EXPECT_TRUE(refusal.endsWith("/cel/日本.jpg"));
    EXPECT_TRUE(handOffTexts::sourceMissing(c).startsWith("A forrás fájl nem található!"));
    // What a card hands over: the file its label's folders hold, or why not.
    const QString folder = d.path() + "/kepek/";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : {QString("alma.jpg"), QString::fromUtf8("日本.jpg")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct Pick {
        QString source, path, refusal;
    } picks[] = {
        {"alma.jpg", folder + "alma.jpg", {}},
        {"korte.jpg", {}, handOffTexts::sourceMissing(c)},
        {QString::fromUtf8("日本.jpg"), {}, handOffTexts::pathRefusal(c, folder + QString::fromUtf8("日本.jpg"))},
    };
    for (const Pick& p : picks) {
        const handOffTexts::TPick got = handOffTexts::pickForCaller(c, p.source, {folder});
        EXPECT_EQ(got.path, p.path) << p.source.toStdString();
        EXPECT_EQ(got.refusal, p.refusal) << p.source.toStdString();
    }
    // The caller's area: the advice, then the cause on a line of its own.
    EXPECT_EQ(handOffTexts::areaUnusable(c, "no such block"),
              "A hívó program átadási területe nem használható, így a kiválasztott elemet nem kapja meg.\r"
              "Indítsa újra a hívó programot.\nno such block");
}

}  // namespace
