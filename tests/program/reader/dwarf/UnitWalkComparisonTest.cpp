// Two pairs of readings of the entry walk, each compared on every entity list,
// counter, entry record (with its number), side record (with its number and
// lists), the name index and its lookups, and the reports:
// - the walk on the pool's workers against the serial walk, for every fixture
//   with enough units, the generated large program and a damaged copy (whose
//   broken units the opening thread walks again); runs under the thread sanitizer
//   too (the suite name starts with "Concurrency");
// - the entries read by the entry scanner against the same entries read through
//   the library, for every fixture, the large program and damaged copies (whose
//   damaged units the scanner leaves to the library, which reports them).

#include "ElfTestSupport.h"

#include "program/reader/dwarf/DwarfEntryTable.h"
#include "program/reader/dwarf/DwarfNameIndex.h"
#include "program/reader/dwarf/DwarfWalk.h"
#include "program/reader/dwarf/DwarfWalkPool.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/dwarf/ElfDebugSteps.h"
#include "program/reader/dwarf/SourceLineWorker.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace UnitWalkTest {

// The walk's workers for the opens of one test; serial again afterwards.
struct WALK_WORKERS
{
    explicit WALK_WORKERS(U32 workers) { ELFAPI_SetUnitWalkWorkers(workers); }
    ~WALK_WORKERS() { ELFAPI_SetUnitWalkWorkers(1); }
};

const U32 POOL_WORKERS = ELF_WALK_POOL_MAX_WORKERS;

