// The symbol value object: sizes and member counts of every global of the demo builds and the
// corpus programs against gdb-multiarch's `print sizeof` and `ptype` (one gdb run per program),
// bit-field widths against ptype, the cache (equal inputs share, different inputs never do, a
// reopened program file empties it), value bytes and numbers, and reads that find nothing.

#include "DataModels.h"
#include "GdbTypeView.h"
#include "ProgramGlobals.h"
#include "common/TypeInfoQuery.h"

#include "device/caches/TargetCaches.h"
#include "expr/Symbol.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <vector>

namespace {

// TELVO_TARGETS_DIR has to be a string literal, because it is joined with the slash while
// compiling.
QString TargetPath(const char *name)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + QString::fromUtf8(name);
}

// Each parameter is the file name of one built program, and every program gets a test of its own
// with its own gdb run.
class ProgramGlobals : public ::testing::TestWithParam<const char *>
{
protected:
    // Runs even when an ASSERT leaves the test early, so the next program does not start with this
    // one still open.
    void TearDown() override { ELF_Close(); }
};

// Opens the program, asks gdb about all its globals in one call, then compares symbol by symbol.
// The globals, names and views are parallel lists: entry i of each belongs to the same global, so
// none of them may be filtered or sorted alone.
TEST_P(ProgramGlobals, SizesAndMemberCountsEqualGdb)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch")).isEmpty())
        << "gdb-multiarch is not installed";
    const QString elf = TargetPath(GetParam());
    ASSERT_EQ(ELF_Open(elf), 0) << GetParam() << " not built or not readable";
    const std::vector<GLOBAL> globals = UniqueGlobals();
    // Guards against an empty pass: with no globals found, the loop below would check nothing and
    // succeed.
    ASSERT_GE(globals.size(), 5u);
    QStringList names;
    for (const GLOBAL &global : globals)
        names << global.GdbName;
    std::vector<GDB_TYPE_VIEW> views;
    std::string error;
    ASSERT_TRUE(GdbTypeViews(elf, names, &views, &error)) << error;

    int bitFields = 0;
    for (size_t i = 0; i < globals.size(); i++) {
        const QString name = names[qsizetype(i)];
        const GDB_TYPE_VIEW &view = views[i];
        ASSERT_TRUE(view.SizeKnown) << name.toStdString() << ": gdb gave no size\n"
                                    << view.Ptype.toStdString() << "\n"
                                    << error;
        CSymbol symbol(globals[i].Handle);
        EXPECT_EQ(symbol.GetByteSize(), view.Size) << name.toStdString();
        EXPECT_EQ(symbol.GetMemberCount(), GdbPtypeCount(view.Ptype)) << name.toStdString() << "\n"
                                                                      << view.Ptype.toStdString();
        // Bit fields of a structure or union global: the width ptype shows.
        const U32 tag = symbol.GetTypeTag();
        // Arrays and pointers have children too (elements, a target), but only members of a
        // structure or union can be bit fields, so the rest stop at size and count.
        if (tag != CTypeDecl::TAG_STRUCT && tag != CTypeDecl::TAG_UNION)
            continue;
        const QStringList members = GdbPtypeMembers(view.Ptype);
        for (U32 m = 0; m < symbol.GetMemberCount(); m++) {
            const CSymbol &member = symbol.GetChild(m);
            // A bit size of 0 marks an ordinary member.
            if (member.GetBitSize() == 0)
                continue;
            bitFields++;
            EXPECT_EQ(member.GetBitSize(), GdbBitFieldWidth(members, member.GetRawName()))
                << name.toStdString() << "." << member.GetRawName().toStdString();
        }
    }
    // Only the demo builds must contain bit fields. For the corpus programs the count may be 0, so
    // no minimum is asked of them.
    if (QString::fromUtf8(GetParam()).contains(QLatin1String("demo"))) {
        EXPECT_GE(bitFields, 5) << "the types module's bit fields were not found";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramGlobals,
                         ::testing::Values("cm3_demo.elf", "cm3_demo-O2.elf", "cm3_demo-dwarf2.elf",
                                           "cm3_demo-clang.elf", "rv32_demo.elf",
                                           "c-corpus-cm4-O0-dwarf5.elf", "c-corpus-rv32imac-O0-dwarf5.elf",
                                           "c-corpus-rv64gc-O0-dwarf5.elf", "cpp-corpus-cm4-O0-dwarf5.elf",
                                           "cpp-corpus-rv64gc-O0-dwarf5.elf"));

// ---- The demo's types module, without a target

