#pragma once

// How the program model composes the texts and source locations that windows show
// for a symbol: plain, scope, qualified and display names, parameter lists,
// declaration and call-site locations, the location chosen for a symbol and the
// register names of location texts. These take no lock; the queries that call them
// (SymAttributes.h) hold ELF_ModelMutex and keep the results per handle.

#include "foundation/SrcLoc.h"
#include "program/reader/handles/SymHandle.h"

#include <QString>

#include <unordered_map>
#include <vector>

// The demangled name; a unit named "<built-in>" or "<stdin>" is named after the
// source file at its start address.
QString ELF_BuildSymName(ELF_SYM_HANDLE handle);
// The enclosing scopes joined with "::" (main.c::f, N::C).
QString ELF_BuildScopeName(ELF_SYM_HANDLE handle);
// ELF_BuildScopeName, kept per handle; empty for 0.
QString ELF_GetCachedScopeName(ELF_SYM_HANDLE handle);
// Puts the scope name in front of `name` when `always` is set or two symbols share
// the name; true when it did.
bool ELF_PrependScopeName(QString &name, ELF_SYM_HANDLE handle, bool always);
// The parameter types of a function joined with ", ", kept per handle.
QString ELF_GetParamListText(ELF_SYM_HANDLE handle);
// The name with class prefix and parameter list, as the preferences ask.
QString ELF_BuildDisplayName(ELF_SYM_HANDLE handle);
// The declaration (which 0) or call-site (which 1) location; all zero without a line.
CSrcLoc ELF_GetDeclOrCallSrcLoc(ELF_SYM_HANDLE handle, int which);

// The file numbers that call sites have named so far, per unit and file index, so
// that a step reading many call sites builds and registers each path once. Good for
// one open file only.
struct ELF_CALL_FILE_NUMBERS
{
    std::unordered_map<U64, std::vector<I32>> ByUnit; // unit key -> number per file index
};
// Where an inlined instance was called from: the call-site location (as
// ELF_GetDeclOrCallSrcLoc which 1); without a call line, the location at its address
// inside the enclosing function; all zero for a call line beyond what a location
// holds. Each attribute is read once; `files` (may be null) keeps the file numbers.
CSrcLoc ELF_ReadInlineCallSrcLoc(ELF_SYM_HANDLE handle, ELF_CALL_FILE_NUMBERS *files);
// The location a symbol is shown at: an inlined instance's call site, else the
// declaration when it is in the file of the line table's location, else that location.
CSrcLoc ELF_ResolveSymSrcLoc(ELF_SYM_HANDLE handle);
// The location at the symbol's address inside its enclosing function's lines.
CSrcLoc ELF_GetSrcLocInEnclosingFunc(ELF_SYM_HANDLE handle);
// A register's name for location texts ("same as caller", "<undefined>", the
// register window's name, else "R<n>"). One static buffer: GUI thread only.
const char *ELF_GetRegName(U32 reg);
