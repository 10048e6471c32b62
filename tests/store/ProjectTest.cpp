/*
 * Sets up stores in different ways, by naming a data file, loading a project file or copying
 * another store, and checks which names, indexes and settings result. Most tests let one TTBase
 * write the files and a second one open them, so that what the second knows comes from disk and
 * not from memory. Loading a project answers 0 or a negative code, and some of these codes still
 * leave a store that is partly set up.
 */
#include <gtest/gtest.h>

#include "StoreTestSupport.h"

TEST(Project, DataNameKeepsCaseAndDerivesCompanions) {
    TempDir d;
    TTBase db;
    RecordingDelegate ui;
    db.setDelegate(&ui);
    // The name has no extension, so .kdb is added, and the log's name is formed from the same
    // base. The file does not exist: that is reported, but both names are kept and no index is
    // opened.
    db.SetDataName(d / "Data/Hive");
    EXPECT_EQ(db.DataName(), d / "Data/Hive.kdb");
    EXPECT_EQ(db.TDDName(), d / "Data/Hive.kdd");
    EXPECT_TRUE(ui.saw("Error: 920\rDatabase file does not exist: "));
    EXPECT_EQ(db.IndexCount(), 0);
}

TEST(Project, AutoIndexNamesTheMainIndexByFormat) {
    for (TIndexFormat f : {if3_2, if2_x}) {
        TempDir d;
        TTBase db;
        db.SetDebug(false);
        db.SetIndexFormat(f);
        ASSERT_TRUE(db.CreateDatabase(d / "hive.kdb", true));
        TTBase r;
        r.SetDebug(false);
        // r is told neither format nor index. It learns the format from the data file and derives
        // the main index's name from it, .kdx for 2.x and .mdx for 3.2.
        r.SetDataName(d / "hive.kdb");
        ASSERT_EQ(r.IndexCount(), 1);
        EXPECT_EQ(r.GetIndexInfo(0).FileName, d / (f == if2_x ? "hive.kdx" : "hive.mdx"));
        TStringList rr = rec({"#NAME", "N1", "$X", "v"});
        EXPECT_TRUE(r.AppendRecord(&rr, false));
        TStringList back;
        EXPECT_EQ(r.ReadRecord("N1", &back, 32), 0);
        EXPECT_EQ(back, rr);
        if (f == if2_x) EXPECT_EQ(readBytes(d / "hive.kdx").size(), 128u);
    }
}

