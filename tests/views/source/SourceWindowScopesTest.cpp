// The code-view firmware in the source window: the header bar's scopes of its C++ file against
// llvm-dwarfdump, main.c's header partner, and the include-file command's failure.

#include "common/CommandRecorder.h"
#include "common/DeviceTestSupport.h"
#include "common/ProgramWithCore.h"
#include "common/RequiredTools.h"

#include "commands/actions/ActionRegistry.h"
#include "program/model/queries/SourceFileQueries.h"

#include "SourceWindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kCodeviewDir = QStringLiteral(TELVO_SOURCE_DIR "/targets/codeview");

QStringList BoxTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// The names of the member functions llvm-dwarfdump lists under a class, in its order.
QStringList DwarfMemberFunctions(const std::string &dwarfdump, const QString &elf, const QString &className)
{
    const QStringList lines = QString::fromStdString(RunTool(QString::fromStdString(dwarfdump),
                                                             {QStringLiteral("--name=") + className,
                                                              QStringLiteral("--show-children"), elf}))
                                  .split(QLatin1Char('\n'));
    QStringList names;
    bool inSubprogram = false;
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("DW_TAG_"))) {
            inSubprogram = line.contains(QLatin1String("DW_TAG_subprogram"));
            continue;
        }
        if (inSubprogram && line.contains(QLatin1String("DW_AT_name"))) {
            names.append(line.section(QLatin1Char('"'), 1, 1));
            inSubprogram = false;
        }
    }
    return names;
}

QStringList SortedByLowerCase(QStringList names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

// Shows a code-view source file of the open program in the window; false (with a failure) when
// the program has no such file.
::testing::AssertionResult OpenCodeviewFile(CSourceWindow &window, const QString &fileName)
{
    const I32 fileNo = ELF_GetSrcFileNumber(kCodeviewDir + QLatin1Char('/') + fileName);
    if (fileNo == 0 || fileNo == -1)
        return ::testing::AssertionFailure() << "the program has no file " << fileName.toStdString();
    window.Open(ELF_GetSrcFilePath(U32(fileNo)), DOC_OPEN_FRONT);
    return ::testing::AssertionSuccess();
}

class SourceWindowScopesTest : public ::testing::TestWithParam<const char *>
{
};

// The C++ file's scope box lists the namespace and the class once each; the class lists exactly
// its member functions as llvm-dwarfdump shows them, both overloads; the file scope adds the free
// function.
TEST_P(SourceWindowScopesTest, ClassScopeListsItsMemberFunctions)
{
    std::string dwarfdump;
    ASSERT_TRUE(telvo_test::toolInstalled("llvm-dwarfdump", &dwarfdump));
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(GetParam());
    CProgramWithCore program;
    ASSERT_EQ(program.Open(elf, CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    ASSERT_TRUE(OpenCodeviewFile(window, QStringLiteral("meter.cpp")));
    QComboBox *scopes = window.GetScopeBox();
    QComboBox *functions = window.GetSymbolBox();
    EXPECT_EQ(BoxTexts(scopes), QStringList({QStringLiteral("File Scope"), QStringLiteral("codeview"),
                                             QStringLiteral("Meter")}));

    const QStringList members = DwarfMemberFunctions(dwarfdump, elf, QStringLiteral("Meter"));
    ASSERT_EQ(members.count(QStringLiteral("add")), 2) << members.join(' ').toStdString();
    scopes->setCurrentIndex(scopes->findText(QStringLiteral("Meter")));
    window.OnComboBoxScopeIndexChanged();
    EXPECT_EQ(BoxTexts(functions), SortedByLowerCase(members));

    scopes->setCurrentIndex(0);
    window.OnComboBoxScopeIndexChanged();
    EXPECT_EQ(BoxTexts(functions), SortedByLowerCase(members + QStringList({QStringLiteral("meter_run")})));
}

INSTANTIATE_TEST_SUITE_P(Builds, SourceWindowScopesTest,
                         ::testing::Values("codeview.elf", "codeview-O2.elf"));

// Ctrl+I goes from main.c to its header main.h and back; the include-file command fails with
// "Invalid parameter" for a name the program has no file of and opens nothing.
TEST(SourceWindowPartnersTest, HeaderPartnersAndMissingIncludeFile)
{
    CProgramWithCore program;
    ASSERT_EQ(
        program.Open(QStringLiteral(TELVO_TARGETS_DIR "/codeview.elf"), CProgramWithCore::ARM_CORTEX_M3),
        CProgramWithCore::OPENED);
    CSourceWindowHost host;
    CSourceWindow &window = *host.Window;
    ASSERT_TRUE(OpenCodeviewFile(window, QStringLiteral("main.c")));
    QAction *partner = window.findChild<QAction *>(QStringLiteral("actionSrcGotoHeaderFile"));
    ASSERT_NE(partner, nullptr);
    partner->trigger();
    EXPECT_EQ(QFileInfo(window.GetActiveFile().Path).canonicalFilePath(),
              QFileInfo(kCodeviewDir + QStringLiteral("/main.h")).canonicalFilePath());
    partner->trigger();
    EXPECT_EQ(QFileInfo(window.GetActiveFile().Path).canonicalFilePath(),
              QFileInfo(kCodeviewDir + QStringLiteral("/main.c")).canonicalFilePath());

    const int include = ACTION_FindIdByName(QStringLiteral("Source.OpenIncludeFile"));
    ASSERT_GE(include, 0);
    // The command is offered while the cursor names an include file: on main.c's include line.
    const int includeRow = int(window.GetDocText(window.GetActiveFile().Path)
                                   .split(QLatin1Char('\n'))
                                   .indexOf(QStringLiteral("#include \"main.h\"")));
    ASSERT_GE(includeRow, 0);
    host.Editor()->SetCursorPos(QPoint(11, includeRow), true);
    window.UpdateActions();
    EXPECT_EQ(ACTION_Exec(include, QStringLiteral("missing_header.h")), -1);
    EXPECT_EQ(ACTION_GetError(include), QStringLiteral("Invalid parameter"));
    EXPECT_EQ(QFileInfo(window.GetActiveFile().Path).fileName(), QStringLiteral("main.c"));
    EXPECT_EQ(ACTION_Exec(include, QStringLiteral("main.h")), 0);
    EXPECT_EQ(QFileInfo(window.GetActiveFile().Path).fileName(), QStringLiteral("main.h"));
}

} // namespace
