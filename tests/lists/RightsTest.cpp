// The password prompt's rule and the rights record.
#include "GroupLabel.h"
#include "HiveRights.h"
#include "ItemRecord.h"
#include "ListsTestSupport.h"

namespace {

// Checks how passwords guard a hive, from the prompt down to the stored record. The prompt cases
// feed scripted keys through runPrompt into a TPasswordCheck and compare the rights, the way it
// closed and the retries. The record cases build a hive in a temporary directory, open it, change
// it through HiveRights or GroupLabel, and then read it back. Some of that reading goes through a
// second TTBase or from the hive file, so it doesn't rest on the object that wrote.
enum Key { kEnter, kEscape };
// `typed` is UTF-8 and is read only for kEnter; a kEscape step carries an empty string as filler.
struct Step {
    Key key;
    const char* typed;
};

// Runs the prompt's steps; returns the rights and whether it closed with OK
// (true), Cancel (false) or stayed open (-1 in `open`).
struct PromptRun {
    int rights = 0;
    int closed = -1;  // -1 still open, 0 cancel, 1 OK
    int retries = 0;
};
// Plays the keys against one TPasswordCheck, so its count of failed tries carries over from step
// to step. The rights are read after the last step, whichever way the prompt closed.
PromptRun runPrompt(const QString& view, const QString& modify, std::initializer_list<Step> steps) {
    TPasswordCheck c(view, modify);
    PromptRun run;
    for (const Step& s : steps) {
        // The `break`s in the switch below leave only the switch, so this check is what stops the
        // loop once the prompt has closed; later steps are not fed in.
        if (run.closed >= 0) break;
        if (s.key == kEscape) {
            c.escape();
            run.closed = 0;
            continue;
        }
        switch (c.enter(QString::fromUtf8(s.typed))) {
        case TPasswordCheck::pcAccept: run.closed = 1; break;
        case TPasswordCheck::pcReject: run.closed = 0; break;
        case TPasswordCheck::pcRetry: ++run.retries; break;
        }
    }
    run.rights = c.rights();
    return run;
}

}  // namespace

// A closed value of 0 doesn't mean no rights. With only the modify password set, "x" gives pcRetry
// (retries 1) and "y" gives pcReject (closed 0), yet the rights are hrView, since viewing was
// never protected. Escape at the same prompt gives hrNone.
TEST(PasswordPrompt, RetryAndEscapeRules) {
    const struct {
        const char* what;
        const char* view;
        const char* modify;
        std::initializer_list<Step> steps;
        int rights, closed, retries;
    } cases[] = {
        {"modify only: empty Enter twice gives view", "", "Titok", {{kEnter, ""}, {kEnter, ""}}, hrView, 0, 1},
        {"modify only: wrong twice gives view", "", "Titok", {{kEnter, "x"}, {kEnter, "y"}}, hrView, 0, 1},
        {"modify only: Escape at once gives nothing", "", "Titok", {{kEscape, ""}}, hrNone, 0, 0},
        {"modify only: right at the second try", "", "Titok", {{kEnter, "x"}, {kEnter, "Titok"}}, hrBoth, 1, 1},
        {"modify password in another case", "", "Titok", {{kEnter, "tITOK"}}, hrBoth, 1, 0},
        {"accented modify password in another case", "", "Árvíztűrő", {{kEnter, "ÁRVÍZTŰRŐ"}}, hrBoth, 1, 0},
        {"view only: right password gives both", "Nézd", "", {{kEnter, "nézd"}}, hrBoth, 1, 0},
        {"view only: wrong twice gives modify only", "Nézd", "", {{kEnter, "a"}, {kEnter, "b"}}, hrModify, 0, 1},
        {"both: view password gives view", "Lát", "Ír", {{kEnter, "lát"}}, hrView, 1, 0},
        {"both: modify password gives both", "Lát", "Ír", {{kEnter, "ÍR"}}, hrBoth, 1, 0},
        {"both: Escape after a retry", "Lát", "Ír", {{kEnter, "x"}, {kEscape, ""}}, hrNone, 0, 1},
        {"no passwords: Enter accepts", "", "", {{kEnter, "bármi"}}, hrBoth, 1, 0},
    };
    for (const auto& c : cases) {
        const PromptRun r = runPrompt(QString::fromUtf8(c.view), QString::fromUtf8(c.modify), c.steps);
        EXPECT_EQ(r.rights, c.rights) << c.what;
        EXPECT_EQ(r.closed, c.closed) << c.what;
        EXPECT_EQ(r.retries, c.retries) << c.what;
    }
}

