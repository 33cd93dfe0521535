#pragma once

// What objdump and readelf say about a program, as tests compare it: the lines of a
// disassembly listing and the function symbols.

#include "common/ChildProcess.h"
#include "common/ReadelfSymbols.h"
#include "foundation/Types.h"

#include <QRegularExpression>
#include <QString>

#include <string>
#include <vector>

// One line of `objdump -d`: " 8000034:\t4b04      \tldr\tr3, [pc, #16]\t@ (8000048 <f+0x18>)".
struct OBJDUMP_LISTING_LINE
{
    U64 Address = 0;
    U32 Length = 0;      // bytes shown
    QString Bytes;       // the encoding as objdump prints it, blanks removed ("f7fffff5")
    QString Text;        // everything after the bytes: mnemonic, operands, comment
    bool IsData = false; // .word, .short, .byte and the like
};

inline std::vector<OBJDUMP_LISTING_LINE> ParseObjdumpListing(const std::string &listing)
{
    static const QRegularExpression line(QStringLiteral("^\\s*([0-9a-f]+):\\t([0-9a-f ]+)\\t(.*)$"));
    std::vector<OBJDUMP_LISTING_LINE> lines;
    for (const QString &row : QString::fromStdString(listing).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch())
            continue;
        OBJDUMP_LISTING_LINE parsed;
        parsed.Address = match.captured(1).toULongLong(nullptr, 16);
        QString bytes = match.captured(2);
        bytes.remove(QLatin1Char(' '));
        parsed.Length = U32(bytes.size() / 2);
        parsed.Bytes = bytes;
        parsed.Text = match.captured(3);
        parsed.IsData = parsed.Text.startsWith(QLatin1Char('.'));
        lines.push_back(parsed);
    }
    return lines;
}

// Where `objdump -d` of a program first shows an instruction whose text starts with `mnemonic`;
// 0 when it shows none (or objdump fails).
inline U64 ObjdumpFirstAddressOf(const QString &elf, const QString &mnemonic)
{
    const telvo_test::ChildResult objdump =
        telvo_test::runChild({"arm-none-eabi-objdump", "-d", elf.toStdString()}, 30000);
    for (const OBJDUMP_LISTING_LINE &line : ParseObjdumpListing(objdump.out))
        if (!line.IsData && line.Text.startsWith(mnemonic))
            return line.Address;
    return 0;
}

// A function symbol of `readelf -sW`, the Thumb bit cleared.
struct READELF_FUNCTION
{
    U64 Start;
    U64 Size;
    std::string Name;
};

inline std::vector<READELF_FUNCTION> ReadElfFunctions(const std::string &readelfSymbols)
{
    std::vector<READELF_FUNCTION> functions;
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ReadelfFunctionSymbols(readelfSymbols))
        functions.push_back({symbol.Value, symbol.Size, symbol.Name});
    return functions;
}

// Where a caller stands whose callee returns to `returnAddress`, as the listing shows it: the start
// of the call instruction that ends there (bl, blx; jal, jalr; or one that enters a handler: svc,
// bkpt, ecall, ebreak), else the return address itself (nothing was called from the instruction
// before it).
inline U64 ObjdumpCallerPc(const std::vector<OBJDUMP_LISTING_LINE> &listing, U64 returnAddress)
{
    static const QRegularExpression call(QStringLiteral("^(bl|blx|jal|jalr|svc|bkpt|ecall|ebreak)(\\s|$)"));
    for (const OBJDUMP_LISTING_LINE &line : listing)
        if (!line.IsData && line.Length > 0 && line.Address + line.Length == returnAddress &&
            call.match(line.Text).hasMatch())
            return line.Address;
    return returnAddress;
}
