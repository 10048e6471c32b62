/*
 * Builds and cuts apart the fixed-position text of item identifiers and the tab-separated card
 * list entries that carry them. make() joins a letter, a code and the digits from encodeBase36();
 * the part readers cut by position alone and check no characters.
 */
#include "ItemIdentifier.h"

namespace ItemId {

QString encodeBase36(int n) {
    if (n < 0 || n >= kCounterLimit) return {};
    QString out;
    // For 12345 the digits are 0, 9, 18 and 33, which gives "09IX".
    for (int weight : {36 * 36 * 36, 36 * 36, 36, 1}) {
        int digit = n / weight;
        n %= weight;
        out += QChar(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    return out;
}

int decodeBase36(const QString& s) {
    const int used = int(std::min<qsizetype>(s.size(), 5));
    long long value = 0;
    long long weight = 1;
    // The weight grows even past a character that adds nothing, so "1-0" gives 1296. Text after
    // the fifth character is ignored, so "000010" gives 1.
    for (int i = used - 1; i >= 0; --i, weight *= 36) {
        const QChar c = s.at(i).toUpper();
        if (c >= QLatin1Char('A') && c.unicode() < 128)
            value += weight * (c.unicode() - 'A' + 10);
        else if (c >= QLatin1Char('0') && c.unicode() < 128)
            value += weight * (c.unicode() - '0');
    }
    return value > INT32_MAX ? INT32_MAX : int(value);
}

Kind kindOf(QChar typeLetter) {
    switch (typeLetter.toUpper().unicode()) {
    case 'P': return Kind::Picture;
    case 'T': return Kind::Text;
    case 'S': return Kind::Sound;
    case 'M': return Kind::Movie;
    case 'F': return Kind::Formula;
    default: return Kind::Other;
    }
}

Kind kindOfId(const QString& id) { return id.isEmpty() ? Kind::Other : kindOf(id.at(0)); }

bool isTypeLetter(QChar c) { return kindOf(c) != Kind::Other; }

QString installCodeOf(const QString& id) { return id.size() >= 5 ? id.mid(1, 4) : QString(); }
QString counterOf(const QString& id) { return id.size() >= 9 ? id.mid(5, 4) : QString(); }
QString defaultThumbName(const QString& id) { return id.size() > 1 ? id.mid(1, 8) : QString(); }

// The code must have four characters, or counterOf() cuts at the wrong place. 'P', "A001" and 36
// give "PA0010010".
QString make(QChar typeLetter, const QString& installCode, int counter) {
    const QString digits = encodeBase36(counter);
    if (digits.isEmpty()) return {};
    return QString(typeLetter) + installCode + digits;
}

}  // namespace ItemId

// The name must hold no tab: the readers below split at the first one and would count the rest of
// the name as identifier.
QString cardListEntry(const QString& name, const QString& id) { return name + QLatin1Char('\t') + id; }

QString identifierOfEntry(const QString& entry) {
    const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : entry.mid(tab + 1);
}

QString nameOfEntry(const QString& entry) {
    const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
    return tab < 0 ? entry : entry.left(tab);
}

std::string identifierOfEntry(const std::string& entry) {
    const size_t tab = entry.find('\t');
    return tab == std::string::npos ? std::string() : entry.substr(tab + 1);
}
