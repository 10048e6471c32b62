// Field tokenizer for the line-oriented symbol text form.
#pragma once

#include <QString>

class TpLoader {
public:
    // A zero separator stands for "^".
    explicit TpLoader(QChar separator);

    void SetText(const QString& text);

    // The characters from the current position up to the next separator (consumed,
    // not returned) or the end; then one leading '#' or '\'' and one trailing '#'
    // or '\'' are removed. Empty once the position is past the end.
    QString NextToken();

    // The next token as a signed 32-bit integer: decimal, or hexadecimal after a
    // leading '$' ("$FFFFFFFF" is -1). 0 when it does not convert.
    qint32 NextInt();

    QChar Separator() const { return m_separator; }
    int Position() const { return m_position; }

private:
    QChar m_separator;
    QString m_text;
    int m_position = 1;  // 1-based, as the text form is counted
};

namespace kalvor::formula {
// Decimal (and, when allowHex, "$"-hexadecimal) text to a signed 32-bit value.
// Leading and trailing blanks are allowed; anything else that does not convert,
// or a value out of range, gives ok = false.
qint32 parseInt32(QStringView text, bool allowHex, bool* ok = nullptr);
}  // namespace kalvor::formula
