#pragma once

// A painter harness for the timeline's panes: a Data pane (graph painter) above a Code pane
// (timeline painter) in one splitter, with view states, samples, call intervals and task segments
// that a test sets directly. The harness registers its samples as the Data pane's sample-access row,
// its intervals as the Code pane's source and fills the trace store with one address per analysed
// position, so the Code pane converts positions to times through the store (1 ns per instruction).
// Its destructor unregisters everything and empties the curve tables and the store.

#include "program/containers/SmallContainers.h"
#include "timeline/plot/CodePaneSource.h"
#include "timeline/plot/GraphCurves.h"
#include "timeline/plot/GraphPainter.h"
#include "timeline/plot/PlotPainter.h"
#include "timeline/plot/SampleAccess.h"
#include "timeline/plot/TimelinePainter.h"
#include "trace/store/InstTrace.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace TimelineTest {

// Samples of one graph pane: a time and one value per channel each, held up to a capacity (the
// oldest dropped beyond it, as the sample stores do).
class CHarnessSamples
{
public:
    explicit CHarnessSamples(int pane, U64 capacity = ~U64(0)) : m_Pane(pane), m_Capacity(capacity)
    {
        SAMPLE_ACCESS access;
        access.Context = this;
        access.Count = [](void *c) { return U64(static_cast<CHarnessSamples *>(c)->m_Times.size()); };
        access.Capacity = [](void *c) { return static_cast<CHarnessSamples *>(c)->m_Capacity; };
        access.TimeOf = [](void *c, U64 i) { return static_cast<CHarnessSamples *>(c)->m_Times[size_t(i)]; };
        access.ValueOf = [](void *c, U32 channel, U64 i) {
            const auto *self = static_cast<CHarnessSamples *>(c);
            return channel < self->m_Values.size() ? self->m_Values[channel][size_t(i)] : 0.0;
        };
        access.IndexAtTime = [](void *c, I64 t) {
            const auto &times = static_cast<CHarnessSamples *>(c)->m_Times;
            const auto after = std::upper_bound(times.begin(), times.end(), t);
            return after == times.begin() ? U64(0) : U64(after - times.begin() - 1);
        };
        Plot_SetSampleAccess(m_Pane, access);
    }
    ~CHarnessSamples() { Plot_SetSampleAccess(m_Pane, SAMPLE_ACCESS()); }

    // Appends one sample; returns how many old samples were dropped to stay within the capacity.
    U64 Add(I64 time, const std::vector<double> &values)
    {
        if (m_Values.size() < values.size())
            m_Values.resize(values.size(), std::vector<double>(m_Times.size(), 0.0));
        m_Times.push_back(time);
        for (size_t c = 0; c < m_Values.size(); c++)
            m_Values[c].push_back(c < values.size() ? values[c] : 0.0);
        U64 dropped = 0;
        while (U64(m_Times.size()) > m_Capacity) {
            m_Times.erase(m_Times.begin());
            for (auto &channel : m_Values)
                channel.erase(channel.begin());
            dropped++;
        }
        return dropped;
    }
    U64 Count() const { return m_Times.size(); }
    const std::vector<double> &Values(U32 channel) const { return m_Values[channel]; }

private:
    int m_Pane;
    U64 m_Capacity;
    std::vector<I64> m_Times;
    std::vector<std::vector<double>> m_Values;
};

struct HARNESS_FUNCTION
{
    U64 Address;
    bool Handler;
    QString Name;
};

// Call intervals, task segments, functions and breakpoints set directly.
class CHarnessCode : public CCodePaneSource
{
public:
    CHarnessCode() { CodePane_SetSource(this); }
    ~CHarnessCode() override
    {
        CodePane_SetSource(nullptr);
        InstTrace_Exit();
    }