// Stricter than the prompt, which takes "tITOK" for "Titok": here a difference in case in either
// of the two passwords makes the confirmation fail.
TEST(PasswordRules, ConfirmationIsCaseSensitive) {
    EXPECT_TRUE(HiveRights::confirmationMatches("Lát", "Ír", "Lát", "Ír"));
    EXPECT_FALSE(HiveRights::confirmationMatches("Lát", "Ír", "lát", "Ír"));
    EXPECT_FALSE(HiveRights::confirmationMatches("Lát", "Ír", "Lát", "ÍR"));
    EXPECT_TRUE(HiveRights::confirmationMatches("", "", "", ""));
    EXPECT_EQ(HiveRights::rightsWithoutPrompt("", ""), int(hrBoth));
    // -1 stands in place of a rights value as soon as one password is set, even if that is the
    // modify password alone.
    EXPECT_EQ(HiveRights::rightsWithoutPrompt("", "m"), -1);
}

TEST(PasswordRules, PasswordsThatCannotBeStored) {
    EXPECT_TRUE(HiveRights::passwordProblem("jó jelszó").isEmpty());
    EXPECT_TRUE(HiveRights::passwordProblem("").isEmpty());
    // A leading # or $ would look like the name and field markers of a record, "日本" has no
    // Windows-1250 form, and the last one is 21 characters long. Inner spaces and accented letters
    // are fine, as "jó jelszó" shows.
    for (const char* bad : {"#titok", "$titok", "日本", "123456789012345678901"})
        EXPECT_FALSE(HiveRights::passwordProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
}

// A hive without "_RIGHTS" gets the record; one with it keeps its other
// fields; the passwords read back as the rights check reads them.
TEST(RightsRecord, PasswordsAreStoredWithOrWithoutTheRecord) {
    for (const bool hadRecord : {false, true}) {
        QTemporaryDir d;
        const QString hive = d.path() + "/h.kap";
        makeHive(hive, numberedItems(1, 2));
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
        if (hadRecord) {
            // This record starts without password fields, so writePasswords has to add them to a
            // record that is already there, not just replace values.
            TStringList r{"#NAME", "_RIGHTS", "$COPYRIGHT", ansi("Első sor"), "$EXTRA", "marad"};
            ASSERT_TRUE(db.AppendRecord(&r));
        }
        QString error;
        ASSERT_TRUE(HiveRights::writePasswords(db, "Nézd", "Írd", &error)) << error.toStdString();
        QString view, modify;
        HiveFiles::readPasswords(db, view, modify);
        EXPECT_EQ(view, "Nézd") << hadRecord;
        EXPECT_EQ(modify, "Írd");
        const THiveRightsRecord rec = HiveRights::read(db);
        EXPECT_TRUE(rec.exists);
        EXPECT_EQ(rec.copyright, hadRecord ? QStringList{"Első sor"} : QStringList{});
        EXPECT_EQ(HiveFiles::itemCount(db), 2);  // the record is not an item
        // The check opens the files with its own TTBase while `db` is still open, so the password
        // change must already have reached them.
        EXPECT_TRUE(hiveProblems(hive).isEmpty());
        // Reopened: the rights check is asked.
        TTBase again;
        HiveFiles::applyStoreDesign(again);
        int asked = 0;
        // The callback's return value becomes the rights of the open. hrView is returned because
        // it differs from the hrBoth an unprotected hive gives.
        const THiveOpenResult r = HiveFiles::openHive(again, hive, "A001", [&](const QString& v, const QString& m) {
            ++asked;
            EXPECT_EQ(v, "Nézd");
            EXPECT_EQ(m, "Írd");
            return int(hrView);
        });
        // Without this count, a callback that was never called would skip the two expectations
        // inside it unnoticed.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(r.rights, int(hrView));
    }
}

// The passwords are set first because a new hive opens with hrBoth anyway; only the second write,
// with both empty, is then the cause of the free opening.
TEST(RightsRecord, ClearingThePasswordsOpensFreely) {
    QTemporaryDir d;
    const QString hive = d.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 1));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    ASSERT_TRUE(HiveRights::writePasswords(db, "a", "b"));
    ASSERT_TRUE(HiveRights::writePasswords(db, "", ""));
    EXPECT_EQ(HiveFiles::openHive(db, hive, "A001").rights, int(hrBoth));
}

