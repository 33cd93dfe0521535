/*
 * Sends synthetic keys and mouse clicks to a text viewer and compares its cursor, selection,
 * clipboard and scroll bars with positions worked out by hand. The text comes from a list that the
 * viewer reads through two callbacks, one for a line and one for the line count. Input goes to the
 * viewer's canvas, not to the viewer widget itself. Positions are written as column, then line,
 * both from zero. The clipboard is shared by the whole process, so tests that must tell a copy
 * from no copy put a known text there first.
 */
#include "gui/TextViewer.h"
#include "common/TestTimeScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// An owner that keeps its lines in a list, as the console and terminal keep theirs.
struct Owner
{
    // Declared before Viewer and so destroyed after it: the callbacks can still read the lines
    // while the viewer goes away.
    QStringList Lines;
    std::unique_ptr<TextViewer> Viewer;

    explicit Owner(QStringList lines) : Lines(std::move(lines)), Viewer(std::make_unique<TextViewer>())
    {
        // The callbacks capture `this`, so an Owner must stay at its address. A line number out of
        // range gives an empty text instead of a failing list access.
        Viewer->SetLineCallbacks(
            [this](int line) { return line >= 0 && line < Lines.size() ? Lines[line] : QString(); },
            [this] { return static_cast<int>(Lines.size()); }, nullptr);
        // A fixed size, so that page length and scroll range do not depend on a layout.
        Viewer->resize(400, 200);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Viewer->GetCanvas(), static_cast<Qt::Key>(key), modifiers);
    }
};

QString Clipboard()
{
    return QApplication::clipboard()->text();
}

TEST(TextViewer, CtrlAAndCtrlCCopyEveryLineOfALargeOwner)
{
    QStringList lines;
    for (int i = 0; i < 100000; ++i)
        lines.append(i % 97 == 0 ? QString()
                                 : QStringLiteral("line %1 %2").arg(i).arg(QString(i % 13, u'x')));
    lines[0] = QString(); // an empty first line is copied too
    Owner owner(lines);
    owner.Viewer->show();
    owner.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(owner.Viewer->HasSelection());
    // An older text on the clipboard could otherwise satisfy the comparison below.
    QApplication::clipboard()->clear();
    owner.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), lines.join(QLatin1Char('\n')));
    // Without Ctrl neither key does anything.
    owner.Key(Qt::Key_Home, Qt::ControlModifier);
    // The marker can survive only if the plain C copies nothing.
    QApplication::clipboard()->setText(QStringLiteral("unchanged"));
    owner.Key(Qt::Key_C);
    EXPECT_EQ(Clipboard(), QStringLiteral("unchanged"));
}

TEST(TextViewer, SelectionsCopyExactlyTheirCharacters)
{
    const QStringList lines = {QStringLiteral("first line"), QStringLiteral("second"), QString(),
                               QStringLiteral("fourth line")};
    struct Case
    {
        // A column counts the characters to its left. In the first case {10, 0} is the end of
        // "first line" and {3, 1} lies behind "sec", which leaves the line break and "sec" between
        // them.
        TEXT_POS Anchor, Cursor;
        const char *Expected;
    } cases[] = {
        {{10, 0}, {3, 1}, "\nsec"},                             // across a line end
        {{3, 1}, {10, 0}, "\nsec"},                             // dragged backwards
        {{2, 0}, {5, 0}, "rst"},                                // inside one line
        {{0, 1}, {0, 3}, "second\n\n"},                         // whole lines and the empty one
        {{6, 1}, {2, 3}, "\n\nfo"},                             // from a line end over an empty line
        {{0, 0}, {11, 3}, "first line\nsecond\n\nfourth line"}, // everything
        {{4, 2}, {4, 2}, ""},                                   // no selection: the empty current line
        {{99, 0}, {99, 0}, "first line"},                       // no selection: the current line, clamped
    };
    Owner owner(lines);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Expected);
        // The first call drops any selection and sets the anchor. The second, with true, moves
        // only the cursor and so selects the text between.
        owner.Viewer->SetCursorPosition(c.Anchor, false, false);
        owner.Viewer->SetCursorPosition(c.Cursor, true, false);
        owner.Key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clipboard(), QString::fromLatin1(c.Expected));
    }
}

