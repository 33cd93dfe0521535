// Texts and typed-in values of symbol values without a target: index texts of elements, the
// display text of character strings, type and size texts, value texts of stored bytes (enums,
// bools, characters), and the bytes a typed-in text becomes (refused numbers, texts cut to the
// array, bit fields that write only their own storage unit).

#include "expr/Symbol.h"
#include "expr/SymbolMembers.h"
#include "foundation/ValueFormat.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Keeps the demo program open for a test and owns the symbols under test. Tests build a symbol
// with Global, reach its children with GetChild or FindMember, and use Keep when a child must
// itself serve as a parent.
class DemoSymbolTexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ELF_Open(QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf")), 0) << "cm3_demo.elf not built";
    }
    void TearDown() override
    {
        // The symbols go first, so that none outlives the program file it was made from.
        m_Owners.clear();
        ELF_Close();
    }

    // A symbol of a global kept alive by the fixture (children point at their parents).
    CSymbol &Global(const char *name)
    {
        // Without a match the handle stays 0 and a symbol is still built from it, so a misspelt
        // name shows up in the later expectations, not here. If several globals share the name,
        // the last one wins.
        ELF_SYM_HANDLE found = 0;
        for (ELF_SYM_HANDLE handle : ELF_GetGlobalVariables())
            if (ELF_GetSymName(handle) == QLatin1String(name))
                found = handle;
        m_Owners.push_back(std::make_unique<CSymbol>(found));
        return *m_Owners.back();
    }
    // Stores a copy and returns that copy, not the argument. Children fetched through the returned
    // reference then have a parent that lives until TearDown.
    CSymbol &Keep(const CSymbol &symbol)
    {
        m_Owners.push_back(std::make_unique<CSymbol>(symbol));
        return *m_Owners.back();
    }

    // Each symbol has its own heap object, so references handed out earlier stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<CSymbol>> m_Owners;
};

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    // The cast keeps the low 8 bits, so 0xFF becomes one byte. Appending single characters also
    // keeps embedded zeros, which building from a C string would cut off.
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

} // namespace

TEST(SymbolIndexText, FlatIndexOverEveryDimension)
{
    // The last dimension runs fastest: with 3 columns, index 5 is 1 * 3 + 2 and gives "[1][2]".
    const CTypeDecl matrix(1, QStringLiteral("int [2][3]"));
    struct CASE
    {
        U64 Index;
        const char *Text;
    } cases[] = {{0, "[0][0]"}, {2, "[0][2]"}, {4, "[1][1]"}, {5, "[1][2]"}};
    for (const CASE &c : cases)
        EXPECT_EQ(Symbol_GetIndexText(c.Index, matrix), QLatin1String(c.Text)) << c.Index;
    EXPECT_EQ(Symbol_GetIndexText(3, CTypeDecl(1, QStringLiteral("char [8]"))), QStringLiteral("[3]"));
    // A type without dimensions has no index, so the text is empty and not "[3]".
    EXPECT_EQ(Symbol_GetIndexText(3, CTypeDecl(1, QStringLiteral("int"))), QString());
}

TEST_F(DemoSymbolTexts, StringTextEscapesAndMarksAMissingEnd)
{
    CSymbol &tag = Global("g_tag");
    // Without a zero byte the text gets "..." at its end. With one, the text stops there and the
    // 'x' behind it is dropped. A control byte without a short escape appears as a quoted octal
    // code, and no bytes give no text.
    struct CASE
    {
        QByteArray Bytes;
        const char *Text;
    } cases[] = {
        {Bytes({'a', 'b', '\n'}), "ab\\n..."},
        {Bytes({'a', '\r', 0, 'x'}), "a\\r"},
        {Bytes({1, 'z', 0}), "'\\001'z"},
        {QByteArray(), ""},
    };
    for (const CASE &c : cases) {
        tag.SetStringText(c.Bytes);
        EXPECT_EQ(tag.GetStringText(), QLatin1String(c.Text)) << c.Bytes.toHex().toStdString();
    }
}