TEST(RightsRecord, AuthorNoteIsStoredAndRefusedPasswordsChangeNothing) {
    QTemporaryDir d;
    const QString hive = d.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 1));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    ASSERT_TRUE(HiveRights::writeCopyright(db, {"© Szerző, 2024", "#második", "", ""}));
    // Four lines go in and two come back: the empty ones at the end are dropped, and "#második"
    // gains a leading space so that it can't be taken for a record's name line.
    EXPECT_EQ(HiveRights::read(db).copyright, (QStringList{"© Szerző, 2024", " #második"}));
    QString error;
    EXPECT_FALSE(HiveRights::writePasswords(db, "$rossz", "", &error));
    EXPECT_FALSE(error.isEmpty());
    const THiveRightsRecord rec = HiveRights::read(db);
    // No password was stored before the refused call, so an empty one here, with both note lines
    // still present, shows the record as it was.
    EXPECT_TRUE(rec.viewPsw.isEmpty());
    EXPECT_EQ(rec.copyright.size(), 2);
}

// The group label change: exactly the given records get the label and a new
// time; a short PROPS field is completed; a missing identifier is skipped.
TEST(GroupLabelChange, RewritesExactlyTheGivenRecords) {
    QTemporaryDir d;
    const QString hive = d.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 5));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
    // $PROPS holds a single line here, the label, with no source file or time after it.
    TStringList shortProps{"#NAME", "PA0010009", "$DENOM", "Rövid", "$KEYS", "k", "$PROPS", "Régi"};
    ASSERT_TRUE(db.AppendRecord(&shortProps));
    // Three of the four identifiers exist, so changed is 3 and missing is 1; an unknown identifier
    // is counted and doesn't make the whole call fail.
    const TGroupLabelResult r =
        GroupLabel::apply(db, {"PA0010002", "PA0010004", "PA0010009", "PA00100ZZ"}, "Új címke", "202512311159");
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    EXPECT_EQ(r.changed, 3);
    EXPECT_EQ(r.missing, 1);
    for (int i = 1; i <= 5; ++i) {
        // numberedItems(i, 1) rebuilds the identifier from the number, so i = 2 gives PA0010002.
        // Items 1, 3 and 5 must keep both the old label and the old time.
        const ItemRecord it = ItemRecord::fromLines(readItem(hive, numberedItems(i, 1)[0].id));
        const bool changed = i == 2 || i == 4;
        EXPECT_EQ(it.label, changed ? "Új címke" : "Képek") << i;
        EXPECT_EQ(it.timeText, changed ? "202512311159" : "202401021530") << i;
        EXPECT_EQ(it.sourceFile, QStringLiteral("f%1.bmp").arg(i));
    }
    const ItemRecord s = ItemRecord::fromLines(readItem(hive, "PA0010009"));
    EXPECT_EQ(s.label, "Új címke");
    // The completed field reads as an empty source file, and the new time still lands in its own
    // place.
    EXPECT_EQ(s.sourceFile, "");
    EXPECT_EQ(s.timeText, "202512311159");
    EXPECT_TRUE(hiveProblems(hive).isEmpty());
    // Every name a label may not have is refused before a record is touched.
    for (const QString& bad : {QString("  "), QString("_LASTID"), QString("_lastid"), QString(41, 'g'),
                               QString("#x"), QString("a\tb"), QString::fromUtf8("Жж")}) {
        const TGroupLabelResult refused = GroupLabel::apply(db, {"PA0010002"}, bad, "202601010000");
        EXPECT_TRUE(refused.failed) << bad.toStdString();
        EXPECT_EQ(refused.changed, 0);
        EXPECT_FALSE(refused.error.isEmpty());
    }
    // The label from the first change is still there after all the refusals.
    EXPECT_EQ(ItemRecord::fromLines(readItem(hive, "PA0010002")).label, "Új címke");
    // 40 characters is the longest label accepted; the 41 in the list above is one too many.
    EXPECT_FALSE(GroupLabel::apply(db, {"PA0010002"}, QString(40, 'g'), "202601010000").failed);
}
