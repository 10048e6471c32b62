// Fields of a separated text, and the search terms of a term box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// 0 for an empty text, otherwise one more than the number of separators.
int SubStrCount(std::string_view text, char separator);
// The n-th field (counted from 1) without its separators; empty when there is
// no such field.
std::string GetSubStr(std::string_view text, int n, char separator);

// The terms of a term text (Windows-1250 bytes): cut at each ";", each field
// trimmed of blanks and control characters at both ends and upper-cased by the
// ANSI rule. An empty field is an empty term; a text of blanks is one empty
// term; an empty text has no terms.
std::vector<std::string> searchTerms(std::string_view text);
