// The installation configuration, the settings key and the data root.
#include "AppContext.h"
#include "InstallConfig.h"
#include "ShellTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Checks the way from a configuration file to the folders the program uses. InstallConfig picks
// and reads one file, expandDataRoot makes its folder absolute, resolveDataRoot chooses among the
// possible roots, and AppContext builds its folders and defaults on the result. The tests write
// their files into temporary folders; in this first one the steps build on each other, since each
// file written changes what the next load finds.
TEST(InstallConfig, ProgramFolderBeforeSystemFile) {
    QTemporaryDir dir;
    const QString prog = dir.path() + "/bin", sys = dir.path() + "/etc/kalvor.ini";
    QDir().mkpath(prog);

    // Neither file exists yet, so the defaults apply: code A001 and the base settings key.
    InstallConfig none = InstallConfig::load(prog, sys);
    EXPECT_FALSE(none.found());
    EXPECT_EQ(none.installCode, "A001");
    EXPECT_EQ(settingsKeyOf(none), "Software\\Tovenark\\Kalvor\\");

    writeBytes(sys, "[General]\nVersion=2.1\nVariant=E\nInstallCode=B777\nLanguageID=ENG\n");
    InstallConfig system = InstallConfig::load(prog, sys);
    EXPECT_EQ(system.file, sys);
    EXPECT_EQ(system.installCode, "B777");
    EXPECT_EQ(system.languageId, "ENG");
    // Version and variant are joined into one key part: 2.1 and E give version2.1E.
    EXPECT_EQ(settingsKeyOf(system), "Software\\Tovenark\\Kalvor\\version2.1E\\");

    // The program folder's file wins; a version without a variant keeps the base key.
    writeBytes(prog + "/kalvor.ini", "[General]\nVersion=3.0\nDataRoot=/srv/kalvor\n");
    InstallConfig local = InstallConfig::load(prog, sys);
    EXPECT_EQ(local.file, prog + "/kalvor.ini");
    EXPECT_EQ(local.dataRoot, "/srv/kalvor");
    // A001 and not the system file's B777: the two files are not merged, so what the chosen file
    // leaves out falls back to the default.
    EXPECT_EQ(local.installCode, "A001");
    EXPECT_FALSE(local.hasLanguageId);
    EXPECT_EQ(settingsKeyOf(local), "Software\\Tovenark\\Kalvor\\");

    // A version that is not "major.minor" does not name a key.
    writeBytes(prog + "/kalvor.ini", "[General]\nVersion=two\nVariant=E\n");
    EXPECT_EQ(settingsKeyOf(InstallConfig::load(prog, sys)), "Software\\Tovenark\\Kalvor\\");
}

TEST(DataRoot, ConfiguredFolderIsMadeAbsolute) {
    struct Case { const char* value; const char* want; };
    const Case cases[] = {
        {"", ""},
        {"/srv/kalvor", "/srv/kalvor"},
        {"~", "/home/u"},
        {"~/.local/share/Kalvor", "/home/u/.local/share/Kalvor"},
        {"$HOME/data", "/home/u/data"},
        {"${HOME}/data/", "/home/u/data"},
        {"  ~/data  ", "/home/u/data"},
        {"data", "/opt/kalvor/bin/data"},       // beside the configuration file
        {"../data", "/opt/kalvor/data"},
        {"~user/data", "/opt/kalvor/bin/~user/data"},  // no other user's home
        {"$HOMEDIR/x", "/opt/kalvor/bin/$HOMEDIR/x"},  // only the whole word
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandDataRoot(c.value, "/opt/kalvor/bin", "/home/u"), QString::fromUtf8(c.want)) << c.value;

    // Read from the file: the home folder is the user's.
    QTemporaryDir dir;
    writeBytes(dir.path() + "/kalvor.ini", "[General]\nDataRoot=~/.local/share/Kalvor\n");
    const InstallConfig config = InstallConfig::read(dir.path() + "/kalvor.ini");
    EXPECT_EQ(config.dataRoot, QDir::homePath() + "/.local/share/Kalvor");
    EXPECT_EQ(resolveDataRoot(dir.path(), config, QString(), dir.path() + "/xdg", true),
              QDir::homePath() + "/.local/share/Kalvor/");
}

TEST(DataRoot, EnvironmentThenConfigurationThenMarkedFolderAboveThenXdg) {
    QTemporaryDir dir;
    const QString prog = dir.path() + "/suite/prog";
    QDir().mkpath(prog);
    InstallConfig config;
    const QString xdg = dir.path() + "/xdg";

    EXPECT_EQ(resolveDataRoot(prog, config, "/env/root", xdg, true), "/env/root/");
    config.dataRoot = "/configured/";
    EXPECT_EQ(resolveDataRoot(prog, config, "/env/root", xdg, true), "/env/root/");
    EXPECT_EQ(resolveDataRoot(prog, config, QString(), xdg, true), "/configured/");
    config.dataRoot.clear();
    EXPECT_EQ(resolveDataRoot(prog + "/", config, QString(), xdg, true), dir.path() + "/suite/");
    // No folder above to write in: the user's data folder.
    EXPECT_EQ(resolveDataRoot("/nonexistent-kalvor/prog", config, QString(), xdg, true), xdg + "/Kalvor/");

    EXPECT_EQ(folderAbove("/a/b/"), "/a/");
    EXPECT_EQ(folderAbove("/a"), "/");
    EXPECT_EQ(folderAbove("/"), "/");
}

