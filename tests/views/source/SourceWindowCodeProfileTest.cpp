// The source window and the code profile: the window hands the code ranges of the document it
// shows to the code-profile model, which reads instruction statistics for them, and its side bar
// marks each line's coverage from the statistics. objdump's decoded line table says where each
// line's code lies, and addr2line confirms the line of every range start.

#include "gui/Colors.h"
#include "gui/SideBar.h"
#include "trace/profile/CodeProfile.h"
#include "trace/profile/CodeProfileDataModel.h"
#include "trace/profile/CodeProfileMarks.h"
#include "views/source/SourceWindowServices.h"

#include "SourceWindowProgramFixture.h"
#include "common/DeviceTestSupport.h"
#include "common/RequiredTools.h"

#include <QImage>
#include <QScrollBar>

#include <map>
#include <memory>

namespace {

class SourceWindowCodeProfileTest : public CSourceWindowProgramTest
{
protected:
    void SetUp() override
    {
        CSourceWindowProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        CodeProfile_Init(nullptr);
        CodeProfileMarks_Register();
        m_Model = std::make_unique<CCodeProfileDataModel>(nullptr);
        CodeProfileMarks_SetModel(m_Model.get());
    }
    void TearDown() override
    {
        CodeProfileMarks_SetModel(nullptr);
        m_Model.reset();
        SideBar_SetProfileServices(SIDEBAR_PROFILE_SERVICES());
        SourceWindow_SetDocRangesSink(nullptr);
        CodeProfile_Exit();
    }

    // Each line of util.c that has code: its code runs [start, end) from the decoded line table
    // (a run ends where the next row of the table starts).
    std::map<int, QAddrRanges> UtilLineRuns() const
    {
        std::map<int, QAddrRanges> runs;
        for (auto row = m_Lines.Entries.begin(); row != m_Lines.Entries.end(); ++row) {
            const auto next = std::next(row);
            U64 end = next == m_Lines.Entries.end() ? row->first : next->first;
            for (const DECODED_LINES::SEQUENCE &sequence : m_Lines.Sequences) {
                if (sequence.Start <= row->first && row->first < sequence.End)
                    end = std::min(end, sequence.End);
            }
            for (const auto &[file, line] : row->second) {
                if (file == QStringLiteral("util.c") && end > row->first)
                    runs[line].push_back(CAddrRange(row->first, end - row->first));
            }
        }
        return runs;
    }

    // addr2line's "file name:line" of each address.
    QStringList Addr2Line(const QList<U64> &addresses) const
    {
        QStringList arguments = {QStringLiteral("-e"), kSourceWindowElf};
        for (U64 address : addresses)
            arguments.append(QStringLiteral("0x") + QString::number(address, 16));
        QStringList places;
        const QString out =
            QString::fromStdString(RunTool(QStringLiteral("arm-none-eabi-addr2line"), arguments));
        for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            places.append(QFileInfo(line.section(QLatin1Char(' '), 0, 0)).fileName());
        return places;
    }

    // The colours the side bar paints in the marker column of a document row.
    static std::set<QRgb> MarkerColours(CSourceWindow &window, int row)
    {
        CSideBar *bar = window.GetSideBar();
        const QImage image = bar->grab().toImage();
        const int position = row - window.GetTextEditor()->GetVScrollBar()->value();
        const int x0 = bar->GetShowIcons() ? bar->GetRowHeight() + 1 : 0;
        std::set<QRgb> colours;
        const int top = position * bar->GetRowHeight();
        for (int y = top; y < top + bar->GetRowHeight() && y < image.height(); y++) {
            for (int x = x0; x < image.width() - 1; x++)
                colours.insert(image.pixel(x, y) | 0xFF000000u);
        }
        return colours;
    }

    const QHash<U32, QAddrRanges> &DocRanges() const { return m_Model->Tree().DocRanges; }

