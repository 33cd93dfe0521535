#pragma once

// The function symbols of a program as readelf lists them, for oracles that must tell
// a function's code from data and padding.

#include "foundation/AddrRange.h"

#include <set>
#include <string>
#include <vector>

namespace ElfTest {

struct FunctionSymbol
{
    CAddrRange Range;
    std::string Name;
};

// The function symbols as readelf lists them (Thumb bit cleared): the sized
// ones are the program's code. Bytes of a code section outside them are data (literals, constants),
// where addr2line only guesses the nearest symbol.
std::vector<FunctionSymbol> FunctionSymbols(const std::string &path);
// The names of the function symbols that hold the address, with the names of
// size-0 symbols at the start of one of them (aliases of an entry).
std::set<std::string> SymbolsAt(const std::vector<FunctionSymbol> &symbols, U64 address);

} // namespace ElfTest
