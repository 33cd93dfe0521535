// The data windows' lists and model on QEMU mps2-an385 with the symbols corpus at -O0 (one QEMU
// for the engine, started with a QMP socket, and one for gdb-multiarch): at each of five stops in
// bp_leaf, the globals read through the symbol tree (each row posting its read and filled by the
// device's answer) equal gdb's `print`, the locals and parameters of
// frames 0 to 2 equal gdb's `info args` and `info locals` (the block variables of middle included), the frame
// parameters equal the arguments of gdb's `bt`, changed values carry the change mark and a display format
// stays (also in a Global Data window that reads its visible rows itself at each halt); then edits of a
// global and of a 16-byte text reach the target as QEMU's monitor reads it.

#include "gui/TestModelViewWindow.h"

#include "common/GdbBacktrace.h"
#include "common/QmpClient.h"
#include "views/breakpoints/UnwindOnQemu.h"

#include "foundation/SysVars.h"
#include "foundation/ValueFormat.h"
#include "views/breakpoints/CallStackWindow.h"
#include "views/data/SymbolLists.h"
#include "views/data/SymbolsDataModel.h"
#include "views/data/SymbolsWindow.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

const QString kElf = QStringLiteral(TELVO_TARGETS_DIR "/symbols-O0.elf");
constexpr int kStops = 5;

// The scalar globals and members compared with gdb's `print/x`, as gdb and the tree name them.
const char *const kScalars[] = {
    "counter",      "g_big_counter", "g_flags.ready", "g_flags.mode", "g_flags.level", "g_flags.delta",
    "g_rec.pos.x",  "g_rec.pos.y",   "g_rec.tag",     "g_rec_ptr",    "g_rec_pp",      "g_word.u32",
    "g_after_text", "g_arr16.[1]",   "g_msg",         "g_op",         "add",           "g_sink"};

QString GdbName(const char *path)
{
    return QString::fromLatin1(path).replace(QStringLiteral(".["), QStringLiteral("["));
}

