/*
 * Asks gdb for the source lines of a list of addresses in one batch run, echoing an "@@" marker
 * before each query so that the parser can tie each answer to its address.
 */
#include "common/GdbLineTable.h"

#include "common/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace telvo_test {

std::map<uint64_t, std::pair<std::string, int>> GdbLinesAt(const std::string &path,
                                                           const std::vector<uint64_t> &addresses)
{
    std::map<uint64_t, std::pair<std::string, int>> lines;
    const std::string gdb = findProgram("gdb-multiarch");
    EXPECT_FALSE(gdb.empty()) << "gdb-multiarch is not installed (scripts/setup installs it)";
    if (gdb.empty() || addresses.empty())
        return lines;
    // -iex runs before gdb loads the program, so debuginfod is already off when symbols are read.
    std::vector<std::string> argv = {gdb, "-batch", "-nx", "-iex", "set debuginfod enabled off"};
    for (uint64_t address : addresses) {
        char text[64];
        snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(address));
        argv.insert(argv.end(),
                    {"-ex", std::string("echo @@") + text + "\\n", "-ex", std::string("info line *") + text});
    }
    argv.push_back(path);
    const ChildResult result = runChild(argv, 240000);
    // EXPECT only records a timeout; the output is still parsed.
    EXPECT_FALSE(result.timedOut);
    std::istringstream out(result.out);
    std::string line;
    uint64_t current = ~0ull;
    while (std::getline(out, line)) {
        if (line.rfind("@@", 0) == 0) {
            current = std::stoull(line.substr(2), nullptr, 16);
            lines[current] = {std::string(), 0};
            continue;
        }
        // Line 14 of "/path/util.c" starts at address 0x1178 <f> and ends at ...
        if (current == ~0ull || line.rfind("Line ", 0) != 0)
            continue;
        const size_t open = line.find(" of \"");
        // A failed first search carries npos into close, so one check covers both.
        const size_t close = open == std::string::npos ? open : line.find('"', open + 5);
        if (close == std::string::npos)
            continue;
        std::string file = line.substr(open + 5, close - open - 5);
        // Drops one step per pass: "../../src/a.c" becomes "../src/a.c", then "src/a.c".
        while (file.rfind("../", 0) == 0 || file.rfind("./", 0) == 0)
            file.erase(0, file.find('/') + 1);
        lines[current] = {file, std::atoi(line.c_str() + 5)};
    }
    return lines;
}

} // namespace telvo_test
