// Large memory and what an open program holds: large pieces are zero-filled and
// go back to the system when given back, and closing the large generated program
// leaves the process about as large as it was before the open.

#include "program/containers/LargeMemory.h"
#include "common/PeakResidentMemory.h"
#include "foundation/SanitizerBuild.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr U64 MB = 1ull << 20;

using telvo_test::PeakResidentBytes;
using telvo_test::ResetPeakResident;
using telvo_test::ResidentBytes;

bool AllBytesAre(const U8 *bytes, U64 size, U8 value)
{
    for (U64 i = 0; i < size; i += 4096) {
        if (bytes[i] != value)
            return false;
    }
    return bytes[size - 1] == value;
}

// Pieces around the mapping threshold and well above it, written and given back
// over several rounds: each reads as zeros when handed out, keeps its own bytes
// beside the others, and the written pages leave the process when given back.
TEST(LargeMemoryTest, PiecesAreZeroFilledAndGoBackToTheSystem)
{
    const U64 threshold = LargeMemory_MappingThreshold();
    const U64 sizes[] = {threshold - 1, threshold, 5 * MB + 3, 2 * MB - 100, 24 * MB};
    const U64 before = ResidentBytes();
    ASSERT_GT(before, 0u);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<U8 *, U64>> pieces;
        // Dense pieces (their last huge page advised too) go back with the same call.
        // Below the threshold both come from the heap alike: only the mappings differ.
        for (void *(*allocate)(U64) : {LargeMemory_Alloc, LargeMemory_AllocDense})
            for (U64 size : sizes) {
                if (allocate == LargeMemory_AllocDense && size < threshold)
                    continue;
                auto *piece = static_cast<U8 *>(allocate(size));
                ASSERT_NE(piece, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece) % alignof(std::max_align_t), 0u);
                EXPECT_TRUE(AllBytesAre(piece, size, 0)) << "a piece of " << size << " bytes";
                std::memset(piece, 0xC0 + int(pieces.size()), size);
                pieces.emplace_back(piece, size);
            }
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_TRUE(AllBytesAre(pieces[i].first, pieces[i].second, U8(0xC0 + i))) << "piece " << i;
        for (const auto &[piece, size] : pieces)
            LargeMemory_Free(piece, size);
    }
    // About 65 MB were written in each round; what stays is the heap's small share
    // (about 1 MB).
#if defined(TELVO_ADDRESS_SANITIZER)
    // The sanitizer keeps memory of its own for what was handed out and given back
    // (its quarantine of heap pieces, the shadow of the mappings): about 14 MB here. A
    // mapping that stayed would keep far more (each round writes 65 MB).
    constexpr U64 kept = 20 * MB;
#else
    constexpr U64 kept = 8 * MB;
#endif
    EXPECT_LT(ResidentBytes(), before + kept);
    EXPECT_EQ(LargeMemory_Alloc(0), nullptr);
    LargeMemory_Free(nullptr, threshold); // nothing to give back
}

// A user who closes a big program gets its memory back: after ELF_Close the
// process is within 20 MB of its size before the open (the open itself takes
// far more). The first open and close settle what any open leaves for good
// (the libraries' own tables, the message catalogue); the second is measured.
TEST(LargeMemoryTest, ClosingTheLargeProgramGivesItsMemoryBack)
{
#if defined(TELVO_ADDRESS_SANITIZER) || defined(TELVO_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed heap memory (its quarantine): the process's "
                    "size says nothing about what the close gave back";
#else
    const QString path = QStringLiteral(TELVO_LARGE_PROGRAM_ELF);
    ASSERT_TRUE(QFile::exists(path)) << "the generated large program is missing: " << TELVO_LARGE_PROGRAM_ELF;
    ASSERT_EQ(ELF_Open(path), 0);
    ELF_Close();

    const U64 before = ResidentBytes();
    ASSERT_TRUE(ResetPeakResident());
    ASSERT_EQ(ELF_Open(path), 0);
    const U64 open = ResidentBytes();
    const U64 peak = PeakResidentBytes();
    ELF_Close();
    const U64 after = ResidentBytes();
    const auto report = [&] {
        return "before " + std::to_string(before / MB) + " MB, peak of the open " +
               std::to_string(peak / MB) + " MB, open " + std::to_string(open / MB) + " MB, after close " +
               std::to_string(after / MB) + " MB";
    };
    // The open must take a good part of the 20 MB allowed to stay, or the first check
    // below would say little (it takes about 21 MB at its peak; the model gives its
    // line rows back once its tables hold them); the second holds whatever the open
    // takes: the close must give back most of what the open holds.
    EXPECT_GT(peak, before + 16 * MB) << "the open should take the model's memory; " << report();
    EXPECT_LT(after, before + 20 * MB) << report();
    EXPECT_LT(after, before + (std::max(open, before) - before) / 2 + 2 * MB) << report();
#endif
}

} // namespace
