// What opening a package does with its labels: asked once, added to the
// user's catalogue (a clash's folder after or before the user's) or used in
// place with nothing written; the choice remembered per package.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <map>

#include "PackageExport.h"
#include "PackageFixture.h"

namespace {

using Folders = std::map<QString, QStringList>;

class PackageLabelsTest : public PackageFixture {
protected:
    void SetUp() override {
        PackageFixture::SetUp();
        m_package = q(m_dir.path()) + "/stick/Lecke";
        QDir().mkpath(q(m_dir.path()) + "/stick");
        const TPackageSummary s = exportPackage(source(), m_ids, m_package);
        ASSERT_TRUE(s.ok) << s.errorText.toStdString();
        m_packageHive = packageHiveFile(m_package);
    }
    // A user's catalogue of its own with `labels`.
    void userWith(LabelCatalogue& user, const QString& name, const Folders& labels) {
        const QString root = q(m_dir.path()) + "/users/" + name + "/";
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(user.open(root));
        for (const auto& [label, folders] : labels) ASSERT_TRUE(user.setLabelPaths(label, folders));
    }
    QString m_package, m_packageHive;
};

}  // namespace

TEST_F(PackageLabelsTest, OpeningPlansAndDecisionsAsATable) {
    using Use = TPackageLabelUse;
    const QStringList mine{"/sajat/rajzok/"};
    struct Case {
        const char* what;
        Folders user;
        Use remembered;
        TPackageOpening::Step step;
        Use decision;
        QStringList packageFirst;
        Folders after;  // the user's catalogue as stored afterwards
    };
    const std::vector<Case> cases{
        {"new user, adds", {}, Use::Undecided, TPackageOpening::AskUse, Use::AddToMine, {},
         {{"Kepek", {"media/"}}, {"Rajzok", {"media/"}}}},
        {"a clash, the package's folder after mine", {{"Rajzok", mine}}, Use::Undecided, TPackageOpening::AskUse,
         Use::AddToMine, {}, {{"Kepek", {"media/"}}, {"Rajzok", {mine[0], "media/"}}}},
        {"a clash, the package's folder before mine", {{"Rajzok", mine}}, Use::Undecided, TPackageOpening::AskUse,
         Use::AddToMine, {"rajzok"}, {{"Kepek", {"media/"}}, {"Rajzok", {"media/", mine[0]}}}},
        {"in place: nothing written", {{"Rajzok", mine}}, Use::Undecided, TPackageOpening::AskUse, Use::InPlace, {},
         {{"Rajzok", mine}}},
        {"in place remembered, nothing new", {{"Kepek", {"media/"}}, {"Rajzok", {"media/"}}}, Use::InPlace,
         TPackageOpening::UseInPlace, Use::InPlace, {}, {{"Kepek", {"media/"}}, {"Rajzok", {"media/"}}}},
        {"known already, nothing asked", {{"Kepek", {"media/", "/x/"}}, {"Rajzok", {"/y/", "media/"}}}, Use::Undecided,
         TPackageOpening::Nothing, Use::Undecided, {}, {{"Kepek", {"media/", "/x/"}}, {"Rajzok", {"/y/", "media/"}}}},
        {"adding remembered, only new labels", {{"Rajzok", {"media/"}}}, Use::AddToMine, TPackageOpening::AddSilently,
         Use::AddToMine, {}, {{"Kepek", {"media/"}}, {"Rajzok", {"media/"}}}},
        {"adding remembered, a new clash", {{"Rajzok", mine}}, Use::AddToMine, TPackageOpening::AskClashes,
         Use::AddToMine, {}, {{"Kepek", {"media/"}}, {"Rajzok", {mine[0], "media/"}}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelCatalogue user;
        userWith(user, QString::number(++n), c.user);
        const TPackageOpening plan = planPackageOpening(m_packageHive, user, c.remembered);
        EXPECT_EQ(plan.step, c.step);
        ASSERT_TRUE(applyPackageLabelUse(plan, c.decision, user, c.packageFirst));
        user.setHiveFolder(hiveFolderOf(m_packageHive));
        const bool inPlace = c.decision == Use::InPlace;
        EXPECT_EQ(user.packageLabelsInUse().size(), inPlace ? 2 : 0);
        // Both labels known, own or in place; stored only what was added.
        EXPECT_EQ(user.labels(), QStringList({"Kepek", "Rajzok"}));
        for (const QString& l : user.labels())
            EXPECT_EQ(user.storedLabelPaths(l), c.after.count(l) ? c.after.at(l) : QStringList()) << l.toStdString();
        // Every item resolves to the package's copy either way.
        QString file = "alma (2).bmp";
        ASSERT_EQ(resolveSourcePath(file, user.labelPaths("Rajzok")), 0);
        EXPECT_EQ(file, m_package + "/media/alma (2).bmp");
        EXPECT_TRUE(user.hasLabel("Kepek"));
        if (inPlace) {
            // The package's folder first, then the user's own.
            EXPECT_EQ(user.labelPaths("rajzok").value(0), m_package + "/media/");
        }
    }
}

// In place is given up with the hive: the next hive opened, a package or not,
// sees only the user's own labels.
TEST_F(PackageLabelsTest, LabelsInPlaceAreGivenUpWhenAnotherHiveOpens) {
    LabelCatalogue user;
    userWith(user, "egy", {{"Rajzok", {"/sajat/"}}});
    const QByteArray before = readAll(user.fileName());
    ASSERT_TRUE(applyPackageLabelUse(planPackageOpening(m_packageHive, user, TPackageLabelUse::InPlace),
                                     TPackageLabelUse::InPlace, user));
    ASSERT_TRUE(user.hasLabel("Kepek"));
    EXPECT_EQ(readAll(user.fileName()), before);
    const TPackageOpening other = planPackageOpening(m_hive, user, TPackageLabelUse::Undecided);
    EXPECT_EQ(other.step, TPackageOpening::Nothing);
    EXPECT_TRUE(user.packageLabelsInUse().isEmpty());
    EXPECT_FALSE(user.hasLabel("Kepek"));
    user.setHiveFolder(hiveFolderOf(m_packageHive));
    EXPECT_EQ(user.labelPaths("Rajzok"), QStringList{"/sajat/"});
}

// The choice is kept per package in the user's settings: another package, or
// the same one under another path, is asked about again.
TEST_F(PackageLabelsTest, ChoiceIsRememberedPerPackage) {
    const QString settings = q(m_dir.path()) + "/settings.ini";
    PackageLabelMemory memory(settings, "Software\\Proba\\Browser");
    EXPECT_EQ(memory.of(m_packageHive), TPackageLabelUse::Undecided);
    ASSERT_TRUE(memory.remember(m_packageHive, TPackageLabelUse::InPlace));
    ASSERT_TRUE(QDir().mkpath(q(m_dir.path()) + "/masik"));
    ASSERT_TRUE(QFile::copy(m_packageHive, q(m_dir.path()) + "/masik/Lecke.kap"));
    PackageLabelMemory later(settings, "Software\\Proba\\Browser");
    EXPECT_EQ(later.of(m_package + "/../Lecke/Lecke.kap"), TPackageLabelUse::InPlace);
    EXPECT_EQ(later.of(q(m_dir.path()) + "/masik/Lecke.kap"), TPackageLabelUse::Undecided);
    ASSERT_TRUE(later.remember(m_packageHive, TPackageLabelUse::AddToMine));
    EXPECT_EQ(memory.of(m_packageHive), TPackageLabelUse::AddToMine);
}
