// The disassembly window on cm3_demo over the ARM core plug-in with a disassembly plug-in script:
// the script's text replaces the plug-in's exactly at the NOPs objdump lists, and a script that
// throws leaves the plug-in's own text with an error in the log.
#include "device/plugins/InstCache.h"
#include "script/plugins/JavaScriptManager.h"
#include "views/source/DisassemblyWindow.h"

#include "DisassemblyWindowFixture.h"
#include "common/LogLines.h"
#include "common/PluginScriptFile.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dasm_script_test {

using namespace dasm_fixture;

const char kMarker[] = "SCRIPTED_NOP";

class DisassemblyScriptTest : public CDisassemblyWindowFixture
{
protected:
    void SetUp() override
    {
        CDisassemblyWindowFixture::SetUp();
        JavaScriptManager_RegisterDasmHooks();
    }
    // Loads the script and shows the code around the first NOP; the instruction rows shown, by
    // address.
    std::map<U64, QString> ShowNopsWith(const CScriptFile &file)
    {
        EXPECT_EQ(CJavaScriptManager::GetInstance()->LoadScript(JS_SCRIPT_DISASSEMBLY, file.Path), JS_OK);
        return ShowNops();
    }
    // The same rows decoded afresh, with whatever script is loaded.
    std::map<U64, QString> ShowNops()
    {
        std::map<U64, QString> rows;
        InstCache_Clear();
        const std::set<U64> nops = ObjdumpNops();
        EXPECT_FALSE(nops.empty()) << "objdump is missing or lists no NOP";
        m_Window->ShowAddr(nops.empty() ? 0 : *nops.begin(), true, false);
        EXPECT_TRUE(WaitFilled());
        for (int row = 0; row < m_Window->GetRowCount(); ++row) {
            const U64 address = m_Window->GetRowAddr(row);
            // Instruction rows show objdump's mnemonic or the script's text; others are labels.
            const QString text = m_Window->GetRowText(row);
            if (text.contains(kMarker) || text.contains(ObjdumpMnemonic(address)))
                rows[address] = text;
        }
        return rows;
    }
    // The 2-byte Thumb NOPs objdump lists.
    std::set<U64> ObjdumpNops()
    {
        std::set<U64> nops;
        for (const OBJDUMP_LISTING_LINE &line : Listing())
            if (!line.IsData && line.Bytes == QLatin1String("bf00"))
                nops.insert(line.Address);
        return nops;
    }
};

TEST_F(DisassemblyScriptTest, TheScriptTextIsShownExactlyAtTheNops)
{
    CScriptFile file(QByteArray("Debug.enableOverrideInst([0x00, 0xBF], [0xFF, 0xFF]);\n"
                                "function printInstAsm(address, inst, parameter) { return '") +
                         kMarker + "'; }\n",
                     "nop.js");
    const std::set<U64> nops = ObjdumpNops();
    ASSERT_FALSE(nops.empty()) << "objdump is missing or lists no NOP";
    const std::map<U64, QString> rows = ShowNopsWith(file);
    int nopRows = 0;
    for (const auto &[address, text] : rows) {
        SCOPED_TRACE(QStringLiteral("0x%1: ").arg(address, 0, 16).toStdString() + text.toStdString());
        EXPECT_EQ(text.contains(kMarker), nops.count(address) != 0);
        nopRows += nops.count(address) != 0 ? 1 : 0;
    }
    EXPECT_GT(nopRows, 0) << "the view shows no NOP";
}

// The plug-in's own text is what the window shows without any script; the script counts its
// calls, and each call writes exactly one error line.
TEST_F(DisassemblyScriptTest, AThrowingScriptLeavesThePluginsTextAndReportsIt)
{
    const std::map<U64, QString> plain = ShowNops();
    CScriptFile file(
        "Debug.enableOverrideInst([0x00, 0xBF], [0xFF, 0xFF]);\n"
        "var calls = 0;\n"
        "function printInstAsm() { calls = calls + 1; throw new Error('no text from the script'); }\n",
        "throwing.js");
    const std::set<U64> nops = ObjdumpNops();
    CLogLines log;
    const std::map<U64, QString> rows = ShowNopsWith(file);
    int nopRows = 0;
    for (const auto &[address, text] : rows) {
        if (!nops.count(address))
            continue;
        ++nopRows;
        ASSERT_TRUE(plain.count(address)) << address;
        EXPECT_EQ(text, plain.at(address));
        EXPECT_TRUE(text.contains(QLatin1String("nop"))) << text.toStdString();
    }
    ASSERT_GT(nopRows, 0);
    CAbortableJSContext *context = CJavaScriptManager::GetInstance()->GetContext(JS_SCRIPT_DISASSEMBLY);
    ASSERT_NE(context, nullptr);
    context->StartRun();
    const int calls =
        int(context->ToNumber(context->Evaluate(QStringLiteral("count.js"), QStringLiteral("calls")).value));
    EXPECT_GE(calls, nopRows);
    EXPECT_EQ(log.Lines().filter(QLatin1String("no text from the script")).size(), calls)
        << log.Lines().join('\n').toStdString();
    EXPECT_EQ(log.Lines().filter(QLatin1String("throwing.js:"), Qt::CaseInsensitive).size(), calls)
        << log.Lines().join('\n').toStdString();
}

} // namespace dasm_script_test
