// Choices of a search run.
#pragma once

#include <string>

enum TSearchMethod : int { smIdentifier = 0, smKeyword = 1, smName = 2, smLabel = 3, smDescription = 4 };
enum TMatchPosition : int { mpStart = 0, mpInside = 1, mpExact = 2 };
enum TSearchFate : int { sfExtend = 1, sfNarrow = 2, sfSubtract = 3 };

// The type letters of the five item kinds in the order the type boxes give them.
inline constexpr const char* kAllTypeLetters = "PSTMF";

// The comparison of a term with a value: both upper-cased Windows-1250 bytes.
// An empty term is found in no value at the start or inside; under exact it
// equals an empty value only.
bool termMatches(const std::string& term, const std::string& upperValue, TMatchPosition position);