TEST_F(DemoSymbolTexts, TypeAndSizeTextsOfBitFieldsAndArrays)
{
    CSymbol &bits = Global("g_bits");
    const CSymbol &mid = bits.FindMember(QStringLiteral("mid"));
    ASSERT_TRUE(mid.IsValid());
    // Bits 7 down to 3 make five bits, which the size text gives in bits instead of bytes. The
    // flag of GetSizeText only adds the unit.
    EXPECT_EQ(mid.GetTypeText(), QStringLiteral("unsigned int[7:3]"));
    EXPECT_EQ(mid.GetSizeText(true), QStringLiteral("5 Bit"));
    EXPECT_EQ(mid.GetSizeText(false), QStringLiteral("5"));
    CSymbol &matrix = Global("g_matrix");
    // 3 rows of 4 two-byte elements: 3 * 4 * 2 = 24 bytes, and 8 bytes for a row.
    EXPECT_EQ(matrix.GetSizeText(true), QStringLiteral("24 Bytes"));
    const CSymbol &row = matrix.GetChild(1, false);
    EXPECT_EQ(row.GetName(), QStringLiteral("[1]"));
    EXPECT_EQ(row.GetByteSize(), 8u);
    EXPECT_EQ(row.GetMemberCount(), 4u);
    // The row is kept before its child is taken, because the child builds its expression from its
    // parent.
    EXPECT_EQ(Keep(row).GetChild(2).GetExpression(), QStringLiteral("g_matrix[1][2]"));
    // With true the index counts single elements over all dimensions: 5 is 1 * 4 + 1, so "[1][1]".
    // With false it counts rows, which is why index 3 is refused below.
    EXPECT_EQ(matrix.GetChild(5, true).GetName(), QStringLiteral("[1][1]"));
    EXPECT_EQ(matrix.GetChild(5, true).GetByteSize(), 2u) << "an element, not a copy of a row";
    EXPECT_FALSE(Keep(Global("g_matrix")).GetChild(3, false).IsValid()) << "only 3 rows";
    // 24 is the size in bytes, but there are only 12 elements, so a check against the byte size
    // would not be enough.
    EXPECT_EQ(matrix.GetChild(24).IsValid(), false) << "an index beyond the elements is refused";
}

TEST_F(DemoSymbolTexts, NamesAndPathsOfMembersElementsAndTargets)
{
    CSymbol &outer = Global("g_outer");
    // The anonymous union is member 3; it is named by the unnamed places before it.
    const CSymbol &asInt = outer.FindMember(QStringLiteral("as_int"));
    ASSERT_TRUE(asInt.IsValid());
    EXPECT_EQ(asInt.GetName(), QStringLiteral("as_int"));
    EXPECT_EQ(asInt.GetParent()->GetName(), QStringLiteral("<<anonymous>_3>"));
    // These calls matter for their effect: they fill the first three places, so no unnamed place
    // is left before the union and its number drops from 3 to 0. The name is worked out anew on
    // each request.
    outer.GetChild(0);
    outer.GetChild(1);
    outer.GetChild(2);
    EXPECT_EQ(asInt.GetParent()->GetName(), QStringLiteral("<<anonymous>_0>"));
    const CSymbol &y = Keep(outer.FindMember(QStringLiteral("pos"))).FindMember(QStringLiteral("y"));
    EXPECT_EQ(y.GetExpression(), QStringLiteral("((g_outer).pos).y"));
    CSymbol &list = Global("g_list");
    CSymbol &first = Keep(list.GetChild(0));
    EXPECT_EQ(first.GetExpression(), QStringLiteral("g_list[0]"));
    // Index 0 of a pointer is the object it points at, so the member is written with an arrow and
    // without an index.
    EXPECT_EQ(first.FindMember(QStringLiteral("next")).GetExpression(), QStringLiteral("(g_list)->next"));
    // A member of a later object at the pointer keeps that object's index.
    CSymbol &second = Keep(list.GetChild(1));
    EXPECT_EQ(second.FindMember(QStringLiteral("value")).GetExpression(),
              QStringLiteral("(g_list[1]).value"));
    // Elements after the first share its type data under their own serial numbers.
    CSymbol &samples = Keep(Global("g_sensor").FindMember(QStringLiteral("samples")));
    const CSymbol &s0 = samples.GetChild(0);
    const CSymbol &s3 = samples.GetChild(3);
    EXPECT_EQ(s3.GetTypeText(), s0.GetTypeText());
    EXPECT_NE(s3.GetSerialNo(), s0.GetSerialNo());
    EXPECT_EQ(s3.GetExpression(), QStringLiteral("(g_sensor).samples[3]"));
    // Addresses are compared: the search must return the child object itself, not an equal copy.
    EXPECT_EQ(&samples.FindDescendant(s3.GetSerialNo()), &s3);
    // A serial number that belongs to no descendant gives an invalid symbol, as an unknown or
    // empty member name does below.
    EXPECT_FALSE(samples.FindDescendant(~0ull).IsValid());
    EXPECT_FALSE(outer.FindMember(QStringLiteral("no_such_member")).IsValid());
    EXPECT_FALSE(outer.FindMember(QString()).IsValid());
}

