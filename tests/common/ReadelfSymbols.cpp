#include "common/ReadelfSymbols.h"

#include <cstdlib>
#include <sstream>

namespace telvo_test {

namespace {

bool IsNumber(const std::string &text, int base)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    std::strtoull(text.c_str(), &end, base);
    return *end == '\0';
}

} // namespace

std::vector<ReadelfSymbol> ParseReadelfSymbols(const std::string &listing)
{
    std::vector<ReadelfSymbol> symbols;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, value, size, visibility;
        ReadelfSymbol symbol;
        if (!(fields >> number >> value >> size >> symbol.Type >> symbol.Binding >> visibility >>
              symbol.Section))
            continue;
        // "Num:" is the heading; a row starts with its index and a colon.
        if (number.size() < 2 || number.back() != ':' || !IsNumber(number.substr(0, number.size() - 1), 10) ||
            !IsNumber(value, 16) || !IsNumber(size, 0))
            continue;
        // The first symbol (index 0) has no name; any other name ends the row.
        fields >> symbol.Name;
        symbol.Value = std::strtoull(value.c_str(), nullptr, 16);
        // Sizes of 100000 and more are printed in hexadecimal with "0x".
        symbol.Size = std::strtoull(size.c_str(), nullptr, 0);
        symbols.push_back(symbol);
    }
    return symbols;
}

std::vector<ReadelfSymbol> ReadelfFunctionSymbols(const std::string &listing)
{
    std::vector<ReadelfSymbol> functions;
    for (ReadelfSymbol &symbol : ParseReadelfSymbols(listing)) {
        if (symbol.Type != "FUNC" || !IsNumber(symbol.Section, 10))
            continue;
        symbol.Value &= ~uint64_t(1);
        functions.push_back(std::move(symbol));
    }
    return functions;
}

uint64_t ReadelfFunctionStart(const std::string &listing, const std::string &name)
{
    for (const ReadelfSymbol &symbol : ReadelfFunctionSymbols(listing))
        if (symbol.Name == name)
            return symbol.Value;
    return 0;
}

} // namespace telvo_test
