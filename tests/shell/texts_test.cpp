// Texts: the language table, language file decoding, filters, the accelerator
// stripper and the Windows-1250 codec.
#include "AnsiCodec.h"
#include "AppContext.h"
#include "DecoderProbe.h"
#include "LanguageTable.h"
#include "ShellTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks how the program's texts are found, decoded and turned into file filters. The table tests
// feed raw bytes straight to a LanguageTable, while the tests of file lookup and filters build an
// AppContext over a temporary folder. Those write their files first and make a new context after
// each change, since the language is settled when a context is built. The remaining tests cover
// the search for the decoder library, the removal of accelerator marks and the Windows-1250
// conversion.
LanguageTable tableOf(const QByteArray& bytes) {
    LanguageTable t;
    t.loadBytes(bytes);
    return t;
}

// Points every path it sets into dir and turns the environment off, so that the machine's own
// settings cannot change a result. Only the program folder is created. The caller must keep dir
// alive, because QTemporaryDir deletes the folder when it is destroyed.
AppContext::Origin originIn(const QTemporaryDir& dir) {
    AppContext::Origin o;
    o.programDir = dir.path() + "/bin";
    o.systemConfigFile = dir.path() + "/etc/kalvor.ini";
    o.userSettingsFile = dir.path() + "/settings.ini";
    o.useEnvironment = false;
    o.xdgDataHome = dir.path() + "/xdg";
    QDir().mkpath(o.programDir);
    return o;
}

}  // namespace