TEST_F(DemoSymbolTexts, ValueTextsOfStoredBytes)
{
    CSymbol &colour = Global("g_colour");
    // The target is little-endian, so the low byte comes first and these four bytes are 40.
    colour.SetValueData(Bytes({40, 0, 0, 0}));
    EXPECT_EQ(colour.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false),
              QStringLiteral("COLOUR_BLUE (40)"));
    // No enumerator has the value 7, so the number stands alone.
    colour.SetValueData(Bytes({7, 0, 0, 0}));
    EXPECT_EQ(colour.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false), QStringLiteral("7"));
    CSymbol &flag = Global("g_flag");
    // Any stored value other than zero reads as 1 for a bool, here 5.
    flag.SetValueData(Bytes({5}));
    bool read = false;
    EXPECT_EQ(flag.GetValueU64(&read), 1u);
    CSymbol &i8 = Global("g_i8");
    ASSERT_TRUE(i8.IsCharDisplayEnabled());
    i8.SetValueData(Bytes({'A'}));
    EXPECT_EQ(i8.GetValueText(Util::DISPLAY_FORMAT_DEC, false, true, false), QStringLiteral("65 ('A')"));
    EXPECT_EQ(i8.GetValueText(Util::DISPLAY_FORMAT_DEC, false, false, false), QStringLiteral("65"));
    CSymbol &tag = Global("g_tag");
    tag.SetStringText(Bytes({'a', 'b', '\n', 'c'}));
    EXPECT_EQ(tag.GetValueText(Util::DISPLAY_FORMAT_DEFAULT, true, true, false),
              QStringLiteral("\"ab\\nc...\""));
    // The edit text leaves out the quotes but keeps the escapes and the mark for the missing end.
    EXPECT_EQ(tag.GetEditText(Util::DISPLAY_FORMAT_DEFAULT), QStringLiteral("ab\\nc..."));
    // A structure has no value text of its own.
    CSymbol &sensor = Global("g_sensor");
    EXPECT_FALSE(sensor.HasValueText());
}

TEST_F(DemoSymbolTexts, TypedValuesStayWithinTheSymbol)
{
    CSymbol &bits = Global("g_bits");
    CSymbol &low = Keep(bits.FindMember(QStringLiteral("low")));
    // 0x9D is 10011 101 in binary: the upper five bits are mid, the lower three are low.
    low.SetValueData(Bytes({0x9D, 0xFF, 0xFF, 0xFF})); // low = 5, mid = 19, the rest all ones
    // Empty expected bytes mean the text is refused. "0x123456789" needs more than 32 bits and is
    // refused, not cut, while -7 in one byte is 0x100 - 7 = 0xF9. Text gets a closing zero only
    // where there is room: "ab" has one, "wxyz" fills its array, and "overflowing" is cut to 8
    // characters.
    struct CASE
    {
        const char *Symbol;
        const char *Text;
        QByteArray Expected;
        bool AsText;
    } cases[] = {
        {"g_counter", "12", Bytes({12, 0, 0, 0}), false},
        {"g_counter", "0x12345678", Bytes({0x78, 0x56, 0x34, 0x12}), false},
        {"g_counter", "hello", QByteArray(), false},
        {"g_counter", "0x123456789", QByteArray(), false},
        {"g_i8", "-7", Bytes({0xF9}), false},
        {"g_i8", "x", Bytes({'x'}), true},
        {"g_i8", "xyz", QByteArray(), false}, // no number and not one character: nothing is written
        {"g_label", "ab", Bytes({'a', 'b', 0}), true},
        {"g_label", "overflowing", QByteArray("overflow"), true},
        {"g_tag", "wxyz", QByteArray("wxyz"), true},
        {"g_scale_fn", "no_such_function", QByteArray(), false},
        {"g_scale_fn", "accumulate", QByteArray(), false}, // another signature is refused
    };
    for (const CASE &c : cases) {
        CSymbol &symbol = Global(c.Symbol);
        // Starts as the opposite of the expected answer, so a parse that leaves the flag untouched
        // fails the check below.
        bool asText = !c.AsText;
        const QByteArray bytes = symbol.ParseValueText(QString::fromLatin1(c.Text), 0, &asText);
        EXPECT_EQ(bytes.toHex().toStdString(), c.Expected.toHex().toStdString())
            << c.Symbol << " = " << c.Text;
        EXPECT_LE(U64(bytes.size()), symbol.GetByteSize()) << c.Symbol << " = " << c.Text;
        // The flag counts only when the text was accepted.
        if (!bytes.isEmpty()) {
            EXPECT_EQ(asText, c.AsText) << c.Symbol << " = " << c.Text;
        }
    }
    // 9 into a 3-bit field keeps its low 3 bits; the other bits of the unit stay as they were.
    bool asText = true;
    // 9 is 1001 in binary and its low three bits are 001, so the first byte goes from 0x9D to 0x98
    // | 1 = 0x99.
    const QByteArray word = low.ParseValueText(QStringLiteral("9"), 0, &asText);
    EXPECT_FALSE(asText);
    EXPECT_EQ(word.toHex().toStdString(), Bytes({0x99, 0xFF, 0xFF, 0xFF}).toHex().toStdString());
}