    std::unique_ptr<CCodeProfileDataModel> m_Model;
};

TEST_F(SourceWindowCodeProfileTest, ShownDocumentsCodeRangesReachTheProfile)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-addr2line");
    const std::map<int, QAddrRanges> lines = UtilLineRuns();
    ASSERT_GE(lines.size(), 3u) << "objdump lists no code lines of util.c";
    {
        CSourceWindowHost host(700, 500);
        CSourceWindow &window = *host.Window;
        window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
        ASSERT_EQ(window.GetActiveFileNo(), U32(m_UtilNo));
        ASSERT_EQ(DocRanges().size(), 1);
        const QAddrRanges shown = DocRanges().begin().value();
        ASSERT_FALSE(shown.isEmpty());

        // Every byte of util.c's code lies in the ranges handed over...
        for (const auto &[line, runs] : lines) {
            for (const CAddrRange &run : runs) {
                bool inside = false;
                for (const CAddrRange &range : shown)
                    inside |= range.start <= run.start && run.End() <= range.End();
                EXPECT_TRUE(inside) << "util.c:" << line << " at 0x" << std::hex << run.start;
            }
        }
        // ...and each range starts where a line of util.c starts.
        QList<U64> starts;
        for (const CAddrRange &range : shown) {
            EXPECT_TRUE(m_Lines.LineStarts.count(range.start)) << std::hex << range.start;
            starts.append(range.start);
        }
        const QStringList places = Addr2Line(starts);
        ASSERT_EQ(places.size(), starts.size());
        for (const QString &place : places)
            EXPECT_TRUE(place.startsWith(QStringLiteral("util.c:"))) << place.toStdString();

        // The ranges join the statistics ranges the profile reads from the probe.
        for (const CAddrRange &range : shown) {
            bool read = false;
            for (const CAddrRange &stat : m_Model->Tree().InstStatRanges)
                read |= stat.start <= range.start && range.End() <= stat.End();
            EXPECT_TRUE(read) << std::hex << range.start;
        }

        // Another document replaces the window's entry.
        window.Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
        ASSERT_EQ(window.GetActiveFileNo(), U32(m_MainNo));
        ASSERT_EQ(DocRanges().size(), 1);
        const QAddrRanges mainRanges = DocRanges().begin().value();
        ASSERT_FALSE(mainRanges.isEmpty());
        for (const CAddrRange &range : mainRanges) {
            for (const CAddrRange &utilRange : shown)
                EXPECT_FALSE(range.start < utilRange.End() && utilRange.start < range.End());
        }
    }
    // A window that goes away withdraws its entry.
    EXPECT_TRUE(DocRanges().isEmpty());
}

TEST_F(SourceWindowCodeProfileTest, ModelRegisteredLaterGetsTheShownRanges)
{
    CodeProfileMarks_SetModel(nullptr);
    CSourceWindowHost host(700, 500);
    host.Window->Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    EXPECT_TRUE(DocRanges().isEmpty());
    CodeProfileMarks_SetModel(m_Model.get());
    ASSERT_EQ(DocRanges().size(), 1);
    EXPECT_EQ(DocRanges().begin().value(), ELF_GetSrcFileAddrRanges(U32(m_UtilNo)));
    // A model destroyed without withdrawing is forgotten, not called.
    m_Model.reset();
    host.Window->Open(PathOf(m_MainNo), DOC_OPEN_FRONT);
    m_Model = std::make_unique<CCodeProfileDataModel>(nullptr);
    CodeProfileMarks_SetModel(m_Model.get());
    ASSERT_EQ(DocRanges().size(), 1);
    EXPECT_EQ(DocRanges().begin().value(), ELF_GetSrcFileAddrRanges(U32(m_MainNo)));
}

TEST_F(SourceWindowCodeProfileTest, SideBarMarksTheCoverageOfEachLine)
{
    const std::map<int, QAddrRanges> lines = UtilLineRuns();
    ASSERT_GE(lines.size(), 3u);
    // The second line with code runs completely; the third is never fetched.
    const auto ran = std::next(lines.begin());
    const auto skipped = std::next(ran);
    for (const CAddrRange &run : ran->second) {
        std::vector<U64> fetches(run.size / CODE_PROFILE_STAT_SLOT_BYTES, 1);
        std::vector<U64> notExec(fetches.size(), 0);
        CodeProfile_SetInstStats(run.start, fetches.size(), fetches.size(), 0, fetches.data(),
                                 notExec.data());
    }
    ASSERT_NE(CodeProfile_GetTotalFetchCount(), 0u);

    CSourceWindowHost host(700, 500);
    CSourceWindow &window = *host.Window;
    window.Open(PathOf(m_UtilNo), DOC_OPEN_FRONT);
    window.SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 1);
    window.Repaint();
    ASSERT_TRUE(window.GetSideBar()->GetShowCounters());

    const QRgb good = GUI_GetColor(COLOR_EXEC_PROFILE_GOOD_INSTR).rgb();
    const QRgb bad = GUI_GetColor(COLOR_EXEC_PROFILE_BAD_INSTR).rgb();
    const std::set<QRgb> ranColours = MarkerColours(window, ran->first - 1);
    EXPECT_TRUE(ranColours.count(good)) << "util.c:" << ran->first;
    EXPECT_FALSE(ranColours.count(bad)) << "util.c:" << ran->first;
    const std::set<QRgb> skippedColours = MarkerColours(window, skipped->first - 1);
    EXPECT_FALSE(skippedColours.count(good)) << "util.c:" << skipped->first;
    EXPECT_FALSE(skippedColours.count(bad)) << "util.c:" << skipped->first;
}

} // namespace
