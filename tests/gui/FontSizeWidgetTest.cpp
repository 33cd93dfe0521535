// The draggable panel's snapping and anchoring, and the font-size popup's size changes, save,
// reset and settings. Expected values are the pixel arithmetic of the snapping rules and the
// font table's own saved entries.
#include "gui/FontSizeWidget.h"
#include "common/TempSettings.h"
#include "common/WaitUntil.h"
#include "foundation/AppEnv.h"
#include "foundation/Registry.h"
#include "gui/Appearance.h"
#include "gui/DockableWidget.h"
#include "gui/Fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// ---- The draggable panel

// A 100 x 40 panel in a 500 x 300 parent.
struct CPanelInParent
{
    CPanelInParent()
    {
        Parent.resize(500, 300);
        Panel.resize(100, 40);
    }
    // Parent is declared first so that Panel is destroyed first and takes itself off the parent's
    // list of children. In the other order the parent would try to delete a member.
    QWidget Parent;
    CDockableWidget Panel{&Parent};
};

struct SNAP_CASE
{
    // The x of the panel's left edge. At 400 the panel would end exactly at the parent's right
    // edge.
    int DropX;
    int ExpectedX;
};

class DockableWidgetTest : public ::testing::TestWithParam<SNAP_CASE>
{
};

TEST_P(DockableWidgetTest, ADropNearAnEdgeSnapsToIt)
{
    CPanelInParent fixture;
    CDockableWidget &panel = fixture.Panel;
    panel.MoveTo(QPoint(GetParam().DropX, 100));
    EXPECT_EQ(panel.x(), GetParam().ExpectedX);
    // 100 is far from the top and the bottom edge, so y must stay as dropped.
    EXPECT_EQ(panel.y(), 100);
}

// On the left, 6 still snaps to 0 and 7 doesn't. On the right, 394 leaves a gap of 500 - 494 = 6
// and stays, while 395 leaves 5 and snaps. The snapped x is 500 - 100 + 1 = 401, one pixel beyond
// the flush position.
INSTANTIATE_TEST_SUITE_P(Drops, DockableWidgetTest,
                         ::testing::Values(SNAP_CASE{3, 0}, SNAP_CASE{6, 0}, SNAP_CASE{7, 7},
                                           SNAP_CASE{390, 390}, SNAP_CASE{394, 394}, SNAP_CASE{395, 401},
                                           SNAP_CASE{396, 401}));

TEST(DockableWidget, APanelAnchoredRightKeepsItsDistanceAndNeverLeavesOnTheLeft)
{
    CPanelInParent fixture;
    QWidget &parent = fixture.Parent;
    CDockableWidget &panel = fixture.Panel;
    // Resizes of a shown parent arrive at once; its first placement is waited out.
    parent.show();
    // (-1, -1) means that no placement is pending. A first placement still to come would override
    // the MoveTo below.
    ASSERT_TRUE(WaitUntil([&] { return panel.GetPendingPosition() == QPoint(-1, -1); }, 10000))
        << "the first placement never ran";
    panel.MoveTo(QPoint(380, 20)); // 20 pixels from the right edge
    ASSERT_EQ(panel.GetRightMargin(), 20);
    EXPECT_TRUE(panel.GetAnchor() & Qt::AlignRight);
    // At y 20 the panel is in the upper half, so it isn't tied to the bottom edge.
    EXPECT_FALSE(panel.GetAnchor() & Qt::AlignBottom);
    for (int width : {700, 450, 260}) {
        // The distance of 20 gives x 580 at width 700, 330 at 450 and 140 at 260.
        parent.resize(width, 300);
        EXPECT_EQ(parent.width() - (panel.x() + panel.width()), 20) << width;
    }
    parent.resize(90, 300); // narrower than the panel
    // Keeping the distance would need x = 90 - 100 - 20 = -30, so the left edge wins and x stops
    // at 0.
    EXPECT_EQ(panel.x(), 0);
    // A panel in the left half follows nothing.
    parent.resize(500, 300);
    panel.MoveTo(QPoint(50, 20));
    EXPECT_EQ(panel.GetAnchor(), Qt::Alignment());
    parent.resize(800, 300);
    EXPECT_EQ(panel.x(), 50);
}

