// The quick-find popup on a real X server: shown over an editor it snaps into the editor's
// top-right corner with its list narrowed to the typed text and its text options, Search Inline
// Disassembly among them, in sight; leaving it for another window accepts
// the search in Text mode (the find dialog takes it over) and cancels it in the other modes.

#include "search/quick/QuickFindPopup.h"

#include "../SearchTestSupport.h"

#include "common/ScreenShot.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace quick_find_xvfb_test {

namespace {

constexpr int WAIT_MS = 10000;
constexpr U32 DOC_FILE_NO = 3;
// How far the snapped popup may sit from the editor's corner (the snap's gaps and the frame).
constexpr int SNAP_TOLERANCE = 24;

// An editor in a window of its own, and another window to move to.
class QuickFindXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Editor = new QPlainTextEdit(&m_Host);
        m_Editor->setPlainText(QStringLiteral("int main(void)\n{\n    aaa = 1;\n    return aa;\n}\n"));
        auto *layout = new QHBoxLayout(&m_Host);
        layout->addWidget(m_Editor);
        m_Host.setGeometry(100, 100, 640, 420);
        m_Host.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Host, WAIT_MS));
        m_Other.setGeometry(800, 100, 200, 200);
    }

    CQuickFindPopup *Open(int mode)
    {
        auto *popup = new CQuickFindPopup(mode, m_Editor);
        popup->SetDocument(DOC_FILE_NO, m_Editor->toPlainText().split(QLatin1Char('\n')));
        popup->SetAnchorTextPos(QPoint(0, 0));
        popup->ShowPopup();
        EXPECT_TRUE(WaitForWindowActive(popup, WAIT_MS));
        return popup;
    }

    // Activates the other window, so the popup is deactivated.
    void LeavePopup()
    {
        m_Other.show();
        m_Other.activateWindow();
        EXPECT_TRUE(WaitForWindowActive(&m_Other, WAIT_MS));
        QTest::qWait(50);
    }

    QWidget m_Host;
    QPlainTextEdit *m_Editor = nullptr;
    QWidget m_Other;
};

TEST_F(QuickFindXvfb, SnapsIntoTheEditorsCornerAndLeavingItAcceptsTheTextSearch)
{
    CHandOverDialog dialog;
    QPointer<CQuickFindPopup> popup = Open(QUICK_FIND_LIST_TEXT);
    // The match list and the current-match view shown, as a user who chose them has them.
    for (const char *name : {"buttonShowMatches", "buttonShowCurrentMatch"}) {
        auto *button = popup->findChild<QToolButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        if (!button->isChecked())
            button->click();
    }
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("aa"));
    EXPECT_EQ(popup->GetModel()->rowCount(), 3);
    QTest::qWait(100);
    const QPoint editorCorner = m_Editor->mapToGlobal(m_Editor->rect().topRight());
    const QRect frame = popup->frameGeometry();
    EXPECT_LE(std::abs(frame.right() - editorCorner.x()), SNAP_TOLERANCE)
        << frame.right() << " " << editorCorner.x();
    EXPECT_LE(std::abs(frame.top() - editorCorner.y()), SNAP_TOLERANCE)
        << frame.top() << " " << editorCorner.y();
    const SCREEN_SHOT shot = TakeScreenShot(&m_Host, QStringLiteral("quick_find_snapped"));
    // The text options, Search Inline Disassembly last, inside the picture with their icons.
    for (const char *name :
         {"buttonMatchCase", "buttonMatchWord", "buttonUseRegexp", "buttonSearchInlineAsm"}) {
        const auto *button = popup->findChild<QToolButton *>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(shot.Frame.contains(onScreen)) << name;
        EXPECT_GT(ShareNotOfColour(shot.Picture, onScreen.translated(-shot.Frame.topLeft()),
                                   popup->palette().color(QPalette::Window)),
                  0.05)
            << name;
    }
    LeavePopup();
    EXPECT_EQ(dialog.Text, QStringLiteral("aa"));
    EXPECT_TRUE(WaitUntilDeleted(popup, WAIT_MS)) << "the popup outlived its leaving";
}

TEST_F(QuickFindXvfb, LeavingItInFunctionModeCancelsBackToTheAnchor)
{
    CHandOverDialog dialog;
    QPointer<CQuickFindPopup> popup = Open(QUICK_FIND_LIST_FUNCTION);
    QSignalSpy selected(popup.data(), &CQuickFindPopup::MatchSelected);
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("main"));
    LeavePopup();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].at(1).toPoint(), QPoint(0, 0));
    EXPECT_EQ(selected[0].at(2).toInt(), 0);
    EXPECT_TRUE(dialog.Text.isEmpty());
    EXPECT_TRUE(WaitUntilDeleted(popup, WAIT_MS)) << "the popup outlived its leaving";
}

} // namespace

} // namespace quick_find_xvfb_test
