// Random damage to any debug section never crashes the debug-information pass or the queries
// after it. Each run opens a copy of a fixture with one debug section mutated, walks the entity
// lists and asks names, attributes, files, ranges, locations and references of what it finds.
// Meant for the sanitizer build as well: the count is fixed and small enough for a two-core
// machine under the address sanitizer.
//
// TELVO_DWARF_FUZZ_COUNT sets the number of mutations (default kDefaultCount, the same in every
// build), TELVO_DWARF_FUZZ_FIRST the first mutation number (to replay one: FIRST=n, COUNT=1;
// mutation n depends only on n and the fixture list), TELVO_DWARF_FUZZ_FIXTURES=all adds the
// larger corpora, and TELVO_DWARF_FUZZ_HANG_SECONDS (default 30) bounds one mutation.

#include "ElfTestSupport.h"
#include "common/LibraryLeaks.h"
#include "common/TestTimeScale.h"

#include "program/reader/dwarf/DwarfAttributes.h"
#include "program/reader/dwarf/DwarfCallFrames.h"
#include "program/reader/dwarf/DwarfEntries.h"
#include "program/reader/dwarf/DwarfLocations.h"
#include "program/reader/dwarf/DwarfNavigation.h"
#include "program/reader/dwarf/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TELVO_FUZZ_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELVO_FUZZ_SANITIZER 1
#endif
#endif
#ifndef TELVO_FUZZ_SANITIZER
#define TELVO_FUZZ_SANITIZER 0
#endif
#if TELVO_FUZZ_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

using namespace ElfTest;

namespace {

const U64 kSeed = 0x5eed0d3a;
const long kDefaultCount = 800;

// Every section that a mutation damages; each must be found in one fixture at least.
const char *const kSections[] = {".debug_info",     ".debug_abbrev",   ".debug_line", ".debug_frame",
                                 ".debug_loclists", ".debug_rnglists", ".debug_str",  ".debug_addr"};

std::vector<char> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long EnvNumber(const char *name, long otherwise)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return otherwise;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    return end && *end == 0 && value >= 0 ? value : otherwise;
}

// Records are only counted: thousands of damaged files report a great deal.
U64 g_records = 0;
void CountRecord(const ELFAPI_LOG_RECORD *)
{
    ++g_records;
}

// One section of one fixture that mutations damage.
struct Target
{
    size_t Source;    // index in the fixture list
    const char *Name; // the section
    size_t Start = 0; // its file offset
    size_t Size = 0;
};

struct Source
{
    std::string Name;
    std::vector<char> Image;
};

// Reads a fixture and adds the damage targets it holds.
bool LoadSource(const std::string &name, size_t index, Source *source, std::vector<Target> *targets)
{
    const std::string path = TargetPath(name);
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return false;
    source->Name = name;
    source->Image = ReadAll(path);
    for (const char *section : kSections) {
        I32 found = ELFAPI_FindSectionByName(file, section);
        if (found < 0)
            continue;
        Target target{index, section};
        target.Start = ELFAPI_GetSectionHeader(file, U32(found))->sh_offset;
        target.Size = ELFAPI_GetSectionFileSize(file, U32(found));
        if (target.Size > 0 && target.Start + target.Size <= source->Image.size())
            targets->push_back(target);
    }
    ELFAPI_Close(file);
    return true;
}

// One mutation of a section's bytes: bit flips, random bytes, a 32-bit field set to an
// extreme, or a run of zeros.
void Mutate(std::mt19937_64 &random, const Target &target, std::vector<char> *image)
{
    int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        size_t at = target.Start + random() % target.Size;
        switch (random() % 5) {
        case 0:
        case 1:
            (*image)[at] ^= char(1u << (random() % 8));
            break;
        case 2:
            (*image)[at] = char(random());
            break;
        case 3: {
            static const U32 extremes[] = {0,      1,          0x7F,       0x80,      0xFF,
                                           0xFFFF, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF};
            U32 value = extremes[random() % (sizeof(extremes) / sizeof(extremes[0]))];
            for (size_t k = 0; k < 4 && at + k < target.Start + target.Size; ++k)
                (*image)[at + k] = char(value >> (8 * k));
            break;
        }
        default: {
            size_t run = 1 + random() % 16;
            for (size_t k = 0; k < run && at + k < target.Start + target.Size; ++k)
                (*image)[at + k] = 0;
            break;
        }
        }
    }
}

