// The memory-usage layout without widgets: gap bands and the axis through them, column and label
// widths, nested bars, clusters of tiny regions, size classes, visible address ranges, hit
// testing through a long nesting chain, and scrolling to the top of a map wider than 2^31 units;
// the program's regions against readelf and nm.

#include "MemoryUsageSupport.h"

#include "../../program/ElfTestSupport.h"
#include "common/ReadelfSymbols.h"
#include "common/RequiredTools.h"
#include "views/memory/MemoryUsageLayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

namespace {

constexpr int GLYPH_WIDTH = 7;
constexpr int FONT_HEIGHT = 13;

// Labels are the region's start in hex; widths come from a table, 60 pixels otherwise.
MEMUSAGE_MEASURE FixedMeasure(std::map<QString, int> widths = {})
{
    MEMUSAGE_MEASURE measure;
    measure.Label = [](const MEMMAP_REGION &region) { return QString::number(region.Start, 16); };
    measure.TextWidth = [widths](const QString &text) {
        const auto found = widths.find(text);
        return found == widths.end() ? 60 : found->second;
    };
    return measure;
}

// A layout over the current memory map with a canvas of the given size at a zoom scale (layout
// units per pixel) and a vertical scroll value.
void Arrange(CMemoryUsageLayout &layout, double scale, int vertical = 0, int width = 400, int height = 300)
{
    layout.SetFontMetrics(GLYPH_WIDTH, FONT_HEIGHT);
    layout.SetCanvasSize(width, height);
    layout.Refresh(true);
    layout.SetZoomValue(CMemoryUsageLayout::ZoomValueOf(scale));
    layout.SetScrollValues(0, vertical);
    layout.UpdateViewGeometry();
    layout.BuildAllVisibleGroups();
}

// Function symbols of ARM programs start at their code, without the Thumb bit, as the core's
// instruction alignment makes them; the reader's default is restored afterwards.
struct CThumbAlignment
{
    CThumbAlignment() { ELFAPI_SetInstAlign(2); }
    ~CThumbAlignment() { ELFAPI_SetInstAlign(1); }
    CThumbAlignment(const CThumbAlignment &) = delete;
    CThumbAlignment &operator=(const CThumbAlignment &) = delete;
};

class MemoryUsageLayoutTest : public ::testing::Test
{
protected:
    CMemoryMapScope m_Map;
    CMemoryUsageLayout m_Layout;
};

TEST_F(MemoryUsageLayoutTest, AnEmptyMapHasNoColumnsGroupsOrScrollBars)
{
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0);
    EXPECT_EQ(m_Layout.GetColumnCount(), 0);
    EXPECT_EQ(m_Layout.GetWorldHeight(), 0.0);
    for (int kind = 0; kind < MEMUSAGE_KIND_COUNT; ++kind)
        EXPECT_TRUE(m_Layout.GetVisibleGroups(kind).empty());
    EXPECT_FALSE(m_Layout.GetHorizontalRange().Shown);
    EXPECT_FALSE(m_Layout.GetVerticalRange().Shown);
}

TEST_F(MemoryUsageLayoutTest, WithoutGapsLayoutPositionsAreDisplayAddresses)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x100, "A");
    m_Map.Add(MEMMAP_KIND_USER, 0x1100, 0x100, "B");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0);
    EXPECT_TRUE(m_Layout.GetGaps().empty());
    for (U64 display : {0ull, 0x80ull, 0x1FFull})
        EXPECT_EQ(m_Layout.DisplayToLayout(display), double(display));
    EXPECT_EQ(m_Layout.LayoutToDisplay(0x123), 0x123u);
}

struct GAP_CASE
{
    double Scale;
    double BandUnits;
    double BandPixels;
};

