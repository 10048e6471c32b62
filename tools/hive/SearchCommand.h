// kalvor-hive search: runs the search core on a hive and prints the card list.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// args[0] is "search". Returns the process exit code: 0 done (also with no
// hits), 1 the hive cannot be read, 2 bad arguments.
// The search command's usage text.
const char* searchUsage();
struct TCliPassword;
int runSearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                     const TCliPassword& password);
