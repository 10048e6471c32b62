// Item identifiers: a type letter, the four-character installation code and a
// four-digit base-36 counter ("PA0010000"). Identifiers are plain ASCII, so
// they travel as QString here and as the same bytes in the record store.
#pragma once

#include <QString>
#include <string>

namespace ItemId {

constexpr int kLength = 9;
constexpr int kCounterLimit = 36 * 36 * 36 * 36;  // 1,679,616 counters: 0000 .. ZZZZ

enum class Kind { Picture, Text, Sound, Movie, Formula, Other };

// Four base-36 digits, most significant first. Values outside
// 0 .. kCounterLimit - 1 have no four-digit form: the result is empty.
QString encodeBase36(int n);
// At most the first five characters, weights from the last one used: letters
// (upper-cased) count from 10 at "A", digits from 0, anything else adds nothing.
int decodeBase36(const QString& s);

// The kind told by the first letter of the identifier (compared upper-cased).
Kind kindOf(QChar typeLetter);
Kind kindOfId(const QString& id);
// "P", "T", "S", "M", "F": the letters of the five source kinds.
bool isTypeLetter(QChar c);

// Parts of an identifier; empty when the identifier is too short for them.
QString installCodeOf(const QString& id);  // positions 2 to 5
QString counterOf(const QString& id);      // positions 6 to 9
// Positions 2 to 9: the thumbnail name an item has unless it names another.
QString defaultThumbName(const QString& id);

// Builds letter + code + encoded counter; empty when the counter is out of range.
QString make(QChar typeLetter, const QString& installCode, int counter);

}  // namespace ItemId

// A card-list entry: item name, the store's identifier separator (a tab),
// identifier. The identifier is all text after the first separator; an entry
// without one has an empty identifier.
QString cardListEntry(const QString& name, const QString& id);
QString identifierOfEntry(const QString& entry);
QString nameOfEntry(const QString& entry);
// The same on the store's Windows-1250 bytes.
std::string identifierOfEntry(const std::string& entry);