// Asks what the rest of the system asks of an entry.
void Exercise(ELF_FILE *file, ELF_SYM_HANDLE handle)
{
    Dwarf_Die die = ELFAPI_GetDieOfKey(file, ElfHandle_DieKey(handle));
    if (!die)
        return;
    const char *name = ELFAPI_GetDieName(die);
    if (name) {
        EXPECT_LT(strlen(name), size_t(ELF_NAME_BUFFER_SIZE));
    }
    I32 found = 0;
    ELFAPI_GetAttrValue(die, DW_AT_decl_line, &found);
    ELFAPI_GetAttrValue(die, DW_AT_external, &found);
    const char *path = ELFAPI_GetDeclFilePath(die, DW_AT_decl_file);
    if (path) {
        EXPECT_LT(strlen(path), size_t(ELF_PATH_BUFFER_SIZE) + 1);
    }
    U64 pair[2] = {0, 0};
    ELFAPI_GetDieLowHigh(die, 1, pair);
    U64 ranges[8];
    ELFAPI_GetDieRanges(die, 4, ranges);
    if (Dwarf_Die type = ELFAPI_GetAttrDie(die, DW_AT_type))
        ELFAPI_GetDieName(type);
    ELFAPI_GetAbstractOrigin(die);
    ELFAPI_GetSpecTarget(die);
    ELFAPI_GetDefinition(die);
    ELFAPI_GetParentDie(die);
    ELFAPI_GetUnitDie(die);
    // Locals and their locations (location lists, frame bases) at the entry's first address and
    // a little after it.
    for (I32 i = 0, n = ELFAPI_GetLocalCountOfDie(die); i < n && i < 8; ++i) {
        Dwarf_Die local = ELFAPI_GetLocal(die, i);
        ELFAPI_GetDieName(local);
        if (local)
            for (U64 pc : {pair[0], pair[0] + 6})
                ELFAPI_GetDieLocationByTagIn(file, local, pc);
    }
    ELFAPI_GetFrameSizeAt(file, pair[0] + 2);
    ELF_SYM_HANDLE chain[64];
    ELFAPI_GetScopeChain(die, chain);
}