TEST(Project, RoundTripAndDefaults) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    std::string text = readBytes(d / "h.tdp");
    // File names are written without their directory, so a hive can be moved as a whole; on
    // loading, the directory of the project file is put in front again.
    EXPECT_EQ(text,
              "Quorvex project\r\n\r\nTYPE=Quorvex\r\nVERSION=3.2\r\nCOMPARE=AnsiCompareText\r\nDATA=h.kap\r\n"
              "INDEX=h.ka1,NAME,10,0,1\r\nINDEX=h.ka2,KEYS,39,0,0\r\nINDEX=h.ka3,DENOM,80,0,0\r\nACTIVEINDEX=0\r\n");
    TTBase r;
    r.SetDebug(false);
    ASSERT_EQ(r.LoadProject(d / "h.tdp"), 0);
    EXPECT_EQ(r.DataName(), d / "h.kap");
    ASSERT_EQ(r.IndexCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.GetIndexInfo(i).FileName, db.GetIndexInfo(i).FileName);
        EXPECT_EQ(r.GetIndexInfo(i).KeyLength, db.GetIndexInfo(i).KeyLength);
        EXPECT_EQ(r.GetIndexInfo(i).Separator, db.GetIndexInfo(i).Separator);
        EXPECT_EQ(r.GetIndexInfo(i).IndexedBy, db.GetIndexInfo(i).IndexedBy);
    }
    EXPECT_EQ(r.ActiveIndex(), 0);
    EXPECT_EQ(r.CompareMethod(), cmAnsiCompareText);

    struct Case {
        std::string text;
        int result;
        TCompareMethod method;
        int keyLength, sep, flags;
    };
    // The result -2 means that an index could not be opened, yet it stays in the list with the
    // values of its line. A missing or unreadable number falls back to a default, 23 for the
    // length and 9 for the separator: "KEYS,x,,5" gives 23 and 9. Keywords may be in any case and
    // indented. Without a COMPARE line these stores end up with cmCompareText, and a COMPARE line
    // counts even after the INDEX line.
    const std::vector<Case> cases = {
        {"x\r\n\r\nTYPE=Quorvex\r\nVERSION=3.2\r\nDATA=h.kap\r\nCOMPARE=AnsiCompareStr\r\nINDEX=h.ka1,NAME,10,0,1\r\n", 0, cmAnsiCompareStr, 10, 0, 5},  // flags as the header has them
        {"x\r\nTYPE=quorvex\r\nVERSION=3.2\r\nDATA=h.kap\r\nINDEX=q.ka2,KEYS\r\n", -2, cmCompareText, 23, 9, 1},
        {"  type=QUORVEX\r\nversion=3.2\r\ndata=h.kap\r\nindex=q.ka2,KEYS,x,,5\r\ncompare=hstrcmp\r\n", -2, cmHStrCmp, 23, 9, 1},
        {"TYPE=Quorvex\r\nVERSION=3.2\r\nDATA=h.kap\r\nINDEX=gone.ka9,KEYS,12,59,0\r\n", -2, cmCompareText, 12, 59, 0},
    };
    for (const auto& c : cases) {
        writeBytes(d / "p.tdp", c.text);
        TTBase p;
        p.SetDebug(false);
        EXPECT_EQ(p.LoadProject(d / "p.tdp"), c.result) << c.text;
        EXPECT_EQ(p.CompareMethod(), c.method) << c.text;
        ASSERT_EQ(p.IndexCount(), 1) << c.text;
        EXPECT_EQ(p.GetIndexInfo(0).KeyLength, c.keyLength) << c.text;
        EXPECT_EQ(p.GetIndexInfo(0).Separator, c.sep) << c.text;
        // Bit 0 is masked out on both sides, so only the bits above it are checked: 5 stands for 4
        // here, and 1 for 0.
        EXPECT_EQ(p.GetIndexInfo(0).Flags & 0xFE, c.flags & 0xFE) << c.text;
        EXPECT_EQ(p.ProjectName(), d / "p.tdp");
    }
    // A damaged project naming one file twice, the names differing only
    // after a zero byte the system ends them at: one index, so that nothing
    // waits for a lock this very store holds.
    writeBytes(d / "p.tdp", std::string("TYPE=Quorvex\r\nVERSION=3.2\r\nDATA=h.kap\r\nINDEX=h.ka1,NAME,10,0,1\r\n"
                                        "INDEX=h.ka2\0a,KEYS,39,0,0\r\nINDEX=h.ka2\0b,KEYS,39,0,0\r\n",
                                        118));
    {
        // The length 118 given with the text above keeps it from ending at its first zero byte. It
        // is 39 for the first three lines, 25 for the NAME index and 27 for each of the other two,
        // and has to be counted anew when the text changes.
        TTBase p;
        p.SetDebug(false);
        p.LoadProject(d / "p.tdp");
        ASSERT_EQ(p.IndexCount(), 2);
        // The name is cut at the zero byte, which makes the two KEYS lines the same file.
        EXPECT_EQ(p.GetIndexInfo(1).FileName, d / "h.ka2");
    }
    writeBytes(d / "p.tdp", "TYPE=Other\r\nDATA=h.kap\r\n");
    TTBase other;
    other.SetDebug(false);
    // The type is judged before anything is taken over, so the DATA line of a foreign project
    // leaves no trace in the store. A project file that does not exist has a code of its own, -3.
    EXPECT_EQ(other.LoadProject(d / "p.tdp"), -5);
    EXPECT_TRUE(other.DataName().empty());
    EXPECT_TRUE(other.ProjectName().empty());
    EXPECT_EQ(other.LoadProject(d / "none.tdp"), -3);
}

TEST(Project, FormatChangeAndCreateOverExisting) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    std::string before = readBytes(d / "h.kap");
    db.SetIndexFormat(if3_2);  // unchanged: nothing written
    EXPECT_EQ(readBytes(d / "h.kap"), before);
    // A real change goes into the existing data file at once: the version text is the four bytes
    // from offset 16.
    db.SetIndexFormat(if3_1);
    EXPECT_EQ(readBytes(d / "h.kap").substr(16, 4), "3.1 ");
    TTBase again;
    again.SetDebug(false);
    again.SetIndexFormat(if3_2);
    // Creating over an existing file keeps the old one as a backup, .kap becoming .~ap. The "3.1 "
    // in the backup proves that it is the old file, as the new one is made as 3.2.
    ASSERT_TRUE(again.CreateDatabase(d / "h.kap", false));
    EXPECT_EQ(readBytes(d / "h.~ap").substr(16, 4), "3.1 ");
}

TEST(Project, AssignCopiesTheSetUp) {
    TempDir d;
    TTBase db;
    db.SetDebug(false);
    createHive(db, d / "h.kap");
    TStringList r = rec({"#NAME", "PA1", "$KEYS", "x"});
    db.AppendRecord(&r, false);
    db.SetActiveIndex(1);
    TTBase copy;
    // The copy takes over names, indexes and settings, and can then read the same files on its own
    // while db is still in use.
    copy.Assign(db);
    EXPECT_EQ(copy.DataName(), db.DataName());
    EXPECT_EQ(copy.IndexCount(), 3);
    EXPECT_EQ(copy.ActiveIndex(), 1);
    EXPECT_EQ(copy.CompareMethod(), db.CompareMethod());
    EXPECT_FALSE(copy.Debug());
    // Records are looked up by name, even though the active index copied from db is the KEYS
    // index.
    EXPECT_EQ(copy.ReadRecord("PA1", nullptr, 32), 0);
}