TEST(LocalText, LookupRules) {
    // Lines end here in CR LF, in LF alone (mb_ok) and in CR alone (4010), and each must split the
    // text. If a lone CR did not, 4010 would swallow the line after it and no longer be empty.
    const LanguageTable t = tableOf(
        "4100=&File\r\n"
        "mb_ok=&Fine\n"             // lower-case id still serves MB_OK
        "4010=\r"                   // empty text: the default
        "4020= padded text \r\n"    // blanks are part of the text
        "4030=one|two|three\r\n"
        "no equals sign here\r\n"
        "5000=zeta\r\n"
        "5000=alpha\r\n"            // sorts first, so it wins over the earlier line
        "CHARSET=238\r\n");
    struct Case { const char* id; const char* fallback; QString expected; };
    const Case cases[] = {
        {"4100", "&Fájl", "&File"},
        {"4100", "", "&File"},
        {"MB_OK", "&OK", "&Fine"},
        {"Mb_Ok", "&OK", "&Fine"},
        {"4010", "Default text", "Default text"},
        {"4020", "x", " padded text "},
        {"4030", "x", "one\rtwo\rthree"},
        {"5000", "x", "alpha"},
        {"no equals sign here", "dflt", "dflt"},
        {"9999", "a|b", "a\rb"},     // the default's bars become breaks too
        {"", "empty id", "empty id"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.text(c.id, QString::fromUtf8(c.fallback)), c.expected) << c.id;
}

TEST(LocalText, EmptyLineSortsBeforeItsDuplicate) {
    // "4010=" sorts before "4010=text": the first-sorted line is empty, so the
    // default wins even though another line has a text.
    const LanguageTable t = tableOf("4010=text\r\n4010=\r\n");
    // The order in the file does not matter: the empty line comes second here and still decides
    // the result.
    EXPECT_EQ(t.text("4010", "dflt"), "dflt");
}

TEST(LocalText, CharSetEntry) {
    // 238 is the answer for a table without the entry, for one that is not a number and for an
    // empty one; the entry's name is matched whatever its case.
    EXPECT_EQ(tableOf("").charSet(), 238);
    EXPECT_EQ(tableOf("charset=186\r\n").charSet(), 186);
    EXPECT_EQ(tableOf("CharSet=abc\r\n").charSet(), 238);
    EXPECT_EQ(tableOf("CharSet=\r\n").charSet(), 238);
}

TEST(LanguageFile, DecodedInTheCodePageOfItsCharSet) {
    // The same two bytes read differently in each code page.
    struct Case { const char* charSetLine; QString expected; };
    const Case cases[] = {
        {"", QString::fromUtf8("ěđ")},                   // no entry: Windows-1250
        {"CharSet=238\r\n", QString::fromUtf8("ěđ")},
        {"CharSet=0\r\n", QString::fromUtf8("ìð")},      // Windows-1252
        {"CharSet=204\r\n", QString::fromUtf8("мр")},    // Windows-1251
        {"CharSet=161\r\n", QString::fromUtf8("μπ")},    // Windows-1253
        {"CharSet=162\r\n", QString::fromUtf8("ìğ")},    // Windows-1254
        {"charset=186\r\n", QString::fromUtf8("ģš")},    // Windows-1257
        {"CharSet=128\r\n", QString::fromUtf8("ěđ")},    // unknown: the program's own
    };
    for (const Case& c : cases) {
        // The CharSet line is plain ASCII in each case, so it reads the same in all these code
        // pages, and its number decides how the two bytes after "4100=" are decoded.
        const LanguageTable t = tableOf(QByteArray(c.charSetLine) + "4100=\xEC\xF0\r\n");
        EXPECT_EQ(t.text("4100", "x"), c.expected) << c.charSetLine;
    }
}

TEST(LanguageFile, FoundInProgramFolderThenProgramSubfolder) {
    testApp();
    QTemporaryDir dir;
    const AppContext::Origin o = originIn(dir);

    {   // No language file at all: Hungarian defaults, character set 238.
        AppContext c(o);
        // With no kalvor.ini the language is HUN. A missing language file is no error: the file
        // name stays empty and LocalText gives back the default passed to it.
        EXPECT_EQ(c.languageId(), "HUN");
        EXPECT_TRUE(c.languageFile().isEmpty());
        EXPECT_EQ(c.charSet(), 238);
        EXPECT_EQ(c.LocalText("4100", "&Fájl"), QString::fromUtf8("&Fájl"));
    }
    writeBytes(o.programDir + "/kalvor.ini", "[General]\nLanguageID=ENG\n");
    writeBytes(o.programDir + "/Program/Kalvor2_ENG.lng", "CharSet=204\r\n4100=sub\r\n");
    {
        AppContext c(o);
        EXPECT_EQ(c.languageId(), "ENG");
        EXPECT_EQ(c.languageFile(), o.programDir + "/Program/Kalvor2_ENG.lng");
        EXPECT_EQ(c.LocalText("4100", "x"), "sub");
        EXPECT_EQ(c.charSet(), 204);
    }
    writeBytes(o.programDir + "/Kalvor2_ENG.lng", "4100=main\r\n");
    {
        AppContext c(o);
        EXPECT_EQ(c.languageFile(), o.programDir + "/Kalvor2_ENG.lng");
        EXPECT_EQ(c.LocalText("4100", "x"), "main");
        // Back to 238, although the file in the Program subfolder still says 204: the file in the
        // program folder replaces the other one, and their entries are not mixed.
        EXPECT_EQ(c.charSet(), 238);
    }
}

TEST(Filters, BuiltFromLocalNamesAndPatterns) {
    testApp();
    QTemporaryDir dir;
    const AppContext::Origin o = originIn(dir);
    AppContext c(o);
    const TFilters& f = c.filters();
    EXPECT_EQ(f.pictures, QString::fromUtf8(
        "Képek (*.bmp;*.rle;*.jpg;*.jpeg;*.gif;*.emf;*.wmf;*.ico;*.png;*.webp;*.tif;*.tiff;*.svg;*.heic;*.heif;*.avif)|"
        "*.bmp;*.rle;*.emf;*.gif;*.ico;*.jpg;*.jpeg;*.wmf;*.png;*.webp;*.tif;*.tiff;*.svg;*.heic;*.heif;*.avif|"
        "Bitképek (*.bmp)|*.bmp|Jpeg képek (*.jpg;*.jpeg)|*.jpg;*.jpeg|GIF képek (*.gif)|*.gif"));
    EXPECT_EQ(f.texts, QString::fromUtf8(
        "Szövegek (*.htx;*.txt)|*.htx;*.txt|Kalvor szövegek (*.htx)|*.htx|Formázatlan szövegek (*.txt)|*.txt"));
    EXPECT_EQ(f.movies, QString::fromUtf8("Filmek (*.avi;*.mpg;*.mpeg;*.mp4;*.m4v;*.webm;*.mkv;*.mov)|"
                                          "*.avi;*.mpg;*.mpeg;*.mp4;*.m4v;*.webm;*.mkv;*.mov"));
    EXPECT_EQ(f.formulas, QString::fromUtf8("Képletek (*.frm)|*.frm"));

    const QString noMp3 = QString::fromUtf8(
        "Hangok (*.wav;*.mid;*.rmi;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac)|"
        "*.wav;*.mid;*.rmi;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac|Hanghullám (*.wav)|*.wav|"
        "Szintetizátor (*.mid;*.midi; *.rmi)|*.mid;*.midi;*.rmi");
    EXPECT_EQ(f.sounds, noMp3);
    // The library named here is not needed for the filters; a path that is not empty is enough. It
    // adds *.mp3 after *.rmi in both lists and a separate MP3 entry at the end, and an empty path
    // takes them away again.
    c.setDecoderLibrary("/some/libqxmpeg.so");
    EXPECT_EQ(c.filters().sounds, QString::fromUtf8(
        "Hangok (*.wav;*.mid;*.rmi;*.mp3;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac)|"
        "*.wav;*.mid;*.rmi;*.mp3;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac|Hanghullám (*.wav)|*.wav|"
        "Szintetizátor (*.mid;*.midi; *.rmi)|*.mid;*.midi;*.rmi|MP3 (*.mp3)|*.mp3"));
    c.setDecoderLibrary(QString());
    EXPECT_EQ(c.filters().sounds, noMp3);

    // A language file renames the filters; the patterns stay.
    writeBytes(o.programDir + "/Kalvor2_HUN.lng", "200n=Formulas\r\n205=Sounds\r\n");
    // Hungarian is built in, but a Kalvor2_HUN.lng is read as well when there is one, and its
    // texts replace the built-in names.
    AppContext local(o);
    EXPECT_EQ(local.filters().formulas, "Formulas (*.frm)|*.frm");
    EXPECT_TRUE(local.filters().sounds.startsWith("Sounds (*.wav;*.mid;*.rmi;*.ogg;"));

    // Changes name|pattern pairs into Qt's form: "Szövegek (*.htx;*.txt)|*.htx;*.txt" becomes
    // "Szövegek (*.htx *.txt)". The patterns move into the brackets with blanks between them, and
    // the entries are joined by two semicolons.
    EXPECT_EQ(toDialogFilter(f.texts), QString::fromUtf8(
        "Szövegek (*.htx *.txt);;Kalvor szövegek (*.htx);;Formázatlan szövegek (*.txt)"));
}

TEST(DecoderProbe, ProgramFolderFirstThenLibraryFolderAndOnlyLoadable) {
    QTemporaryDir dir;
    const QString prog = dir.path() + "/prog", lib = dir.path() + "/lib";
    QDir().mkpath(prog);
    QDir().mkpath(lib);
    // These bytes must be a library that really loads on this machine, because the search tries
    // each file and not just its name.
    const QByteArray real = readBytes(FAKE_QXMPEG);
    ASSERT_FALSE(real.isEmpty());

    EXPECT_EQ(findDecoderLibrary(prog, lib), QString());
    writeBytes(lib + "/libqxmpeg.so", real);
    EXPECT_EQ(findDecoderLibrary(prog, lib), lib + "/libqxmpeg.so");
    // A file that does not load is passed over.
    writeBytes(prog + "/libqxmpeg.so", "not a shared library");
    EXPECT_EQ(findDecoderLibrary(prog, lib), lib + "/libqxmpeg.so");
    // With no library folder given, the unloadable file in the program folder is the only
    // candidate, so the result is empty.
    EXPECT_EQ(findDecoderLibrary(prog, QString()), QString());
    // Replaces the unloadable file with a good one. Both folders now hold a usable library and the
    // program folder wins.
    writeBytes(prog + "/libqxmpeg.so", real);
    EXPECT_EQ(findDecoderLibrary(prog, lib), prog + "/libqxmpeg.so");
}

TEST(Accelerators, Stripped) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"Új kaptár &létrehozása ...", "Új kaptár létrehozása ..."},
        {"Fish&&Chips", "Fish&Chips"},
        {"No marks", "No marks"},
        {"&&&A", "&A"},
        {"End&", "End"},
        {"", ""},
    };
    // A single mark is dropped and a pair leaves one. In "&&&A" the first two give "&" and the
    // third is dropped, so "&A" remains; a mark at the very end goes too.
    for (const Case& c : cases)
        EXPECT_EQ(stripAccelerators(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(AnsiCodec, RoundTripAndRefusal) {
    const QString hu = QString::fromUtf8("Árvíztűrő tükörfúrógép €");
    std::string bytes;
    ASSERT_TRUE(AnsiCodec::toAnsi(hu, bytes));
    // ű and ő are the letters to watch: they are FB and F5 in Windows-1250, but those bytes mean
    // other letters in Windows-1252. The euro sign is 80.
    EXPECT_EQ(bytes, "\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p \x80");
    EXPECT_EQ(AnsiCodec::fromAnsi(bytes), hu);

    const QString cyrillic = QString::fromUtf8("név: Жанна");
    EXPECT_FALSE(AnsiCodec::toAnsi(cyrillic, bytes));
    EXPECT_FALSE(AnsiCodec::isAnsi(cyrillic));
    // The é in "név" has a place in the code page, so the first character refused is the Cyrillic
    // Ж, U+0416.
    EXPECT_EQ(AnsiCodec::firstNonAnsi(cyrillic), QChar(0x0416));
    EXPECT_TRUE(AnsiCodec::isAnsi(hu));

    EXPECT_EQ(AnsiCodec::upperAnsi(QString::fromUtf8("árvíztűrő")), QString::fromUtf8("ÁRVÍZTŰRŐ"));
    // Characters outside the code page stay; the rest is upper-cased.
    EXPECT_EQ(AnsiCodec::upperAnsi(QString::fromUtf8("őж")), QString::fromUtf8("Őж"));
}
