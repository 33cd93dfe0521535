// The key index of the code-profile tree against std::map over a fixed seeded run of inserts,
// replacements and removals, with keys from a small range so that runs of probed slots form,
// wrap around the array's end and are cut in the middle.

#include "trace/profile/CodeProfileTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

TEST(CodeProfileKeyIndex, AgreesWithAMapThroughEveryChange)
{
    std::vector<CCodeProfileItem> rows(64);
    for (U64 keyRange : {U64(40), U64(5000), ~U64(0)}) {
        SCOPED_TRACE(keyRange);
        std::mt19937_64 random(89);
        CCodeProfileKeyIndex index;
        std::map<CP_ITEM_KEY, CCodeProfileItem *> expected;
        EXPECT_EQ(index.Find(7), nullptr); // nothing added yet
        for (int step = 0; step < 20000; step++) {
            const CP_ITEM_KEY key = random() % keyRange;
            CCodeProfileItem *row = &rows[random() % rows.size()];
            switch (random() % 3) {
            case 0:
                index.Insert(key, row);
                expected[key] = row;
                break;
            case 1: {
                // Only the row the key names is removed.
                index.Erase(key, row);
                const auto found = expected.find(key);
                if (found != expected.end() && found->second == row)
                    expected.erase(found);
                break;
            }
            default: {
                const auto found = expected.find(key);
                if (found != expected.end())
                    index.Erase(key, found->second);
                expected.erase(key);
                break;
            }
            }
            if (step % 97 == 0)
                index.Reserve(size_t(random() % 3000));
            ASSERT_EQ(index.Size(), expected.size()) << "step " << step;
        }
        for (CP_ITEM_KEY key = 0; key < std::min<U64>(keyRange, 6000); key++) {
            const auto found = expected.find(key);
            EXPECT_EQ(index.Find(key), found == expected.end() ? nullptr : found->second) << key;
        }
        for (const auto &[key, row] : expected)
            EXPECT_EQ(index.Find(key), row) << key;
        index.Clear();
        EXPECT_EQ(index.Size(), 0u);
        EXPECT_EQ(index.Find(expected.empty() ? 0 : expected.begin()->first), nullptr);
    }
}

} // namespace
