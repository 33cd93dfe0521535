// The Global Data, Local Data and Functions windows hosted in a dock over the symbols corpus
// (-O0), without a target: the globals window lists what the global list builds, expands an array of
// PREF_MAX_SYMBOL_MEMBERS elements at once and asks once for a larger one, then shows all of it, the
// functions window lists every function with its inlined instances under QAbstractItemModelTester.

#include "gui/TestModelViewWindow.h"

#include "common/DeviceTestSupport.h"
#include "common/ModalAnswers.h"
#include "common/ProgramWithCore.h"

#include "foundation/SysVars.h"
#include "gui/InputDialog.h"
#include "gui/SortFilter.h"
#include "views/data/FunctionsWindow.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsWindow.h"

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kElf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");

class DataWindows : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kElf)) << kElf.toStdString() << " not built";
        ASSERT_EQ(m_Program.Open(kElf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        m_SavedLimit = SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS));
        m_SavedAsk = SysVar_GetValue(SysVar_GetRow(PREF_ASK_MAX_SYM_MEMBERS));
    }
    void TearDown() override
    {
        SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), m_SavedLimit, false);
        SysVar_SetValue(SysVar_GetRow(PREF_ASK_MAX_SYM_MEMBERS), m_SavedAsk, false);
    }

    static QModelIndex ViewRow(CModelViewWindow *window, const QString &name)
    {
        QAbstractItemModel *proxy = window->GetProxy();
        for (int row = 0; row < proxy->rowCount(); ++row)
            if (proxy->index(row, 0).data().toString() == name)
                return proxy->index(row, 0);
        return QModelIndex();
    }

    CProgramWithCore m_Program;
    TEST_HOST m_Host;
    U64 m_SavedLimit = 0;
    U64 m_SavedAsk = 0;
};

TEST_F(DataWindows, GlobalsWindowListsEveryGlobalAndLimitsArrayMembers)
{
    CGlobalsWindow *window = m_Host.Host(new CGlobalsWindow(m_Host.Dock));
    // The tester walks every row of a model after each reset, which the corpus' array of 100,000
    // elements makes too slow here; the symbol tree's own test walks it to depth 3 under the tester.
    ASSERT_TRUE(m_Host.Show());
    window->Init();
    EXPECT_EQ(window->GetSymbolsModel()->GetSymbolCount(), int(GlobalData_BuildList().size()));
    EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No global data"));
    // A C program has no access specifiers to show.
    window->SetSrcLanguage(ELF_SRC_LANG_C);
    EXPECT_TRUE(window->GetView()->isColumnHidden(CSymbolsDataModel::COL_ACCESS));
    window->SetSrcLanguage(ELF_SRC_LANG_CPP);
    EXPECT_FALSE(window->GetView()->isColumnHidden(CSymbolsDataModel::COL_ACCESS));

    // Dragging the Name cell of an element inside a member gives its whole expression.
    const QModelIndex record = ViewRow(window, QStringLiteral("g_rec"));
    ASSERT_TRUE(record.isValid());
    window->GetView()->expand(record);
    const QModelIndex label = window->GetProxy()->index(1, 0, record);
    window->GetView()->expand(label);
    const QModelIndex letter = window->GetProxy()->index(1, 0, label);
    ASSERT_EQ(letter.data().toString(), QStringLiteral("[1]"));
    std::unique_ptr<QDrag> drag(window->CreateItemDrag(letter));
    ASSERT_NE(drag, nullptr);
    // The expression layer parenthesises the object of a member access.
    EXPECT_EQ(drag->mimeData()->text(), QStringLiteral("(g_rec).label[1]"));
    std::unique_ptr<QDrag> typeDrag(
        window->CreateItemDrag(letter.siblingAtColumn(CSymbolsDataModel::COL_TYPE)));
    EXPECT_EQ(typeDrag->mimeData()->text(), QStringLiteral("char"));

    // 512 elements expand at once; 513 ask once, and the number entered shows them all.
    SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), 512, false);
    SysVar_SetValue(SysVar_GetRow(PREF_ASK_MAX_SYM_MEMBERS), 1, false);
    window->GetProxy()->InvalidateFilter();
    CModalAnswers answers;
    QString asked;
    answers.OnDialog = [&](QDialog *dialog) {
        auto *input = qobject_cast<CInputDialog *>(dialog);
        ASSERT_NE(input, nullptr);
        asked = input->lineEdit->text();
        input->lineEdit->setText(QStringLiteral("1000"));
        dialog->accept();
    };
    const QModelIndex arr512 = ViewRow(window, QStringLiteral("g_arr512"));
    ASSERT_TRUE(arr512.isValid());
    window->GetView()->expand(arr512);
    EXPECT_EQ(answers.DialogsShown, 0);
    EXPECT_EQ(window->GetProxy()->rowCount(arr512), 512);
    window->GetView()->expand(ViewRow(window, QStringLiteral("g_arr513")));
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(asked, QStringLiteral("513"));
    EXPECT_EQ(answers.Titles.value(0), QStringLiteral("Display g_arr513"));
    EXPECT_TRUE(WaitWithEvents([&] {
        return window->GetProxy()->rowCount(ViewRow(window, QStringLiteral("g_arr513"))) == 513;
    })) << "the entered limit was not applied";
    EXPECT_EQ(SysVar_GetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS)), 1000u);
    EXPECT_EQ(answers.DialogsShown, 1);
}

TEST_F(DataWindows, FunctionsWindowListsFunctionsWithInlinedInstances)
{
    CFunctionsWindow *window = m_Host.Host(new CFunctionsWindow(m_Host.Dock));
    QAbstractItemModelTester modelTester(window->GetModel(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(m_Host.Show());
    window->Init();
    const QModelIndex twice = ViewRow(window, QStringLiteral("twice"));
    ASSERT_TRUE(twice.isValid());
    // twice is inlined three times into outer at -O0 (always_inline).
    EXPECT_EQ(window->GetProxy()->rowCount(twice), 3);
    EXPECT_FALSE(window->IsFlat());
    EXPECT_TRUE(ViewRow(window, QStringLiteral("main")).isValid());
}

TEST_F(DataWindows, LocalsWindowWithoutFrameIsEmptyAndAnswersNoParameters)
{
    CLocalsWindow *window = m_Host.Host(new CLocalsWindow(m_Host.Dock));
    ASSERT_TRUE(m_Host.Show());
    EXPECT_EQ(window->GetEmptyWindowText(DEBUG_STATE_HALTED), QStringLiteral("No local data"));
    QList<CSymbol> params;
    // No published frame: the static empty frame has no function.
    EXPECT_EQ(CLocalsWindow::GetFrameParams(7, &params), FRAME_PARAMS_UNKNOWN);
    EXPECT_TRUE(params.isEmpty());
}

} // namespace
