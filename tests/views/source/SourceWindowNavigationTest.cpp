// Selecting locations in the source window: the navigation history and find next / previous
// through a fake find dialog.

#include "gui/FindReplaceDialog.h"

#include "SourceWindowFixture.h"

#include <QScrollBar>

namespace {

TEST(SourceWindowNavigationTest, HistoryStepsBackAndForthWithinItsEntries)
{
    CSourceWindowHost host(600, 200);
    CSourceWindow &window = *host.Window;
    const QString first = host.Write(QStringLiteral("first.txt"), NumberedLines("word", 100));
    const QString second = host.Write(QStringLiteral("second.txt"), NumberedLines("word", 100));
    window.Open(first, DOC_OPEN_FRONT);
    window.Open(second, DOC_OPEN_FRONT);
    const I32 firstNo = I32(window.GetFileNo(first));
    const I32 secondNo = I32(window.GetFileNo(second));

    window.SelectPrevObsvPoint(); // an empty history does nothing
    window.SelectNextObsvPoint();
    EXPECT_EQ(window.GetObsvPointIndex(), -1);

    window.SelectSrcLoc(CSrcLoc(firstNo, 10, 2), 0, true, true);
    window.SelectSrcLoc(CSrcLoc(firstNo, 10, 4), 0, true, true); // same line: one entry
    // The second argument is the selection length: 4 from column 0 covers "word", where the calls
    // with 0 only place the cursor.
    window.SelectSrcLoc(CSrcLoc(secondNo, 80, 0), 4, true, true);
    ASSERT_EQ(window.GetObsvPoints().size(), 2);
    EXPECT_EQ(window.GetObsvPointIndex(), 1);
    EXPECT_EQ(host.Editor()->GetSelectedText(), QStringLiteral("word")) << "four characters selected";

    window.SelectPrevObsvPoint();
    EXPECT_EQ(window.GetObsvPointIndex(), 0);
    EXPECT_EQ(window.GetActiveFile().Path, first);
    EXPECT_EQ(host.Editor()->Cursor, QPoint(2, 9));
    window.SelectPrevObsvPoint(); // at the first entry: nothing
    EXPECT_EQ(window.GetObsvPointIndex(), 0);

    window.SelectNextObsvPoint();
    EXPECT_EQ(window.GetActiveFile().Path, second);
    EXPECT_EQ(host.Editor()->Cursor.y(), 79);
    window.SelectNextObsvPoint(); // at the last entry: nothing
    EXPECT_EQ(window.GetObsvPointIndex(), 1);
}

// Records what the source window asks of the find dialog.
class CFakeFindDialog : public CFindReplaceDialog
{
public:
    // Registering as the dialog instance routes the window's find actions here; the destructor
    // clears the pointer so that it can't outlive the object.
    CFakeFindDialog() { SetInstance(this); }
    ~CFakeFindDialog() override { SetInstance(nullptr); }

    void SetCurrentDocument(const QString &filePath) override { CurrentDocument = filePath; }
    QString GetSearchText() const override { return SearchText; }
    bool FindAgain(const QString &text, const QString &filePath, const QPoint &textPos) override
    {
        // Direction is logged as it stands during the call, 0 or 1, because the window may change
        // it again before the test can look.
        Searches.append(QStringLiteral("%1|%2|%3,%4|%5")
                            .arg(text, filePath)
                            .arg(textPos.x())
                            .arg(textPos.y())
                            .arg(Backwards));
        return true;
    }
    bool IsSearchBackwards() const override { return Backwards; }
    void SetSearchBackwards(bool backwards) override { Backwards = backwards; }

    QString CurrentDocument;
    QString SearchText;
    bool Backwards = false;
    QStringList Searches;
};

TEST(SourceWindowNavigationTest, FindNextAndPreviousGoThroughTheFindDialog)
{
    // Declared before the host so that the dialog is registered when the window opens a file, and
    // is destroyed only after the host.
    CFakeFindDialog dialog;
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    const QString path = host.Write(QStringLiteral("find.txt"), "ab\n\tcd\n");
    window.Open(path, DOC_OPEN_FRONT);
    EXPECT_EQ(dialog.CurrentDocument, path);
    EXPECT_FALSE(window.OnActionFindNextTriggered()) << "no search text, no search";
    dialog.SearchText = QStringLiteral("cd");
    // At width 4 the tab fills columns 0 to 3, so "cd" starts at column 4 although it is character
    // 1 of its line.
    host.Editor()->SetTabWidth(4);
    host.Editor()->SetCursorPos(QPoint(4, 1), true); // after the tab: column 4 of text line 1
    EXPECT_TRUE(window.OnActionFindNextTriggered());
    EXPECT_TRUE(window.OnActionFindPrevTriggered());
    host.Editor()->SelectRange(QPoint(4, 1), 2); // the cursor behind "cd", the selection's start before
    EXPECT_TRUE(window.OnActionFindPrevTriggered());
    // Three entries for four triggers: the one with empty search text left none. The last one has
    // x 4, the selection's start; the cursor's own column would have given 6.
    EXPECT_EQ(dialog.Searches,
              QStringList({QStringLiteral("cd|%1|4,1|0").arg(path), QStringLiteral("cd|%1|4,1|1").arg(path),
                           QStringLiteral("cd|%1|4,1|1").arg(path)}));
    EXPECT_FALSE(dialog.Backwards) << "the direction is put back after find previous";
}

} // namespace