TEST(DockableWidget, ADragMovesThePanelUnlessItStartsOnAButton)
{
    CPanelInParent fixture;
    QWidget &parent = fixture.Parent;
    CDockableWidget &panel = fixture.Panel;
    auto *button = new QPushButton(QStringLiteral("x"), &panel);
    // The button covers x 60 to 89 and y 5 to 34 of the panel, so (10, 10) is beside it and (70,
    // 10) on it.
    button->setGeometry(60, 5, 30, 30);
    parent.show();
    // Start and end lie far from the parent's edges, so no snapping changes the distance moved.
    panel.MoveTo(QPoint(100, 100));
    const auto drag = [&](QPoint from, QPoint by) {
        // The global point is taken once, before the press. The panel moves during the drag, and
        // mapping again would add that movement to the pointer's.
        const QPoint global = panel.mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, from, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // The events go to the panel itself, even for a point on the button, so the panel has to
        // find out from the position what lies there.
        QApplication::sendEvent(&panel, &press);
        QMouseEvent move(QEvent::MouseMove, from + by, global + by, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&panel, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, from + by, global + by, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&panel, &release);
    };
    drag(QPoint(10, 10), QPoint(40, 30));
    EXPECT_EQ(panel.pos(), QPoint(140, 130));
    drag(QPoint(70, 10), QPoint(40, 30)); // on the button
    EXPECT_EQ(panel.pos(), QPoint(140, 130));
}

TEST(DockableWidget, TheFirstShowOfTheParentPlacesThePanelTopRightLaterShowsDoNot)
{
    CPanelInParent fixture;
    QWidget &parent = fixture.Parent;
    CDockableWidget &panel = fixture.Panel;
    parent.show();
    ASSERT_TRUE(WaitUntil([&] { return panel.GetPendingPosition() == QPoint(-1, -1); }, 10000))
        << "the first placement never ran";
    // The first placement uses the same right-hand x as a snapped drop, 401.
    EXPECT_EQ(panel.pos(), QPoint(500 - 100 + 1, 0));
    panel.MoveTo(QPoint(50, 50));
    parent.hide();
    parent.show();
    // Twice the delay gives a second placement time to run if showing the parent again had started
    // one.
    QTest::qWait(2 * CDockableWidget::SHOW_DELAY_MS);
    EXPECT_EQ(panel.pos(), QPoint(50, 50));
}

// ---- The font-size popup

struct POPUP_ACTION_RUN
{
    int Id;
    QStringList Arguments;
};
// The executor is a free function without access to the fixture, so the runs are collected in a
// global that SetUp empties for each test.
QList<POPUP_ACTION_RUN> g_PopupActionsRun;

// It records the call in place of running the action, so no font is edited by it.
I64 RecordPopupAction(int actionId, const QStringList &arguments)
{
    g_PopupActionsRun.append({actionId, arguments});
    return 0;
}

class FontSizeWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test works on settings that aren't
        // the temporary ones.
        ASSERT_TRUE(m_Settings.IsReady());
        GUI_ResetAppearance();
        g_PopupActionsRun.clear();
        App::SetActionExecutor(RecordPopupAction);
        m_Anchor.resize(400, 300);
        m_Anchor.show();
    }
    void TearDown() override
    {
        // Executor and appearance outlive a test, so both are put back. This runs before the
        // members are destroyed, while the temporary settings still exist.
        App::SetActionExecutor(nullptr);
        GUI_ResetAppearance();
    }
    // The code font at a size, in use only, as the source window applies the popup's sizes.
    static void UseSize(int pointSize)
    {
        QFont font = GUI_GetFont(FONT_SRC_CODE);
        font.setPointSize(pointSize);
        // The last argument false leaves the saved entry alone; the reset test passes true to
        // store one.
        GUI_SetFont(FONT_SRC_CODE, font, false);
    }
    static void SendWheel(QWidget *target, int angle, Qt::KeyboardModifiers modifiers, bool vertical = true)
    {
        const QPoint delta = vertical ? QPoint(0, angle) : QPoint(angle, 0);
        QWheelEvent wheel(QPointF(5, 5), QPointF(target->mapToGlobal(QPoint(5, 5))), QPoint(), delta,
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    CTempSettings m_Settings;
    QWidget m_Anchor;
};

TEST_F(FontSizeWidgetTest, CtrlWheelChangesTheSizeByNotchesAndNeverBelowOne)
{
    UseSize(2);
    CFontSizeWidget popup(&m_Anchor);
    QSignalSpy sizes(&popup, &CFontSizeWidget::FontSizeChanged);
    // The connection plays the part of the source window and puts each announced size into use.
    QObject::connect(&popup, &CFontSizeWidget::FontSizeChanged, &popup, [](int size) { UseSize(size); });
    popup.show();
    EXPECT_EQ(popup.GetPointSize(), 2);
    EXPECT_EQ(sizes.count(), 0); // showing announces nothing

    // Three notches down from 2 would give -1, so the size stops at 1. The whole turn is announced
    // once, not once per notch.
    SendWheel(&m_Anchor, -3 * CFontSizeWidget::WHEEL_NOTCH, Qt::ControlModifier);
    EXPECT_EQ(popup.GetPointSize(), 1);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.takeFirst().at(0).toInt(), 1);

    // Two notches up from 1 give 3, so nothing is left over from the part of the last turn that
    // was cut off.
    SendWheel(&m_Anchor, 2 * CFontSizeWidget::WHEEL_NOTCH, Qt::ControlModifier);
    EXPECT_EQ(popup.GetPointSize(), 3);
    // Without Ctrl, or sideways, a turn is swallowed and changes nothing.
    SendWheel(&m_Anchor, CFontSizeWidget::WHEEL_NOTCH, Qt::NoModifier);
    SendWheel(&m_Anchor, CFontSizeWidget::WHEEL_NOTCH, Qt::ControlModifier, false);
    EXPECT_EQ(popup.GetPointSize(), 3);
    EXPECT_EQ(GUI_GetFont(FONT_SRC_CODE).pointSize(), 3);
}

TEST_F(FontSizeWidgetTest, APlainWheelTurnElsewhereIsSwallowedWhileThePopupShows)
{
    CFontSizeWidget popup(&m_Anchor);
    QWidget other;
    other.show();
    struct CWheelCounter : QObject
    {
        int Count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // A filter on the widget sees an event only if no filter on the application has
            // stopped it first, so a swallowed turn leaves the count as it was.
            Count += event->type() == QEvent::Wheel;
            return false;
        }
    } counter;
    other.installEventFilter(&counter);
    SendWheel(&other, CFontSizeWidget::WHEEL_NOTCH, Qt::NoModifier);
    // The turn arrives while the popup exists but isn't shown, which also proves that the counter
    // works.
    EXPECT_EQ(counter.Count, 1);
    popup.show();
    SendWheel(&other, CFontSizeWidget::WHEEL_NOTCH, Qt::NoModifier);
    EXPECT_EQ(counter.Count, 1);
}

TEST_F(FontSizeWidgetTest, TheButtonsStepOnePointWithinOneTo48)
{
    CFontSizeWidget popup(&m_Anchor);
    QObject::connect(&popup, &CFontSizeWidget::FontSizeChanged, &popup, [](int size) { UseSize(size); });
    // The size is set before the popup is shown, and 47 leaves exactly one step up to the limit.
    UseSize(47);
    popup.show();
    auto *up = popup.findChild<QToolButton *>(QStringLiteral("buttonScaleUp"));
    auto *down = popup.findChild<QToolButton *>(QStringLiteral("buttonScaleDown"));
    ASSERT_TRUE(up && down);
    QTest::mousePress(up, Qt::LeftButton);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(popup.GetPointSize(), 48);
    QTest::mousePress(up, Qt::LeftButton);
    QTest::mouseRelease(up, Qt::LeftButton);
    // The second step would give 49 and is held at 48.
    EXPECT_EQ(popup.GetPointSize(), 48);
    QTest::mousePress(down, Qt::LeftButton);
    QTest::mouseRelease(down, Qt::LeftButton);
    EXPECT_EQ(popup.GetPointSize(), 47);
    EXPECT_EQ(GUI_GetFont(FONT_SRC_CODE).pointSize(), 47);
}