// A gap band is 25 pixels high, but never less than 2 units; a position inside it maps to the
// display address where the band starts, one after it to the address past the band.
TEST_F(MemoryUsageLayoutTest, GapBandsAreTwentyFivePixelsOrTwoUnits)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x100, "LOW");
    m_Map.Add(MEMMAP_KIND_USER, 0x3000, 0x100, "HIGH");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    const GAP_CASE cases[] = {{4.0, 100.0, 25.0}, {0.05, 2.0, 40.0}};
    for (const GAP_CASE &c : cases) {
        Arrange(m_Layout, c.Scale);
        ASSERT_EQ(m_Layout.GetGaps(), std::vector<U64>{0x100}) << c.Scale;
        const double band = m_Layout.GetGapBand();
        EXPECT_NEAR(band, c.BandUnits, 1e-6 * c.BandUnits) << c.Scale;
        EXPECT_NEAR(band / m_Layout.GetZoomScale(), c.BandPixels, 1e-5) << c.Scale;
        EXPECT_DOUBLE_EQ(m_Layout.DisplayToLayout(0x100), 0x100 + band);
        EXPECT_EQ(m_Layout.LayoutToDisplay(0x100 + band / 2), 0x100u) << c.Scale;
        EXPECT_EQ(m_Layout.LayoutToDisplay(0x100 + band + 5), 0x105u) << c.Scale;
        EXPECT_DOUBLE_EQ(m_Layout.GetWorldHeight(), 0x200 + band);
    }
}

// A symbol nested in another is half the column wide at its left edge; its parent keeps the
// whole width.
TEST_F(MemoryUsageLayoutTest, ANestedSymbolIsHalfTheColumnWide)
{
    m_Map.Add(MEMMAP_KIND_SYMBOL, 0x1000, 0x100);
    m_Map.Add(MEMMAP_KIND_SYMBOL, 0x1010, 0x10);
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0);
    const MEMMAP_REGION parent = CMemoryMapScope::Region(MEMMAP_LIST_SYMBOLS, 0);
    const MEMMAP_REGION child = CMemoryMapScope::Region(MEMMAP_LIST_SYMBOLS, 1);
    ASSERT_EQ(child.Level, 1);
    ASSERT_EQ(m_Layout.GetMaxLevel(MEMMAP_KIND_SYMBOL), 1);
    const QRectF outer = m_Layout.GetRegionRect(parent);
    const QRectF inner = m_Layout.GetRegionRect(child);
    EXPECT_EQ(outer.width(), m_Layout.GetColumnWidth(0));
    EXPECT_DOUBLE_EQ(inner.width(), outer.width() / 2);
    EXPECT_EQ(inner.x(), outer.x());
    EXPECT_DOUBLE_EQ(inner.y(), outer.y() + 0x10);
}

// A 500-pixel label counts 300 in the section column and 500 in the symbol column; each nesting
// level of a kind adds two character widths to its column.
TEST_F(MemoryUsageLayoutTest, LabelsAreCappedExceptInTheSymbolColumn)
{
    m_Map.Add(MEMMAP_KIND_SECTION, 0x1000, 0x100);
    m_Map.Add(MEMMAP_KIND_SYMBOL, 0x1000, 0x10);
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure({{QStringLiteral("1000"), 500}}));
    Arrange(m_Layout, 1.0, 0, 2000);
    ASSERT_EQ(m_Layout.GetColumnCount(), 2);
    EXPECT_EQ(m_Layout.GetColumnKind(0), MEMMAP_KIND_SECTION);
    EXPECT_EQ(m_Layout.GetDesiredLabelWidth(0), 300);
    EXPECT_EQ(m_Layout.GetDesiredLabelWidth(1), 500);
    EXPECT_EQ(m_Layout.GetColumnWidth(0), 2 * GLYPH_WIDTH + 300);
    EXPECT_EQ(m_Layout.GetColumnX(0), GLYPH_WIDTH / 2);
    EXPECT_EQ(m_Layout.GetColumnX(1), GLYPH_WIDTH / 2 + 2 * GLYPH_WIDTH + 300 + GLYPH_WIDTH);
    // The last column fills the wide canvas.
    EXPECT_EQ(m_Layout.GetColumnX(1) + m_Layout.GetColumnWidth(1), 2000 - GLYPH_WIDTH / 2);
    // On a narrow canvas it keeps its width and the horizontal bar appears.
    Arrange(m_Layout, 1.0, 0, 300);
    EXPECT_EQ(m_Layout.GetColumnWidth(1), 2 * GLYPH_WIDTH + 500);
    EXPECT_TRUE(m_Layout.GetHorizontalRange().Shown);
}

