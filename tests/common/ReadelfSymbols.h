#pragma once

// The symbol table as `readelf -sW` lists it, read once for every test folder that takes its
// expectations from readelf: all symbols, or the functions alone.

#include <cstdint>
#include <string>
#include <vector>

namespace telvo_test {

// One row of `readelf -sW`: "    42: 08000031    28 FUNC    GLOBAL DEFAULT    1 next_id".
struct ReadelfSymbol
{
    uint64_t Value = 0; // as listed: an ARM Thumb function keeps bit 0
    uint64_t Size = 0;
    std::string Type;    // "FUNC", "OBJECT", "NOTYPE", ...
    std::string Binding; // "LOCAL", "GLOBAL", "WEAK"
    std::string Section; // the section's number, or "UND", "ABS", "COM"
    std::string Name;
};

// Every symbol row of readelf's listing, in its order; other lines are skipped.
std::vector<ReadelfSymbol> ParseReadelfSymbols(const std::string &listing);

// The function symbols defined in a section, their Thumb bit cleared from Value: where a
// function's code starts.
std::vector<ReadelfSymbol> ReadelfFunctionSymbols(const std::string &listing);

// Where the function `name` starts by that listing (Thumb bit cleared); 0 when it has none.
uint64_t ReadelfFunctionStart(const std::string &listing, const std::string &name);

} // namespace telvo_test