// A mutation that makes the pass loop for ever must fail with its number, not leave the
// test to its time-out: the watchdog names the mutation, keeps its image and ends the
// process when one mutation runs longer than the limit.
class CMutationWatchdog
{
public:
    CMutationWatchdog(const char *imagePath, long limitSeconds)
        : m_imagePath(imagePath), m_limit(long(telvo_test::ScaledSeconds(std::chrono::seconds(limitSeconds))))
    {
        m_thread = std::thread([this] { Watch(); });
    }
    ~CMutationWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Begin(const char *what)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_what = what;
        }
        m_started.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
            const auto started =
                std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_started.load()));
            if (m_started.load() == 0 ||
                std::chrono::steady_clock::now() - started < std::chrono::seconds(m_limit))
                continue;
            const std::string kept = std::string(m_imagePath) + ".hang";
            std::rename(m_imagePath, kept.c_str());
            std::fprintf(stderr, "\n%s ran longer than %ld s; its image is kept in %s\n", m_what.c_str(),
                         m_limit, kept.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    const char *m_imagePath;
    long m_limit;
    std::string m_what; // guarded by m_mutex
    std::atomic<std::chrono::steady_clock::rep> m_started{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

void ExerciseList(ELF_FILE *file, U32 (*count)(const ELF_FILE *),
                  ELF_SYM_HANDLE (*handle)(const ELF_FILE *, U32))
{
    // A few dozen per list keep the run short; the pass itself has read every entry already.
    U32 n = count(file);
    for (U32 i = 0; i < n && i < 48; ++i)
        Exercise(file, handle(file, i));
}

// What the mutation under way damages, written out by the crash handlers.
char g_current[160] = "";

void SayCurrent()
{
    const char prefix[] = "\nthe last mutation: ";
    [[maybe_unused]] ssize_t ignored = write(2, prefix, sizeof(prefix) - 1);
    ignored = write(2, g_current, strlen(g_current));
    ignored = write(2, "\n", 1);
}

void OnFatalSignal(int signal)
{
    SayCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Names the mutation under way when the process dies of it (a sanitizer report or a signal).
class CCrashNote
{
public:
    CCrashNote()
    {
#if TELVO_FUZZ_SANITIZER
        __sanitizer_set_death_callback(SayCurrent);
#endif
        m_segv = std::signal(SIGSEGV, OnFatalSignal);
        m_abort = std::signal(SIGABRT, OnFatalSignal);
    }
    ~CCrashNote()
    {
#if TELVO_FUZZ_SANITIZER
        __sanitizer_set_death_callback(nullptr);
#endif
        std::signal(SIGSEGV, m_segv);
        std::signal(SIGABRT, m_abort);
    }

private:
    void (*m_segv)(int);
    void (*m_abort)(int);
};

TEST(DwarfFuzzTest, MutatedDebugSectionsNeverCrash)
{
    // Small programs keep the runs short: GCC DWARF 5 with location and range lists, and
    // clang's indexed forms. TELVO_DWARF_FUZZ_FIXTURES=all adds the corpora (type units, DWARF 2).
    std::vector<std::string> names = {"cm3_demo-O2.elf", "cm3_demo-clang.elf"};
    const char *all = std::getenv("TELVO_DWARF_FUZZ_FIXTURES");
    if (all && std::string(all) == "all")
        names.insert(names.end(), {"c-corpus-cm4-O2-dwarf5.elf", "c-corpus-clang-cm4-O2-dwarf5.elf",
                                   "cpp-corpus-cm4-O0-dwarf4-types.elf", "c-corpus-cm4-O0-dwarf2.elf"});
    std::vector<Source> sources;
    std::vector<Target> targets;
    for (const std::string &name : names) {
        Source source;
        ASSERT_TRUE(LoadSource(name, sources.size(), &source, &targets)) << "missing fixture " << name;
        sources.push_back(std::move(source));
    }
    for (const char *section : kSections) {
        EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                                [&](const Target &t) { return std::strcmp(t.Name, section) == 0; }))
            << "no fixture has " << section;
    }
    ASSERT_FALSE(targets.empty());

    const long count = EnvNumber("TELVO_DWARF_FUZZ_COUNT", kDefaultCount);
    const long first = EnvNumber("TELVO_DWARF_FUZZ_FIRST", 0);
    char path[] = "/dev/shm/telvo-dwarf-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::strcpy(path, "/tmp/telvo-dwarf-fuzz-XXXXXX");
        fd = mkstemp(path);
    }
    ASSERT_GE(fd, 0);
    close(fd);
    // A crash leaves the last mutation in this file.
    std::printf("[   INFO   ] mutations %ld..%ld, image in %s\n", first, first + count - 1, path);

    ELFAPI_LOG_CALLBACK previous = ELFAPI_GetLogCallback();
    ELFAPI_SetLogCallback(CountRecord);
    const auto started = std::chrono::steady_clock::now();
    long done = 0;
    std::map<std::string, long> opened; // by section
    std::fflush(stdout);
    CMutationWatchdog watchdog(path, EnvNumber("TELVO_DWARF_FUZZ_HANG_SECONDS", 30));
    const CCrashNote crashNote;
    for (long n = first; n < first + count; ++n, ++done) {
        std::mt19937_64 random(kSeed + U64(n));
        const Target &target = targets[size_t(n) % targets.size()];
        const Source &source = sources[target.Source];
        std::snprintf(g_current, sizeof(g_current), "mutation %ld of %s in %s", n, target.Name,
                      source.Name.c_str());
        SCOPED_TRACE(g_current);
        watchdog.Begin(g_current);
        std::vector<char> image = source.Image;
        Mutate(random, target, &image);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), std::streamsize(image.size()));
        }
        const CIgnoreLibraryLeaks libraryLeaks;
        ELF_FILE *file = ELFAPI_Open(path, true);
        if (!file)
            continue;
        ++opened[target.Name];
        ExerciseList(file, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
        ExerciseList(file, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);
        ExerciseList(file, ELFAPI_GetInlineFuncCount, ELFAPI_GetInlineFuncHandle);
        ExerciseList(file, ELFAPI_GetTypeCount, ELFAPI_GetTypeHandle);
        ExerciseList(file, ELFAPI_GetCUCount, ELFAPI_GetCUHandle);
        ELFAPI_Close(file);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    g_current[0] = 0;
    ELFAPI_SetLogCallback(previous);
    unlink(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[   INFO   ] %ld mutations, %llu records, %.1f s; opened:", done,
                (unsigned long long)g_records, seconds);
    for (const auto &[section, times] : opened)
        std::printf(" %s %ld", section.c_str(), times);
    std::printf("\n");
    // Damage to one section leaves the file open: most mutations must come through.
    if (count >= long(2 * targets.size())) {
        for (const char *section : kSections)
            EXPECT_GT(opened[section], 0) << section;
    }
}

} // namespace
