// The comparison table of the accent-free search: each Windows-1250 byte
// upper-cased under the ANSI rule and stripped of its accents, so that "nyár"
// compares as "NYAR" and "erdő" as "ERDO". A letter without a plain form
// (ß, ł, đ: letters of their own in the collation) stays as upper-casing
// leaves it.
#pragma once

#include <array>
#include <string>

const std::array<char, 256>& foldAnsiTable();