// The line of a text in the corpus source (1-based), 0 when it is not there.
int SourceLine(const QString &text)
{
    QFile file(QStringLiteral(TELVO_SOURCE_DIR "/targets/symbols/symbols.c"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return int(i + 1);
    return 0;
}

// "$3 = 0x1d" lines in order.
std::vector<std::string> PrintedValues(const std::string &text)
{
    std::vector<std::string> values;
    static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = (.*)$"));
    for (const QString &line : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (const auto m = printed.match(line); m.hasMatch())
            values.push_back(m.captured(1).toStdString());
    return values;
}

// A gdb value's leading number ("107 'k'", "0x20000010 <g_rec>", "-3").
bool LeadingNumber(const std::string &text, U64 *value)
{
    static const QRegularExpression number(QStringLiteral("^(-?(?:0x[0-9a-fA-F]+|\\d+))"));
    const auto m = number.match(QString::fromStdString(text));
    if (!m.hasMatch())
        return false;
    bool ok = false;
    *value = U64(m.captured(1).toLongLong(&ok, 0));
    if (!ok)
        *value = m.captured(1).toULongLong(&ok, 0);
    return ok;
}

// The number a value text shows: its leading number, else the one in parentheses ("g_rec
// (0x2000000C)").
bool NumberInText(const std::string &text, U64 *value)
{
    if (LeadingNumber(text, value))
        return true;
    const size_t open = text.find('(');
    return open != std::string::npos && LeadingNumber(text.substr(open + 1), value);
}

U64 Masked(const CSymbol &symbol, U64 value)
{
    const U64 bits = symbol.GetBitSize() ? symbol.GetBitSize() : 8 * symbol.GetByteSize();
    return bits >= 64 ? value : value & ((U64(1) << bits) - 1);
}

class SymbolsOnQemu : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new QTemporaryDir();
        const int line = SourceLine(QStringLiteral("g_sink = leaf_local + tag[0];"));
        // The window lists the parameters with the locals: gdb's `info args` and `info locals`.
        QStringList stopCommands = {"echo @@frame0\\n", "info args", "info locals", "echo @@frame1\\n",
                                    "frame 1",          "info args", "info locals", "echo @@frame2\\n",
                                    "frame 2",          "info args", "info locals", "frame 0",
                                    "echo @@globals\\n"};
        for (const char *path : kScalars)
            stopCommands << QStringLiteral("print/x ") + GdbName(path);
        stopCommands << "print g_text"
                     << "echo @@end-globals\\n";
        QStringList breakpoints;
        for (int i = 0; i < kStops; ++i)
            breakpoints << QStringLiteral("symbols.c:%1").arg(line);
        s_Gdb = new CGdbBacktraces(kElf, QStringLiteral("qemu-system-arm"),
                                   {"-M", "mps2-an385", "-cpu", "cortex-m3"}, breakpoints, stopCommands);
        if (!s_Gdb->Error.empty() || s_Gdb->Stops.size() != size_t(kStops))
            return;
        s_QmpPath = s_Dir->filePath(QStringLiteral("qmp.sock"));
        s_Target = new CUnwindOnQemu(
            UnwindBoard_Mps2An385(), kElf, s_Gdb->Stops[0].Address,
            {QStringLiteral("-qmp"), QStringLiteral("unix:%1,server=on,wait=off").arg(s_QmpPath)});
    }
    static void TearDownTestSuite()
    {
        delete s_Target;
        s_Target = nullptr;
        delete s_Gdb;
        s_Gdb = nullptr;
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kElf)) << kElf.toStdString() << " not built";
        ASSERT_NE(s_Gdb, nullptr);
        ASSERT_EQ(s_Gdb->Error, "");
        ASSERT_EQ(s_Gdb->Stops.size(), size_t(kStops)) << s_Gdb->Text;
        ASSERT_NE(s_Target, nullptr);
        ASSERT_EQ(s_Target->Error, "");
    }

    // A row by its path of names from the top ("g_flags.level", "g_arr16.[1]").
    static QModelIndex Find(const CSymbolsDataModel &model, const char *path)
    {
        QModelIndex at;
        for (const QString &name : QString::fromLatin1(path).split(QLatin1Char('.'))) {
            QModelIndex found;
            for (int row = 0; row < model.rowCount(at) && !found.isValid(); ++row)
                if (model.data(model.index(row, 0, at)).toString() == name)
                    found = model.index(row, 0, at);
            if (!found.isValid())
                return QModelIndex();
            at = found;
        }
        return at;
    }

    // Posts a row's read and waits for the device's answer (the model never waits itself).
    static bool ReadRow(CSymbolsDataModel &model, const QModelIndex &row)
    {
        model.UpdateItem(row);
        return WaitWithEvents([&] { return model.data(row, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE; });
    }

    // The locals of a frame as the lists build them, read in that frame, against gdb.
    static void CheckLocals(int stackPos, const std::string &gdbText)
    {
        CCallStack *stack = CCallStack::GetInstance();
        CCallFrame frame;
        ASSERT_TRUE(stack->GetFrame(stackPos, &frame));
        stack->SetSelectedFrame(stackPos);
        std::map<std::string, std::string> gdb;
        for (const auto &[name, value] : GdbParseAssignments(gdbText))
            gdb[name] = value;
        std::map<std::string, std::string> ours;
        for (CSymbol &local : LocalData_BuildList(frame.PC, false)) {
            const std::string name = local.GetRawName().toStdString();
            ours[name] = "";
            if (local.GetTypeTag() != CTypeDecl::TAG_BASE && local.GetTypeTag() != CTypeDecl::TAG_POINTER)
                continue;
            local.SetValueData(local.ReadValueData());
            bool read = false;
            const U64 value = local.GetValueU64(&read);
            U64 expected = 0;
            if (gdb.count(name) && LeadingNumber(gdb[name], &expected)) {
                EXPECT_TRUE(read) << name;
                EXPECT_EQ(value, Masked(local, expected))
                    << "frame " << stackPos << " " << name << " gdb " << gdb[name];
            }
        }
        stack->SetSelectedFrame(0);
        std::vector<std::string> gdbNames, ourNames;
        for (const auto &entry : gdb)
            gdbNames.push_back(entry.first);
        for (const auto &entry : ours)
            ourNames.push_back(entry.first);
        EXPECT_EQ(ourNames, gdbNames) << "frame " << stackPos;
    }

    static void CheckParams(int stackPos, const std::string &btText)
    {
        const std::regex frameLine("^#" + std::to_string(stackPos) +
                                   R"(\s+(?:0x[0-9a-f]+ in )?\w+ \((.*)\) at .*$)");
        std::string args;
        std::istringstream lines(btText);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_match(line, match, frameLine))
                args = match[1].str();
        }
        QList<CSymbol> params;
        const int count = LocalData_GetFrameParams(stackPos, &params);
        QStringList gdbArgs = QString::fromStdString(args).split(QStringLiteral(", "), Qt::SkipEmptyParts);
        ASSERT_EQ(count, int(gdbArgs.size())) << btText;
        for (int i = 0; i < count; ++i) {
            const QString name = gdbArgs[i].section(QLatin1Char('='), 0, 0);
            const std::string value = gdbArgs[i].section(QLatin1Char('='), 1).toStdString();
            EXPECT_EQ(params[i].GetRawName(), name);
            U64 expected = 0;
            ASSERT_TRUE(LeadingNumber(value, &expected)) << value;
            bool read = false;
            EXPECT_EQ(params[i].GetValueU64(&read), Masked(params[i], expected)) << name.toStdString();
            EXPECT_TRUE(read);
        }
    }

    // The call-stack window's parameter texts (names and values) for frames 0 to 2 name gdb's
    // arguments with gdb's values.
    static void CheckCallStackTexts(const std::string &btText)
    {
        CallStackWindow_SetFrameParamsQuery(CLocalsWindow::GetFrameParams);
        std::map<int, U64> saved;
        for (int id : {PREF_CALLSTACK_SHOW_PARAM_NAMES, PREF_CALLSTACK_SHOW_PARAM_VALUES,
                       PREF_CALLSTACK_SHOW_PARAM_TYPES}) {
            saved[id] = SysVar_GetValue(SysVar_GetRow(id));
            SysVar_SetValue(SysVar_GetRow(id), id == PREF_CALLSTACK_SHOW_PARAM_TYPES ? 0 : 1, false);
        }
        QTreeView view;
        CCallStackDataModel model(&view);
        model.RebuildParamTexts(false);
        const QStringList texts = model.GetParamTexts();
        const std::vector<std::pair<std::string, std::string>> frames = GdbFrameArgs(btText);
        ASSERT_GE(texts.size(), 3);
        ASSERT_GE(frames.size(), 3u);
        for (int frame = 0; frame < 3; ++frame) {
            const QStringList ours = texts[frame].split(QStringLiteral(", "));
            const QStringList theirs =
                QString::fromStdString(frames[size_t(frame)].second).split(QStringLiteral(", "));
            ASSERT_EQ(ours.size(), theirs.size())
                << texts[frame].toStdString() << " | " << frames[size_t(frame)].second;
            for (qsizetype i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].section(QLatin1Char('='), 0, 0), theirs[i].section(QLatin1Char('='), 0, 0));
                U64 ourValue = 1, theirValue = 2;
                EXPECT_TRUE(NumberInText(ours[i].section(QLatin1Char('='), 1).toStdString(), &ourValue))
                    << ours[i].toStdString();
                EXPECT_TRUE(NumberInText(theirs[i].section(QLatin1Char('='), 1).toStdString(), &theirValue));
                EXPECT_EQ(ourValue & 0xFFFFFFFFu, theirValue & 0xFFFFFFFFu)
                    << ours[i].toStdString() << " | " << theirs[i].toStdString();
            }
        }
        for (const auto &[id, value] : saved)
            SysVar_SetValue(SysVar_GetRow(id), value, false);
        CallStackWindow_SetFrameParamsQuery(nullptr);
    }

    // The function and argument text of every frame line of gdb's `bt`, in order.
    static std::vector<std::pair<std::string, std::string>> GdbFrameArgs(const std::string &btText)
    {
        static const std::regex frameLine(R"(^#\d+\s+(?:0x[0-9a-f]+ in )?(\w+) \((.*)\) at .*$)");
        std::vector<std::pair<std::string, std::string>> frames;
        std::istringstream lines(btText);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_match(line, match, frameLine))
                frames.emplace_back(match[1].str(), match[2].str());
        }
        return frames;
    }

    static QTemporaryDir *s_Dir;
    static CGdbBacktraces *s_Gdb;
    static CUnwindOnQemu *s_Target;
    static QString s_QmpPath;
};

