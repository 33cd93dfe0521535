// The codec against the standard tools: our files decode with xz and lzma_alone, files of xz,
// lzma_alone and Python's lzma decode with ours; decoded bytes are compared.
#include "LzmaTestSupport.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

using namespace LzmaTest;
using telvo_test::runChild;

namespace {

constexpr int TOOL_TIMEOUT_MS = 120000;

TEST(LzmaOracle, OurFilesDecodeWithXzAndLzmaAlone)
{
    ASSERT_TOOL_INSTALLED("xz");
    ASSERT_TOOL_INSTALLED("lzma_alone");
    TempFolder tmp;
    for (const CORPUS_CASE &c : corpus()) {
        SCOPED_TRACE(c.Name);
        const std::string packed = tmp.path("ours.lzma"), unpacked = tmp.path("alone.raw");
        ASSERT_EQ(writeContainer(packed, c.Data), LZ_OK);
        const Bytes file = readFile(packed);
        ASSERT_GE(file.size(), LZ_HEADER_BYTES);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + LZ_HEADER_BYTES),
                  Bytes(withHeader({}, 0, 1024, c.Data.size())));

        const auto xz = runChild({"xz", "--format=lzma", "-dc", packed}, TOOL_TIMEOUT_MS);
        EXPECT_EQ(xz.exitCode, 0) << xz.err;
        EXPECT_TRUE(toBytes(xz.out) == c.Data) << "xz decoded " << xz.out.size() << " bytes";

        const auto alone = runChild({"lzma_alone", "d", packed, unpacked}, TOOL_TIMEOUT_MS);
        EXPECT_EQ(alone.exitCode, 0) << alone.out << alone.err;
        EXPECT_TRUE(readFile(unpacked) == c.Data);

        Bytes back;
        EXPECT_EQ(readContainer(packed, &back), LZ_OK);
        EXPECT_TRUE(back == c.Data);
    }
}

struct TOOL_PARAMS
{
    int Lc, Lp, Pb;
};

TEST(LzmaOracle, XzFilesDecodeWithOurs)
{
    ASSERT_TOOL_INSTALLED("xz");
    TempFolder tmp;
    const TOOL_PARAMS table[] = {{0, 0, 0}, {3, 0, 2}, {4, 0, 4}, {0, 4, 0}, {2, 2, 1}, {1, 3, 3}, {0, 2, 4}};
    const std::vector<CORPUS_CASE> cases = corpus();
    for (const TOOL_PARAMS &p : table) {
        for (const CORPUS_CASE &c : cases) {
            SCOPED_TRACE(c.Name + " lc " + std::to_string(p.Lc) + " lp " + std::to_string(p.Lp) + " pb " +
                         std::to_string(p.Pb));
            const std::string raw = tmp.path("input.raw");
            writeFile(raw, c.Data);
            const std::string options = "--lzma1=preset=6,dict=1MiB,lc=" + std::to_string(p.Lc) +
                                        ",lp=" + std::to_string(p.Lp) + ",pb=" + std::to_string(p.Pb);
            const auto xz = runChild({"xz", "--format=lzma", options, "-c", raw}, TOOL_TIMEOUT_MS);
            ASSERT_EQ(xz.exitCode, 0) << xz.err;
            Bytes decoded;
            EXPECT_EQ(decodeInPieces(toBytes(xz.out), 1u << 16, 1u << 16, &decoded), LZ_DONE);
            EXPECT_TRUE(decoded == c.Data);
        }
    }
}