TEST_F(FontSizeWidgetTest, SaveRunsEditFontWithTheQuotedDescriptionAndKeepsItAsSaved)
{
    UseSize(13);
    CFontSizeWidget popup(&m_Anchor);
    popup.show();
    // The button acts on the press, so no release is needed.
    QTest::mousePress(popup.findChild<QToolButton *>(QStringLiteral("buttonSave")), Qt::LeftButton);
    // The size is asserted because element 0 is read next.
    ASSERT_EQ(g_PopupActionsRun.size(), 1);
    EXPECT_EQ(g_PopupActionsRun[0].Id, App::ACTION_EDIT_FONT);
    const QString description = GUI_DescribeFont(GUI_GetFont(FONT_SRC_CODE)).simplified();
    EXPECT_EQ(g_PopupActionsRun[0].Arguments,
              (QStringList{QStringLiteral("FONT_SRC_CODE"), QLatin1Char('"') + description + QLatin1Char('"'),
                           QStringLiteral("1")}));
    // The expected text comes from the same font, so this makes sure that the description really
    // carries the size.
    EXPECT_TRUE(description.contains(QStringLiteral("13"))) << description.toStdString();
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(FontSizeWidgetTest, ResetRestoresTheSavedSizeNotTheDefault)
{
    QFont saved = GUI_GetFont(FONT_SRC_CODE);
    saved.setPointSize(12);
    GUI_SetFont(FONT_SRC_CODE, saved, true);
    // If the default were 12 as well, a reset to the default would pass unnoticed.
    ASSERT_NE(GUI_GetDefaultFont(FONT_SRC_CODE).pointSize(), 12);
    UseSize(20);
    CFontSizeWidget popup(&m_Anchor);
    QSignalSpy sizes(&popup, &CFontSizeWidget::FontSizeChanged);
    popup.show();
    EXPECT_EQ(popup.GetPointSize(), 20);
    QTest::mousePress(popup.findChild<QToolButton *>(QStringLiteral("buttonReset")), Qt::LeftButton);
    EXPECT_EQ(GUI_GetFont(FONT_SRC_CODE).pointSize(), 12);
    EXPECT_EQ(popup.GetPointSize(), 12);
    // The reset is announced like a change of size, so a listener gets the 12 too.
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0).at(0).toInt(), 12);
    EXPECT_TRUE(g_PopupActionsRun.isEmpty()); // nothing saved
}

TEST_F(FontSizeWidgetTest, EscapeClosesThePopupAndThePositionRoundTripsThroughTheSettings)
{
    {
        CFontSizeWidget popup(&m_Anchor);
        // No stored place: the centre over the anchor.
        EXPECT_EQ(popup.GetPosition(),
                  QPoint((0 + 399) / 2 - popup.width() / 2, (0 + 299) / 2 - popup.height() / 2));
        popup.show();
        EXPECT_TRUE(popup.isVisible());
        QTest::keyClick(&popup, Qt::Key_Escape);
        EXPECT_FALSE(popup.isVisible());
        CRegistry({QStringLiteral("AppData"), QStringLiteral("FontSizeWidget")})
            .SetValue(QStringLiteral("Position"), QPoint(0, 0));
    }
    // The place is stored after the first popup is gone, so nothing it does while closing can
    // replace it.
    CRegistry({QStringLiteral("AppData"), QStringLiteral("FontSizeWidget")})
        .SetValue(QStringLiteral("Position"), QPoint(33, 44));
    CFontSizeWidget popup(&m_Anchor);
    // The stored place is there without a show, so it's read when the popup is constructed.
    EXPECT_EQ(popup.GetPosition(), QPoint(33, 44));
}

} // namespace
