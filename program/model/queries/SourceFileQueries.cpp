// Source files of the open program and their code statistics, with the caches that
// keep the costly answers until ELF_Close.

#include "program/model/queries/SourceFileQueries.h"

#include "foundation/AppEnv.h"
#include "foundation/VFile.h"
#include "program/links/CoreLink.h"
#include "program/model/ModelAddrRanges.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <QMutexLocker>
#include <QSet>

#include <libdwarf/dwarf.h>

#include <algorithm>
#include <span>

namespace {

// Lines and line counts are stored under keys made here, so an entry written by
// ELF_GetRangesCodeLines is found again by ELF_GetRangesCodeLineCount.
ELF_CODE_RANGES_KEY KeyOf(const QAddrRanges &ranges)
{
    return ELF_CODE_RANGES_KEY{ranges};
}

} // namespace

// ---- Files -------------------------------------------------------------------------------

QStringList ELF_GetSrcFilePaths()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    // Registration order: stable from one open to the next, the same as the numbers'.
    QStringList paths;
    // One path is appended per number, an empty one if the table lacks it, so position i here and
    // in ELF_GetSrcFileNumbers means the same file.
    paths.reserve(model.SourceFiles.FileOrder.size());
    for (U32 fileNo : model.SourceFiles.FileOrder)
        paths.append(model.SourceFiles.Files.value(fileNo));
    return paths;
}

QList<U32> ELF_GetSrcFileNumbers()
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    // Registration order: stable from one open to the next, and the order of the paths.
    return model.SourceFiles.FileOrder;
}

// Tries three answers from strict to loose: the path as the program records it, the path as the
// place where a missing file was found, and at last the bare file name.
I32 ELF_GetSrcFileNumber(const QString &path)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (path.isEmpty())
        return -1;
    const U32 number = ELF_GetFileNoOfPath(path);
    if (ELF_IsKnownFileNo(number))
        return I32(number);
    const ELF_MODEL &model = ElfModel();
    // If the program records /build/a.cpp and the file was found at /work/a.cpp, asking for the
    // second path gives the number of the first, which is the one that the line and range tables
    // know.
    auto missing = model.SourceFileCaches.SrcFileAliasesReverse.constFind(number);
    if (missing != model.SourceFileCaches.SrcFileAliasesReverse.constEnd())
        return I32(*missing);
    return ELF_FindFileNoByName(ELF_GetCachedFileName(path));
}

bool ELF_SrcFileExists(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return false;
    ELF_MODEL &model = ElfModel();
    // The disk is asked once per file, and a negative answer is kept too. A file created later is
    // not noticed until the entry is replaced, as ELF_SetSrcFileAlias does, or the cache is
    // emptied.
    auto cached = model.SourceFileCaches.SrcFileExists.constFind(fileNo);
    if (cached != model.SourceFileCaches.SrcFileExists.constEnd())
        return *cached;
    const bool exists = VFile::FileExists(ELF_GetSrcFilePath(fileNo));
    model.SourceFileCaches.SrcFileExists.insert(fileNo, exists);
    return exists;
}

bool ELF_IsSrcFileFoundAt(U32 fileNo, const QString &path)
{
    QMutexLocker locker(&ELF_ModelMutex);
    // A file without a stored alias answers false, whatever path is given.
    const auto found = ElfModel().SourceFileCaches.SrcFileAliases.constFind(fileNo);
    return found != ElfModel().SourceFileCaches.SrcFileAliases.constEnd() &&
           *found == ELF_GetFileNoOfPath(path);
}

