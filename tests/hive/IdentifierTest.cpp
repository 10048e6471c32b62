/*
 * Tests the text forms that items are addressed by: base-36 counters, identifiers and list
 * entries. An identifier is a kind letter, four characters of installation code and four base-36
 * digits, so SA001000C splits into S, A001 and 000C. A list entry is a name, a tab and an
 * identifier.
 */
#include <gtest/gtest.h>

#include "ItemIdentifier.h"

TEST(Base36, RoundTripsAtTheBoundaries) {
    // The values sit where a digit is gained: 36 is 0010, 36*36 = 1296 is 0100, and 1679615 = 36^4
    // - 1 is the largest that four digits can hold.
    const struct {
        int n;
        const char* text;
    } cases[] = {{0, "0000"}, {9, "0009"}, {10, "000A"}, {35, "000Z"}, {36, "0010"},
                 {1295, "00ZZ"}, {1296, "0100"}, {46655, "0ZZZ"}, {1679615, "ZZZZ"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ItemId::encodeBase36(c.n), QString::fromLatin1(c.text)) << c.n;
        EXPECT_EQ(ItemId::decodeBase36(QString::fromLatin1(c.text)), c.n) << c.text;
    }
}

TEST(Base36, OutOfRangeHasNoFourDigitForm) {
    // 36^4 needs a fifth digit, so the result is empty instead of a longer or wrapped text.
    EXPECT_TRUE(ItemId::encodeBase36(1679616).isEmpty());
    EXPECT_TRUE(ItemId::encodeBase36(-1).isEmpty());
}

TEST(Base36, DecodeIsLenient) {
    EXPECT_EQ(ItemId::decodeBase36("00zz"), 1295);         // lower case counts as upper
    EXPECT_EQ(ItemId::decodeBase36("0001X"), 36 + 33);     // five characters at most are used
    EXPECT_EQ(ItemId::decodeBase36("00010"), 36);
    EXPECT_EQ(ItemId::decodeBase36("000001"), 0);          // the sixth is ignored
    EXPECT_EQ(ItemId::decodeBase36("0 -1"), 1);            // blanks and signs add nothing
    EXPECT_EQ(ItemId::decodeBase36(""), 0);
}

TEST(Identifier, PartsAndKinds) {
    const QString id = "SA001000C";
    EXPECT_EQ(ItemId::installCodeOf(id), "A001");
    EXPECT_EQ(ItemId::counterOf(id), "000C");
    EXPECT_EQ(ItemId::defaultThumbName(id), "A001000C");
    // 37 is 1*36 + 1, hence the counter 0011.
    EXPECT_EQ(ItemId::make('P', "A001", 37), "PA0010011");
    EXPECT_TRUE(ItemId::make('P', "A001", 1679616).isEmpty());
    EXPECT_EQ(ItemId::kindOfId("pA0010000"), ItemId::Kind::Picture);
    EXPECT_EQ(ItemId::kindOfId("FA0010000"), ItemId::Kind::Formula);
    EXPECT_EQ(ItemId::kindOfId("XA0010000"), ItemId::Kind::Other);
    EXPECT_EQ(ItemId::kindOfId(""), ItemId::Kind::Other);
}

TEST(CardListEntry, IdentifierIsTheTextAfterTheFirstTab) {
    EXPECT_EQ(identifierOfEntry(cardListEntry("Ló", "PA0010000")), "PA0010000");
    // Only the first tab separates; later ones stay part of the identifier.
    EXPECT_EQ(identifierOfEntry(QString("a\tb\tc")), "b\tc");
    EXPECT_EQ(nameOfEntry(QString("a\tb\tc")), "a");
    EXPECT_TRUE(identifierOfEntry(QString("no tab here")).isEmpty());
    EXPECT_EQ(identifierOfEntry(std::string("x\tTA0010001")), "TA0010001");
    EXPECT_TRUE(identifierOfEntry(std::string("x")).empty());
}