struct ENTRY_STATE
{
    U64 Position;
    I64 Number; // the record's number: the order records were made in
    U32 Parent, Extra;
    U16 Tag;
    U8 Visited, Registered;
    U64 SpecTarget = 0, Definition = 0;
    std::vector<U64> Locals, Members, BaseClasses;
    bool operator==(const ENTRY_STATE &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ENTRY_STATE &entry)
{
    return out << "position 0x" << std::hex << entry.Position << std::dec << " record " << entry.Number
               << " parent 0x" << std::hex << entry.Parent << std::dec << " tag " << entry.Tag << " extra "
               << entry.Extra << " visited " << int(entry.Visited) << " registered " << int(entry.Registered)
               << " spec 0x" << std::hex << entry.SpecTarget << " definition 0x" << entry.Definition
               << std::dec << " locals " << entry.Locals.size() << " members " << entry.Members.size()
               << " bases " << entry.BaseClasses.size();
}

// A name lookup: the name, tag and declaration flag asked for, and the answers.
struct NAME_LOOKUP
{
    std::string Name;
    U16 Tag;
    U64 Found;
    std::vector<U64> All;
    bool operator==(const NAME_LOOKUP &) const = default;
};

// A report by its code, flags and number of arguments (its texts live only
// while it is reported).
struct REPORT
{
    U32 Code;
    U32 Flags;
    I32 ArgCount;
    bool operator==(const REPORT &) const = default;
};

// What the walk made of a file.
struct WALK_STATE
{
    std::vector<std::vector<U64>> Lists;
    std::vector<I64> Counters;
    std::vector<ENTRY_STATE> Entries;
    std::vector<NAME_LOOKUP> Names;
    std::vector<REPORT> Reports;
    U32 Units = 0;
    U32 PooledUnits = 0;
    U32 ScannedUnits = 0;
    U32 WalkedUnits = 0; // compilation and type units
};

std::vector<U64> KeysOf(const ELF_DIE_LIST *list)
{
    return list ? std::vector<U64>(list->Keys, list->Keys + list->Count) : std::vector<U64>();
}

U64 KeyOfPosition(const ELF_DEBUG_STATE *debug, U64 position)
{
    return position < debug->DebugInfoSize ? ElfDie_MakeKey(position, true)
                                           : ElfDie_MakeKey(position - debug->DebugInfoSize, false);
}

// Opens `path` with `workers` walk workers and reads back what the walk made.
WALK_STATE WalkOf(const std::string &path, U32 workers)
{
    WALK_STATE state;
    WALK_WORKERS chosen(workers);
    auto log = std::make_unique<ElfTest::LogCapture>();
    ElfTest::OpenElfFile open(path, true);
    for (const ELFAPI_LOG_RECORD &record : log->Records)
        state.Reports.push_back({record.Code, U32(record.Flags), record.ArgCount});
    log.reset();
    EXPECT_NE(open.File, nullptr) << path;
    if (!open.File || !open.File->Debug)
        return state;
    ELF_FILE *file = open.File;
    const ELF_DEBUG_STATE *debug = file->Debug;
    state.Units = ELFAPI_GetCUCount(file);
    state.PooledUnits = debug->PooledUnits;
    state.ScannedUnits = debug->ScannedUnits;
    state.WalkedUnits =
        U32(debug->Lists[ELF_LIST_COMPILATION_UNITS].Count + debug->Lists[ELF_LIST_TU_OFFSETS].Count);
    for (int list = 0; list < ELF_LIST_COUNT; ++list) {
        std::vector<U64> keys;
        if (list != ELF_LIST_MACROS)
            for (I64 i = 0; i < debug->Lists[list].Count; ++i)
                keys.push_back(debug->Lists[list].GetU64(i));
        else
            keys.push_back(U64(debug->Lists[list].Count));
        state.Lists.push_back(keys);
    }
    state.Lists.push_back({U64(debug->SrcLineCount)});
    state.Counters = {debug->DwarfSymbolCount,
                      debug->MemberCount,
                      debug->LocalCount,
                      debug->SourceLanguage,
                      debug->DwarfVersion,
                      I64(debug->MainFunc),
                      I64(ElfEntryTable_Count(debug)),
                      I64(ElfEntryTable_ExtraCount(debug)),
                      I64(ElfNameIndex_Count(file))};
    for (U64 position = 0; position < debug->OffsetSpace; ++position) {
        const I64 number = ElfEntryTable_NumberOf(debug, position);
        if (number < 0)
            continue;
        const U64 key = KeyOfPosition(debug, position);
        const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, key);
        if (!info) {
            ADD_FAILURE() << "record " << number << " without information at 0x" << std::hex << position;
            continue;
        }
        ENTRY_STATE entry = {position,  number,        info->Parent,    info->Extra,
                             info->Tag, info->Visited, info->Registered};
        if (const ELF_DIE_EXTRA *extra = info->Extra ? ELFAPI_PeekDieExtra(file, key) : nullptr) {
            entry.SpecTarget = extra->SpecTarget;
            entry.Definition = extra->Definition;
            entry.Locals = KeysOf(extra->Locals);
            entry.Members = KeysOf(extra->Members);
            entry.BaseClasses = KeysOf(extra->BaseClasses);
        }
        state.Entries.push_back(std::move(entry));
    }
    // Lookups last: reading the names loads entries, the same in both opens.
    for (ELF_ENTITY_LIST list : {ELF_LIST_FUNCTIONS, ELF_LIST_TYPES, ELF_LIST_GLOBALS, ELF_LIST_NAMESPACES}) {
        for (I64 i = 0; i < debug->Lists[list].Count; ++i) {
            const U64 key = debug->Lists[list].GetU64(i);
            const char *name = ElfDebug_GetEntryName(file, key);
            const ELF_DIE_INFO *info = ELFAPI_PeekDieInfo(file, key);
            if (!name || !info)
                continue;
            NAME_LOOKUP lookup = {name, info->Tag, ElfNameIndex_Find(file, name, info->Tag, false), {}};
            lookup.All.resize(8);
            const I32 count = ElfNameIndex_FindAll(file, name, info->Tag, false, lookup.All.data(), 8);
            lookup.All.resize(size_t(std::min(count, 8)));
            lookup.All.push_back(U64(count));
            state.Names.push_back(std::move(lookup));
        }
    }
    return state;
}

template <typename T>
void ExpectSameSequence(const std::vector<T> &serial, const std::vector<T> &pooled, const char *what)
{
    EXPECT_EQ(serial.size(), pooled.size()) << what;
    for (size_t i = 0; i < std::min(serial.size(), pooled.size()); ++i)
        if (!(serial[i] == pooled[i])) {
            ADD_FAILURE() << what << " differ first at " << i;
            return;
        }
}

void ExpectSameWalk(const WALK_STATE &serial, const WALK_STATE &pooled)
{
    EXPECT_EQ(serial.Units, pooled.Units);
    ASSERT_EQ(serial.Lists.size(), pooled.Lists.size());
    for (size_t list = 0; list < serial.Lists.size(); ++list) {
        SCOPED_TRACE("entity list " + std::to_string(list));
        ExpectSameSequence(serial.Lists[list], pooled.Lists[list], "list elements");
    }
    EXPECT_EQ(serial.Counters, pooled.Counters);
    EXPECT_EQ(serial.Entries.size(), pooled.Entries.size());
    for (size_t i = 0; i < std::min(serial.Entries.size(), pooled.Entries.size()); ++i)
        if (!(serial.Entries[i] == pooled.Entries[i])) {
            EXPECT_EQ(serial.Entries[i], pooled.Entries[i]) << "entry record " << i;
            break;
        }
    ExpectSameSequence(serial.Names, pooled.Names, "name lookups");
    ExpectSameSequence(serial.Reports, pooled.Reports, "reports");
}