TEST_F(MemoryUsageLayoutTest, FiveThousandRegionsAreMeasuredEveryFifth)
{
    for (U64 i = 0; i < 5000; ++i)
        m_Map.Add(MEMMAP_KIND_SYMBOL, 0x1000 + 4 * i, 4);
    m_Map.Recompute();
    std::vector<U64> measured;
    MEMUSAGE_MEASURE measure = FixedMeasure();
    measure.Label = [&measured](const MEMMAP_REGION &region) {
        measured.push_back(region.Start);
        return QString();
    };
    m_Layout.SetMeasure(measure);
    m_Layout.SetFontMetrics(GLYPH_WIDTH, FONT_HEIGHT);
    m_Layout.Refresh(true);
    ASSERT_EQ(measured.size(), 1000u);
    for (size_t i = 0; i < measured.size(); ++i)
        ASSERT_EQ(measured[i], 0x1000 + 4 * 5 * i) << i;
}

// Three adjacent 4-byte symbols at 100 units per pixel are one cluster; a gap splits it.
TEST_F(MemoryUsageLayoutTest, AdjacentTinySymbolsClusterUntilAGap)
{
    for (U64 start : {0x1000ull, 0x1004ull, 0x1008ull, 0x1100ull})
        m_Map.Add(MEMMAP_KIND_SYMBOL, start, 4);
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 100.0);
    const std::vector<MEMUSAGE_GROUP> &groups = m_Layout.GetVisibleGroups(MEMMAP_KIND_SYMBOL);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].IsCluster());
    EXPECT_EQ(groups[0].SizeClass, MEMUSAGE_CLASS_TINY);
    EXPECT_EQ(groups[0].First.Start, 0x1000u);
    EXPECT_EQ(groups[0].Last.Start, 0x1008u);
    EXPECT_FALSE(groups[1].IsCluster());
    EXPECT_EQ(groups[1].First.Start, 0x1100u);
    // The cluster is found by any address inside it.
    const MEMUSAGE_GROUP *found =
        m_Layout.FindGroupAt(MEMMAP_KIND_SYMBOL, groups[0].First.DisplayAddr + 5, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->First.Start, 0x1000u);
}

struct SIZE_CLASS_CASE
{
    double Scale;
    U64 Size;
    double Pixels;
    int Class;
};

TEST_F(MemoryUsageLayoutTest, SizeClassesFollowTheHeightOnScreen)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x10000, "BIG");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    const SIZE_CLASS_CASE cases[] = {
        {0.01, 1, 100.0, MEMUSAGE_CLASS_LABELLED}, // the highest zoom: 100 pixels per byte
        {1.0, 13, 13.0, MEMUSAGE_CLASS_LABELLED},  {1.0, 10, 10.0, MEMUSAGE_CLASS_SMALL},
        {1.0, 5, 5.0, MEMUSAGE_CLASS_SMALL},       {1.0, 2, 2.0, MEMUSAGE_CLASS_TINY},
    };
    for (const SIZE_CLASS_CASE &c : cases) {
        Arrange(m_Layout, c.Scale);
        MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_USER, 0);
        region.Size = c.Size;
        EXPECT_NEAR(m_Layout.WorldToScreen(m_Layout.GetRegionRect(region)).height(), c.Pixels, 1e-3)
            << c.Size;
        EXPECT_EQ(m_Layout.GetSizeClass(region), c.Class) << c.Size;
        // A region with two names needs twice the height.
        region.DupIndex = 1;
        EXPECT_EQ(
            m_Layout.GetSizeClass(region),
            c.Pixels >= 2 * FONT_HEIGHT
                ? int(MEMUSAGE_CLASS_LABELLED)
                : (c.Pixels >= 2 * FONT_HEIGHT / 3.0 ? int(MEMUSAGE_CLASS_SMALL) : int(MEMUSAGE_CLASS_TINY)))
            << c.Size;
    }
}

// A 1,000-pixel region reaching above and below the view shows the addresses at the view's
// lower and upper edges; one wholly inside shows its own bounds.
TEST_F(MemoryUsageLayoutTest, VisibleRangeOfARegionLargerThanTheView)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x20000000, 1000, "RAM");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0, 300);
    const QRectF view = m_Layout.GetView();
    ASSERT_EQ(view.y(), 300.0);
    ASSERT_NEAR(view.height(), 300 - 2 * MEMUSAGE_CANVAS_MARGIN, 1e-3);
    const MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_USER, 0);
    bool topCut = false;
    bool bottomCut = false;
    m_Layout.GetCutFlags(region, &topCut, &bottomCut);
    EXPECT_TRUE(topCut);
    EXPECT_TRUE(bottomCut);
    U64 lowest = 0;
    U64 highest = 0;
    m_Layout.GetRegionVisibleRange(region, &lowest, &highest);
    EXPECT_EQ(lowest, 0x20000000u + 300);
    EXPECT_EQ(highest, 0x20000000u + 300 + U64(view.height()));
    Arrange(m_Layout, 4.0, 0);
    m_Layout.GetRegionVisibleRange(region, &lowest, &highest);
    EXPECT_EQ(lowest, 0x20000000u);
    EXPECT_EQ(highest, 0x20000000u + 999);
}