class DemoSymbols : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests below can rely on an open
    // program.
    void SetUp() override { ASSERT_EQ(ELF_Open(TargetPath("cm3_demo.elf")), 0) << "cm3_demo.elf not built"; }
    void TearDown() override { ELF_Close(); }

    // Returns the first global of that name, or handle 0 when there is none.
    static ELF_SYM_HANDLE Global(const char *name)
    {
        for (ELF_SYM_HANDLE handle : ELF_GetGlobalVariables()) {
            if (ELF_GetSymName(handle) == QLatin1String(name))
                return handle;
        }
        return 0;
    }
    // The member of a structure symbol by name (the invalid symbol when none).
    static const CSymbol &Member(CSymbol &parent, const char *name)
    {
        // The result is passed on by reference, so callers keep the parent in a named variable for
        // as long as they use the member.
        for (U32 i = 0; i < parent.GetMemberCount(); i++) {
            if (parent.GetChild(i).GetName() == QLatin1String(name))
                return parent.GetChild(i);
        }
        return CSymbol::GetInvalid();
    }
};

TEST_F(DemoSymbols, EqualInputsShareACacheEntryWithNewSerialNumbers)
{
    const ELF_SYM_HANDLE counter = Global("g_counter");
    ASSERT_NE(counter, 0u);
    const CSymbol first(counter);
    // Taken after the first symbol exists, so its own entry is already counted and a second, equal
    // symbol must leave the number unchanged.
    const qsizetype cached = CSymbol::GetCacheSize();
    const CSymbol second(counter);
    EXPECT_EQ(CSymbol::GetCacheSize(), cached);
    // The serial number belongs to the object and not to the shared cache entry, so even equal
    // symbols can be told apart.
    EXPECT_NE(first.GetSerialNo(), second.GetSerialNo());
    EXPECT_EQ(second.GetName(), QStringLiteral("g_counter"));
    EXPECT_EQ(second.GetByteSize(), first.GetByteSize());
    EXPECT_EQ(second.GetTypeDecl().FullText, first.GetTypeDecl().FullText);
    EXPECT_EQ(second.GetAddress(), first.GetAddress());
    // Another frame PC or index is another entry.
    const CSymbol third(counter, 0x100);
    EXPECT_EQ(CSymbol::GetCacheSize(), cached + 1);
    EXPECT_EQ(third.GetName(), QStringLiteral("g_counter"));
}

TEST_F(DemoSymbols, ExpressionSymbolsAreKeyedByEveryInput)
{
    // The same type text means different sizes in a 32-bit and a 64-bit program.
    CTypeInfoQueryScope query(DataModelQuery);
    const ELF_SYM_LOC at100 = ElfLoc_Memory(0x100);
    const ELF_SYM_LOC at200 = ElfLoc_Memory(0x200);
    // The four symbols share name and type text. The second differs from the first only in the
    // number given to CTypeDecl, the third only in the location, and the fourth in nothing. A key
    // that left out one of these inputs would give the second symbol size 4, or the third address
    // 0x100.
    const CSymbol narrow(QStringLiteral("v"), CTypeDecl(1, QStringLiteral("long")), at100);
    const CSymbol wide(QStringLiteral("v"), CTypeDecl(2, QStringLiteral("long")), at100);
    const CSymbol elsewhere(QStringLiteral("v"), CTypeDecl(1, QStringLiteral("long")), at200);
    const CSymbol again(QStringLiteral("v"), CTypeDecl(1, QStringLiteral("long")), at100);
    EXPECT_EQ(narrow.GetByteSize(), 4u);
    EXPECT_EQ(wide.GetByteSize(), 8u);
    EXPECT_EQ(narrow.GetAddress(), 0x100u);
    EXPECT_EQ(elsewhere.GetAddress(), 0x200u);
    EXPECT_EQ(again.GetByteSize(), 4u);
    EXPECT_NE(again.GetSerialNo(), narrow.GetSerialNo());
    const CSymbol pointer(QStringLiteral("p"), CTypeDecl(1, QStringLiteral("int *")), at100);
    EXPECT_EQ(pointer.GetTypeTag(), U32(CTypeDecl::TAG_POINTER));
    EXPECT_EQ(pointer.GetMemberCount(), 1u);
    const CSymbol array(QStringLiteral("a"), CTypeDecl(1, QStringLiteral("short [2][3]")), at100);
    // Children are counted across all dimensions: 2 * 3 = 6 elements, not 2 rows.
    EXPECT_EQ(array.GetMemberCount(), 6u);
    // A constant location gives its value without a target.
    const CSymbol constant(QStringLiteral("c"), CTypeDecl(1, QStringLiteral("int")), ElfLoc_Const(0x1234));
    bool read = false;
    // ReadValueData only returns the bytes. Storing them changes the symbol, so this is done on a
    // copy that is not const.
    CSymbol value = constant;
    value.SetValueData(constant.ReadValueData());
    EXPECT_EQ(value.GetValueU64(&read), 0x1234u);
    EXPECT_TRUE(read);
}

