#pragma once

// gdb's reading of a program's line table, as tests of more than one folder take it for the
// oracle where gdb and addr2line name different lines for one address.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace telvo_test {

// gdb's line at each address ("info line *ADDRESS"): the file as gdb names it (the
// part below any leading "../" steps, which gdb does not join to a directory) and the
// line; line 0 where gdb knows no line. gdb reads the line table with its statement
// rows: where a statement row starts a line at an address, it stays ahead of later
// rows there. Fails the test when gdb-multiarch is missing.
std::map<uint64_t, std::pair<std::string, int>> GdbLinesAt(const std::string &path,
                                                           const std::vector<uint64_t> &addresses);

} // namespace telvo_test
