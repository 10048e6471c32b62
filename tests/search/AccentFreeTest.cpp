// The accent-free search against a model of its rules written with Qt's
// Unicode decomposition, on a generated hive of Hungarian words; and the
// plain search against the same model with accents kept.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <set>

#include "SearchCore.h"
#include "SearchFixture.h"

namespace {

// Some words differ only in accents or case (nyár and nyar, szél and szel, ÁRVÍZTŰRŐ and
// arvizturo), so the accent-free and the plain search have different cards to find.
const char* const kWords[] = {
    "nyár",   "nyárfa",  "nyaraló", "nyar",    "erdő",    "erdős",  "Erdély", "erdő szél", "őz",      "ősz",
    "oszlop", "öröm",    "orom",    "ólom",    "út",      "üt",     "ütő",    "utó",       "úton",    "ütés",
    "körte",  "kert",    "alma",    "álmos",   "csiga",   "császár", "czár",  "szél",      "szel",    "gyümölcs",
    "gyula",  "túró",    "tűz",     "tüzes",   "Őrség",   "ország", "ló",     "lő",        "Ürömi",   "uram",
    "Kőszeg", "koszos",  "fűzfa",   "fuzio",   "ÁRVÍZTŰRŐ", "arvizturo", "tükörfúrógép", "TUKORFURO", "dzsungel", "dzseki",
};
constexpr int kWordCount = int(sizeof kWords / sizeof *kWords);

// Upper case without accents, by decomposition: the model's own rule.
QString folded(const QString& s, bool accentFree) {
    QString up = s.toUpper();
    if (!accentFree) return up;
    QString out;
    // Form D splits Ő into O and a combining mark of category Mark_NonSpacing, so dropping such
    // marks turns ŐRSÉG into ORSEG.
    for (QChar c : up.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}

// Both strings must already be folded the same way, because the comparison is case-sensitive. An
// empty term matches nothing at the start or inside, yet equals an empty value in exact mode.
bool modelMatch(const QString& term, const QString& value, TMatchPosition pos) {
    switch (pos) {
        case mpStart: return !term.isEmpty() && value.startsWith(term);
        case mpInside: return !term.isEmpty() && value.contains(term);
        case mpExact: return term == value;
    }
    return false;
}

// The part that goes into the hive, beside the same texts as QString, so the model never has to
// read the hive back.
struct Item {
    FixtureItem f;
    QString name, label, desc;
    QStringList keys;
};

class AccentFree : public ::testing::Test {
protected:
    void SetUp() override {
        const char types[] = "PSTMF";
        for (int i = 0; i < 400; ++i) {
            Item it;
            char id[16];
            // Nine characters and the terminator fit the buffer: i = 7 gives TA0010007. The
            // running number keeps the ids unique, which the sets of ids rely on.
            std::snprintf(id, sizeof id, "%cA001%04d", types[i % 5], i);
            // The factors 7 and 13 share no divisor with the 50 words, so over 400 items each word
            // serves eight times in each role. Item 0 gets nyár and nyar as keywords and erdős as
            // label.
            const std::string w1 = kWords[i % kWordCount], w2 = kWords[(i * 7 + 3) % kWordCount];
            const std::string w3 = kWords[(i * 13 + 5) % kWordCount];
            it.f = {id, w1 + " " + std::to_string(i), {w1, w2}, w3, {w2 + " és " + w1, w3}};
            it.name = QString::fromStdString(it.f.name);
            it.label = QString::fromStdString(w3);
            it.keys = {QString::fromStdString(w1), QString::fromStdString(w2)};
            // The description is modelled as one text with a line break after each line, so a
            // start match looks at its first line only. A trimmed term can't equal a text that
            // ends in a break, so exact mode finds nothing here.
            it.desc = QString::fromStdString(w2 + " és " + w1 + "\r\n" + w3 + "\r\n");
            items.push_back(it);
        }
        std::vector<FixtureItem> fs;
        for (const Item& it : items) fs.push_back(it.f);
        makeHive(hive, dir / "szavak.kap", fs);
    }

    std::set<std::string> model(int method, TMatchPosition pos, const QString& term, bool accentFree) const {
        const QString t = folded(term.trimmed(), accentFree);
        std::set<std::string> out;
        for (const Item& it : items) {
            bool hit = false;
            if (method == smKeyword) {
                // One matching keyword is enough for the card.
                for (const QString& k : it.keys) hit = hit || modelMatch(t, folded(k, accentFree), pos);
            } else if (method == smName) {
                hit = modelMatch(t, folded(it.name, accentFree), pos);
            } else if (method == smLabel) {
                hit = modelMatch(t, folded(it.label, accentFree), pos);
            } else {
                hit = modelMatch(t, folded(it.desc, accentFree), pos);
            }
            if (hit) out.insert(it.f.id);
        }
        return out;
    }

    // Each call uses a fresh core and fresh lists, so no earlier result can leak into the
    // comparison.
    std::set<std::string> searched(int method, TMatchPosition pos, const QString& term, bool accentFree) {
        TSearchCore core;
        core.assignFrom(hive);
        TSortedCardList cards;
        TIdentifierList ids;
        TSearchRequest r;
        r.method = method;
        r.position = pos;
        r.accentFree = accentFree;
        r.termText = cp(term.toStdString());
        core.run(r, cards, ids);
        std::set<std::string> out;
        // A line is the name, a tab and the id; only the id is kept, to compare with the model's
        // set.
        for (const std::string& l : cards.lines()) out.insert(l.substr(l.find('\t') + 1));
        return out;
    }

    TempDir dir;
    TTBase hive;
    std::vector<Item> items;
};

TEST_F(AccentFree, MatchesTheModelAtEveryPositionWithEveryMethod) {
    const char* const terms[] = {"nyar", "NYÁR", "erdo", "ERDŐ", "o", "ut", "üt", "orom", "cs", "sz",
                                 "gyu", "tuz", "ősz", "koszeg", "arvizturo", "tukorfurogep", "dzs", "Ű", "ES"};
    int compared = 0, differ = 0;
    for (int method : {smKeyword, smName, smLabel, smDescription})
        for (TMatchPosition pos : {mpStart, mpInside, mpExact})
            for (const char* term : terms)
                for (bool accentFree : {true, false}) {
                    SCOPED_TRACE(std::string(term) + " method " + std::to_string(method) + " position " +
                                 std::to_string(pos) + (accentFree ? " accent-free" : " plain"));
                    const QString t = QString::fromUtf8(term);
                    const std::set<std::string> want = model(method, pos, t, accentFree);
                    EXPECT_EQ(searched(method, pos, t, accentFree), want);
                    ++compared;
                    // Counts the accent-free cases whose expected cards change once accents are
                    // kept, to prove that the terms really exercise the folding.
                    if (accentFree && want != model(method, pos, t, false)) ++differ;
                }
    // The table is one where the accents matter.
    EXPECT_EQ(compared, 4 * 3 * 19 * 2);
    EXPECT_GT(differ, 60);
}

// Narrowing and subtracting compare the keywords without accents too.
TEST_F(AccentFree, NarrowAndSubtractByKeyword) {
    TSearchCore core;
    core.assignFrom(hive);
    TSortedCardList cards;
    TIdentifierList ids;
    TSearchRequest r;
    r.method = smName;
    r.position = mpInside;
    r.termText = " ";
    core.run(r, cards, ids);
    // Narrowing starts from this list, so it has to hold the whole hive first; each generated name
    // contains a space.
    ASSERT_EQ(cards.count(), int(items.size()));
    // The same lists are passed on, so each run works on the result of the one before.
    r.fate = sfNarrow;
    r.accentFree = true;
    r.termText = cp("NYAR;erdo");
    core.run(r, cards, ids);
    std::set<std::string> want;
    // Whole keywords count here, either term being enough: nyár and erdő qualify, nyárfa and erdő
    // szél don't.
    for (const Item& it : items)
        for (const QString& k : it.keys)
            if (folded(k, true) == "NYAR" || folded(k, true) == "ERDO") want.insert(it.f.id);
    std::set<std::string> got;
    for (const std::string& l : cards.lines()) got.insert(l.substr(l.find('\t') + 1));
    EXPECT_EQ(got, want);
    // Two empty sets would also be equal, so this makes sure something was found.
    ASSERT_FALSE(want.empty());
    r.fate = sfSubtract;
    // The accent-free flag is still set, so cards with the keyword nyar must go as well.
    r.termText = cp("nyár");
    core.run(r, cards, ids);
    for (const std::string& l : cards.lines()) {
        const std::string id = l.substr(l.find('\t') + 1);
        for (const Item& it : items)
            if (it.f.id == id)
                for (const QString& k : it.keys) EXPECT_NE(folded(k, true), "NYAR") << id;
    }
    // With no cards left the loop above would check nothing; those with erdő but no nyár must
    // remain.
    EXPECT_GT(cards.count(), 0);
}

}  // namespace
