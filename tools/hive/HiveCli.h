// kalvor-hive: works with hives and other record stores from the command line.
// Input and output are UTF-8; the store keeps Windows-1250.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

int runHiveCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
