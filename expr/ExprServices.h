#pragma once

// One number or one place from a text, for the windows and commands that need no result tree:
// the address a memory or disassembly window shows, the value to run to, the data location of
// a data breakpoint, the text of a sampled value, the unambiguous name of a global. A text may
// be an address range, a number, an expression, a register name or a source position; the
// readings are tried in that order. GUI thread only. None of these writes an error text or a
// log line: failure is false (or the name unchanged).
//
// Two readings surprise and are kept on purpose, because the address fields of the windows
// expect them:
// - A bare hexadecimal number is an address: "1000" designates memory at 0x1000, although the
//   expression 1000 is the number 1000 (a symbol of a name that also reads as hexadecimal,
//   such as "add", still wins).
// - The value of a text that designates memory is that memory's address: Expr_ResolveValue of
//   a pointer variable gives the variable's own address, not the pointer's value (write "*p"
//   or "p[0]" for the place it points at).

#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QString>

class CSymbol;

// The data location the text designates and its size in bytes (0 when unknown). The symbol,
// when asked for, receives the evaluated symbol (an empty one for an address, range, register
// or source position). A register piece carries the probe's register index (-1 when the core
// maps none). A source position "file:line" designates its lowest code address; a line without
// code gives false.
bool Expr_ResolveAddress(const QString &text, ELF_SYM_LOC *location, U64 *size, CSymbol *symbol = nullptr);
// As Expr_ResolveAddress, accepted only for raw places (address, range, register, source
// position) and pointers; a size of 0 becomes the core's default word size.
bool Expr_ResolvePointer(const QString &text, ELF_SYM_LOC *location, U64 *size, CSymbol *symbol = nullptr);
// The 64-bit value the text designates: a memory location's address, a register's value read
// from the target, a constant's value.
bool Expr_ResolveValue(const QString &text, U64 *value, U64 *size);

// The display text of a value held as a double. Basic type 11 is a float, 12 a double; type 0
// is chosen by byte size and signedness. prefixed puts "0x" before a hexadecimal text.
QString Expr_FormatValue(double value, int basicTypeId, U32 byteSize, bool isSigned, int elfClass, int radix,
                         bool prefixed);

// The name with the scope of the global nearest to the source location in front ("scope::name"
// or "file.c::name") when several globals share it; else the name unchanged.
QString Expr_GetQualifiedName(const QString &name, const CSrcLoc &at);
// The name with the symbol's scope in front when several globals share it; else unchanged.
QString Expr_QualifyGlobalName(const QString &name, ELF_SYM_HANDLE handle);