void ELF_SetSrcFileAlias(const QString &missingPath, const QString &foundPath)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (missingPath.isEmpty() || foundPath.isEmpty())
        return;
    const U32 missing = ELF_GetFileNoOfPath(missingPath);
    const U32 found = ELF_GetFileNoOfPath(foundPath);
    // An alias is accepted just for a file of the program that does not exist. Since the alias
    // marks the file as existing below, a second call for the same file returns here and the first
    // place found stays.
    if (!ELF_IsKnownFileNo(missing) || ELF_SrcFileExists(missing))
        return;
    ELF_MODEL &model = ElfModel();
    // The three entries belong together: the forward one answers where a file was found, the
    // reverse one lets ELF_GetSrcFileNumber map the found path back, and the last replaces the
    // cached "missing" from the check above.
    model.SourceFileCaches.SrcFileAliases.insert(missing, found);
    model.SourceFileCaches.SrcFileAliasesReverse.insert(found, missing);
    model.SourceFileCaches.SrcFileExists.insert(missing, true);
}

QList<ELF_SYM_HANDLE> ELF_GetSrcFileFuncs(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return {};
    // The table of functions per file is built on demand, so this call has to come before the read
    // below.
    ElfModel_EnsureFileFunctions();
    // The span points into the model's table. Its handles are copied into a list so that the
    // result stays valid once the lock is released.
    const std::span<const ELF_SYM_HANDLE> run = ElfModel().AddrRanges.FileFunctions.Of(fileNo);
    return QList<ELF_SYM_HANDLE>(run.begin(), run.end());
}

// ---- Ranges, sizes and counts --------------------------------------------------------------

CAddrRange ELF_GetSrcFileAddrRange(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return {};
    const ELF_MODEL &model = ElfModel();
    // `model` is a reference, so it shows the ranges built by this call although it was taken
    // before. Reading the table first could miss them.
    ElfModel_EnsureFileAddrRanges();
    // A known file without an entry gives the empty range (0, 0), the same "no range" mark that is
    // used for functions.
    return model.AddrRanges.FileRanges.value(fileNo, CAddrRange(0, 0));
}

QAddrRanges ELF_GetSrcFileAddrRanges(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return {};
    const ELF_MODEL &model = ElfModel();
    ElfModel_EnsureFileAddrRanges();
    return model.AddrRanges.FileRangeLists.value(fileNo);
}

QAddrRanges ELF_GetSrcFileFuncRanges(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return {};
    ELF_MODEL &model = ElfModel();
    auto cached = model.SourceFileCaches.SrcFileFuncRanges.constFind(fileNo);
    if (cached != model.SourceFileCaches.SrcFileFuncRanges.constEnd())
        return *cached;
    QAddrRanges ranges;
    for (ELF_SYM_HANDLE function : ELF_GetSrcFileFuncs(fileNo)) {
        // The code of an inlined instance lies inside the function that holds it, and that
        // function may come from another file. Counting it here would claim part of a foreign
        // function.
        if (ELF_GetSymTag(function) == DW_TAG_inlined_subroutine)
            continue;
        const CAddrRange range = ELF_GetSymAddrRange(function);
        // (0, 0) stands for "no range"; a function that starts at address 0 is kept.
        if (range.size != 0)
            ranges.append(range);
    }
    // The functions arrive in table order, not by address; the callers get the ranges ascending by
    // start.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange &a, const CAddrRange &b) { return a.start < b.start; });
    model.SourceFileCaches.SrcFileFuncRanges.insert(fileNo, ranges);
    return ranges;
}

QAddrRanges ELF_GetSrcFileNonFuncRanges(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return {};
    ELF_MODEL &model = ElfModel();
    auto cached = model.SourceFileCaches.SrcFileNonFuncRanges.constFind(fileNo);
    if (cached != model.SourceFileCaches.SrcFileNonFuncRanges.constEnd())
        return *cached;
    // What remains is the file's code outside its own functions, such as its lines inlined
    // elsewhere. With file code at 0x100-0x200 and a function at 0x120-0x180, the rest is
    // 0x100-0x120 and 0x180-0x200.
    const QAddrRanges ranges =
        Util::SubtractAddrRanges(ELF_GetSrcFileAddrRanges(fileNo), ELF_GetSrcFileFuncRanges(fileNo));
    model.SourceFileCaches.SrcFileNonFuncRanges.insert(fileNo, ranges);
    return ranges;
}