TEST_F(DemoSymbols, ReopenedProgramNeverGetsASymbolOfTheOldFile)
{
    const ELF_SYM_HANDLE counter = Global("g_counter");
    ASSERT_NE(counter, 0u);
    const CSymbol before(counter);
    ASSERT_EQ(before.GetName(), QStringLiteral("g_counter"));
    // Without an entry here, the check for an empty cache after the second open would prove
    // nothing.
    ASSERT_GT(CSymbol::GetCacheSize(), 0);
    // The same handle number in another program names another entry (or none).
    ASSERT_EQ(ELF_Open(TargetPath("rv32_demo-O2.elf")), 0);
    // Opening the other program must empty the cache by itself; the test does not call ELF_Close
    // in between.
    EXPECT_EQ(CSymbol::GetCacheSize(), 0);
    const CSymbol after(counter);
    // The old handle may mean anything in this program, so the expected name and size come from
    // the program's own queries instead of fixed values.
    EXPECT_EQ(after.GetName(), ELF_GetSymName(counter));
    EXPECT_EQ(after.GetByteSize(), ELFAPI_GetSymSize(counter));
    // Reopening the first file gives its symbol again.
    ASSERT_EQ(ELF_Open(TargetPath("cm3_demo.elf")), 0);
    // The handle is looked up by name again instead of reusing the old number.
    const CSymbol reopened(Global("g_counter"));
    EXPECT_EQ(reopened.GetName(), QStringLiteral("g_counter"));
    EXPECT_EQ(reopened.GetAddress(), before.GetAddress());
}

TEST_F(DemoSymbols, TypesModuleShapes)
{
    CSymbol bits(Global("g_bits"));
    EXPECT_EQ(bits.GetTypeTag(), U32(CTypeDecl::TAG_STRUCT));
    const CSymbol &high = Member(bits, "high");
    ASSERT_TRUE(high.IsValid());
    EXPECT_EQ(high.GetBitSize(), 7u);
    // The field after the zero-width one lies in the second word of the structure.
    EXPECT_EQ(high.GetAddress(), bits.GetAddress() + 4);
    CSymbol colour(Global("g_colour"));
    EXPECT_EQ(colour.GetTypeTag(), U32(CTypeDecl::TAG_ENUM));
    EXPECT_EQ(colour.GetEnumerators().value(40), QStringLiteral("COLOUR_BLUE"));
    CSymbol word(Global("g_word"));
    EXPECT_EQ(word.GetTypeTag(), U32(CTypeDecl::TAG_UNION));
    // Union members all start at the address of the union itself.
    EXPECT_EQ(Member(word, "half").GetAddress(), word.GetAddress());
    CSymbol outer(Global("g_outer"));
    // An index equal to the member count is one past the end and must give the invalid symbol.
    EXPECT_EQ(outer.GetChild(outer.GetMemberCount()).IsValid(), false);
    CSymbol list(Global("g_list"));
    EXPECT_EQ(list.GetTypeTag(), U32(CTypeDecl::TAG_POINTER));
    EXPECT_EQ(CSymbol(Global("s_file_static")).GetByteSize(), 4u);
}

