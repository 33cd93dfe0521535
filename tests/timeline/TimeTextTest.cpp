// The reader of typed times (Go To Time, offsets) and the Y-range check: a table of texts, then a
// seeded fuzz of damaged texts into the reader and on into a pane's Go To Time. Meant for the
// address sanitizer build too, where undefined conversions and reads past a buffer fail the run.

#include "InputHarness.h"

#include "timeline/input/TimeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace TimelineTest;

struct TIME_TEXT_CASE
{
    const char *Text;
    int Status;
    I64 Picoseconds;
};

TEST(TimeTextTest, ReadsSecondsAndTimesWithUnitsAndRefusesWhatDoesNotFit)
{
    const TIME_TEXT_CASE cases[] = {
        {"2", PLOT_TIME_TEXT_OK, 2000000000000},
        {"200.5ms", PLOT_TIME_TEXT_OK, 200500000000},
        {"105us", PLOT_TIME_TEXT_OK, 105000000},
        {" 100s", PLOT_TIME_TEXT_OK, 100000000000000},
        {"-3 ns", PLOT_TIME_TEXT_OK, -3000},
        {"1.5e-3", PLOT_TIME_TEXT_OK, 1500000000},
        {"9e6", PLOT_TIME_TEXT_OK, 9000000000000000000},
        {"9.3e6", PLOT_TIME_TEXT_OUT_OF_RANGE, 0},
        {"1e300", PLOT_TIME_TEXT_OUT_OF_RANGE, 0},
        {"-1e300", PLOT_TIME_TEXT_OUT_OF_RANGE, 0},
        {"inf", PLOT_TIME_TEXT_OUT_OF_RANGE, 0},
        {"1e400", PLOT_TIME_TEXT_INVALID, 0},
        {"nan", PLOT_TIME_TEXT_INVALID, 0},
        {"", PLOT_TIME_TEXT_EMPTY, 0},
        {"   ", PLOT_TIME_TEXT_EMPTY, 0},
        {"ms", PLOT_TIME_TEXT_INVALID, 0},
        {"abc", PLOT_TIME_TEXT_INVALID, 0},
    };
    for (const TIME_TEXT_CASE &c : cases) {
        SCOPED_TRACE(c.Text);
        I64 ps = 12345;
        const int status = PlotInput_ParseTimeText(QString::fromLatin1(c.Text), &ps);
        if (std::string(c.Text) == "1e400") {
            // Qt reads an overflowing literal as not a number or as infinity; both are refused.
            EXPECT_TRUE(status == PLOT_TIME_TEXT_INVALID || status == PLOT_TIME_TEXT_OUT_OF_RANGE);
            continue;
        }
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(ps, c.Status == PLOT_TIME_TEXT_OK ? c.Picoseconds : 12345);
        EXPECT_EQ(PlotInput_TimeTextError(status).isEmpty(), status == PLOT_TIME_TEXT_OK);
    }
    EXPECT_TRUE(PlotInput_IsUsableYRange(-1.5, 2));
    EXPECT_FALSE(PlotInput_IsUsableYRange(0, 0));
    EXPECT_FALSE(PlotInput_IsUsableYRange(std::numeric_limits<double>::infinity(), 1));
    EXPECT_FALSE(PlotInput_IsUsableYRange(0, std::nan("")));
}

constexpr unsigned FUZZ_SEED = 20261217;
constexpr int FUZZ_TEXTS = 3000;
const char *const SEEDS[] = {"2",     "200.5ms",   "105us",   "1e300", "-3 ns",
                             "9.2e6", "0.000001s", "12,5 ms", "7min"};
const char SPECIALS[] = "0123456789.,-+eE sumnhk\t";

QString Mutate(std::mt19937 &random, QByteArray text)
{
    const int edits = int(random() % 6) + 1;
    for (int i = 0; i < edits; ++i) {
        const qsizetype at = text.isEmpty() ? 0 : qsizetype(random() % quint32(text.size()));
        switch (random() % 4) {
        case 0:
            if (!text.isEmpty())
                text[at] = char(random() % 256);
            break;
        case 1:
            text.insert(at, SPECIALS[random() % (sizeof SPECIALS - 1)]);
            break;
        case 2:
            text.remove(at, qsizetype(random() % 4));
            break;
        default:
            text.insert(at, QByteArray(int(random() % 40), '9'));
            break;
        }
    }
    return QString::fromLatin1(text);
}

// Every damaged text is read or refused, and what is read goes to Go To Time of a pane, whose
// cursor stays inside the pane's data.
TEST(TimeTextTest, FuzzedTextsIntoTheReaderAndGoToTime)
{
    auto harness = ShowInputHarness(400, 100);
    constexpr I64 START = -5000000000, END = 7000000000;
    for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
        harness->Extents[pane] = {START, END, 0, 1, 0};
    harness->TimeScale->setCurrentIndex(20);
    harness->Relayout();
    std::mt19937 random(FUZZ_SEED);
    int read = 0;
    for (int i = 0; i < FUZZ_TEXTS; i++) {
        const QString text = Mutate(random, QByteArray(SEEDS[random() % std::size(SEEDS)]));
        I64 ps = 0;
        const int status = PlotInput_ParseTimeText(text, &ps);
        ASSERT_TRUE(status == PLOT_TIME_TEXT_OK || status == PLOT_TIME_TEXT_EMPTY ||
                    status == PLOT_TIME_TEXT_INVALID || status == PLOT_TIME_TEXT_OUT_OF_RANGE)
            << text.toStdString();
        if (status != PLOT_TIME_TEXT_OK)
            continue;
        read++;
        harness->GoToTime->setData(QVariant::fromValue<qlonglong>(ps));
        harness->GoToTime->trigger();
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
            EXPECT_GE(harness->Views[pane].CursorTime, START) << text.toStdString();
            EXPECT_LE(harness->Views[pane].CursorTime, END) << text.toStdString();
        }
    }
    EXPECT_GT(read, FUZZ_TEXTS / 10);
}

} // namespace
