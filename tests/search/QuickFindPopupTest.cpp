// The quick-find popup offscreen: Text mode's rows and current match, Escape back to the anchor,
// next and previous wrapping, Return on a source file running File.Open, and the hand-over of the
// raw text and its options to the find dialog.

#include "search/quick/QuickFindPopup.h"

#include "SearchTestSupport.h"

#include "common/CommandRecorder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr U32 DOC_FILE_NO = 7;

TEST(QuickFindPopup, TextModeRowsCurrentMatchAndEscapeBackToTheAnchor)
{
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    QAbstractItemModelTester tester(popup->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    popup->SetOptions({});
    popup->SetDocument(DOC_FILE_NO, {"int x;", "  aaa", "b aa", "aa"});
    popup->SetAnchorTextPos(QPoint(0, 2));
    QSignalSpy selected(popup.data(), &CQuickFindPopup::MatchSelected);
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("aa"));
    // aaa twice, then the two other lines; the first match at or after line 2 is current.
    EXPECT_EQ(popup->GetModel()->rowCount(), 4);
    EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("3 of 4"));
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(2, 2));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(2, 2));
    EXPECT_EQ(selected.last().at(2).toInt(), 2);
    // Next wraps from the last row to the first; previous back again.
    popup->OnButtonFindNextPressed();
    popup->OnButtonFindNextPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(2, 1));
    popup->OnButtonFindPrevPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(0, 3));
    popup->OnButtonFindNextPressed();
    popup->OnButtonFindNextPressed();
    EXPECT_EQ(popup->GetMatchPosition(), QPoint(3, 1));
    // Nothing matches: no rows, and the cursor goes back to the anchor.
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("zz"));
    EXPECT_EQ(popup->GetMatchInfo(), QStringLiteral("No Matches"));
    EXPECT_EQ(selected.last().at(1).toPoint(), QPoint(0, 2));
    EXPECT_EQ(selected.last().at(2).toInt(), 0);
    selected.clear();
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Escape);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].at(0).toUInt(), DOC_FILE_NO);
    EXPECT_EQ(selected[0].at(1).toPoint(), QPoint(0, 2));
    EXPECT_EQ(selected[0].at(2).toInt(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(CQuickFindPopup::GetOpen(), nullptr);
}

TEST(QuickFindPopup, ReturnHandsTheRawTextAndOptionsToTheFindDialog)
{
    CHandOverDialog dialog;
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_TEXT);
    popup->SetOptions({false, true, false});
    popup->SetDocument(DOC_FILE_NO, {"a.b", "axb"});
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("a.b"));
    // Literal: only the first line.
    EXPECT_EQ(popup->GetModel()->rowCount(), 1);
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.Text, QStringLiteral("a.b"));
    EXPECT_FALSE(dialog.Options.MatchCase);
    EXPECT_TRUE(dialog.Options.MatchWord);
    EXPECT_FALSE(dialog.Options.UseRegexp);
    EXPECT_EQ(dialog.LookIn, int(CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

TEST(QuickFindPopup, ReturnOnASourceFileRowRunsFileOpen)
{
    CCommandRecorder recorder({"File.Open"});
    const QString app = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/app/main.c");
    const QString lib = QStringLiteral(TELVO_SOURCE_DIR "/targets/search/lib/main.c");
    QPointer<CQuickFindPopup> popup = new CQuickFindPopup(QUICK_FIND_LIST_SOURCE_FILE);
    QAbstractItemModelTester tester(popup->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    popup->SetCompletions({app, lib, QStringLiteral(TELVO_SOURCE_DIR "/targets/search/shapes.cpp")});
    popup->ShowPopup();
    QTest::keyClicks(popup->GetLineEdit(), QStringLiteral("main"));
    ASSERT_EQ(popup->GetModel()->rowCount(), 2);
    EXPECT_EQ(popup->GetModel()->index(0, 0).data().toString(),
              QStringLiteral("main.c (" TELVO_SOURCE_DIR "/targets/search/lib)"));
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Down);
    QTest::keyClick(popup->GetLineEdit(), Qt::Key_Return);
    EXPECT_EQ(recorder.Calls, QStringList{QStringLiteral("File.Open(%1)").arg(app)});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popup.isNull());
}

} // namespace