// A point inside a parent behind twenty nested regions finds the parent, and a point inside a
// nested one finds that one.
TEST_F(MemoryUsageLayoutTest, HitTestingFollowsTheWholeNestingChain)
{
    m_Map.Add(MEMMAP_KIND_USER, 0x1000, 0x10000, "PARENT");
    for (U64 i = 0; i < 20; ++i)
        m_Map.Add(MEMMAP_KIND_USER, 0x1000 + 0x100 * i, 0x80, "NESTED");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0);
    ASSERT_EQ(CMemoryMapScope::Region(MEMMAP_LIST_USER, 20).Level, 1);
    const QRectF parent = m_Layout.GetRegionRect(CMemoryMapScope::Region(MEMMAP_LIST_USER, 0));
    const double right = parent.x() + parent.width() - 2;
    MEMMAP_REGION found = {};
    // Beside the last nested region (display 0x1300 is address 0x2300), in the parent's right half.
    EXPECT_EQ(m_Layout.FindRegionAt(QPointF(right, m_Layout.DisplayToLayout(0x1300 + 0x40)), false, &found),
              MEMUSAGE_HIT_INSIDE);
    EXPECT_EQ(found.Start, 0x1000u);
    EXPECT_EQ(found.Level, 0);
    // Between two nested regions in the left half.
    EXPECT_EQ(m_Layout.FindRegionAt(QPointF(parent.x() + 1, m_Layout.DisplayToLayout(0x1300 + 0xC0)), false,
                                    &found),
              MEMUSAGE_HIT_INSIDE);
    EXPECT_EQ(found.Start, 0x1000u);
    // On a nested one.
    EXPECT_EQ(m_Layout.FindRegionAt(QPointF(parent.x() + 1, m_Layout.DisplayToLayout(0x1300 + 0x10)), false,
                                    &found),
              MEMUSAGE_HIT_INSIDE);
    EXPECT_EQ(found.Start, 0x1000u + 0x1300);
    EXPECT_EQ(found.Level, 1);
    // Right of every column: the nearest top-level region, never a containing one.
    EXPECT_EQ(m_Layout.FindRegionAt(QPointF(m_Layout.GetWorldWidth() + 10, m_Layout.DisplayToLayout(0x1300)),
                                    false, &found),
              MEMUSAGE_HIT_NEAREST);
}

// A user region over the whole 32-bit space beside the demo program's sections spans more than
// 2^31 layout units: the vertical bar at its maximum shows the top, 0xFFFFFFFF.
TEST_F(MemoryUsageLayoutTest, AFourGigabyteMapScrollsToItsTop)
{
    const std::string path = ElfTest::TargetPath("cm3_demo.elf");
    ElfTest::OpenElfFile program(path, false);
    ASSERT_NE(program.File, nullptr) << path;
    ASSERT_EQ(MemMap_InitFromProgram(program.File), 0);
    m_Map.Add(MEMMAP_KIND_USER, 0, 0x100000000ull, "ALL");
    m_Map.Recompute();
    m_Layout.SetMeasure(FixedMeasure());
    Arrange(m_Layout, 1.0);
    ASSERT_GT(m_Layout.GetWorldHeight(), 2147483647.0);
    const MEMUSAGE_SCROLL_RANGE range = m_Layout.GetVerticalRange();
    ASSERT_TRUE(range.Shown);
    Arrange(m_Layout, 1.0, range.Maximum);
    const QRectF view = m_Layout.GetView();
    EXPECT_GE(view.y() + view.height(), m_Layout.GetWorldHeight() - 1.0);
    U64 lowest = 0;
    U64 highest = 0;
    m_Layout.GetViewAddrRange(&lowest, &highest);
    EXPECT_EQ(highest, 0xFFFFFFFFu);
    EXPECT_GT(lowest, 0xFFFFFFFFu - 2 * U64(view.height()));
}