TEST(TextViewer, KeysMoveTheCursorAlongThePreferredColumn)
{
    Owner owner({QStringLiteral("0123456789"), QStringLiteral("ab"), QStringLiteral("0123456789xyz")});
    TextViewer &v = *owner.Viewer;
    // The steps build on one another, so one moved or removed changes the start of those after it.
    // The plain Left after the two Shift steps drops the selection and moves one character from
    // the cursor at {0, 2}, not to an end of the selection. Page Down reaches the last line
    // because the text is shorter than a page.
    struct Step
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        TEXT_POS Cursor;
        bool Selection;
    } steps[] = {
        {Qt::Key_Left, Qt::NoModifier, {0, 0}, false}, // stays at the start
        {Qt::Key_End, Qt::NoModifier, {10, 0}, false},
        {Qt::Key_Left, Qt::NoModifier, {9, 0}, false},
        {Qt::Key_Down, Qt::NoModifier, {2, 1}, false}, // clamped to the short line ...
        {Qt::Key_Down, Qt::NoModifier, {9, 2}, false}, // ... and back to the preferred column
        {Qt::Key_Up, Qt::ShiftModifier, {2, 1}, true},
        {Qt::Key_Right, Qt::ShiftModifier, {0, 2}, true}, // over the line end
        {Qt::Key_Left, Qt::NoModifier, {2, 1}, false},    // back over it
        {Qt::Key_End, Qt::ControlModifier, {13, 2}, false},
        {Qt::Key_Right, Qt::NoModifier, {13, 2}, false}, // the end of the text stays put
        {Qt::Key_Home, Qt::ControlModifier, {0, 0}, false},
        {Qt::Key_PageDown, Qt::NoModifier, {0, 2}, false},
        {Qt::Key_Home, Qt::NoModifier, {0, 2}, false},
        {Qt::Key_Up, Qt::NoModifier, {0, 1}, false},
    };
    for (const Step &s : steps) {
        owner.Key(s.Key, s.Modifiers);
        EXPECT_EQ(v.GetCursorPosition().Column, s.Cursor.Column) << s.Key;
        EXPECT_EQ(v.GetCursorPosition().Line, s.Cursor.Line) << s.Key;
        EXPECT_EQ(v.HasSelection(), s.Selection) << s.Key;
    }
}

TEST(TextViewer, MouseSelectsAndRightClickKeepsASelection)
{
    Owner owner({QStringLiteral("0123456789"), QStringLiteral("0123456789")});
    TextViewer &v = *owner.Viewer;
    v.show();
    const int cw = v.GetCharWidth(), lh = v.GetLineHeight();
    // A zero width or height would map different positions to the same point.
    ASSERT_GT(cw, 0);
    ASSERT_GT(lh, 0);
    auto at = [&](int column, int line) { return QPoint(column * cw + 1, line * lh + lh / 2); };
    QWidget *canvas = v.GetCanvas();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, at(2, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, at(2, 0));
    // The plain click before set the anchor at {2, 0}. Shift extends from there to {4, 1}: eight
    // characters, the line break and four more.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, at(4, 1));
    EXPECT_EQ(v.GetSelectedText(), QStringLiteral("23456789\n0123"));
    // This point lies inside the selection.
    QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, at(7, 0));
    EXPECT_EQ(v.GetSelectedText(), QStringLiteral("23456789\n0123"));
    // A plain click drops the selection, so the next right click is free to move the cursor.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(1, 1));
    QTest::mouseClick(canvas, Qt::RightButton, Qt::NoModifier, at(7, 0));
    EXPECT_FALSE(v.HasSelection());
    EXPECT_EQ(v.GetCursorPosition(), (TEXT_POS{7, 0}));
}

TEST(TextViewer, EmptyOwnerPaintsAndCopiesNothing)
{
    Owner owner({});
    TextViewer &v = *owner.Viewer;
    v.show();
    // Rendering into an image runs the paint code at once, without waiting for a paint event.
    QImage image(v.size(), QImage::Format_ARGB32);
    v.render(&image);
    owner.Key(Qt::Key_A, Qt::ControlModifier);
    owner.Key(Qt::Key_Down);
    // With no lines the last line number is 0 - 1, so line -1 means that there is no current line.
    EXPECT_EQ(v.GetCursorPosition(), (TEXT_POS{0, -1}));
    // An empty clipboard afterwards shows that the copy ran and wrote an empty text. Had it done
    // nothing, the "x" would remain.
    QApplication::clipboard()->setText(QStringLiteral("x"));
    owner.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard(), QString());
    // Without callbacks at all the viewer is an empty text.
    TextViewer bare;
    EXPECT_EQ(bare.ClampPosition({5, 5}), (TEXT_POS{0, -1}));
    EXPECT_EQ(bare.GetSelectedText(), QString());
}

