/*
 * Converts between QString and the program's own ANSI code page by handing the work to the
 * collation module, and decodes a few other code pages through Qt. The QByteArray overloads wrap
 * the std::string ones, and upper-casing goes out to bytes and back.
 */
#include "AnsiCodec.h"

#include "Collation.h"

#include <QStringDecoder>

namespace AnsiCodec {

QString fromAnsi(std::string_view bytes) {
    const std::u16string u = kalvor::collation::toUtf16(bytes);
    // QChar and char16_t are both 16 bits wide; the explicit length keeps embedded NULs.
    return QString(reinterpret_cast<const QChar*>(u.data()), qsizetype(u.size()));
}

QString fromAnsi(const QByteArray& bytes) {
    return fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool toAnsi(const QString& text, std::string& out) {
    return kalvor::collation::fromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())), out);
}

bool toAnsi(const QString& text, QByteArray& out) {
    std::string s;
    // On failure this overload returns before touching the caller's array.
    if (!toAnsi(text, s)) return false;
    out = QByteArray(s.data(), qsizetype(s.size()));
    return true;
}

bool isAnsi(const QString& text) { return firstNonAnsi(text).isNull(); }

QChar firstNonAnsi(const QString& text) {
    std::string scratch;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A null QChar is the answer for "none found", so a NUL in the text must not be returned
        // as an offender.
        if (u == 0) continue;  // NUL is byte 0
        if (!kalvor::collation::fromUtf16(std::u16string_view(&u, 1), scratch)) return c;
    }
    return QChar();
}

QString upperAnsi(const QString& text) {
    std::string bytes;
    if (toAnsi(text, bytes)) return fromAnsi(kalvor::collation::upperAnsi(bytes));
    // Characters outside the code page: upper-case the rest one by one.
    QString out = text;
    for (QChar& c : out) {
        std::string one;
        const char16_t u = c.unicode();
        // A character that cannot be converted is left unchanged, while its neighbours are still
        // upper-cased.
        if (kalvor::collation::fromUtf16(std::u16string_view(&u, 1), one))
            c = fromAnsi(kalvor::collation::upperAnsi(one)).at(0);
    }
    return out;
}

int codePageOfCharSet(int charSet) {
    switch (charSet) {
    case 0: return 1252;
    case 204: return 1251;
    case 161: return 1253;
    case 162: return 1254;
    case 186: return 1257;
    // Covers 238 as well as unknown codes.
    default: return 1250;
    }
}

QString decodeCodePage(const QByteArray& bytes, int codePage) {
    switch (codePage) {
    case 1251: case 1252: case 1253: case 1254: case 1257: {
        // Builds names such as "windows-1251".
        QStringDecoder decoder(QByteArray("windows-") + QByteArray::number(codePage));
        if (decoder.isValid()) return decoder.decode(bytes);
        break;  // a Qt without the converter: fall back to the program's own code page
    }
    default:
        break;
    }
    return fromAnsi(bytes);
}

}  // namespace AnsiCodec