QTemporaryDir *SymbolsOnQemu::s_Dir = nullptr;
CGdbBacktraces *SymbolsOnQemu::s_Gdb = nullptr;
CUnwindOnQemu *SymbolsOnQemu::s_Target = nullptr;
QString SymbolsOnQemu::s_QmpPath;

TEST_F(SymbolsOnQemu, FiveStopsEqualGdbThenEditsReachTheTarget)
{
    QTreeView view;
    CSymbolsDataModel model(&view);
    model.SetSymbols(GlobalData_BuildList());
    const QModelIndex counter = Find(model, "counter");
    const QModelIndex after = Find(model, "g_after_text");
    const QModelIndex text = Find(model, "g_text");
    ASSERT_TRUE(counter.isValid() && after.isValid() && text.isValid());
    // The Global Data window as the user has it: it reads its visible rows itself at each halt.
    TEST_HOST host(460, 600);
    CGlobalsWindow *window = host.Host(new CGlobalsWindow(host.Dock));
    ASSERT_TRUE(host.Show());
    window->Init();
    const CSymbolsDataModel &shown = *window->GetSymbolsModel();
    const QModelIndex shownCounter = Find(shown, "counter");
    const QModelIndex shownAfter = Find(shown, "g_after_text");
    ASSERT_TRUE(shownCounter.isValid() && shownAfter.isValid());

    for (int stop = 0; stop < kStops; ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        const GDB_STOP &gdb = s_Gdb->Stops[size_t(stop)];
        if (stop > 0)
            ASSERT_EQ(s_Target->RunTo(gdb.Address), "");
        ASSERT_TRUE(s_Target->Unwind());
        const std::vector<GDB_FRAME> frames = CUnwindOnQemu::Frames();
        ASSERT_GE(frames.size(), 3u);
        EXPECT_EQ(frames[0].Func, "bp_leaf");
        EXPECT_EQ(frames[2].Func, "outer");

        model.BeginHalt();
        const std::vector<std::string> printed =
            PrintedValues(GdbTextBetween(gdb.Text, "@@globals\n", "@@end-globals"));
        ASSERT_EQ(printed.size(), std::size(kScalars) + 1) << gdb.Text;
        for (size_t i = 0; i < std::size(kScalars); ++i) {
            const QModelIndex row = Find(model, kScalars[i]);
            ASSERT_TRUE(row.isValid()) << kScalars[i];
            ASSERT_TRUE(ReadRow(model, row)) << kScalars[i];
            const CSymbol *symbol = model.GetSymbol(row);
            bool read = false;
            const U64 value = symbol->GetValueU64(&read);
            U64 expected = 0;
            ASSERT_TRUE(LeadingNumber(printed[i], &expected)) << printed[i];
            EXPECT_TRUE(read) << kScalars[i];
            EXPECT_EQ(Masked(*symbol, value), Masked(*symbol, expected))
                << kScalars[i] << " gdb " << printed[i];
        }
        // A character array as text: gdb's string up to its first terminator.
        ASSERT_TRUE(ReadRow(model, text));
        const QString gdbText = QString::fromStdString(printed.back())
                                    .section(QStringLiteral("\\000"), 0, 0)
                                    .remove(QLatin1Char('"'));
        EXPECT_EQ(model.data(text.siblingAtColumn(CSymbolsDataModel::COL_VALUE))
                      .toString()
                      .remove(QLatin1Char('"')),
                  gdbText);
        // What changed since the last stop is marked; what stayed is not.
        const auto marked = [&](const QModelIndex &row) {
            return model.data(row, ROLE_CHANGE_LEVEL).toInt() == CSymbolsDataModel::CHANGE_LEVEL_NEW;
        };
        if (stop > 0) {
            EXPECT_TRUE(marked(counter));
            EXPECT_FALSE(marked(after));
            // The format chosen at the stop before stays, and decides the text.
            EXPECT_TRUE(model.data(counter.siblingAtColumn(CSymbolsDataModel::COL_VALUE))
                            .toString()
                            .startsWith(QLatin1String("0x")));
        }
        model.setData(counter, Util::DISPLAY_FORMAT_HEX, ROLE_DISPLAY_FORMAT);

        // The window read the same value after the halt, without being asked, and marks it as
        // changed; a value that stayed is not marked.
        if (stop == 0)
            window->UpdateVisibleItems();
        const auto upToDate = [&](const QModelIndex &row) {
            return shown.data(row, ROLE_UP_TO_DATE).toInt() == ITEM_UP_TO_DATE;
        };
        ASSERT_TRUE(WaitWithEvents([&] { return upToDate(shownCounter) && upToDate(shownAfter); }));
        bool shownRead = false;
        U64 expectedCounter = 0;
        ASSERT_TRUE(LeadingNumber(printed[0], &expectedCounter));
        EXPECT_EQ(shown.GetSymbol(shownCounter)->GetValueU64(&shownRead), expectedCounter);
        EXPECT_TRUE(shownRead);
        if (stop > 0) {
            EXPECT_EQ(shown.data(shownCounter, ROLE_CHANGE_LEVEL).toInt(),
                      CSymbolsDataModel::CHANGE_LEVEL_NEW);
            EXPECT_NE(shown.data(shownAfter, ROLE_CHANGE_LEVEL).toInt(), CSymbolsDataModel::CHANGE_LEVEL_NEW);
        }

        CheckLocals(0, GdbTextBetween(gdb.Text, "@@frame0\n", "@@frame1"));
        CheckLocals(1, GdbTextBetween(gdb.Text, "@@frame1\n", "@@frame2"));
        CheckLocals(2, GdbTextBetween(gdb.Text, "@@frame2\n", "@@globals"));
        for (int frame = 0; frame < 3; ++frame)
            CheckParams(frame, gdb.Text);
        CheckCallStackTexts(gdb.Text);
    }

    // Edits: "0x" reads hexadecimal under a decimal format; a text never runs past its array.
    CQmpClient qmp(s_QmpPath);
    ASSERT_TRUE(qmp.IsReady());
    model.setData(counter, Util::DISPLAY_FORMAT_DEC, ROLE_DISPLAY_FORMAT);
    const U64 counterAt = model.GetSymbol(counter)->GetAddress();
    const U64 textAt = model.GetSymbol(text)->GetAddress();
    const U64 afterAt = model.GetSymbol(after)->GetAddress();
    ASSERT_EQ(model.EditValue(counter, QStringLiteral("0x10")), CSymbolsDataModel::EDIT_WRITTEN);
    std::uint64_t value = 0;
    EXPECT_TRUE(WaitWithEvents([&] { return qmp.ReadPhysical(counterAt, 4, &value) && value == 0x10; }))
        << std::hex << value;
    ASSERT_EQ(model.EditValue(text, QString(40, QLatin1Char('Z'))), CSymbolsDataModel::EDIT_WRITTEN);
    EXPECT_TRUE(WaitWithEvents([&] { return qmp.ReadPhysical(textAt, 1, &value) && value == 'Z'; }));
    ASSERT_TRUE(qmp.ReadPhysical(textAt + 15, 1, &value));
    EXPECT_EQ(value, 0u) << "the terminator belongs inside the array";
    ASSERT_TRUE(qmp.ReadPhysical(afterAt, 4, &value));
    EXPECT_EQ(value, 0xA5A5A5A5u) << "the variable after the array was overwritten";
}

} // namespace