bool HasPoolUnits(const std::string &path)
{
    ElfTest::OpenElfFile open(path, false);
    return open.File && ElfLineWorker_HasUnits(open.File, ELF_WALK_POOL_MIN_UNITS);
}

std::vector<std::string> PoolFixtures()
{
    std::vector<std::string> paths;
#ifdef TELVO_LARGE_PROGRAM_ELF
    paths.push_back(TELVO_LARGE_PROGRAM_ELF);
#endif
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (HasPoolUnits(path))
            paths.push_back(path);
    return paths;
}

TEST(ConcurrencyUnitWalkTest, PooledWalkEqualsTheSerialWalk)
{
    const std::vector<std::string> fixtures = PoolFixtures();
    ASSERT_FALSE(fixtures.empty()) << "no fixture has " << ELF_WALK_POOL_MIN_UNITS << " units";
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        const WALK_STATE serial = WalkOf(path, 1);
        const WALK_STATE pooled = WalkOf(path, POOL_WORKERS);
        EXPECT_EQ(serial.PooledUnits, 0u);
        // Every unit of a sound file comes from a worker's log: no fallback hides a fault.
        EXPECT_EQ(pooled.PooledUnits, pooled.Units);
        EXPECT_FALSE(serial.Entries.empty());
        ExpectSameWalk(serial, pooled);
    }
}

// A copy of `source` with one byte of ".debug_info" set to `value` at every
// seventh of the section (abbreviation codes and attribute bytes, spread over
// its units), in `dir`; empty when the copy could not be made.
std::string DamagedCopy(const std::string &source, char value, const QTemporaryDir &dir, const char *name)
{
    std::ifstream in(source, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty())
        return std::string();
    U64 start = 0, size = 0;
    {
        ElfTest::OpenElfFile plain(source, false);
        if (!plain.File)
            return std::string();
        const I32 section = ELFAPI_FindSectionByName(plain.File, ".debug_info");
        if (section < 0)
            return std::string();
        start = ELFAPI_GetSectionHeader(plain.File, U32(section))->sh_offset;
        size = ELFAPI_GetSectionFileSize(plain.File, U32(section));
    }
    if (size <= 4096u)
        return std::string();
    for (U64 at = size / 7; at < size; at += size / 7)
        image[start + at] = value;
    if (!dir.isValid())
        return std::string();
    const std::string copy = dir.filePath(QString::fromLatin1(name)).toStdString();
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(image.data(), std::streamsize(image.size()));
    return out.good() ? copy : std::string();
}

// A copy of a fixture with bytes of ".debug_info" damaged in several units: the
// units whose walk reports something are walked again on the opening thread, so
// the reports and everything the walk made are the serial walk's.
TEST(ConcurrencyUnitWalkTest, DamagedUnitsGiveTheSerialWalkAndReports)
{
    std::vector<std::string> fixtures;
    for (const std::string &path : ElfTest::ProgramFixtures())
        if (HasPoolUnits(path))
            fixtures.push_back(path);
    ASSERT_FALSE(fixtures.empty());
    const QTemporaryDir dir;
    const std::string copy = DamagedCopy(fixtures.front(), char(0x7F), dir, "unit-walk-damaged.elf");
    ASSERT_FALSE(copy.empty());
    const WALK_STATE serial = WalkOf(copy, 1);
    const WALK_STATE pooled = WalkOf(copy, POOL_WORKERS);
    EXPECT_FALSE(serial.Reports.empty());
    // Some units came from the workers' logs, the damaged ones from the opening thread.
    EXPECT_GT(pooled.PooledUnits, 0u);
    EXPECT_LT(pooled.PooledUnits, pooled.Units);
    ExpectSameWalk(serial, pooled);
}

// Every fixture (DWARF 2 to 5, GCC and clang, C and C++, type units, hand-made
// and damaged ones) and the large program: the scanner reads what the library
// reads, and where it cannot, it leaves the unit to the library.
TEST(EntryScanWalkTest, ScannedEntriesEqualTheLibrarysReading)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixturesAndLargeProgram();
    ASSERT_FALSE(fixtures.empty());
    U32 scanned = 0, units = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        const WALK_STATE withScanner = WalkOf(path, 1);
        WALK_STATE library;
        {
            ElfTest::EntryScanOff off;
            library = WalkOf(path, 1);
        }
        EXPECT_EQ(library.ScannedUnits, 0u);
        ExpectSameWalk(library, withScanner);
        scanned += withScanner.ScannedUnits;
        units += withScanner.WalkedUnits;
