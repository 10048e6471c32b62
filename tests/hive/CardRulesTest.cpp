// The card rules without a window: the save checks and their order, the
// keywords of new and edited cards, the integration copy, the messages of a
// refused update.
#include "CardRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes missing parent folders first, so a test can name a path such as /mine/kep.bmp in a fresh
// folder. A failed ASSERT_TRUE leaves only this helper; the calling test runs on.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with text that is not empty.
QByteArray readBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CardRules, ChecksRefuseTheFirstMissingFieldThenTextTheHiveCannotHold) {
    using namespace CardRules;
    struct Row {
        const char* what;
        TCardText card;
        TCardField field;
        const char* textId;
    };
    const TCardText full{"PA0010001", "Alma", {"gyümölcs"}, "Képek", "alma.bmp", {"Leírás"}, {}};
    auto with = [&](auto change) {
        // Works on a fresh copy of the valid card, so what checkCard reports for a row can come
        // only from that row's change.
        TCardText c = full;
        change(c);
        return c;
    };
    // Where several things are wrong, the row fixes which is told first: with name and keywords
    // both gone the answer is cfName with 4010, not 4011. The label's limit is tried on both
    // sides: 41 characters give 6103, 40 pass. A TAB is refused in the name and the file name but
    // allowed in the description.
    const Row rows[] = {
        {"nothing given: the name first", TCardText{}, cfName, "4010"},
        {"no name, no keywords", with([](TCardText& c) { c.name.clear(); c.keys.clear(); }), cfName, "4010"},
        {"no keywords", with([](TCardText& c) { c.keys.clear(); }), cfKeys, "4011"},
        {"no label", with([](TCardText& c) { c.label.clear(); }), cfLabel, "4012"},
        {"no source", with([](TCardText& c) { c.file.clear(); }), cfFile, "4013"},
        {"a keyword beyond Windows-1250", with([](TCardText& c) { c.keys << QString::fromUtf8("✓"); }), cfKeys, "4090"},
        {"a description beyond Windows-1250", with([](TCardText& c) { c.desc << QString::fromUtf8("日"); }), cfDesc, "4090"},
        {"the counter record's name as label", with([](TCardText& c) { c.label = "_lastid"; }), cfLabel, "6102"},
        {"a label longer than the key", with([](TCardText& c) { c.label = QString(41, 'k'); }), cfLabel, "6103"},
        {"a label of 40 characters", with([](TCardText& c) { c.label = QString(40, 'k'); }), cfNone, ""},
        {"a label of blanks", with([](TCardText& c) { c.label = "   "; }), cfLabel, "6100"},
        {"a label with a TAB", with([](TCardText& c) { c.label = "a\tb"; }), cfLabel, "6101"},
        {"a label beginning like a tag", with([](TCardText& c) { c.label = "#a"; }), cfLabel, "6109"},
        {"a label beyond Windows-1250", with([](TCardText& c) { c.label = QString::fromUtf8("Ж"); }), cfLabel, "4090"},
        {"a TAB in the name", with([](TCardText& c) { c.name = "Alma\tfa"; }), cfName, "6121"},
        {"a line break in a keyword", with([](TCardText& c) { c.keys << "a\nb"; }), cfKeys, "6121"},
        {"a TAB in the file name", with([](TCardText& c) { c.file = "a\tb.bmp"; }), cfFile, "6121"},
        {"a TAB in the description", with([](TCardText& c) { c.desc << "a\tb"; }), cfNone, ""},
        {"everything given", full, cfNone, ""},
    };
    for (const Row& r : rows) {
        const TCheckFailure f = checkCard(r.card);
        EXPECT_EQ(f.field, r.field) << r.what;
        EXPECT_EQ(f.textId.toStdString(), r.textId) << r.what;
        EXPECT_EQ(f.ok(), r.field == cfNone) << r.what;
        // bad is set only along with 4090, the answer to a character outside Windows-1250; for the
        // other refusals and for a good card it must stay null.
        EXPECT_EQ(!f.bad.isNull(), QString(r.textId) == "4090") << r.what;
    }
}

TEST(CardRules, KeywordsOfNewAndEditedCards) {
    // A new item's keywords: ASCII letters lower-cased (accented ones keep
    // their case), each once, lines kept as they are otherwise.
    EXPECT_EQ(CardRules::newItemKeywords({"Alma", "ALMA", QString::fromUtf8("ÖRÖM"), "", "piros ", "alma"}),
              QStringList({"alma", QString::fromUtf8("ÖrÖm"), "piros "}));
    // An edited card's keywords: trimmed, empty lines dropped, each once; the case stays.
    EXPECT_EQ(CardRules::editedKeywords({" Alma ", "", "   ", "Alma", "alma", "\tpiros"}),
              QStringList({"Alma", "alma", "piros"}));
}

TEST(CardRules, IntegrationCopy) {
    struct Row {
        const char* what;
        bool targetExists, overwrite, deleteSource;
        bool copied, sourceKept;
        const char* targetHolds;
    };
    const Row rows[] = {
        {"free target, folder made, source deleted", false, false, true, true, false, "source"},
        {"free target, source kept", false, false, false, true, true, "source"},
        {"existing target not replaced", true, false, true, false, true, "old"},
        {"existing target replaced", true, true, true, true, false, "source"},
    };
    for (const Row& r : rows) {
        QTemporaryDir dir;
        const QString source = dir.path() + "/mine/kep.bmp";
        const QString target = dir.path() + "/system/A001/A0010001.bmp";
        writeBytes(source, "source");
        if (r.targetExists) writeBytes(target, "old");
        const CardRules::TIntegration done = CardRules::integrateSource(source, target, r.overwrite, r.deleteSource);
        EXPECT_EQ(done.copied, r.copied) << r.what;
        // Deleting the source depends on the copy: the third row asks for it, yet its source stays
        // because the existing target was not replaced.
        EXPECT_EQ(done.sourceDeleted, r.copied && r.deleteSource) << r.what;
        EXPECT_EQ(QFile::exists(source), r.sourceKept) << r.what;
        EXPECT_EQ(readBytes(target), QByteArray(r.targetHolds)) << r.what;
        // A target left alone is reported with an error text, not passed over in silence.
        EXPECT_EQ(done.error.isEmpty(), r.copied) << r.what;
    }
    // Copying a file onto itself neither copies over it nor deletes it.
    QTemporaryDir dir;
    const QString same = dir.path() + "/A0010001.bmp";
    writeBytes(same, "self");
    // Both flags are set, the hardest case: a deletion after the copy would remove the only file
    // there is.
    const CardRules::TIntegration self = CardRules::integrateSource(same, same, true, true);
    EXPECT_FALSE(self.sourceDeleted);
    EXPECT_EQ(readBytes(same), "self");
}

TEST(CardRules, RefusedUpdatesSayWhy) {
    // Code 0 is no failure and must give neither an id nor a text. The codes -5, -3 and -1 share
    // one message, 4091; the others have their own.
    const std::pair<int, const char*> rows[] = {{0, ""}, {-7, "4050"}, {-4, "4051"}, {-2, "4052"},
                                                {-9, "4053"}, {-11, "7700"}, {-5, "4091"}, {-3, "4091"}, {-1, "4091"}};
    for (const auto& [code, id] : rows) {
        const CardRules::TSaveMessage m = CardRules::updateFailureText(code);
        EXPECT_EQ(m.textId.toStdString(), id) << code;
        EXPECT_EQ(m.text.isEmpty(), code == 0) << code;
    }
}
