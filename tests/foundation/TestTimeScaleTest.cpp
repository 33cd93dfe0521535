// The factor of the tests' time-outs from TELVO_TEST_TIME_SCALE: numbers from 1 to 100 are taken,
// nothing set means 1, and anything else is refused with a message that names the variable and the
// text, so that a typo cannot shrink or silently drop every time-out.

#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

namespace {

TEST(TestTimeScale, NumbersFromOneToAHundredAreTakenAndOthersRefusedWithTheirText)
{
    const struct
    {
        const char *Text;
        bool Taken;
        double Scale;
    } cases[] = {
        {nullptr, true, 1}, {"", true, 1},       {"1", true, 1},      {"3", true, 3},
        {"2.5", true, 2.5}, {"100", true, 100},  {"0", false, 0},     {"0.5", false, 0},
        {"-3", false, 0},   {"abc", false, 0},   {"3x", false, 0},    {"nan", false, 0},
        {"inf", false, 0},  {"1e999", false, 0}, {"100.5", false, 0}, {"3,5", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text ? c.Text : "(not set)");
        double scale = -1;
        std::string error;
        EXPECT_EQ(telvo_test::ParseTimeScale(c.Text, &scale, &error), c.Taken);
        if (c.Taken) {
            EXPECT_DOUBLE_EQ(scale, c.Scale);
            EXPECT_TRUE(error.empty()) << error;
        } else {
            EXPECT_EQ(scale, -1) << "left alone";
            EXPECT_NE(error.find(std::string("TELVO_TEST_TIME_SCALE=\"") + c.Text + "\""), std::string::npos)
                << error;
        }
    }
}

} // namespace
