/*
 * Checks that the version text equals the three version numbers joined by dots, so neither can
 * change alone.
 */
#include "foundation/Version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Version, TextMatchesNumbers)
{
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%d.%d", TELVO_VERSION_MAJOR, TELVO_VERSION_MINOR,
                  TELVO_VERSION_PATCH);
    EXPECT_STREQ(TELVO_VERSION_TEXT, expected);
}