// xz (like Python's lzma) ends every .lzma stream with the end marker, even when the header is
// given the size. With the true size xz decodes such a stream, and so do we, directly and through
// the container; with a size one short or one long xz calls it corrupt, and so do we.
TEST(LzmaOracle, StreamsOfKnownSizeMayStillEndWithTheMarker)
{
    ASSERT_TOOL_INSTALLED("xz");
    TempFolder tmp;
    const std::string raw = tmp.path("input.raw"), packed = tmp.path("known.lzma");
    for (const CORPUS_CASE &c : corpus()) {
        writeFile(raw, c.Data);
        const auto xz =
            runChild({"xz", "--format=lzma", "--lzma1=preset=0,dict=1MiB", "-c", raw}, TOOL_TIMEOUT_MS);
        ASSERT_EQ(xz.exitCode, 0) << xz.err;
        for (const int64_t offset : {0, -1, 1}) {
            const int64_t size = int64_t(c.Data.size()) + offset;
            if (size < 0)
                continue;
            SCOPED_TRACE(c.Name + " declared " + std::to_string(size));
            Bytes file = toBytes(xz.out);
            ASSERT_GE(file.size(), LZ_HEADER_BYTES);
            for (int i = 0; i < 8; ++i)
                file[5 + i] = uint8_t(uint64_t(size) >> (8 * i));
            writeFile(packed, file);
            // pipefail: xz writes what it decoded before it finds the stream corrupt.
            const auto oracle = runChild(
                {"bash", "-c", "set -o pipefail; xz --format=lzma -dc \"$0\" | cmp -s - \"$1\"", packed, raw},
                TOOL_TIMEOUT_MS);
            const bool xzDecodes = oracle.exitCode == 0;
            EXPECT_EQ(xzDecodes, offset == 0) << oracle.err; // what xz 5.4 does; ours must agree
            Bytes decoded;
            if (xzDecodes) {
                EXPECT_EQ(decodeInPieces(file, 1u << 16, 1u << 16, &decoded), LZ_DONE);
                EXPECT_TRUE(decoded == c.Data);
                EXPECT_EQ(decodeInPieces(file, 7, 5, &decoded), LZ_DONE);
                EXPECT_TRUE(decoded == c.Data);
                EXPECT_EQ(readContainer(packed, &decoded), LZ_OK);
                EXPECT_TRUE(decoded == c.Data);
            } else {
                // The decoder alone stops at a smaller size; the container refuses what follows.
                EXPECT_NE(readContainer(packed, &decoded), LZ_OK);
            }
        }
    }
}

TEST(LzmaOracle, LzmaAloneLargestParametersDecodeWithOurs)
{
    ASSERT_TOOL_INSTALLED("lzma_alone");
    TempFolder tmp;
    for (const CORPUS_CASE &c : corpus()) {
        SCOPED_TRACE(c.Name);
        const std::string raw = tmp.path("input.raw"), packed = tmp.path("alone.lzma");
        writeFile(raw, c.Data);
        const auto alone =
            runChild({"lzma_alone", "e", raw, packed, "-d20", "-lc8", "-lp4", "-pb4"}, TOOL_TIMEOUT_MS);
        ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
        const Bytes file = readFile(packed);
        ASSERT_GE(file.size(), LZ_HEADER_BYTES);
        EXPECT_EQ(file[0], 0xE0); // (4 * 5 + 4) * 9 + 8
        Bytes decoded;
        EXPECT_EQ(decodeInPieces(file, 1u << 16, 1u << 16, &decoded), LZ_DONE);
        EXPECT_TRUE(decoded == c.Data);
        // The container reads the known-size shape and finds nothing left over.
        EXPECT_EQ(readContainer(packed, &decoded), LZ_OK);
        EXPECT_TRUE(decoded == c.Data);
    }
}

// Python's lzma writes seeded random buffers with random parameters; we decode them, encode the
// buffers ourselves, and Python decodes ours.
TEST(LzmaOracle, PythonPropertyCasesBothWays)
{
    ASSERT_TOOL_INSTALLED("python3");
    constexpr int CASES = 60;
    constexpr int SEED = 9601;
    TempFolder tmp;
    const std::string script = std::string(TELVO_TEST_DATA_DIR) + "/lzma_property.py";
    const std::string folder = tmp.dir.path().toStdString();
    const auto made = runChild(
        {"python3", script, "make", folder, std::to_string(SEED), std::to_string(CASES)}, TOOL_TIMEOUT_MS);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (int i = 0; i < CASES; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes raw = readFile(tmp.path("case-" + std::to_string(i) + ".raw"));
        Bytes decoded;
        EXPECT_EQ(
            decodeInPieces(readFile(tmp.path("case-" + std::to_string(i) + ".lzma")), 4099, 7001, &decoded),
            LZ_DONE);
        EXPECT_TRUE(decoded == raw);
        ASSERT_EQ(writeContainer(tmp.path("ours-" + std::to_string(i) + ".lzma"), raw), LZ_OK);
    }
    const auto checked =
        runChild({"python3", script, "check", folder, std::to_string(CASES)}, TOOL_TIMEOUT_MS);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("checked " + std::to_string(CASES)), std::string::npos) << checked.out;
}

} // namespace