// Value bytes as stored and the numbers taken from them.
TEST_F(DemoSymbols, StoredBytesAndNumbers)
{
    CSymbol bits(Global("g_bits"));
    CSymbol high = Member(bits, "high"); // 7 bits at bit 0 of its unit
    CSymbol sign = Member(bits, "sign"); // signed, 4 bits at bit 7
    ASSERT_TRUE(sign.IsValid());
    EXPECT_EQ(sign.GetBitOffset(), 7u);
    sign.SetValueData(QByteArray::fromHex("80070000")); // bits 7..10 = 0b1111
    bool read = false;
    // With true, the field is shifted down to bit 0: the little-endian bytes give 0x780, and 0x780
    // >> 7 = 0xF. The field is signed, yet this unsigned read does not extend the sign.
    EXPECT_EQ(sign.GetValueU64(&read, true), 0xFu);
    EXPECT_TRUE(read);
    // With false, the field's bits stay at their place in the unit, hence 0x780.
    EXPECT_EQ(sign.GetValueU64(&read, false), 0x780u);
    high.SetValueData(QByteArray::fromHex("ff"));
    EXPECT_EQ(high.GetValueBytes(), QByteArray::fromHex("ff000000")) << "padded to the 4 bytes of the unit";
    // The stored 0xFF is cut to the field's 7 bits, giving 0x7F.
    EXPECT_EQ(high.GetValueU64(&read, true), 0x7Fu);

    CSymbol counter(Global("g_counter"));
    // SetValueData returns true when the stored value changes. Two bytes for a 4-byte symbol are
    // accepted and filled up with zeros.
    EXPECT_TRUE(counter.SetValueData(QByteArray::fromHex("1122")));
    EXPECT_EQ(counter.GetValueBytes(), QByteArray::fromHex("11220000"));
    // After the zero fill these are the bytes already stored, so nothing changes and the result is
    // false.
    EXPECT_FALSE(counter.SetValueData(QByteArray::fromHex("11220000")));
    // Nine bytes are more than the symbol holds: the call is refused and the earlier value stays,
    // as the next check shows.
    EXPECT_FALSE(counter.SetValueData(QByteArray(9, 'x')));
    EXPECT_EQ(counter.GetValueBytes(), QByteArray::fromHex("11220000"));
    EXPECT_EQ(counter.GetValueU64(&read), 0x2211u);

    CSymbol i8(Global("g_i8"));
    i8.SetValueData(QByteArray::fromHex("f9"));
    // 0xF9 is 249, and as a signed byte 249 - 256 = -7.
    EXPECT_EQ(i8.GetValueI64(&read), -7);
    CSymbol flag(Global("g_flag"));
    flag.SetValueData(QByteArray::fromHex("05"));
    // A stored 5 reads as 1, since a boolean's number is only 0 or 1.
    EXPECT_EQ(flag.GetValueU64(&read), 1u);
    CSymbol dbl(Global("g_double"));
    dbl.SetValueData(QByteArray::fromHex("000000000000e8bf"));
    // Read from the last byte down, this is 0xBFE8000000000000: sign set, exponent -1, fraction
    // 1.5, so -(1.5 * 0.5) = -0.75.
    EXPECT_EQ(dbl.GetValueDouble(&read), -0.75);
    EXPECT_TRUE(read);
    CSymbol matrix(Global("g_matrix"));
    // An array has no number of its own and gives its address, as in C; no bytes were stored for
    // it.
    EXPECT_EQ(matrix.GetValueU64(&read), matrix.GetAddress());

    // Fewer bytes than the size are no value; values are forgotten down the tree.
    CSymbol empty(Global("g_u64"));
    empty.SetValueData(QByteArray());
    EXPECT_EQ(empty.GetValueU64(&read), 0u);
    // The returned 0 could also be a real value, so only this flag tells that nothing was read.
    EXPECT_FALSE(read);
    bits.GetChild(0);
    bits.SetValueData(QByteArray(8, '\1'));
    bits.ClearValues();
    EXPECT_TRUE(bits.GetValueBytes().isEmpty());
}

TEST_F(DemoSymbols, ReadWithoutTargetIsUnknownNotZero)
{
    // Nothing is connected and nothing of the target is cached: the bytes are unknown.
    TargetCaches_InvalidateAll();
    const CSymbol counter(Global("g_counter"));
    // Makes sure that the empty result below comes from the missing target and not from a symbol
    // without an address.
    ASSERT_NE(counter.GetAddress(), CSymbol::NO_ADDRESS);
    EXPECT_TRUE(counter.ReadValueData().isEmpty());
}

TEST_F(DemoSymbols, ValuesFromSavedMemoryBlocks)
{
    const CSymbol counter(Global("g_counter"));
    const U64 address = counter.GetAddress();
    EXPR_MEM_BLOCKS blocks;
    // Data holds the bytes of the ranges one after another: the first 4 belong to 0x10, the next 8
    // start at address - 2. The counter's first byte is therefore the third of the second block,
    // 03.
    blocks.Ranges = {{0x10, 4}, {address - 2, 8}};
    blocks.Data = QByteArray::fromHex("aabbccdd"
                                      "0102030405060708");
    EXPECT_EQ(counter.ReadValueDataFrom(address, 4, blocks), QByteArray::fromHex("03040506"));
    // The block ends after address + 5, so only 07 and 08 of the 4 bytes asked for exist. A partly
    // covered value gives nothing instead of a short result.
    EXPECT_TRUE(counter.ReadValueDataFrom(address + 4, 4, blocks).isEmpty()) << "runs past the block";
    blocks.MaxValueSize = 2;
    // MaxValueSize shortens the read: of the 4 bytes asked for, the first 2 come back.
    EXPECT_EQ(counter.ReadValueDataFrom(address, 4, blocks), QByteArray::fromHex("0304"));
}

} // namespace
