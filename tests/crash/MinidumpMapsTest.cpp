// Reading the process's memory layout and the build ids of loaded files, as the dump writer
// does in the signal handler.
#include "CrashTestSupport.h"

#include "foundation/MinidumpMaps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <regex>
#include <unistd.h>

using namespace crash_test;

namespace {

const char kMaps[] = "55d4f4355000-55d4f4358000 r--p 00000000 08:01 1234 /opt/telvo/bin/telvo\n"
                     "55d4f4358000-55d4f4360000 r-xp 00003000 08:01 1234 /opt/telvo/bin/telvo\n"
                     "55d4f4360000-55d4f4364000 r--p 0000b000 08:01 1234 /opt/telvo/bin/telvo\n"
                     "55d4f4364000-55d4f4366000 rw-p 0000e000 08:01 1234 /opt/telvo/bin/telvo\n"
                     "55d4f4366000-55d4f4387000 rw-p 00000000 00:00 0 [heap]\n"
                     "not a mapping line\n"
                     "7f0000000000-7f0000100000 r--p 00000000 08:01 77 /usr/share/fonts/font file.ttf\n"
                     "7f0000200000-7f0000201000 r--p 00000000 08:01 88 /tmp/lib plugin.so (deleted)\n"
                     "7f0000201000-7f0000202000 r-xp 00001000 08:01 88 /tmp/lib plugin.so (deleted)\n"
                     "7f0000300000-7f0000301000 ---p 00000000 00:00 0 \n"
                     "7f0000400000-7f0000300000 r--p 00000000 00:00 0\n"
                     "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0 [stack]\n"
                     "7ffc00100000-7ffc00102000 r-xp 00000000 00:00 0 [vdso]";

std::string pathOf(const MINIDUMP_MAPPING &mapping)
{
    return std::string(kMaps + mapping.pathOffset, mapping.pathLength);
}

TEST(MinidumpMapsTest, ParsesEveryWellFormedLine)
{
    MINIDUMP_MAPPING mappings[32];
    U32 count = MdMaps_Parse(kMaps, sizeof kMaps - 1, mappings, 32);
    // The text line and the line whose end lies before its start are skipped.
    ASSERT_EQ(count, 11u);
    EXPECT_EQ(mappings[0].start, 0x55d4f4355000u);
    EXPECT_EQ(mappings[0].end, 0x55d4f4358000u);
    EXPECT_EQ(mappings[0].inode, 1234u);
    EXPECT_EQ(pathOf(mappings[0]), "/opt/telvo/bin/telvo");
    EXPECT_TRUE(mappings[1].readable && mappings[1].executable && !mappings[1].writable);
    EXPECT_EQ(mappings[1].offset, 0x3000u);
    EXPECT_TRUE(mappings[3].writable);
    EXPECT_EQ(pathOf(mappings[4]), "[heap]");
    EXPECT_EQ(pathOf(mappings[5]), "/usr/share/fonts/font file.ttf");
    EXPECT_EQ(pathOf(mappings[6]), "/tmp/lib plugin.so (deleted)");
    EXPECT_FALSE(mappings[8].readable || mappings[8].writable || mappings[8].executable);
    EXPECT_EQ(pathOf(mappings[9]), "[stack]");
    EXPECT_EQ(pathOf(mappings[10]), "[vdso]"); // last line without a line feed

    EXPECT_EQ(MdMaps_Find(mappings, count, 0x55d4f4358000u), 1);
    EXPECT_EQ(MdMaps_Find(mappings, count, 0x7ffc00020fffu), 9);
    EXPECT_EQ(MdMaps_Find(mappings, count, 0x7ffc00021000u), -1);
    EXPECT_EQ(MdMaps_Find(mappings, count, 0), -1);

    // Below a stack, in its guard gap, the stack's mapping is the one just above.
    EXPECT_EQ(MdMaps_FindAbove(mappings, count, 0x7ffbfff00000u, 2 * 1024 * 1024), 9);
    EXPECT_EQ(MdMaps_FindAbove(mappings, count, 0x7ffb00000000u, 2 * 1024 * 1024), -1);
    EXPECT_EQ(MdMaps_FindAbove(mappings, count, 0x7ffc00100000u, 2 * 1024 * 1024), -1);

    // A full array stops the parse instead of overrunning it.
    EXPECT_EQ(MdMaps_Parse(kMaps, sizeof kMaps - 1, mappings, 2), 2u);
}

TEST(MinidumpMapsTest, ModulesAreLoadedFilesWithCode)
{
    MINIDUMP_MAPPING mappings[32];
    U32 count = MdMaps_Parse(kMaps, sizeof kMaps - 1, mappings, 32);
    MINIDUMP_MODULE_SLOT modules[8];
    U32 moduleCount = MdMaps_FindModules(kMaps, mappings, count, modules, 8);
    // The executable's four segments make one module; the font (no code), the heap, the
    // stack and the vdso are none.
    ASSERT_EQ(moduleCount, 2u);
    EXPECT_EQ(modules[0].base, 0x55d4f4355000u);
    EXPECT_EQ(modules[0].end, 0x55d4f4366000u);
    EXPECT_EQ(std::string(kMaps + modules[0].pathOffset, modules[0].pathLength), "/opt/telvo/bin/telvo");
    EXPECT_EQ(modules[1].base, 0x7f0000200000u);
    EXPECT_EQ(modules[1].end, 0x7f0000202000u);

    EXPECT_EQ(MdMaps_FindModules(kMaps, mappings, count, modules, 1), 1u);
}

// An executable linked by lld starts each segment at an address congruent to its file offset,
// so a page may lie free between its read-only segment and its code: still one module, the
// first (the one a stack walker takes for the program).
TEST(MinidumpMapsTest, SegmentsWithAGapBetweenThemAreOneModule)
{
    static const char kMaps[] =
        "5640e6bcf000-5640e87d2000 r--p 00000000 fe:00 3940798    /opt/telvo/bin/telvo\n"
        "5640e87d3000-5640ea77f000 r-xp 01c03000 fe:00 3940798    /opt/telvo/bin/telvo\n"
        "5640ea77f000-5640ea8f8000 r--p 03bae000 fe:00 3940798    /opt/telvo/bin/telvo\n"
        "5640ea8f8000-5640eb56a000 rw-p 03d26000 fe:00 3940798    /opt/telvo/bin/telvo\n"
        "5640eb56a000-5640ec0d1000 rw-p 00000000 00:00 0\n"
        "7f0000200000-7f0000201000 r--p 00000000 08:01 77         /usr/lib/libz.so.1\n"
        "7f0000202000-7f0000203000 r-xp 00001000 08:01 77         /usr/lib/libz.so.1\n"
        // A second mapping of one file from its start is a module of its own, not a part.
        "7f0000300000-7f0000301000 r-xp 00000000 08:01 77         /usr/lib/libz.so.1\n"
        "7f0000301000-7f0000302000 r--p 00000000 08:01 77         /usr/lib/libz.so.1\n";
    MINIDUMP_MAPPING mappings[16];
    const U32 count = MdMaps_Parse(kMaps, sizeof kMaps - 1, mappings, 16);
    ASSERT_EQ(count, 9u);
    MINIDUMP_MODULE_SLOT modules[8];
    const U32 moduleCount = MdMaps_FindModules(kMaps, mappings, count, modules, 8);
    ASSERT_EQ(moduleCount, 3u);
    EXPECT_EQ(std::string(kMaps + modules[0].pathOffset, modules[0].pathLength), "/opt/telvo/bin/telvo");
    EXPECT_EQ(modules[0].base, 0x5640e6bcf000u);
    EXPECT_EQ(modules[0].end, 0x5640eb56a000u);
    EXPECT_EQ(modules[1].base, 0x7f0000200000u);
    EXPECT_EQ(modules[1].end, 0x7f0000203000u);
    EXPECT_EQ(modules[2].base, 0x7f0000300000u);
    EXPECT_EQ(modules[2].end, 0x7f0000301000u);
}

// The build id readelf prints for the file, in hex; empty when it prints none.
std::string readelfBuildId(const std::string &path)
{
    ChildRun run = runChild(command({"/usr/bin/readelf", "-n", path}));
    std::smatch match;
    if (!std::regex_search(run.out, match, std::regex("Build ID: ([0-9a-f]+)")))
        return std::string();
    return match[1];
}

// Where the build-id note starts in the file, as readelf's section table gives it; 0 when none.
size_t readelfBuildIdOffset(const std::string &path)
{
    ChildRun run = runChild(command({"/usr/bin/readelf", "-SW", path}));
    std::smatch match;
    if (!std::regex_search(run.out, match,
                           std::regex(R"(\.note\.gnu\.build-id\s+NOTE\s+[0-9a-f]+ ([0-9a-f]+))")))
        return 0;
    return std::stoul(match[1], nullptr, 16);
}

std::string readBuildIdHex(const std::string &path, I32 *result)
{
    U8 id[MINIDUMP_MAX_BUILD_ID];
    auto scratch = std::make_unique<U8[]>(MINIDUMP_IO_BYTES);
    *result = MdMaps_ReadBuildId(path.c_str(), id, sizeof id, scratch.get(), MINIDUMP_IO_BYTES);
    std::string hex;
    for (I32 i = 0; i < *result; ++i) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", id[i]);
        hex += digits;
    }
    return hex;
}

