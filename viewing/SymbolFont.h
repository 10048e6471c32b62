// The Symbol font's own code: a = alpha, p = pi, 0xE5 = the summation
// sign, 0xE6 to 0xEF the pieces of tall brackets...
#pragma once

namespace kalvor::formula {

// The Unicode character a byte of Symbol-font text stands for; 0 for a
// byte with no symbol of its own.
char16_t symbolFontChar(unsigned char byte);

}  // namespace kalvor::formula
