// Random byte flips and truncations of the fixtures never crash the reader: every
// damaged file either opens and answers its accessors inside the image, or gives
// a numbered error. Run it under the sanitizer build as well.

#include "ElfTestSupport.h"
#include "common/LibraryLeaks.h"

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace ElfTest;

namespace {

std::vector<char> ReadFuzzSeed(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Touches everything an opened file answers, so that a bad offset would show.
U64 Exercise(ELF_FILE *file)
{
    U64 sum = 0;
    U64 size = ELFAPI_GetFileSize(file);
    const U8 *image = ELFAPI_GetFileData(file);
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); ++i) {
        const char *name = ELFAPI_GetSectionName(file, i);
        if (name)
            sum += strlen(name);
        const U8 *data = ELFAPI_GetSectionData(file, i);
        U64 bytes = ELFAPI_GetSectionFileSize(file, i);
        if (data) {
            EXPECT_TRUE(data >= image && U64(data - image) + bytes <= size);
            sum += data[0] + data[bytes - 1];
        }
        sum += ELFAPI_FindSegmentOfSection(file, i);
    }
    for (U32 i = 0; i < ELFAPI_GetSegmentCount(file); ++i) {
        const U8 *data = ELFAPI_GetSegmentData(file, i);
        if (data)
            sum += data[ELFAPI_GetSegmentFileSize(file, i) - 1];
    }
    for (U32 i = 0; i < ELFAPI_GetElfSymCount(file); ++i) {
        const char *name = ELFAPI_GetSymNameByIndex(file, i);
        if (name)
            sum += strlen(name);
        sum += ELFAPI_GetSymShndx(file, i) + ELFAPI_GetSymValue(file, i);
        sum += ELFAPI_FindElfSymAtAddr(file, ELFAPI_GetSymValue(file, i), false);
        sum += ELFAPI_FindSymAt(file, ELFAPI_GetSymValue(file, i), false, 0);
        sum += ELFAPI_FindFileSymOfSym(file, i);
    }
    return sum;
}

TEST(ElfFuzzTest, FlippedAndTruncatedFixturesNeverCrash)
{
    const char *sources[] = {"cm3_demo.elf", "c-corpus-rv64gc-O0-dwarf5.elf", "c-corpus-armbe-O0-dwarf5.elf",
                             "cpp-corpus-cm4-O0-dwarf4-types.elf"};
    std::vector<std::vector<char>> images;
    for (const char *source : sources) {
        images.push_back(ReadFuzzSeed(TargetPath(source)));
        ASSERT_GT(images.back().size(), 64u) << source;
    }
    char path[] = "/dev/shm/telvo-elf-fuzz-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    std::mt19937_64 random(20240613);
    // A fixed count, not a time budget: every run, on any machine, tries the same damaged files.
    // Sized so that the sanitizer build on a two-core machine stays within a minute.
    const int iterations = 4000;
    int opened = 0, refused = 0, done = 0;
    LogCapture log;
    for (; done < iterations; ++done) {
        std::vector<char> image = images[done % images.size()];
        // Damage the headers and tables most of the time: that is where offsets live.
        int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) {
            size_t at =
                random() % 4 == 0 ? random() % image.size() : random() % std::min<size_t>(image.size(), 128);
            if (random() % 2) {
                // Or a table entry: somewhere in the last part (section headers, symbols).
                at = image.size() - 1 - random() % std::min<size_t>(image.size(), 4096);
            }
            image[at] ^= char(1u << (random() % 8));
        }
        if (random() % 4 == 0)
            image.resize(random() % image.size());
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), std::streamsize(image.size()));
        }
        log.Records.clear();
        const CIgnoreLibraryLeaks libraryLeaks;
        // Every tenth damaged file goes through the debug-information pass too.
        ELF_FILE *file = ELFAPI_Open(path, done % 10 == 0);
        if (file) {
            ++opened;
            Exercise(file);
            ELFAPI_Close(file);
        } else {
            ++refused;
            ASSERT_FALSE(log.Records.empty());
            EXPECT_GE(log.Records.back().Code, U32(ELFAPI_ERR_INVALID_HANDLE));
            EXPECT_LE(log.Records.back().Code, U32(ELFAPI_ERR_DWARF_INIT));
        }
    }
    unlink(path);
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
    std::printf("fuzz: %d files, %d opened, %d refused\n", done, opened, refused);
}

// The debug-information pass over files whose ELF header and section headers are
// damaged: the object-access interface must serve the library only bytes inside
// the image. Section contents stay intact here; libdwarf's own parsers are not
// the subject (libdwarf 20210528 double-frees in dwarf_load_rnglists on some
// damaged ".debug_rnglists" contents).
TEST(ElfFuzzTest, DebugPassOverDamagedHeadersNeverCrashes)
{
    const char *sources[] = {"cm3_demo.elf", "c-corpus-rv64gc-O2-dwarf5.elf",
                             "cpp-corpus-armbe-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf4-types.elf"};
    struct SOURCE
    {
        std::vector<char> Image;
        size_t TableStart, TableEnd; // the section-header table
    };
    std::vector<SOURCE> images;
    for (const char *name : sources) {
        ELF_FILE *file = ELFAPI_Open(TargetPath(name).c_str(), false);
        ASSERT_NE(file, nullptr) << name;
        const Elf64_Ehdr *header = ELFAPI_GetElfHeader(file);
        size_t start = header->e_shoff;
        size_t end = start + size_t(header->e_shentsize) * ELFAPI_GetSectionCount(file);
        ELFAPI_Close(file);
        images.push_back({ReadFuzzSeed(TargetPath(name)), start, end});
    }
    char path[] = "/dev/shm/telvo-elf-fuzz-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    std::mt19937_64 random(77031);
    const int iterations = 1000; // fixed, as above
    int opened = 0, done = 0;
    LogCapture log;
    for (; done < iterations; ++done) {
        const SOURCE &source = images[done % images.size()];
        std::vector<char> image = source.Image;
        int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            size_t at = random() % 3 == 0
                            ? random() % 64
                            : source.TableStart + random() % (source.TableEnd - source.TableStart);
            image[at] ^= char(1u << (random() % 8));
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(image.data(), std::streamsize(image.size()));
        }
        ELF_FILE *file = ELFAPI_Open(path, true);
        if (file) {
            ++opened;
            Exercise(file);
            ELFAPI_Close(file);
        }
    }
    unlink(path);
    EXPECT_GT(opened, 0);
}

} // namespace