#ifdef TELVO_LARGE_PROGRAM_ELF
        // What GCC emits for a plain program is read whole by the scanner.
        if (path == TELVO_LARGE_PROGRAM_ELF)
            EXPECT_EQ(withScanner.ScannedUnits, withScanner.WalkedUnits);
#endif
    }
    // Nearly every unit is the scanner's (big-endian images are not): a scanner
    // that declined everything would pass the comparison above.
    EXPECT_GE(scanned, units - units / 10) << scanned << " of " << units << " units scanned";
}

// Damaged entries, as above, with the two walks on the opening thread: a unit the
// scanner cannot read goes to the library, which reports it as it always has.
TEST(EntryScanWalkTest, DamagedUnitsGoToTheLibraryWithItsReports)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixtures();
    ASSERT_FALSE(fixtures.empty());
    int compared = 0;
    const QTemporaryDir dir;
    for (const std::string &source : fixtures) {
        // Bytes that name no abbreviation, and bytes that make sibling links and
        // lengths point elsewhere.
        for (const char value : {char(0x7F), char(0x01), char(0xFF)}) {
            const std::string copy = DamagedCopy(source, value, dir, "entry-scan-damaged.elf");
            if (copy.empty())
                continue;
            SCOPED_TRACE(source + " damaged with " + std::to_string(int(U8(value))));
            const WALK_STATE withScanner = WalkOf(copy, 1);
            WALK_STATE library;
            {
                ElfTest::EntryScanOff off;
                library = WalkOf(copy, 1);
            }
            ExpectSameWalk(library, withScanner);
            ++compared;
        }
        if (compared >= 12)
            break;
    }
    EXPECT_GT(compared, 0);
}

// The code range and the abstract origin of every function and inlined instance,
// read again from the image for the model's queries, against the library's reading.
TEST(EntryScanWalkTest, CodeRangesAndOriginsReadAgainEqualTheLibrarys)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixturesAndLargeProgram();
    // Per entry key: the number of pairs, the first pair, and the origin's key.
    using ANSWERS = std::vector<std::tuple<U64, I32, U64, U64, U64>>;
    auto answersOf = [](const std::string &path, size_t *keptUnits) {
        ANSWERS answers;
        ElfTest::OpenElfFile open(path, true);
        EXPECT_NE(open.File, nullptr);
        if (!open.File || !open.File->Debug)
            return answers;
        const ELF_DEBUG_STATE *debug = open.File->Debug;
        *keptUnits = debug->KeptUnits.size();
        for (ELF_ENTITY_LIST list : {ELF_LIST_FUNCTIONS, ELF_LIST_INLINE_FUNCTIONS})
            for (I64 i = 0; i < debug->Lists[list].Count; ++i) {
                const U64 key = debug->Lists[list].GetU64(i);
                const ELF_SYM_HANDLE handle = ELFAPI_MakeDieHandle(open.File, key);
                U64 pairs[2] = {0, 0};
                const I32 count = ELFAPI_GetSymAddrRanges(handle, 1, pairs);
                const ELF_SYM_HANDLE origin = ELFAPI_GetAbstractOriginOf(handle);
                answers.emplace_back(key, count, count > 0 ? pairs[0] : 0, count > 0 ? pairs[1] : 0,
                                     origin ? ElfHandle_DieKey(origin) : 0);
            }
        return answers;
    };
    size_t keptUnits = 0, entries = 0, origins = 0;
    for (const std::string &path : fixtures) {
        SCOPED_TRACE(path);
        size_t kept = 0, none = 0;
        const ANSWERS again = answersOf(path, &kept);
        ANSWERS library;
        {
            ElfTest::EntryScanOff off;
            library = answersOf(path, &none);
        }
        EXPECT_EQ(none, 0u);
        keptUnits += kept;
        entries += again.size();
        for (const auto &answer : again)
            origins += std::get<4>(answer) != 0;
        ExpectSameSequence(library, again, "code ranges and origins");
    }
    EXPECT_GT(keptUnits, 0u);
    EXPECT_GT(entries, 0u);
    EXPECT_GT(origins, 0u);
}

} // namespace UnitWalkTest