U64 ELF_GetSrcFileCodeSize(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return 0;
    ELF_MODEL &model = ElfModel();
    auto cached = model.SourceFileCaches.SrcFileCodeSizes.constFind(fileNo);
    if (cached != model.SourceFileCaches.SrcFileCodeSizes.constEnd())
        return *cached;
    const U64 size = ELF_GetFileCodeSize(fileNo); // builds the file ranges if needed
    model.SourceFileCaches.SrcFileCodeSizes.insert(fileNo, size);
    return size;
}

U32 ELF_GetSrcFileInstCount(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return 0;
    // Unlike the size and the line count, this number is not stored: each call counts again from
    // the instruction cache.
    return InstCache_CountInstsInRanges(ELF_GetSrcFileAddrRanges(fileNo));
}

U32 ELF_GetSrcFileCodeLineCount(U32 fileNo)
{
    QMutexLocker locker(&ELF_ModelMutex);
    if (!ELF_IsKnownFileNo(fileNo))
        return 0;
    ELF_MODEL &model = ElfModel();
    auto cached = model.SourceFileCaches.SrcFileCodeLineCounts.constFind(fileNo);
    if (cached != model.SourceFileCaches.SrcFileCodeLineCounts.constEnd())
        return *cached;
    // The count goes through the cache keyed by the range list, so this call can also fill the
    // line records of these ranges. The entry by file number saves building that key the next
    // time.
    const U32 count = ELF_GetRangesCodeLineCount(ELF_GetSrcFileAddrRanges(fileNo));
    model.SourceFileCaches.SrcFileCodeLineCounts.insert(fileNo, count);
    return count;
}

U32 ELF_GetFuncInstCount(ELF_SYM_HANDLE function)
{
    // Counting reads the instruction cache, which only the GUI thread fills.
    if (!App::IsGuiThread())
        return 0;
    QMutexLocker locker(&ELF_ModelMutex);
    if (!function || !ELF_IsFunction(function))
        return 0;
    const CAddrRange range = ELF_GetSymAddrRange(function);
    return InstCache_CountInsts(range.start, range.End());
}

QAddrRanges ELF_GetFuncRanges()
{
    QAddrRanges ranges;
    // One range is added per function without a filter, so position i matches position i of
    // ELF_GetFunctions, even for a function with an empty range.
    for (ELF_SYM_HANDLE function : ELF_GetFunctions())
        ranges.append(ELF_GetSymAddrRange(function));
    return ranges;
}

// Works by complement: it splits the range into its code pieces, sorts them, and returns what they
// leave uncovered, in ascending order.
QAddrRanges ELF_GetNonCodePieces(const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    QAddrRanges pieces = ELF_SplitRangeAtData(range);
    // Empty pieces cover nothing, and removing them first lets the next test mean "no code at
    // all", in which case the whole range is the answer.
    pieces.removeIf([](const CAddrRange &piece) { return piece.size == 0; });
    if (pieces.isEmpty())
        return {range};
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const CAddrRange &a, const CAddrRange &b) { return a.start < b.start; });
    // A first piece equal to the whole range leaves no gap, so the sweep can be skipped.
    if (pieces.first() == range)
        return {};
    QAddrRanges gaps;
    // Adds a gap just when it has a length. Equal or reversed bounds, which come from touching or
    // overlapping pieces, add nothing, and the unsigned subtraction cannot wrap.
    auto addGap = [&gaps](U64 from, U64 to) {
        if (from < to)
            gaps.append(CAddrRange(from, to - from));
    };
    const U64 end = range.End();
    // `covered` is the address up to which the range is dealt with. For 0x100-0x200 with pieces
    // 0x120-0x140 and 0x160-0x200, the sweep adds 0x100-0x120 and 0x140-0x160, and the last call
    // sees 0x200 twice and adds nothing.
    U64 covered = range.start;
    for (const CAddrRange &piece : std::as_const(pieces)) {
        // Cutting the start at `end` keeps a gap from reaching beyond the asked range.
        addGap(covered, std::min(piece.start, end));
        // The maximum matters for a piece nested in an earlier one: it must not move `covered`
        // back, or code already passed would be reported as a gap.
        covered = std::max(covered, piece.End());
    }
    addGap(covered, end);
    return gaps;
}