    // n analysed positions, one stored instruction each, 1 ns apart; position n - 1 is 1 ns before
    // the halt.
    void SetPositions(U64 n)
    {
        m_Count = n;
        InstTrace_Init(n + 16, CLOCK_HZ);
        std::vector<U64> addresses(size_t(n), 0x100);
        InstTrace_AddInsts(I64(n), addresses.data(), 0, nullptr, true, false, TRACE_HALT_REQUESTED, nullptr);
    }
    // Appends an interval to its level (intervals of a level in increasing positions).
    void AddInterval(I32 function, I32 level, I64 start, I64 end)
    {
        m_Levels[level].push_back({function, level, CALL_POS(start), CALL_POS(end)});
    }
    void AddFunction(U64 address, bool handler, const QString &name)
    {
        m_Functions.push_back({address, handler, name});
    }
    void SetGroupStarts(const std::vector<I64> &starts)
    {
        m_Groups.clear();
        for (I64 s : starts)
            m_Groups.push_back(CALL_POS(s));
    }
    void SetBreakpoint(U64 address, const QIcon &icon) { m_Breakpoints[address] = icon; }
    // Time of the start of position p (p = n is the halt).
    static I64 TimeOfPosition(U64 n, I64 p) { return -(I64(n) - p) * PS_PER_INST; }

    static constexpr U64 CLOCK_HZ = 1000000000;
    static constexpr I64 PS_PER_INST = 1000;

    U64 PositionCount() const override { return m_Count; }
    I32 LowestLevel() const override { return m_Levels.empty() ? 0 : m_Levels.begin()->first; }
    I32 HighestLevel() const override { return m_Levels.empty() ? -1 : m_Levels.rbegin()->first; }
    I64 IntervalCount(I32 level) const override
    {
        const auto found = m_Levels.find(level);
        return found == m_Levels.end() ? 0 : I64(found->second.size());
    }
    I64 FindInterval(I32 level, CALL_POS pos) const override
    {
        const auto found = m_Levels.find(level);
        if (found == m_Levels.end())
            return -1;
        const auto &list = found->second;
        const auto after =
            std::upper_bound(list.begin(), list.end(), pos,
                             [](CALL_POS p, const CODE_PANE_INTERVAL &i) { return p < i.Start; });
        return I64(after - list.begin()) - 1;
    }
    CODE_PANE_INTERVAL Interval(I32 level, I64 index) const override
    {
        const auto found = m_Levels.find(level);
        if (found == m_Levels.end() || index < 0 || index >= I64(found->second.size()))
            return CODE_PANE_INTERVAL();
        return found->second[size_t(index)];
    }
    I64 GroupCount() const override { return I64(m_Groups.size()); }
    I64 FindGroup(CALL_POS pos) const override
    {
        const auto after = std::upper_bound(m_Groups.begin(), m_Groups.end(), pos);
        return I64(after - m_Groups.begin()) - 1;
    }
    CALL_POS GroupStart(I64 group) const override { return m_Groups[size_t(group)]; }
    U64 FunctionAddress(I32 function) const override { return m_Functions[size_t(function)].Address; }
    bool IsHandler(I32 function) const override { return m_Functions[size_t(function)].Handler; }
    QString FunctionName(I32 function, bool) const override { return m_Functions[size_t(function)].Name; }
    QIcon BreakpointIcon(U64 address) const override
    {
        const auto found = m_Breakpoints.find(address);
        return found == m_Breakpoints.end() ? QIcon() : found->second;
    }

private:
    U64 m_Count = 0;
    std::map<I32, std::vector<CODE_PANE_INTERVAL>> m_Levels;
    std::vector<CALL_POS> m_Groups;
    std::vector<HARNESS_FUNCTION> m_Functions;
    std::map<U64, QIcon> m_Breakpoints;
};

