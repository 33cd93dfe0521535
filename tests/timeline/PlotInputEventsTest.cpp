// Mouse, key, wheel and action input on the three-pane harness: selections, clicks, pans, offset
// mode, wheel modes and the Home and End keys, one table of cases over the same starting view.

#include "InputHarness.h"

#include "common/ModalAnswers.h"
#include "common/SysVarOverride.h"
#include "foundation/SysVars.h"
#include "timeline/input/PlotInputEvents.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace TimelineTest;

constexpr int PANE_WIDTH = 700;
constexpr int PANE_HEIGHT = 150;
// Times in this test are picoseconds, so 1000000000 is 1 ms and one division at the start scale is
// 50000000.
constexpr I64 DATA_END = 1000000000; // 1 ms of data in every pane
// The view starts 100 us into the data instead of at its edge, so a case can move it either way
// from here.
constexpr I64 VIEW_LEFT = 100000000;
constexpr int START_SCALE = 14;      // 50 us per division
constexpr U64 CPU_CLOCK = 100000000; // 100 MHz: half a cycle is 5 ns
// One cycle at 100 MHz is 10 ns, or 10000 ps, and half of that is 5000. It must change together
// with CPU_CLOCK.
constexpr I64 HALF_CYCLE = 5000;

// The cases of the table below act through the fixture's helpers.
class PlotInputEventsTest : public ::testing::Test
{
public:
    // Builds the same starting view for each case. InputTable also calls it by hand, so it must
    // work repeatedly within one test. The variable table is therefore set up only if that has not
    // happened yet.
    void SetUp() override
    {
        // The wheel preference is read from the variable table, which starts at its defaults.
        if (!SysVar_IsInitialized())
            SysVar_Init();
        // The store gets no instructions here; it supplies the clock rate from which the
        // half-cycle steps of Home and End are expected.
        InstTrace_Init(16, CPU_CLOCK);
        harness = ShowInputHarness(PANE_WIDTH, PANE_HEIGHT);
        // Data from 0 to 1 ms with values from 0 to 10 in each pane. The extents are set before
        // the scale and the layout, so the later scroll has data to move over.
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
            harness->Extents[pane] = {0, DATA_END, 0, 10, 0};
        harness->TimeScale->setCurrentIndex(START_SCALE);
        harness->Relayout();
        // Plot_ScrollTo and Plot_SetCursor take no pane, so the pane they should act on is made
        // current first.
        ASSERT_TRUE(Plot_SetCurrent(PLOT_PANE_DATA));
        Plot_ScrollTo(double(VIEW_LEFT), 0);
        harness->Relayout();
        // Many cases measure their movement from VIEW_LEFT. If the scroll failed, their results
        // would mean nothing, hence a fatal check with two pixels of slack.
        ASSERT_NEAR(double(harness->Views[PLOT_PANE_DATA].ViewportLeft), double(VIEW_LEFT),
                    harness->Views[PLOT_PANE_DATA].PixelWidth * 2);
        // The cursor a quarter into the view in every pane.
        for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
            ASSERT_TRUE(Plot_SetCurrent(pane));
            // A quarter of the width is deliberately not the middle: the cases that pin or centre
            // the cursor at 50 % then have a real change to show.
            Plot_SetCursor(harness->Views[pane].ViewportLeft + harness->Views[pane].ViewportWidth / 4);
        }
        harness->Relayout();
        // Qt gives a widget the application's focus only in an active window, so the activation
        // has to come before Focus.
        harness->activateWindow();
        Focus(harness->Data);
    }
    // Takes down in the reverse order of SetUp: the harness with its painters first, then the
    // trace store. A harness that was never created is a null pointer here, and resetting that
    // does nothing.
    void TearDown() override
    {
        harness.reset();
        InstTrace_Exit();
    }

    // Moves the keyboard focus and lets the events run before checking it. The ASSERT leaves only
    // this function, so the caller carries on; InputTable notices the failure at its next case.
    void Focus(QWidget *widget)
    {
        widget->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), widget);
    }
    void Press(int pane, const QPoint &point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
    {
        harness->PressAt(harness->Painters[pane], point, button, modifiers);
    }
    // Takes no button: a drag is a Press, one or more MoveTo calls and a Release with the button
    // of the Press.
    void MoveTo(int pane, const QPoint &point) { harness->HoverAt(harness->Painters[pane], point); }
    void Release(int pane, const QPoint &point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
    {
        harness->ReleaseAt(harness->Painters[pane], point, button, modifiers);
    }
    // The delta is in Qt's eighths of a degree, so 120 is one notch, positive away from the user.
    // The pane decides only where the event points, since the harness receives it.
    void Wheel(int pane, int delta, Qt::KeyboardModifiers modifiers, bool horizontal = false)
    {
        const QPoint at = harness->Painters[pane]->PlotArea().center();
        QWheelEvent wheel(QPointF(at), QPointF(harness->Global(pane, at)), QPoint(),
                          horizontal ? QPoint(delta, 0) : QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // Qt passes only spontaneous wheel events on to the parent: send it where the painter's
        // unaccepted wheel ends up.
        QApplication::sendEvent(harness.get(), &wheel);
        QApplication::processEvents();
    }
    // A column of the Data pane's plot area, and the time there.
    QPoint At(int column) const
    {
        // Columns count from the left edge of the plot area, not of the widget, so At(340) lies
        // exactly 40 pixels right of At(300). The middle row keeps the point inside the plot.
        const QRect area = harness->Data->PlotArea();
        return QPoint(area.left() + column, area.center().y());
    }
    // Turns a widget column into a time. With a pixel width of 1000000 ps, a column 100 pixels
    // into the plot is 100000000 ps after ViewportLeft. The product is truncated before
    // ViewportLeft is added; several cases compare exactly, so changing the rounding would break
    // them.
    I64 TimeAt(int pane, int x) const
    {
        const PLOT_VIEW_STATE &v = harness->Views[pane];
        return I64(double(x - harness->Painters[pane]->PlotArea().left()) * v.PixelWidth) + v.ViewportLeft;
    }
    // Returns a reference to the live state, so a check that holds it sees the effect of events it
    // sends afterwards.
    PLOT_VIEW_STATE &View(int pane) { return harness->Views[pane]; }

    std::unique_ptr<CInputHarness> harness;
    // SetUp does not clear these, so a case that reads them must first set them in its own Act.
    I64 Saved = 0, Saved2 = 0; // values a case keeps from its action for its check
};

// One row of the table. Act sends the input and Check looks at the result right after it, on the
// same harness. A row that needs a state in mid-drag leaves the button down in Act and releases it
// in Check.
struct INPUT_CASE
{
    const char *Name;
    std::function<void(PlotInputEventsTest &)> Act;
    std::function<void(PlotInputEventsTest &)> Check;
};

TEST_F(PlotInputEventsTest, InputTable)
{
    using T = PlotInputEventsTest;
    // The lambdas capture nothing and reach everything through the fixture passed to them, which
    // is why its helpers are public.
    const INPUT_CASE cases[] = {
        {"a Shift drag under 5 pixels leaves no selection",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(300), Qt::LeftButton, Qt::ShiftModifier);
             // Four pixels from the press, one short of the five a Shift drag needs.
             t.MoveTo(PLOT_PANE_DATA, t.At(304));
         },
         [](T &t) {
             EXPECT_EQ(t.View(PLOT_PANE_DATA).SelWidth, 0u);
             EXPECT_EQ(t.View(PLOT_PANE_DATA).SelLength, 0);
             // The selection had to be checked with the button still down; the release comes last
             // so the drag does not stay open.
             t.Release(PLOT_PANE_DATA, t.At(304), Qt::LeftButton, Qt::ShiftModifier);
         }},
        {"a Shift drag of 40 pixels selects from the press column",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(300), Qt::LeftButton, Qt::ShiftModifier);
             t.MoveTo(PLOT_PANE_DATA, t.At(340));
         },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             EXPECT_EQ(v.SelWidth, 40u);
             // SelStartX is a widget column, which includes the offset of the plot area, while
             // SelWidth is a plain pixel distance.
             EXPECT_EQ(v.SelStartX, t.At(300).x());
             EXPECT_EQ(v.SelStart, t.TimeAt(PLOT_PANE_DATA, t.At(300).x()));
             EXPECT_EQ(v.SelLength, v.SelEnd - v.SelStart);
             t.Release(PLOT_PANE_DATA, t.At(340), Qt::LeftButton, Qt::ShiftModifier);
         }},
        {"a right drag selects only from 3 pixels on",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(200), Qt::RightButton);
             t.MoveTo(PLOT_PANE_DATA, t.At(202));
             // Two pixels are still too few. The same drag then goes on, and its width of 30
             // counts from the press at 200, so the pixels before the threshold are not lost.
             EXPECT_EQ(t.View(PLOT_PANE_DATA).SelWidth, 0u);
             t.MoveTo(PLOT_PANE_DATA, t.At(230));
         },
         [](T &t) {
             EXPECT_EQ(t.View(PLOT_PANE_DATA).SelWidth, 30u);
             t.Release(PLOT_PANE_DATA, t.At(230), Qt::RightButton);
         }},
        {"a click moves the free cursor",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(400), Qt::LeftButton);
             // A release one pixel away still counts as a click, and the cursor goes to the
             // release point, 401, not to the press at 400.
             t.Release(PLOT_PANE_DATA, t.At(401), Qt::LeftButton);
         },
         [](T &t) {
             EXPECT_EQ(t.View(PLOT_PANE_DATA).CursorTime, t.TimeAt(PLOT_PANE_DATA, t.At(401).x()));
             EXPECT_NEAR(t.View(PLOT_PANE_DATA).CursorX, t.At(401).x(), 1);
         }},
        {"a click leaves a pinned cursor at its place",
         [](T &t) {
             t.harness->PinCursor->setCurrentIndex(6); // 50 %
             t.Press(PLOT_PANE_DATA, t.At(400), Qt::LeftButton);
             t.Release(PLOT_PANE_DATA, t.At(400), Qt::LeftButton);
         },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             EXPECT_EQ(v.CursorLock, 50);
             // The comparison is exact: a pinned cursor's time is derived from the viewport, here
             // its left edge plus half its width.
             EXPECT_EQ(v.CursorTime, v.ViewportLeft + v.ViewportWidth / 2);
         }},
        {"a left drag pans every pane",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(500), Qt::LeftButton);
             // Dragging 50 pixels to the left pulls the data along, so the viewport's left edge
             // moves 50 pixels later in time, in the other panes too.
             t.MoveTo(PLOT_PANE_DATA, t.At(450));
             t.Release(PLOT_PANE_DATA, t.At(450), Qt::LeftButton);
         },
         [](T &t) {
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
                 const PLOT_VIEW_STATE &v = t.View(pane);
                 EXPECT_NEAR(double(v.ViewportLeft), double(VIEW_LEFT) + 50 * v.PixelWidth, 2 * v.PixelWidth)
                     << pane;
             }
         }},
        {"offset mode and Return shift only the pane that had the focus",
         [](T &t) {
             t.harness->SetOffset->trigger();
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
                 EXPECT_EQ(t.View(pane).OffsetMode, 1) << pane;
                 EXPECT_EQ(t.View(pane).OffsetOwner, pane == PLOT_PANE_DATA ? 1 : 0) << pane;
                 // The marker starts one division to the right of the cursor, so it is visible
                 // apart from it before any click.
                 EXPECT_EQ(t.View(pane).OffsetTime, t.View(pane).CursorTime + t.View(pane).DivisionTime);
             }
             QTest::keyClick(t.harness->Data, Qt::Key_Return);
         },
         [](T &t) {
             // Accepting with Return shifts by the distance from cursor to marker. The marker was
             // not moved, so that is one division, 50 us.
             EXPECT_EQ(t.View(PLOT_PANE_DATA).SourceShift, t.View(PLOT_PANE_DATA).DivisionTime);
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
                 EXPECT_EQ(t.View(pane).OffsetMode, 0) << pane;
                 if (pane != PLOT_PANE_DATA)
                     EXPECT_EQ(t.View(pane).SourceShift, 0) << pane;
             }
         }},
        {"in offset mode a click moves the marker, not the cursor",
         [](T &t) {
             t.Saved = t.View(PLOT_PANE_DATA).CursorTime;
             t.harness->SetOffset->trigger();
             t.Press(PLOT_PANE_DATA, t.At(450), Qt::LeftButton);
             t.Release(PLOT_PANE_DATA, t.At(450), Qt::LeftButton);
         },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             EXPECT_EQ(v.OffsetTime, t.TimeAt(PLOT_PANE_DATA, t.At(450).x()));
             EXPECT_EQ(v.CursorTime, t.Saved);
             // Delete leaves offset mode without applying the marker's distance, unlike Return.
             // The reference v shows the state after the key.
             QTest::keyClick(t.harness->Data, Qt::Key_Delete);
             EXPECT_EQ(v.OffsetMode, 0);
             EXPECT_EQ(v.SourceShift, 0);
         }},
        {"wheel mode None ignores a plain wheel",
         [](T &t) {
             // The override is local to Act, so the wheel event must be sent and handled before
             // Act returns.
             const CSysVarOverride mode(PREF_TIMELINE_WHEEL_MODE, PLOT_WHEEL_MODE_NONE);
             t.Wheel(PLOT_PANE_DATA, -120, Qt::NoModifier);
         },
         [](T &t) {
             EXPECT_EQ(t.harness->TimeScale->currentIndex(), START_SCALE);
             EXPECT_NEAR(double(t.View(PLOT_PANE_DATA).ViewportLeft), double(VIEW_LEFT),
                         2 * t.View(PLOT_PANE_DATA).PixelWidth);
         }},
        {"Ctrl+wheel zooms in every wheel mode",
         [](T &t) {
             const CSysVarOverride mode(PREF_TIMELINE_WHEEL_MODE, PLOT_WHEEL_MODE_NONE);
             // A lower index means less time per division, so zooming in by one notch takes the
             // index from 14 to 13.
             t.Wheel(PLOT_PANE_DATA, 120, Qt::ControlModifier);
         },
         [](T &t) { EXPECT_EQ(t.harness->TimeScale->currentIndex(), START_SCALE - 1); }},
        {"wheel mode Zoom zooms out on a plain wheel",
         [](T &t) {
             const CSysVarOverride mode(PREF_TIMELINE_WHEEL_MODE, PLOT_WHEEL_MODE_ZOOM);
             t.Wheel(PLOT_PANE_DATA, -120, Qt::NoModifier);
         },
         [](T &t) { EXPECT_EQ(t.harness->TimeScale->currentIndex(), START_SCALE + 1); }},
        {"wheel mode Scroll and Shift+wheel scroll by a division",
         [](T &t) {
             const CSysVarOverride mode(PREF_TIMELINE_WHEEL_MODE, PLOT_WHEEL_MODE_SCROLL);
             t.Wheel(PLOT_PANE_DATA, -120, Qt::NoModifier);
             // Checked between the two wheel events because the second one moves the view again.
             // The slack is 1 % of a division, 0.5 us at this scale.
             EXPECT_NEAR(double(t.View(PLOT_PANE_DATA).ViewportLeft),
                         double(VIEW_LEFT + t.View(PLOT_PANE_DATA).DivisionTime),
                         0.01 * double(t.View(PLOT_PANE_DATA).DivisionTime));
             t.Wheel(PLOT_PANE_DATA, -120, Qt::ShiftModifier);
         },
         [](T &t) {
             EXPECT_EQ(t.harness->TimeScale->currentIndex(), START_SCALE);
             EXPECT_NEAR(double(t.View(PLOT_PANE_DATA).ViewportLeft),
                         double(VIEW_LEFT + 2 * t.View(PLOT_PANE_DATA).DivisionTime),
                         0.01 * double(t.View(PLOT_PANE_DATA).DivisionTime));
         }},
        {"the wheel does nothing while no pane has the focus",
         [](T &t) {
             // Ctrl+wheel would zoom in any wheel mode, so an unchanged scale can only come from
             // the focus being outside the panes.
             t.Focus(t.harness->TimeStamps);
             t.Wheel(PLOT_PANE_DATA, 120, Qt::ControlModifier);
         },
         [](T &t) { EXPECT_EQ(t.harness->TimeScale->currentIndex(), START_SCALE); }},
        {"zooming out stops at the last fixed scale; 10 s goes to 100 s",
         [](T &t) {
             t.harness->TimeScale->setCurrentIndex(33);
             t.Wheel(PLOT_PANE_DATA, -120, Qt::ControlModifier);
             // At the last fixed scale a further notch outwards has no effect and does not wrap or
             // leave the fixed scales.
             EXPECT_EQ(t.harness->TimeScale->currentIndex(), 33);
             t.harness->TimeScale->setCurrentIndex(30);
             t.Wheel(PLOT_PANE_DATA, -120, Qt::ControlModifier);
         },
         [](T &t) { EXPECT_EQ(t.harness->TimeScale->currentIndex(), 31); }},
        {"Home and End with the Code pane focused go half a cycle inside the data",
         [](T &t) {
             // The Code pane gets a shorter range than the others, 200 us to 900 us, so the check
             // can tell whose data a key used.
             t.harness->Extents[PLOT_PANE_CODE] = {200000000, 900000000, 0, 3, 0};
             t.harness->Relayout();
             t.Focus(t.harness->Code);
             QTest::keyClick(t.harness->Code, Qt::Key_Home);
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++)
                 EXPECT_EQ(t.View(pane).CursorTime, 200000000 + HALF_CYCLE) << pane;
             // Home took all panes to the Code pane's start, 200005000. End differs: each pane
             // goes to the end of its own data, 999995000 for Data and Power and 899995000 for
             // Code.
             QTest::keyClick(t.harness->Code, Qt::Key_End);
         },
         [](T &t) {
             EXPECT_EQ(t.View(PLOT_PANE_DATA).CursorTime, DATA_END - HALF_CYCLE);
             EXPECT_EQ(t.View(PLOT_PANE_POWER).CursorTime, DATA_END - HALF_CYCLE);
             EXPECT_EQ(t.View(PLOT_PANE_CODE).CursorTime, 900000000 - HALF_CYCLE);
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
                 const PLOT_VIEW_STATE &v = t.View(pane);
                 EXPECT_GE(v.CursorTime, v.ViewportLeft) << pane;
                 EXPECT_LE(v.CursorTime, v.ViewportRight) << pane;
             }
         }},
        {"with the cursor pinned at 50 %, Go To Time puts the time in the middle",
         [](T &t) {
             t.harness->PinCursor->setCurrentIndex(6);
             // The action carries its target time as data, a qlonglong in picoseconds; here 600
             // us.
             t.harness->GoToTime->setData(QVariant::fromValue<qlonglong>(600000000));
             t.harness->GoToTime->trigger();
         },
         [](T &t) {
             for (int pane = 0; pane < PLOT_PANE_COUNT; pane++) {
                 const PLOT_VIEW_STATE &v = t.View(pane);
                 EXPECT_NEAR(double(v.ViewportLeft + v.ViewportWidth / 2), 600000000.0, 2 * v.PixelWidth)
                     << pane;
                 // The middle may miss the requested time by up to two pixels, but the pinned
                 // cursor must match the middle exactly.
                 EXPECT_EQ(v.CursorTime, v.ViewportLeft + v.ViewportWidth / 2) << pane;
             }
         }},
        {"a new time scale keeps the visible cursor on its column",
         [](T &t) {
             // Set by hand because this case sends no mouse event of its own before the scale
             // changes.
             CInput::GetInstance()->LastInputKind = CInput::INPUT_MOUSE;
             t.Saved = t.View(PLOT_PANE_DATA).CursorX;
             t.harness->TimeScale->setCurrentIndex(START_SCALE - 2);
         },
         [](T &t) {
             EXPECT_NEAR(t.View(PLOT_PANE_DATA).CursorX, double(t.Saved), 1.0);
             // Two steps down from 50 us per division is 10 us, or 10000000 ps.
             EXPECT_EQ(t.View(PLOT_PANE_DATA).DivisionTime, 10000000);
         }},
        {"zoom to the selection shows the selection and removes it",
         [](T &t) {
             t.Press(PLOT_PANE_DATA, t.At(100), Qt::LeftButton, Qt::ShiftModifier);
             t.MoveTo(PLOT_PANE_DATA, t.At(300));
             t.Release(PLOT_PANE_DATA, t.At(300), Qt::LeftButton, Qt::ShiftModifier);
             // The selection outlasts the release but not the zoom, so its start and length are
             // kept before FitWidth runs.
             t.Saved = t.View(PLOT_PANE_DATA).SelStart;
             t.Saved2 = t.View(PLOT_PANE_DATA).SelLength;
             t.harness->FitWidth->trigger();
         },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             EXPECT_EQ(t.harness->TimeScale->currentIndex(), PLOT_SCALE_CONTINUOUS);
             EXPECT_TRUE(t.harness->Slider->isVisible());
             EXPECT_EQ(v.SelWidth, 0u);
             // The selection fills the plot less 10 pixels (the slider's resolution is far finer
             // than a percent).
             const double selected = double(t.Saved2);
             // With a plot 610 pixels wide, for example, the 200 selected pixels would spread over
             // 600, making a pixel a third as long as before.
             EXPECT_NEAR(v.PixelWidth * (t.harness->Data->PlotArea().width() - 10), selected,
                         selected * 0.01);
             EXPECT_NEAR(double(v.ViewportLeft), double(t.Saved), 2 * v.PixelWidth);
         }},
        {"Go To Cursor centres the free cursor", [](T &t) { t.harness->GoToCursor->trigger(); },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             // The cursor began a quarter into the view, so centring it takes the view back by a
             // quarter of its width and leaves the cursor's time alone.
             EXPECT_NEAR(double(v.ViewportLeft + v.ViewportWidth / 2), double(v.CursorTime),
                         2 * v.PixelWidth);
         }},
        {"Left and Shift+Right step the cursor by a fifth and a whole division",
         [](T &t) {
             t.Saved = t.View(PLOT_PANE_DATA).CursorTime;
             QTest::keyClick(t.harness->Data, Qt::Key_Left);
             QTest::keyClick(t.harness->Data, Qt::Key_Right, Qt::ShiftModifier);
         },
         [](T &t) {
             const PLOT_VIEW_STATE &v = t.View(PLOT_PANE_DATA);
             // Left takes off a fifth of a division, 10 us, and Shift+Right adds a whole one, 50
             // us, for a net 40 us.
             EXPECT_EQ(v.CursorTime, t.Saved - v.DivisionTime / 5 + v.DivisionTime);
         }},
    };
    for (const INPUT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        // The framework has already run SetUp once, so the first pass replaces that harness too.
        // Its final TearDown then clears away the last case.
        TearDown();
        SetUp();
        // An ASSERT in SetUp returns only from SetUp, so the loop has to look for it. The query
        // covers the whole test, so a failed Focus in an earlier case ends the loop here as well.
        if (HasFatalFailure())
            return;
        c.Act(*this);
        c.Check(*this);
    }
}

} // namespace

