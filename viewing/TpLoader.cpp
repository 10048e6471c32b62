/*
 * Splits a text into separator-delimited fields and converts fields to 32-bit integers. SetText
 * rewinds the position and each NextToken or NextInt call moves it past one field, so fields must
 * be read in stored order. NextInt drops the ok flag, so a stored 0, a malformed number and the
 * end of the text all give 0.
 */
#include "TpLoader.h"

#include <limits>

namespace kalvor::formula {

qint32 parseInt32(QStringView text, bool allowHex, bool* ok)
{
    if (ok)
        *ok = false;
    QStringView s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    bool hex = false;
    if (allowHex && !s.isEmpty() && s.front() == u'$') {
        hex = true;
        s = s.mid(1);
    }
    if (s.isEmpty())
        return 0;
    // The negative decimal limit is one larger so that -2147483648 converts.
    const quint64 limit = hex ? 0xFFFFFFFFull
                              : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (QChar c : s) {
        int digit;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        // Testing after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit accumulator cannot wrap.
        if (value > limit)
            return 0;
    }
    if (ok)
        *ok = true;
    // Hexadecimal text is the 32-bit pattern: $FFFFFFFF is -1.
    qint64 result = hex ? qint64(qint32(quint32(value))) : qint64(value);
    if (negative)
        result = -result;
    return qint32(result);
}

}  // namespace kalvor::formula

TpLoader::TpLoader(QChar separator)
    : m_separator(separator.isNull() ? QChar(u'^') : separator)
{
}

void TpLoader::SetText(const QString& text)
{
    m_text = text;
    m_position = 1;
}

QString TpLoader::NextToken()
{
    const qsizetype start = m_position - 1;
    if (start >= m_text.size())
        return {};
    qsizetype end = m_text.indexOf(m_separator, start);
    QString token;
    if (end < 0) {
        token = m_text.mid(start);
        m_position = int(m_text.size()) + 1;
    } else {
        token = m_text.mid(start, end - start);
        // Skips the separator and converts to 1-based: in "a^b" end is 1, m_position becomes 3 and
        // the next start is 2.
        m_position = int(end) + 2;
    }
    // Stripping follows the split, so a separator between quotes still ends the token.
    if (!token.isEmpty() && (token.front() == u'#' || token.front() == u'\''))
        token.remove(0, 1);
    if (!token.isEmpty() && (token.back() == u'#' || token.back() == u'\''))
        token.chop(1);
    return token;
}

qint32 TpLoader::NextInt()
{
    return kalvor::formula::parseInt32(NextToken(), true);
}
