/*
 * Tests turning an item into the flat lines of the store and back, and the time text kept with it.
 * The store side is Windows-1250 and ItemRecord holds QString, so both directions convert. Reading
 * is forgiving and fills gaps with empty values or defaults, while writing refuses an item that
 * cannot be stored and leaves the output list alone.
 */
#include <gtest/gtest.h>

#include "ItemRecord.h"

TEST(ItemRecord, ReadsAFullRecord) {
    const TStringList lines = {"#NAME", "PA0010001", "$DENOM", "Ló", "$KEYS", "állat", "ló",
                               "$PROPS", "KEPEK", "lovak/lo.jpg", "202401020304", "$DIA", "-", "$DESC", "egy", "kettő"};
    // The record text is Windows-1250: convert the UTF-8 literals first.
    TStringList cp;
    for (const auto& l : lines) {
        std::string b;
        ASSERT_TRUE(toStore(QString::fromUtf8(l.c_str()), b));
        cp.push_back(b);
    }
    const ItemRecord r = ItemRecord::fromLines(cp);
    EXPECT_EQ(r.id, "PA0010001");
    EXPECT_EQ(r.name, QString::fromUtf8("Ló"));
    EXPECT_EQ(r.keys, QStringList({QString::fromUtf8("állat"), QString::fromUtf8("ló")}));
    EXPECT_EQ(r.label, "KEPEK");
    EXPECT_EQ(r.sourceFile, "lovak/lo.jpg");
    EXPECT_EQ(r.timeText, "202401020304");
    // "-" under $DIA says that the item has no thumbnail. A missing $DIA means something else: the
    // default thumbnail name, as the next test shows.
    EXPECT_FALSE(r.hasThumbnail());
    EXPECT_EQ(r.desc, QStringList({"egy", QString::fromUtf8("kettő")}));
}

TEST(ItemRecord, ShortPropsAndMissingDiaAreTolerated) {
    // The values of $PROPS go by position: label, file, time. Those missing at the end read as
    // empty, and a '$' line ends the field, so in the fourth case "$DESC" must not be taken for
    // the label.
    const struct {
        TStringList lines;
        const char* label;
        const char* file;
        const char* time;
    } cases[] = {
        {{"#NAME", "TA0010002", "$PROPS", "L"}, "L", "", ""},
        {{"#NAME", "TA0010002", "$PROPS", "L", "a.txt"}, "L", "a.txt", ""},
        {{"#NAME", "TA0010002", "$PROPS"}, "", "", ""},
        {{"#NAME", "TA0010002", "$PROPS", "$DESC", "d"}, "", "", ""},
        {{"#NAME", "TA0010002"}, "", "", ""},
    };
    for (const auto& c : cases) {
        const ItemRecord r = ItemRecord::fromLines(c.lines);
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.sourceFile, c.file);
        EXPECT_EQ(r.timeText, c.time);
        EXPECT_EQ(r.thumbName(), "A0010002");  // no DIA: positions 2 to 9
        EXPECT_TRUE(r.hasThumbnail());
    }
}

TEST(ItemRecord, WritesTheEditorsOrderAndOmitsDefaults) {
    ItemRecord r;
    r.id = "SA001000C";
    r.name = "Harang";
    // The empty keyword in the middle is dropped on writing; an empty line would otherwise stand
    // between the two real ones in the record.
    r.keys = {"hang", "", "templom"};
    r.label = "HANGOK";
    r.sourceFile = "harang.wav";
    r.timeText = "202501311259";
    r.dia = "sa001000c";  // the identifier itself, ignoring case: not written
    TStringList out;
    ASSERT_TRUE(r.toLines(out));
    EXPECT_EQ(out, TStringList({"#NAME", "SA001000C", "$DENOM", "Harang", "$KEYS", "hang", "templom", "$PROPS",
                                "HANGOK", "harang.wav", "202501311259"}));

    r.dia = "KOZOS001";
    r.desc = {"#1 sor", "második\r\nsor"};
    ASSERT_TRUE(r.toLines(out));
    // The eleven lines from above, then $DIA with its value and $DESC with two lines: 11 + 2 + 3 =
    // 16.
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[11], "$DIA");
    EXPECT_EQ(out[12], "KOZOS001");
    EXPECT_EQ(out[13], "$DESC");
    EXPECT_EQ(out[14], " #1 sor");  // would otherwise open a field
    // The CR and the LF are each replaced by a blank, hence the two blanks. One line of
    // description thus stays one line in the store, and reading back gives two lines again.
    EXPECT_EQ(fromStore(out[15]), QString::fromUtf8("második  sor"));
    EXPECT_EQ(ItemRecord::fromLines(out).desc.size(), 2);
}

TEST(ItemRecord, RefusesWhatCannotBeStored) {
    ItemRecord r;
    r.id = "PA0010000";
    r.keys = {"kulcs"};
    r.name = QString::fromUtf8("日本");
    // Filled beforehand to show that a refused conversion does not clear or half-fill the caller's
    // list.
    TStringList out = {"untouched"};
    QString error;
    EXPECT_FALSE(r.toLines(out, &error));
    EXPECT_TRUE(error.contains("Windows-1250"));
    EXPECT_EQ(out, TStringList({"untouched"}));
    r.name = "ok";
    // A keyword of blanks counts as none, and an item needs at least one. Further down, a missing
    // identifier is refused as well.
    r.keys = {" "};
    EXPECT_FALSE(r.toLines(out, &error));
    r.keys = {"k"};
    r.id.clear();
    EXPECT_FALSE(r.toLines(out, &error));
}

TEST(TimeText, WritesTwelveDigitsOfLocalTime) {
    const QDateTime t(QDate(2024, 3, 7), QTime(8, 5, 59));
    EXPECT_EQ(itemTimeText(t), "202403070805");
    // Seconds are not part of the text, so 08:05:59 comes back as 08:05:00.
    EXPECT_EQ(parseItemTimeText(itemTimeText(t)), QDateTime(QDate(2024, 3, 7), QTime(8, 5)));
}

TEST(TimeText, FallsBackPartByPart) {
    // Each part is read on its own, and one that is missing, unreadable or out of range takes its
    // default: year 1990, month and day 1, time 0. "2024133299996" splits into 2024, 13, 32, 99,
    // 99 and 6, so only the year survives. For "20230229" the month is valid and kept, and only
    // the day falls back to 1.
    const struct {
        const char* text;
        QDateTime want;
    } cases[] = {
        {"20240307080559", QDateTime(QDate(2024, 3, 7), QTime(8, 5, 59))},
        {"xxxx0307080559", QDateTime(QDate(1990, 3, 7), QTime(8, 5, 59))},
        {"2024xx07", QDateTime(QDate(2024, 1, 7), QTime(0, 0))},
        {"202403xx1010", QDateTime(QDate(2024, 3, 1), QTime(10, 10))},
        {"202403071010zz", QDateTime(QDate(2024, 3, 7), QTime(10, 10))},
        {"2024133299996", QDateTime(QDate(2024, 1, 1), QTime(0, 0))},   // out of range
        {"20230229", QDateTime(QDate(2023, 2, 1), QTime(0, 0))},       // no such day
        {"", QDateTime(QDate(1990, 1, 1), QTime(0, 0))},
    };
    for (const auto& c : cases) EXPECT_EQ(parseItemTimeText(c.text), c.want) << c.text;
}
