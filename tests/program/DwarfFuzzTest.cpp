// Random damage to ".debug_info" never crashes the debug-information pass or the queries after
// it. Each run opens a mutated copy of a fixture with its debug information, walks the entity
// lists and asks names, attributes, files, ranges and references of what it finds. Meant for
// the sanitizer build as well.
//
// TELVO_DWARF_FUZZ_COUNT sets the number of mutations (default 10,000), TELVO_DWARF_FUZZ_FIRST
// the first mutation number (to replay one: FIRST=n, COUNT=1; mutation n depends only on n and
// the fixture list), TELVO_DWARF_FUZZ_FIXTURES=all adds the larger corpora, and
// TELVO_DWARF_FUZZ_SECONDS (default 240) bounds the run, TELVO_DWARF_FUZZ_HANG_SECONDS (default
// 30) one mutation.

#include "ElfTestSupport.h"
#include "common/LibraryLeaks.h"

#include "program/DwarfAttributes.h"
#include "program/DwarfEntries.h"
#include "program/DwarfNavigation.h"
#include "program/ElfDebugInfo.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace ElfTest;

namespace {

const U64 kSeed = 0x5eed0d3a;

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

struct Source
{
    std::string Name;
    std::vector<char> Image;
    size_t InfoStart = 0; // file offset of ".debug_info"
    size_t InfoSize = 0;
};

bool LoadSource(const std::string &name, Source *source)
{
    const std::string path = TargetPath(name);
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    if (!file)
        return false;
    I32 index = ELFAPI_FindSectionByName(file, ".debug_info");
    if (index >= 0) {
        source->InfoStart = ELFAPI_GetSectionHeader(file, U32(index))->sh_offset;
        source->InfoSize = ELFAPI_GetSectionFileSize(file, U32(index));
    }
    ELFAPI_Close(file);
    source->Name = name;
    source->Image = ReadAll(path);
    return index >= 0 && source->InfoSize > 0 && source->InfoStart + source->InfoSize <= source->Image.size();
}

// One mutation of the ".debug_info" bytes: bit flips, random bytes, a 32-bit field set to an
// extreme, or a run of zeros.
void Mutate(std::mt19937_64 &random, const Source &source, std::vector<char> *image)
{
    int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        size_t at = source.InfoStart + random() % source.InfoSize;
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
            for (size_t k = 0; k < 4 && at + k < source.InfoStart + source.InfoSize; ++k)
                (*image)[at + k] = char(value >> (8 * k));
            break;
        }
        default: {
            size_t run = 1 + random() % 16;
            for (size_t k = 0; k < run && at + k < source.InfoStart + source.InfoSize; ++k)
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
    U64 pair[2];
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
    for (I32 i = 0, n = ELFAPI_GetLocalCountOfDie(die); i < n && i < 8; ++i)
        ELFAPI_GetDieName(ELFAPI_GetLocal(die, i));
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
        : m_imagePath(imagePath), m_limit(limitSeconds)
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
    void Begin(long mutation)
    {
        m_mutation.store(mutation);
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
            std::fprintf(stderr, "\nmutation %ld ran longer than %ld s; its image is kept in %s\n",
                         m_mutation.load(), m_limit, kept.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }

    const char *m_imagePath;
    long m_limit;
    std::atomic<long> m_mutation{-1};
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

TEST(DwarfFuzzTest, MutatedDebugInfoNeverCrashes)
{
    // Small programs keep 10,000 runs short: GCC DWARF 5 with location and range lists, and
    // clang's indexed forms. TELVO_DWARF_FUZZ_FIXTURES=all adds the corpora (type units, DWARF 2).
    std::vector<std::string> names = {"cm3_demo-O2.elf", "cm3_demo-clang.elf"};
    const char *all = std::getenv("TELVO_DWARF_FUZZ_FIXTURES");
    if (all && std::string(all) == "all")
        names.insert(names.end(), {"c-corpus-cm4-O2-dwarf5.elf", "c-corpus-clang-cm4-O2-dwarf5.elf",
                                   "cpp-corpus-cm4-O0-dwarf4-types.elf", "c-corpus-cm4-O0-dwarf2.elf"});
    std::vector<Source> sources;
    for (const std::string &name : names) {
        Source source;
        if (LoadSource(name, &source))
            sources.push_back(std::move(source));
    }
    if (sources.empty())
        GTEST_SKIP() << "no fixtures with debug information";

    const long count = EnvNumber("TELVO_DWARF_FUZZ_COUNT", 10000);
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
    // Stays inside the test time-out on a slow or busy machine; the note says how far it got.
    const auto deadline = started + std::chrono::seconds(EnvNumber("TELVO_DWARF_FUZZ_SECONDS", 240));
    long done = 0, opened = 0;
    std::fflush(stdout);
    CMutationWatchdog watchdog(path, EnvNumber("TELVO_DWARF_FUZZ_HANG_SECONDS", 30));
    for (long n = first; n < first + count; ++n, ++done) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("[   INFO   ] stopped after %ld mutations: time is up\n", done);
            break;
        }
        watchdog.Begin(n);
        std::mt19937_64 random(kSeed + U64(n));
        const Source &source = sources[size_t(n) % sources.size()];
        std::vector<char> image = source.Image;
        Mutate(random, source, &image);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), std::streamsize(image.size()));
        }
        const CIgnoreLibraryLeaks libraryLeaks;
        ELF_FILE *file = ELFAPI_Open(path, true);
        if (!file)
            continue;
        ++opened;
        ExerciseList(file, ELFAPI_GetFuncCount, ELFAPI_GetFuncHandle);
        ExerciseList(file, ELFAPI_GetGlobalCount, ELFAPI_GetGlobalHandle);
        ExerciseList(file, ELFAPI_GetInlineFuncCount, ELFAPI_GetInlineFuncHandle);
        ExerciseList(file, ELFAPI_GetTypeCount, ELFAPI_GetTypeHandle);
        ExerciseList(file, ELFAPI_GetCUCount, ELFAPI_GetCUHandle);
        ELFAPI_Close(file);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    ELFAPI_SetLogCallback(previous);
    unlink(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[   INFO   ] %ld mutations, %ld opened, %llu records, %.1f s\n", done, opened,
                (unsigned long long)g_records, seconds);
    if (count > 0) {
        EXPECT_GT(opened, 0);
    }
}

} // namespace