// The panes in a splitter inside a pane container, as the timeline window stacks them.
class CPainterHarness : public QWidget
{
public:
    explicit CPainterHarness(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_Splitter = new QSplitter(Qt::Vertical, this);
        layout->addWidget(m_Splitter);
        Data = new CGraphPainter(m_Splitter, PLOT_PANE_DATA);
        Data->setObjectName(QStringLiteral("graphPainterData"));
        Code = new CTimelinePainter(m_Splitter);
        m_Splitter->addWidget(Data);
        m_Splitter->addWidget(Code);
        std::memset(&DataView, 0, sizeof DataView);
        std::memset(&CodeView, 0, sizeof CodeView);
        CodeView.IsCodePane = 1;
        DataView.CursorLock = CodeView.CursorLock = PLOT_CURSOR_FREE;
        Data->SetViewState(&DataView);
        Code->SetViewState(&CodeView);
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        Data->SetPlotFont(fixed);
        Code->SetPlotFont(fixed);
        m_References.Resize(4);
        m_References.Signed = 1;
        Plot_SetTimeReferences(&m_References);
    }
    ~CPainterHarness() override
    {
        Plot_SetTimeReferences(nullptr);
        m_References.Free();
        GraphCurves_Clear(PLOT_PANE_DATA);
        GraphCurves_Clear(PLOT_PANE_POWER);
        TimelinePainter_SetHighlights(nullptr, nullptr);
    }

    // Shows one pane alone, or both (Data above Code); sets which pane carries the axis.
    void ShowPanes(bool data, bool code)
    {
        Data->setVisible(data);
        Code->setVisible(code);
        DataView.TimeAxisHidden = code ? 1 : 0;
        DataView.PaneAbove = 0;
        CodeView.TimeAxisHidden = 0;
        CodeView.PaneAbove = data ? 1 : 0;
        m_Splitter->setSizes({data ? 1000 : 0, code ? 1000 : 0});
    }
    void AddReference(I64 time) { TimeRef_Toggle(m_References, U64(time), 0); }

    // Lays a view out horizontally: cursor at a column, a time per pixel and per division; the
    // viewport follows from the widget's width so that the cursor's time maps onto its column.
    static void SetTimeView(PLOT_VIEW_STATE &view, const CPlotPainter &painter, I64 cursorTime, int cursorX,
                            double pixelWidth, I64 divisionTime)
    {
        const int plotLeft = painter.PlotArea().left();
        view.CursorTime = cursorTime;
        view.CursorX = cursorX;
        view.PixelWidth = pixelWidth;
        view.DivisionTime = divisionTime;
        view.ViewportLeft = cursorTime - I64(double(cursorX - plotLeft) * pixelWidth);
        view.ViewportWidth = I64(double(painter.width() - plotLeft) * pixelWidth);
        view.ViewportRight = view.ViewportLeft + view.ViewportWidth;
    }
    // A value range of the plot area: bottom value and value per pixel.
    static void SetValueView(PLOT_VIEW_STATE &view, const CPlotPainter &painter, double bottom,
                             double pixelHeight)
    {
        const QRect area = painter.PlotArea();
        view.ViewportBottom = bottom;
        view.PixelHeight = pixelHeight;
        view.ViewportHeight = double(area.height()) * pixelHeight;
        view.ViewportTop = bottom + view.ViewportHeight;
    }

    CGraphPainter *Data = nullptr;
    CTimelinePainter *Code = nullptr;
    PLOT_VIEW_STATE DataView;
    PLOT_VIEW_STATE CodeView;

private:
    QSplitter *m_Splitter = nullptr;
    CU64Array m_References;
};

// A harness of the given size showing the given panes, laid out and on the (offscreen) screen.
inline std::unique_ptr<CPainterHarness> ShowHarness(int width, int height, bool data, bool code)
{
    auto harness = std::make_unique<CPainterHarness>();
    harness->resize(width, height);
    harness->ShowPanes(data, code);
    harness->show();
    QApplication::processEvents();
    return harness;
}

// What a painter draws now, as 32-bit RGB pixels.
inline QImage GrabPixels(QWidget *painter)
{
    return painter->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of an image have a colour (alpha ignored).
inline int CountPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// Whether a pixel of the colour lies within `tolerance` pixels of a point.
inline bool HasColourNear(const QImage &image, QPointF at, QRgb colour, int tolerance)
{
    for (int dy = -tolerance; dy <= tolerance; dy++)
        for (int dx = -tolerance; dx <= tolerance; dx++) {
            const QPoint p(int(at.x()) + dx, int(at.y()) + dy);
            if (image.rect().contains(p) && (image.pixel(p) & 0xffffff) == (colour & 0xffffff))
                return true;
        }
    return false;
}

} // namespace TimelineTest
