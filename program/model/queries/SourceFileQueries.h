#pragma once

// The program's source files and their code statistics: paths and numbers, the
// exists test and aliases that the file finder sets, function and non-function
// ranges, code size, instruction and code-line counts. The costly answers are kept
// until ELF_Close. Each query takes the program-model lock unless said otherwise;
// an unknown file number gives the empty answer.

#include "foundation/AddrRange.h"
#include "foundation/SrcLoc.h"
#include "program/model/CodeLineAnalysis.h"
#include "program/model/ModelSourceFiles.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>
#include <QStringList>

// ---- Files ---------------------------------------------------------------------------

// ELF_GetSrcFilePath lives with the file table (ModelSourceFiles.h). Paths and
// numbers come in the same order: the order the files were registered.
QStringList ELF_GetSrcFilePaths();
QList<U32> ELF_GetSrcFileNumbers();
// The file number of a path: the file itself, a missing file found there, else the
// first file of that file name (any case); -1 when none.
I32 ELF_GetSrcFileNumber(const QString &path);
// Whether the file is on disk (kept; a file found missing stays missing unless an
// alias marks it).
bool ELF_SrcFileExists(U32 fileNo);
// Records that a missing source file was found at another path.
void ELF_SetSrcFileAlias(const QString &missingPath, const QString &foundPath);
// Whether the file was recorded (ELF_SetSrcFileAlias) as found at this path.
bool ELF_IsSrcFileFoundAt(U32 fileNo, const QString &path);
// The functions and inlined instances of a file.
QList<ELF_SYM_HANDLE> ELF_GetSrcFileFuncs(U32 fileNo);

// ---- Ranges, sizes and counts -------------------------------------------------------------

CAddrRange ELF_GetSrcFileAddrRange(U32 fileNo);
QAddrRanges ELF_GetSrcFileAddrRanges(U32 fileNo);
QAddrRanges ELF_GetSrcFileFuncRanges(U32 fileNo);
QAddrRanges ELF_GetSrcFileNonFuncRanges(U32 fileNo);
U64 ELF_GetSrcFileCodeSize(U32 fileNo);
U32 ELF_GetSrcFileInstCount(U32 fileNo);
U32 ELF_GetSrcFileCodeLineCount(U32 fileNo);
// 0 unless called on the GUI thread.
U32 ELF_GetFuncInstCount(ELF_SYM_HANDLE function);
// The address range of every function of the function list, in list order. No lock
// of its own.
QAddrRanges ELF_GetFuncRanges();
// The parts of a range outside its code pieces (literal pools and other data).
QAddrRanges ELF_GetNonCodePieces(const CAddrRange &range);
// The number of distinct source lines with code in the range(s): a line met in
// several ranges (a header function compiled into two units) counts once.
U32 ELF_GetRangeCodeLineCount(const CAddrRange &range);
U32 ELF_GetRangesCodeLineCount(const QAddrRanges &ranges);
// The walk's records of the range(s): one per line and range, by first address.
ELF_SRC_LINE_RECORDS ELF_GetRangeCodeLines(const CAddrRange &range);
ELF_SRC_LINE_RECORDS ELF_GetRangesCodeLines(const QAddrRanges &ranges);
QAddrRanges ELF_GetSrcLineInstsInRange(const CSrcLoc &loc, const CAddrRange &range);
