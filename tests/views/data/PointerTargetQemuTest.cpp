// A local pointer to a struct expanded in the Local Data window shows the members gdb's `p/x *ptr`
// prints, at -O0 (the pointer on the stack) and -O2 (the pointer in a register), on the
// RTOS-like kernel (targets/rtos-kernel) stopped in list_insert_end on mps2-an385 against
// gdb-multiarch on a second QEMU. The members are reached as the window reaches them: the
// pointer's one child is its target, whose children are the members.

#include "common/EngineAndGdbAtStop.h"

#include "expr/Symbol.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/SymbolLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using MEMBER_VALUES = std::map<std::string, U64>;

// gdb's `p/x` of a struct, "{a = 0x1, b = {c = 0x2}}", flattened to "a" and "b.c".
void ParseGdbStruct(const std::string &text, size_t *at, const std::string &prefix, MEMBER_VALUES *values)
{
    // *at is just past the opening brace.
    while (*at < text.size()) {
        while (*at < text.size() && (text[*at] == ' ' || text[*at] == ','))
            ++*at;
        if (*at >= text.size() || text[*at] == '}') {
            ++*at;
            return;
        }
        const size_t equals = text.find(" = ", *at);
        if (equals == std::string::npos)
            return;
        const std::string name = prefix + text.substr(*at, equals - *at);
        *at = equals + 3;
        if (text[*at] == '{') {
            ++*at;
            ParseGdbStruct(text, at, name + ".", values);
            continue;
        }
        size_t end = *at;
        while (end < text.size() && text[end] != ',' && text[end] != '}')
            ++end;
        (*values)[name] = std::stoull(text.substr(*at, end - *at), nullptr, 16);
        *at = end;
    }
}

// The members after the marker line "@@<name>" of a stop's text.
MEMBER_VALUES GdbMembers(const std::string &text, const std::string &marker)
{
    MEMBER_VALUES values;
    const size_t line = text.find("@@" + marker + "\n");
    if (line == std::string::npos)
        return values;
    size_t at = text.find('{', line);
    if (at == std::string::npos)
        return values;
    ++at;
    ParseGdbStruct(text, &at, "", &values);
    return values;
}

// The members under an expanded row, read through the same children the window shows. A member
// without a place reads as nothing, which the comparison then reports by name.
void OurMembers(CSymbol &owner, const std::string &prefix, MEMBER_VALUES *values, std::string *placeless)
{
    for (U32 i = 0; i < owner.GetMemberCount(); ++i) {
        CSymbol &member = const_cast<CSymbol &>(owner.GetChild(i));
        ASSERT_TRUE(member.IsValid());
        const std::string name = prefix + member.GetName().toStdString();
        if (member.GetTypeTag() == CTypeDecl::TAG_STRUCT) {
            OurMembers(member, name + ".", values, placeless);
            continue;
        }
        if (member.GetLocation().Count == 0)
            *placeless += name + " at " + member.GetLocationText(false, false).toStdString() + "; ";
        member.SetValueData(member.ReadValueData());
        bool read = false;
        const U64 value = member.GetValueU64(&read, true);
        if (read)
            (*values)[name] = value;
    }
}

struct POINTER_TARGET_BUILD
{
    const char *Elf;
};

class PointerTargetMatchesGdb : public testing::TestWithParam<POINTER_TARGET_BUILD>
{
};

TEST_P(PointerTargetMatchesGdb, ExpandedStructPointersShowGdbsMembers)
{
    const QString elf = QStringLiteral(TELVO_TARGETS_DIR "/") + GetParam().Elf;
    const QStringList pointers = {QStringLiteral("list"), QStringLiteral("item")};
    QStringList commands;
    for (const QString &pointer : pointers)
        commands << QStringLiteral("echo @@%1\\n").arg(pointer) << QStringLiteral("p/x *%1").arg(pointer);
    CEngineAndGdbAtStop pair(UnwindBoard_Mps2An385(), elf, {QStringLiteral("list_insert_end")}, commands);
    ASSERT_EQ(pair.Problem(), "");
    const GDB_STOP &stop = pair.Gdb->Stops[0];
    SCOPED_TRACE(stop.Text);
    ASSERT_TRUE(pair.Target->Unwind());

    CCallStack *stack = CCallStack::GetInstance();
    stack->EvalFrame(0);
    CCallFrame frame;
    ASSERT_TRUE(stack->GetFrame(0, &frame));
    QList<CSymbol> rows = LocalData_BuildFrameList(frame, false);
    for (const QString &pointer : pointers) {
        SCOPED_TRACE(pointer.toStdString());
        const MEMBER_VALUES expected = GdbMembers(stop.Text, pointer.toStdString());
        ASSERT_FALSE(expected.empty()) << "gdb printed no members";
        auto row =
            std::find_if(rows.begin(), rows.end(), [&](const CSymbol &s) { return s.GetName() == pointer; });
        ASSERT_NE(row, rows.end()) << "no Local Data row";
        row->SetValueData(row->ReadValueData());
        ASSERT_EQ(row->GetTypeTag(), CTypeDecl::TAG_POINTER);
        CSymbol &target = const_cast<CSymbol &>(row->GetChild(0));
        ASSERT_TRUE(target.IsValid());
        ASSERT_GT(target.GetMemberCount(), 0u);
        MEMBER_VALUES ours;
        std::string placeless;
        OurMembers(target, "", &ours, &placeless);
        EXPECT_EQ(placeless, "") << "members without a place";
        EXPECT_EQ(ours, expected);
    }
    stack->SetSelectedFrame(0);
}

INSTANTIATE_TEST_SUITE_P(Kernel, PointerTargetMatchesGdb,
                         testing::Values(POINTER_TARGET_BUILD{"rtos-kernel-O0.elf"},
                                         POINTER_TARGET_BUILD{"rtos-kernel-O2.elf"}),
                         [](const testing::TestParamInfo<POINTER_TARGET_BUILD> &info) {
                             return UnwindTestName(info.param.Elf);
                         });

} // namespace
