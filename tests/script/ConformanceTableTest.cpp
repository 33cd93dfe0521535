// Every row of the conformance file runs in a fresh context and gives its expected serialized
// completion; the rows whose oracle is node are checked against node by a CTest test of their own.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

using namespace ScriptTest;

TEST(ScriptConformance, EveryRowGivesItsExpectedValue)
{
    const auto rows = ReadConformanceRows();
    ASSERT_GT(rows.size(), 100u);
    int failures = 0;
    for (const CONFORMANCE_ROW &row : rows) {
        ScopedContext<CBudgetContext> ctx(uint64_t(2000000));
        const QString got = RunSerialized(*ctx, row.Source);
        EXPECT_EQ(got.toStdString(), row.Expected.toStdString())
            << "row " << row.Id.toStdString() << " (" << row.Group.toStdString()
            << "): " << row.Source.toStdString();
        if (got != row.Expected)
            ++failures;
    }
    EXPECT_EQ(failures, 0);
}