namespace {

// The Y-axis range dialog of the focused Data pane: its texts and starting values, an accepted
// range that sets the pane's scale, and bounds that are no finite numbers, which change nothing.
TEST_F(PlotInputEventsTest, YAxisRangeDialog)
{
    // Bounds of -1.25 and 7.5 are exact in binary and differ from the usual 0 to 10, so the
    // dialog's starting texts can be compared literally.
    harness->Extents[PLOT_PANE_DATA] = {0, DATA_END, -1.25, 7.5, 0};
    harness->AutoFit->setChecked(true);
    harness->Relayout();
    QStringList answer;
    QString title, group, startMin, startMax;
    // Declared after the strings its callback captures by reference, so it is destroyed before
    // them.
    CModalAnswers answers;
    // Plays the user whenever a modal dialog opens: it reads the starting texts before overwriting
    // them, then accepts. The cast holds only while SetYRange opens a CInputDialog. The answer is
    // read at that moment, so it must be set before each trigger.
    answers.OnDialog = [&](QDialog *dialog) {
        auto *input = static_cast<CInputDialog *>(dialog);
        title = input->windowTitle();
        group = input->groupBox->title();
        startMin = input->lineEditMin->text();
        startMax = input->lineEditMax->text();
        input->lineEditMin->setText(answer[0]);
        input->lineEditMax->setText(answer[1]);
        input->OnAcceptButtonClicked();
    };
    const PLOT_VIEW_STATE &v = View(PLOT_PANE_DATA);

    // One bound that is not finite rejects the whole range, although the other, 3, would be valid
    // on its own.
    answer = {QStringLiteral("inf"), QStringLiteral("3")};
    harness->SetYRange->trigger();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(title, QStringLiteral("Data Plot"));
    EXPECT_EQ(group, QStringLiteral("Y-axis range:"));
    EXPECT_EQ(startMin, QStringLiteral("-1.25"));
    EXPECT_EQ(startMax, QStringLiteral("7.5"));
    EXPECT_EQ(v.UserYRange, 0);
    EXPECT_EQ(v.ManualYScale, 0);
    EXPECT_TRUE(harness->AutoFit->isChecked());

    answer = {QStringLiteral("-5"), QStringLiteral("20")};
    harness->activateWindow();
    Focus(harness->Data); // the dialog took the focus
    harness->SetYRange->trigger();
    // The count runs over the whole test, so two means one dialog for each trigger.
    EXPECT_EQ(answers.DialogsShown, 2); // only the focused pane asks
    EXPECT_EQ(v.UserYRange, 1);
    EXPECT_EQ(v.ManualYScale, 1);
    EXPECT_EQ(v.UserYMin, -5);
    EXPECT_EQ(v.UserYMax, 20);
    // A range set by hand and automatic fitting exclude each other, so accepting the range
    // unchecks AutoFit.
    EXPECT_FALSE(harness->AutoFit->isChecked());
    // The range from -5 to 20 spans 25 units, spread over the height of the plot; at 100 pixels
    // that would be 0.25 per pixel.
    EXPECT_DOUBLE_EQ(v.PixelHeight, 25.0 / harness->Data->PlotArea().height());
    EXPECT_NEAR(v.ViewportBottom, -5, 1e-9);
    EXPECT_EQ(View(PLOT_PANE_POWER).UserYRange, 0);
}

} // namespace