TEST(TextViewer, ScrollRangeFollowsThePaintedLinesAndCursorStaysInView)
{
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines.append(QString(i == 300 ? 400 : 10, u'a'));
    Owner owner(lines);
    TextViewer &v = *owner.Viewer;
    v.show();
    QApplication::processEvents();
    v.repaint();
    const int lh = v.GetLineHeight();
    EXPECT_EQ(v.GetScrollBarY()->maximum(), 500 * lh + lh - v.GetCanvas()->height());
    EXPECT_FALSE(v.GetScrollBarX()->isVisible()); // the long line is not painted yet
    v.SetCursorPosition({0, 300}, false, false);
    v.EnsureCursorVisible();
    // The cursor's row is kept two lines above the bottom of the page.
    EXPECT_EQ(300 - v.GetScrollBarY()->value() / lh, v.GetPageLines() - 2);
    v.repaint();
    EXPECT_GT(v.GetScrollBarX()->maximum(), 0); // now it has been
    v.ResetCursor();
    EXPECT_EQ(v.GetCursorPosition(), (TEXT_POS{0, 0}));
    EXPECT_EQ(v.GetScrollBarY()->value(), 0);
}

// Each viewer keeps its own state: twelve of them, each with its own owner, cursor and
// selection, do not disturb one another.
TEST(TextViewer, TwelveViewersStayIndependent)
{
    // Held by pointer because the callbacks refer to the Owner's address, which must survive the
    // growth of the vector and the erase below.
    std::vector<std::unique_ptr<Owner>> owners;
    for (int i = 0; i < 12; ++i) {
        QStringList lines;
        // Viewer i gets i + 1 lines, so {i, i} is on its last line.
        for (int l = 0; l <= i; ++l)
            lines.append(QStringLiteral("viewer %1 line %2").arg(i).arg(l));
        owners.push_back(std::make_unique<Owner>(lines));
        owners.back()->Viewer->show();
    }
    // All viewers are changed before the first is checked; otherwise a later one could disturb an
    // earlier one unnoticed.
    for (int i = 0; i < 12; ++i) {
        owners[i]->Viewer->SetCursorPosition({i, i}, false, false);
        // Odd viewers select everything, even ones the single character at column i: "v" in viewer
        // 0, "e" in viewer 2.
        if (i % 2)
            owners[i]->Key(Qt::Key_A, Qt::ControlModifier);
        else
            owners[i]->Key(Qt::Key_Right, Qt::ShiftModifier);
    }
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const Owner &o = *owners[i];
        if (i % 2) {
            EXPECT_EQ(o.Viewer->GetSelectedText(), o.Lines.join(QLatin1Char('\n')));
        } else {
            EXPECT_EQ(o.Viewer->GetCursorPosition(), (TEXT_POS{i + 1, i}));
            EXPECT_EQ(o.Viewer->GetSelectedText(), o.Lines[i].mid(i, 1));
        }
    }
    // Removing one viewer and adding another must leave the rest alone, which the last check tests
    // on viewer 0.
    owners.erase(owners.begin() + 3);
    owners.push_back(std::make_unique<Owner>(QStringList{QStringLiteral("late")}));
    owners.back()->Key(Qt::Key_End);
    EXPECT_EQ(owners.back()->Viewer->GetCursorPosition(), (TEXT_POS{4, 0}));
    EXPECT_EQ(owners[0]->Viewer->GetSelectedText(), QStringLiteral("v"));
}

TEST(TextViewer, FocusBlinksTheCursorBar)
{
    Owner owner({QStringLiteral("text")});
    TextViewer &v = *owner.Viewer;
    v.show();
    // A widget receives the keyboard focus only in the active window.
    QApplication::setActiveWindow(&v);
    v.GetCanvas()->setFocus();
    QApplication::processEvents();
    if (!v.GetCanvas()->hasFocus())
        GTEST_FAIL() << "the offscreen platform gave the canvas no focus";
    EXPECT_TRUE(v.IsBlinkOn());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !v.IsBlinkOn(); }, telvo_test::ScaledMs(10000)));
    v.GetCanvas()->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(v.IsBlinkOn());
}

TEST(TextViewer, SmallFontsAreDrawnWithoutAntialiasing)
{
    TextViewer v;
    QFont font = v.font();
    font.setPointSizeF(5);
    v.SetFont(font);
    // The strategy is a set of bits, so only the one of interest is masked out.
    EXPECT_EQ(v.font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    font.setPointSizeF(10);
    v.SetFont(font);
    EXPECT_EQ(v.font().styleStrategy() & QFont::NoAntialias, 0);
    // Measured with the font the viewer holds, since SetFont may have changed the strategy of the
    // one passed in.
    EXPECT_EQ(v.GetLineHeight(), QFontMetrics(v.font()).height());
    EXPECT_EQ(v.GetCharWidth(), QFontMetrics(v.font()).horizontalAdvance(QLatin1Char('0')));
}

} // namespace