// A writable folder above the program is not enough: without the marker the
// data go to the user's own folder. This is what a root user gets for a
// program in /usr/bin, which root may write above.
TEST(DataRoot, FolderAboveOnlyWithThePortableMarker) {
    QTemporaryDir dir;
    const QString prog = dir.path() + "/suite/bin";
    QDir().mkpath(prog);
    const QString xdg = dir.path() + "/home/.local/share";
    const InstallConfig none;
    ASSERT_TRUE(QFileInfo(dir.path() + "/suite").isWritable());
    EXPECT_FALSE(isMarkedPortable(prog));
    EXPECT_EQ(resolveDataRoot(prog, none, QString(), xdg, isMarkedPortable(prog)), xdg + "/Kalvor/");
    writeBytes(prog + "/" + kPortableMarker, "");
    EXPECT_TRUE(isMarkedPortable(prog));
    EXPECT_EQ(resolveDataRoot(prog, none, QString(), xdg, isMarkedPortable(prog)), dir.path() + "/suite/");

    // The environment form reads the marker itself.
    qputenv("XDG_DATA_HOME", xdg.toUtf8());
    qunsetenv("KALVOR_ROOT");
    EXPECT_EQ(resolveDataRoot(prog, none), dir.path() + "/suite/");
    QFile::remove(prog + "/" + kPortableMarker);
    EXPECT_EQ(resolveDataRoot(prog, none), xdg + "/Kalvor/");
    qunsetenv("XDG_DATA_HOME");
}

TEST(DataRoot, NeverASystemFolderEvenWhenMarkedAndWritable) {
    struct Case { const char* folder; bool system; };
    const Case cases[] = {
        {"/", true},          {"/usr", true},       {"/usr/", true},          {"/usr/local", true},
        {"/usr/share", true}, {"/usr/lib", true},   {"/usr/local/share", true}, {"/opt", true},
        {"/etc", true},       {"/home", true},      {"/var", true},           {"/root", true},
        {"/tmp", true},       {"/opt/kalvor", false}, {"/home/anna", false},  {"/tmp/x/suite", false},
        {"/media/stick/Kalvor", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSystemFolder(c.folder), c.system) << c.folder;
    // /usr/bin/kalvor with the marker, run by root who may write /usr: still the user's folder.
    const InstallConfig none;
    if (QFileInfo("/usr").isWritable())
        EXPECT_EQ(resolveDataRoot("/usr/bin", none, QString(), "/root/.local/share", true), "/root/.local/share/Kalvor/");
}

TEST(AppContext, FoldersAndDefaultsFollowTheDataRoot) {
    testApp();
    QTemporaryDir dir;
    AppContext::Origin o;
    o.programDir = dir.path() + "/suite/prog";
    o.systemConfigFile = dir.path() + "/none.ini";
    o.userSettingsFile = dir.path() + "/settings.ini";
    // Otherwise an environment setting on the test machine could take the place of the root
    // expected below.
    o.useEnvironment = false;
    // The program folder is created so that the folder above it exists and can serve as the data
    // root.
    QDir().mkpath(o.programDir);
    writeBytes(dir.path() + "/settings.ini",
               "[Software]\nTovenark\\Kalvor\\Browser\\DestinationPath=/elsewhere/\n"
               "Tovenark\\Kalvor\\Browser\\MaxZoom=150\nTovenark\\Kalvor\\Browser\\CardList_Width=wide\n");

    AppContext c(o);
    // No configuration file exists, so the root is the folder above the program folder.
    const QString root = dir.path() + "/suite/";
    EXPECT_EQ(c.programDir(), o.programDir + "/");
    EXPECT_EQ(c.dataRoot(), root);
    EXPECT_EQ(c.albumDir(), root + "IGK/");
    EXPECT_EQ(c.DefaultKAP, root + "Kalvor.kap");
    EXPECT_EQ(c.userKey(), "Software\\Tovenark\\Kalvor\\Browser");

    // The settings file was there before the context was built, but its values are taken over only
    // by this call.
    c.readUserSettings();
    // The destination folder moves; the album stays under the computed root.
    EXPECT_EQ(c.DestinationPath, "/elsewhere/");
    EXPECT_EQ(c.albumDir(), root + "IGK/");
    EXPECT_EQ(c.MaxZoom, 150);
    EXPECT_EQ(c.CardList_Width, 180);  // not a number: the default stays
    EXPECT_EQ(c.DefaultKAP, root + "Kalvor.kap");
    EXPECT_EQ(c.Main_Bounds, "0,1,-1,-1,-1,-1,63,64,587,444");
}

// The installation code is positions 2 to 5 of every identifier: only four of
// 0-9 and A-Z are taken; anything else is marked so that the program refuses
// to start.
TEST(InstallConfig, InstallCodeIsExactlyFourDigitsOrCapitals) {
    QTemporaryDir dir;
    const QString ini = dir.path() + "/kalvor.ini";
    const struct {
        const char* line;  // as written in the file; null: no key at all
        bool valid;
    } cases[] = {
        {nullptr, true},  {"A001", true},       {"Z9Z9", true},  {"0000", true},
        {"A00012", false}, {"AB", false},       {"a001", false}, {"\xc3\x81" "001", false},
        {"A-01", false},  {"", false},         {"A0 1", false}, {"\"A001 \"", false},
    };
    for (const auto& k : cases) {
        QByteArray text = "[General]\n";
        if (k.line) text += QByteArray("InstallCode=") + k.line + "\n";
        writeBytes(ini, text);
        const InstallConfig c = InstallConfig::read(ini);
        EXPECT_EQ(c.installCodeValid, k.valid) << (k.line ? k.line : "(none)");
        if (!k.line) EXPECT_EQ(c.installCode, "A001");
    }
}
