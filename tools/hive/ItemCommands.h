// The item commands of kalvor-hive: new-item, show-item, labels, label-path
// and demo. They work through the hive core and the label catalogue at the
// data root (or the folder given with --root).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

bool isItemCommand(const std::string& command);
// The item commands' usage text.
const char* itemUsage();
// `args` are the tool's arguments as given, the command among them.
struct TCliPassword;
int runItemCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const TCliPassword& password);