ELF_SRC_LINE_RECORDS ELF_GetRangeCodeLines(const CAddrRange &range)
{
    // A single range is stored as a list of one, so it shares its cache entry with callers that
    // pass such a list.
    return ELF_GetRangesCodeLines(QAddrRanges{range});
}

ELF_SRC_LINE_RECORDS ELF_GetRangesCodeLines(const QAddrRanges &ranges)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    const ELF_CODE_RANGES_KEY key = KeyOf(ranges);
    auto cached = model.SourceFileCaches.CodeLines.constFind(key);
    if (cached != model.SourceFileCaches.CodeLines.constEnd())
        return *cached;
    // One range keeps the walk's order, which is ascending by first address too.
    const ELF_SRC_LINE_RECORDS lines =
        ranges.size() == 1 ? ELF_GetRangeSrcLines(ranges.first()) : ELF_GetRangesSrcLines(ranges);
    // Records and count are stored in one go under the same key; ELF_GetRangesCodeLineCount relies
    // on finding the count after this function has run.
    model.SourceFileCaches.CodeLines.insert(key, lines);
    // A line met in several ranges (a header function in two units) is one line.
    QSet<ELF_LINE_KEY> distinct;
    // Records at (3, 10), (3, 11) and again (3, 10) give a count of 2, while the returned list
    // still holds all three.
    for (const ELF_SRC_LINE_RECORD &line : lines)
        distinct.insert(ELF_LINE_KEY{line.Loc.FileNo, line.Loc.Line});
    model.SourceFileCaches.CodeLineCounts.insert(key, U32(distinct.size()));
    return lines;
}

U32 ELF_GetRangeCodeLineCount(const CAddrRange &range)
{
    return ELF_GetRangesCodeLineCount(QAddrRanges{range});
}

U32 ELF_GetRangesCodeLineCount(const QAddrRanges &ranges)
{
    QMutexLocker locker(&ELF_ModelMutex);
    const ELF_MODEL &model = ElfModel();
    auto cached = model.SourceFileCaches.CodeLineCounts.constFind(KeyOf(ranges));
    if (cached != model.SourceFileCaches.CodeLineCounts.constEnd())
        return *cached;
    // Called for its effect on the cache: it stores the count that the next line reads through
    // `model`, a reference to the live tables. Without that entry the read would give 0.
    ELF_GetRangesCodeLines(ranges);
    return model.SourceFileCaches.CodeLineCounts.value(KeyOf(ranges));
}

QAddrRanges ELF_GetSrcLineInstsInRange(const CSrcLoc &loc, const CAddrRange &range)
{
    QMutexLocker locker(&ELF_ModelMutex);
    ELF_MODEL &model = ElfModel();
    // The range is part of the key because the same line can have different blocks in different
    // ranges, for instance in two functions that inline it.
    const ELF_LINE_BLOCKS_KEY key{loc.FileNo, loc.Line, range};
    auto cached = model.SourceFileCaches.LineBlocks.constFind(key);
    if (cached != model.SourceFileCaches.LineBlocks.constEnd())
        return *cached;
    const QAddrRanges blocks = ELF_GetSrcLineBlocksInRange(loc, range);
    // An empty answer is stored as well, so a line without code in the range is not searched
    // again.
    model.SourceFileCaches.LineBlocks.insert(key, blocks);
    return blocks;
}