TEST(MinidumpMapsTest, BuildIdsMatchReadelf)
{
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string files[] = {TELVO_CRASHER, self};
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        std::string expected = readelfBuildId(file);
        ASSERT_FALSE(expected.empty());
        I32 result = 0;
        EXPECT_EQ(readBuildIdHex(file, &result), expected);
    }
    // The C library the test runs on, found through the test's own maps.
    std::string maps = readFile("/proc/self/maps");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(maps, match, std::regex(R"((/\S*/libc\.so\.6)\n)")));
    I32 result = 0;
    EXPECT_EQ(readBuildIdHex(match[1], &result), readelfBuildId(match[1]));
}

TEST(MinidumpMapsTest, BadFilesGiveNoBuildId)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    const std::string crasher = readFile(TELVO_CRASHER);
    ASSERT_GT(crasher.size(), 4096u);

    std::ofstream(base + "/text") << "just text, no ELF header at all";
    std::ofstream(base + "/header-only") << crasher.substr(0, 64);
    // Cut inside the build-id note's header, wherever the linker placed the note.
    const size_t noteOffset = readelfBuildIdOffset(TELVO_CRASHER);
    ASSERT_GT(noteOffset, 64u);
    std::ofstream(base + "/cut") << crasher.substr(0, noteOffset + 6);
    // A header whose program-header table lies far outside the file.
    std::string farTable = crasher.substr(0, 4096);
    farTable[0x20 + 6] = 0x7f;
    std::ofstream(base + "/far-table") << farTable;
    ChildRun strip = runChild(command(
        {"/usr/bin/objcopy", "--remove-section=.note.gnu.build-id", TELVO_CRASHER, base + "/no-build-id"}));
    ASSERT_EQ(strip.exitCode, 0) << strip.err;

    struct Case
    {
        const char *name;
        I32 result;
    } cases[] = {{"/missing", -1}, {"/text", -1},     {"/header-only", 0},
                 {"/cut", 0},      {"/far-table", 0}, {"/no-build-id", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        I32 result = 99;
        EXPECT_EQ(readBuildIdHex(base + c.name, &result), "");
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
