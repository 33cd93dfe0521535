// Find All on a real X server, driven through the X server's test extension: a click on Find All
// starts the search over a generated tree, the results window shows its Abort control while the
// search runs, and a click on it stops the search; the first file's matches stay listed (as many
// as grep counts there), the summary says the search was aborted and the control goes away. The
// walk is held before its second file until the abort has been asked for, so the outcome does not
// depend on the machine's speed.

#include "search/files/FindAllRun.h"
#include "search/files/FindInFilesDialog.h"
#include "search/files/FindResultsWindow.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "common/ScreenShot.h"
#include "common/TempSettings.h"
#include "common/WaitUntil.h"
#include "common/WindowWaits.h"
#include "common/XTestInput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int kWaitMs = 60000; // ends a hang only

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

TEST(FindAllXvfb, AbortControlStopsARunningSearch)
{
    ASSERT_TOOL_INSTALLED("grep");
    CTempSettings settings;
    ASSERT_TRUE(settings.IsReady());
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        QByteArray text;
        for (int line = 0; line < 40; ++line)
            text += "int value_" + QByteArray::number(line) + (line % 3 == 0 ? " = needle();\n" : ";\n");
        files.append(tree.filePath(QStringLiteral("unit_%1.c").arg(i)));
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    }
    const telvo_test::ChildResult grep =
        telvo_test::runChild({"grep", "-c", "-i", "-F", "needle", files[0].toStdString()}, kWaitMs);
    ASSERT_EQ(grep.exitCode, 0) << grep.err;
    const int firstFileMatches = std::stoi(grep.out);
    ASSERT_GT(firstFileMatches, 0);

    CXTestInput input;
    ASSERT_TRUE(input.IsReady()) << input.Error().toStdString();
    CFindResultsWindow *results = CFindResultsWindow::GetInstance();
    results->setGeometry(100, 360, 720, 360);
    results->show();
    CFindInFilesDialog dialog(nullptr);
    QSemaphore atSecondFile, goOn;
    dialog.SetBeforeFileHook([&](int fileIndex) {
        if (fileIndex == 1) {
            atSecondFile.release();
            goOn.acquire();
        }
    });
    dialog.SetProjectFiles(files);
    dialog.SetLookIn(CFindReplaceDialog::LOOK_IN_PROJECT_FILES);
    dialog.SetSearchText(QStringLiteral("needle"));
    dialog.UpdateControls();
    dialog.move(100, 40);
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog, kWaitMs));
    ASSERT_TRUE(WaitForWindowExposed(results, kWaitMs));

    auto *findAll = dialog.findChild<QPushButton *>(QStringLiteral("buttonFindAll"));
    ASSERT_NE(findAll, nullptr);
    input.Click(centreOf(findAll));
    ASSERT_TRUE(WaitUntil([&] { return atSecondFile.available() > 0; }, kWaitMs)) << "Find All did not start";
    QPushButton *abort = results->GetAbortButton();
    ASSERT_TRUE(WaitUntil([&] { return abort->isVisible() && results->IsSearchRunning(); }, kWaitMs));
    // The first file's matches have arrived meanwhile.
    ASSERT_TRUE(
        WaitUntil([&] { return results->GetCurrentTab().Matches.size() == firstFileMatches; }, kWaitMs));
    TakeScreenShot(results, QStringLiteral("find_all_running_with_abort"));

    input.Click(centreOf(abort));
    ASSERT_TRUE(WaitUntil([&] { return dialog.IsFindAllAbortRequested(); }, kWaitMs))
        << "the click on Abort did not reach the search";
    goOn.release();
    ASSERT_TRUE(WaitUntil([&] { return !dialog.IsFindAllRunning(); }, kWaitMs));
    EXPECT_EQ(dialog.GetFindAllRun()->GetResult().Outcome, FIND_ALL_ABORTED);
    EXPECT_FALSE(abort->isVisible());
    EXPECT_EQ(results->GetCurrentTab().Matches.size(), firstFileMatches);
    EXPECT_EQ(results->GetLineText(firstFileMatches + 1),
              QStringLiteral("Matching Lines: %1 (search aborted after 1 of 3 files)").arg(firstFileMatches));
    TakeScreenShot(results, QStringLiteral("find_all_aborted"));
    delete results;
}
} // namespace