// The sections the map takes from the demo program are readelf's allocated sections, and its
// symbols nm's sized symbols that readelf calls objects or functions.
TEST_F(MemoryUsageLayoutTest, ProgramRegionsAreReadelfSectionsAndNmSymbols)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    const CThumbAlignment alignment;
    const std::string path = ElfTest::TargetPath("cm3_demo.elf");
    ElfTest::OpenElfFile program(path, false);
    ASSERT_NE(program.File, nullptr) << path;
    ASSERT_EQ(MemMap_InitFromProgram(program.File), 0);

    std::set<std::pair<U64, U64>> sections;
    const QRegularExpression sectionLine(QStringLiteral(
        R"(^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+([A-Za-z]*)\s+\d+\s+\d+\s+\d+\s*$)"));
    const std::string readelf =
        ElfTest::RunCommand("arm-none-eabi-readelf -S -W " + ElfTest::ShellQuote(path));
    for (const QString &text : QString::fromStdString(readelf).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = sectionLine.match(text);
        const U64 size = match.captured(3).toULongLong(nullptr, 16);
        if (match.hasMatch() && match.captured(4).contains(QLatin1Char('A')) && size > 0)
            sections.insert({match.captured(2).toULongLong(nullptr, 16), size});
    }
    ASSERT_FALSE(sections.empty()) << readelf;
    std::set<std::pair<U64, U64>> mapSections;
    for (int i = 0; i < MemMap_GetRegionCount(MEMMAP_LIST_SECTIONS); ++i) {
        const MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_SECTIONS, i);
        mapSections.insert({region.Start, region.Size});
    }
    EXPECT_EQ(mapSections, sections);

    // nm gives no symbol type: readelf tells objects and functions from labels of the assembler.
    std::set<std::pair<std::string, U64>> typed;
    const std::string table = ElfTest::RunCommand("arm-none-eabi-readelf -sW " + ElfTest::ShellQuote(path));
    for (const telvo_test::ReadelfSymbol &symbol : telvo_test::ParseReadelfSymbols(table)) {
        if (symbol.Type == "OBJECT" || symbol.Type == "FUNC")
            typed.insert({symbol.Name, symbol.Value & ~U64(symbol.Type == "FUNC" ? 1 : 0)});
    }
    ASSERT_FALSE(typed.empty()) << table;
    // "address size type name": sized data objects (b, d, r, v) and functions (t, w), local or global.
    std::set<std::pair<U64, U64>> symbols;
    const std::string nm = ElfTest::RunCommand("arm-none-eabi-nm -S " + ElfTest::ShellQuote(path));
    const QRegularExpression symbolLine(
        QStringLiteral(R"(^([0-9a-fA-F]+) ([0-9a-fA-F]+) ([bBdDrRtTvVwW]) (\S+)$)"));
    for (const QString &text : QString::fromStdString(nm).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = symbolLine.match(text);
        if (!match.hasMatch())
            continue;
        U64 start = match.captured(1).toULongLong(nullptr, 16);
        const U64 size = match.captured(2).toULongLong(nullptr, 16);
        if (QStringLiteral("tTwW").contains(match.captured(3)))
            start &= ~U64(1); // the Thumb bit is no part of the address
        if (size > 0 && typed.count({match.captured(4).toStdString(), start}))
            symbols.insert({start, size});
    }
    ASSERT_FALSE(symbols.empty()) << nm;
    std::set<std::pair<U64, U64>> mapSymbols;
    for (int i = 0; i < MemMap_GetRegionCount(MEMMAP_LIST_SYMBOLS); ++i) {
        const MEMMAP_REGION region = CMemoryMapScope::Region(MEMMAP_LIST_SYMBOLS, i);
        mapSymbols.insert({region.Start, region.Size});
    }
    std::vector<std::pair<U64, U64>> mapOnly;
    std::vector<std::pair<U64, U64>> nmOnly;
    std::set_difference(mapSymbols.begin(), mapSymbols.end(), symbols.begin(), symbols.end(),
                        std::back_inserter(mapOnly));
    std::set_difference(symbols.begin(), symbols.end(), mapSymbols.begin(), mapSymbols.end(),
                        std::back_inserter(nmOnly));
    EXPECT_EQ(mapOnly, (std::vector<std::pair<U64, U64>>{}));
    EXPECT_EQ(nmOnly, (std::vector<std::pair<U64, U64>>{})) << nm;
}

} // namespace
