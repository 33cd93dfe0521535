/*
 * Turns a program lookup into a gtest result: toolInstalled searches, toolFound judges the path it
 * got, and missingToolMessage words the failure.
 */
#include "common/RequiredTools.h"

#include "common/ChildProcess.h"

namespace telvo_test {

std::string missingToolMessage(const std::string &tool)
{
    return "required tool " + tool + " is missing (scripts/setup installs it)";
}

::testing::AssertionResult toolFound(const std::string &tool, const std::string &path)
{
    // Only emptiness counts as missing: a non-empty path passes without a check that the file
    // exists or runs.
    if (path.empty())
        return ::testing::AssertionFailure() << missingToolMessage(tool);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult toolInstalled(const std::string &tool, std::string *path)
{
    const std::string found = findProgram(tool);
    if (path)
        *path = found;
    return toolFound(tool, found);
}

} // namespace telvo_test
