// The one place where text crosses between Windows-1250 bytes (files shared
// with other programs, the record store) and QString (widgets).
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace AnsiCodec {

// Windows-1250 bytes to text. Never fails: every byte has a character.
QString fromAnsi(std::string_view bytes);
QString fromAnsi(const QByteArray& bytes);

// Text to Windows-1250 bytes. False, with `out` unspecified, when a character
// has no Windows-1250 form: such input is refused, never silently replaced.
bool toAnsi(const QString& text, std::string& out);
bool toAnsi(const QString& text, QByteArray& out);
// True when every character of `text` has a Windows-1250 form.
bool isAnsi(const QString& text);
// The first character of `text` without a Windows-1250 form, or a null QChar.
QChar firstNonAnsi(const QString& text);

// The ANSI upper-case rule on text: characters whose capital has no
// Windows-1250 form stay as they are.
QString upperAnsi(const QString& text);

// Windows code page of a font character-set code: 238 -> 1250, 0 -> 1252,
// 204 -> 1251, 161 -> 1253, 162 -> 1254, 186 -> 1257. Any other code is
// taken as 1250, the program's own code page.
int codePageOfCharSet(int charSet);

// Bytes in the given Windows code page to text. Code pages other than the six
// above decode as 1250.
QString decodeCodePage(const QByteArray& bytes, int codePage);

}  // namespace AnsiCodec
