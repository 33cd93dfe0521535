// The C type-name parser over a table of type texts: synonyms, basic kinds (whole words only),
// qualifiers and storage words removed as whole words, declarators, array shapes and sizes in
// the ILP32 and LP64 data models; and the cache, which keeps the ELF classes apart and empties
// itself when the program file changes.

#include "DataModels.h"
#include "common/TextLists.h"
#include "common/TypeInfoQuery.h"

#include "expr/TypeDecl.h"
#include "program/model/ProgramModel.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// One type text, described for a 32-bit and a 64-bit program.
struct TypeCase
{
    const char *text;
    const char *fullText;
    const char *baseText;
    const char *name;
    U32 kind;
    int tag;
    U64 size32;
    U64 size64;
    QStringList declarators;
    QStringList qualifiers;
    const char *storageClass;
};

class TypeTable : public ::testing::TestWithParam<TypeCase>
{
protected:
    CTypeInfoQueryScope m_Query{DataModelQuery};
};

TEST_P(TypeTable, Describes)
{
    const TypeCase &c = GetParam();
    for (const int elfClass : {1, 2}) {
        const CTypeDecl type(elfClass, QString::fromUtf8(c.text));
        EXPECT_EQ(type.FullText, QString::fromUtf8(c.fullText)) << c.text;
        EXPECT_EQ(type.BaseText, QString::fromUtf8(c.baseText)) << c.text;
        EXPECT_EQ(type.Name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(type.Kind, c.kind) << c.text;
        EXPECT_EQ(type.GetTypeTag(), c.tag) << c.text;
        EXPECT_EQ(type.Size, elfClass == 1 ? c.size32 : c.size64) << c.text << " class " << elfClass;
        EXPECT_EQ(type.Declarators, c.declarators) << c.text;
        EXPECT_EQ(type.Qualifiers, c.qualifiers) << c.text;
        EXPECT_EQ(type.StorageClass, QString::fromUtf8(c.storageClass)) << c.text;
    }
}

using T = CTypeDecl;
// clang-format off
INSTANTIATE_TEST_SUITE_P(TypeNames, TypeTable, ::testing::Values(
    // Synonyms, replaced only as whole words.
    TypeCase{"unsigned long int", "unsigned long", "unsigned long", "unsigned long", T::TYPE_UNSIGNED_LONG, T::TAG_BASE, 4, 8, {}, {}, ""},
    TypeCase{"long unsigned int", "unsigned long", "unsigned long", "unsigned long", T::TYPE_UNSIGNED_LONG, T::TAG_BASE, 4, 8, {}, {}, ""},
    // "signed char" keeps its sign word: it is signed where plain char is not.
    TypeCase{"signed char", "signed char", "signed char", "signed char", T::TYPE_CHAR, T::TAG_BASE, 1, 1, {}, {}, ""},
    TypeCase{"char signed", "signed char", "signed char", "signed char", T::TYPE_CHAR, T::TAG_BASE, 1, 1, {}, {}, ""},
    TypeCase{"unsigned", "unsigned int", "unsigned int", "unsigned int", T::TYPE_UNSIGNED_INT, T::TAG_BASE, 4, 4, {}, {}, ""},
    TypeCase{"signed", "int", "int", "int", T::TYPE_INT, T::TAG_BASE, 4, 4, {}, {}, ""},
    TypeCase{"long unsigned", "unsigned long", "unsigned long", "unsigned long", T::TYPE_UNSIGNED_LONG, T::TAG_BASE, 4, 8, {}, {}, ""},
    TypeCase{"int long long unsigned", "unsigned long long", "unsigned long long", "unsigned long long", T::TYPE_UNSIGNED_LONG_LONG, T::TAG_BASE, 8, 8, {}, {}, ""},
    TypeCase{"unsigned *", "unsigned int *", "unsigned int", "unsigned int", T::TYPE_UNSIGNED_INT, T::TAG_POINTER, 4, 8, {"*"}, {}, ""},
    TypeCase{"uint", "unsigned int", "unsigned int", "unsigned int", T::TYPE_UNSIGNED_INT, T::TAG_BASE, 4, 4, {}, {}, ""},
    TypeCase{"uint32_t", "uint32_t", "uint32_t", "uint32_t", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"long long int", "long long", "long long", "long long", T::TYPE_LONG_LONG, T::TAG_BASE, 8, 8, {}, {}, ""},
    TypeCase{"_Bool", "_Bool", "_Bool", "_Bool", T::TYPE_BOOL, T::TAG_BASE, 1, 1, {}, {}, ""},
    // "long double" is its own type; only the word "int" makes an int.
    TypeCase{"long double", "long double", "long double", "long double", T::TYPE_LONG_DOUBLE, T::TAG_BASE, 8, 16, {}, {}, ""},
    TypeCase{"myint", "myint", "myint", "myint", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"struct point", "struct point", "struct point", "point", T::TYPE_VOID, T::TAG_STRUCT, 0, 0, {}, {}, ""},
    TypeCase{"struct tx_buf *", "struct tx_buf *", "struct tx_buf", "tx_buf", T::TYPE_VOID, T::TAG_POINTER, 4, 8, TextList({"*"}), {}, ""},
    TypeCase{"union value", "union value", "union value", "value", T::TYPE_VOID, T::TAG_UNION, 0, 0, {}, {}, ""},
    TypeCase{"class CFoo", "class CFoo", "class CFoo", "CFoo", T::TYPE_VOID, T::TAG_CLASS, 0, 0, {}, {}, ""},
    TypeCase{"enum mode", "enum mode", "enum mode", "mode", T::TYPE_ENUM, T::TAG_ENUM, 4, 4, {}, {}, ""},
    TypeCase{"enum mode *", "enum mode *", "enum mode", "mode", T::TYPE_ENUM, T::TAG_POINTER, 4, 8, TextList({"*"}), {}, ""},
    // Qualifiers, storage words and type keywords go only as whole words.
    TypeCase{"constraint_t", "constraint_t", "constraint_t", "constraint_t", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"automobile", "automobile", "automobile", "automobile", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"classifier", "classifier", "classifier", "classifier", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"struct structure", "struct structure", "struct structure", "structure", T::TYPE_VOID, T::TAG_STRUCT, 0, 0, {}, {}, ""},
    TypeCase{"struct_t", "struct_t", "struct_t", "struct_t", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"union2", "union2", "union2", "union2", T::TYPE_VOID, T::TAG_NONE, 0, 0, {}, {}, ""},
    TypeCase{"class", "class", "class", "", T::TYPE_VOID, T::TAG_CLASS, 0, 0, {}, {}, ""},
    TypeCase{"const volatile unsigned int", "const volatile unsigned int", "unsigned int", "unsigned int", T::TYPE_UNSIGNED_INT, T::TAG_BASE, 4, 4, {}, {}, ""},
    TypeCase{"static int", "static int", "int", "int", T::TYPE_INT, T::TAG_BASE, 4, 4, {}, {}, ""},
    TypeCase{"char * const", "char * const", "char", "char", T::TYPE_CHAR, T::TAG_POINTER, 4, 8, TextList({"*"}), TextList({"const"}), ""},
    TypeCase{"const char *", "const char *", "char", "char", T::TYPE_CHAR, T::TAG_POINTER, 4, 8, TextList({"*"}), {}, ""},
    TypeCase{"char *static", "char *static", "char", "char", T::TYPE_CHAR, T::TAG_POINTER, 4, 8, TextList({"*"}), {}, "static"},
    // Arrays (of pointers too), pointers and references.
    TypeCase{"char [16]", "char [16]", "char", "char", T::TYPE_CHAR, T::TAG_ARRAY, 16, 16, TextList({"["}), {}, ""},
    TypeCase{"char *[4]", "char *[4]", "char", "char", T::TYPE_CHAR, T::TAG_ARRAY, 16, 32, TextList({"*", "["}), {}, ""},
    TypeCase{"int [2][3]", "int [2][3]", "int", "int", T::TYPE_INT, T::TAG_ARRAY, 24, 24, TextList({"[", "["}), {}, ""},
    TypeCase{"long [2][2]", "long [2][2]", "long", "long", T::TYPE_LONG, T::TAG_ARRAY, 16, 32, TextList({"[", "["}), {}, ""},
    TypeCase{"int &", "int &", "int", "int", T::TYPE_INT, T::TAG_REFERENCE, 0, 0, TextList({"&"}), {}, ""},
    TypeCase{"int **", "int **", "int", "int", T::TYPE_INT, T::TAG_POINTER, 4, 8, TextList({"*", "*"}), {}, ""}));
// clang-format on

TEST(TypeDecl, ArrayShapesAndElementTypes)
{
    CTypeInfoQueryScope query(DataModelQuery);
    const CTypeDecl pointers(1, QStringLiteral("char *[4]"));
    EXPECT_EQ(pointers.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT], 4u);
    EXPECT_EQ(pointers.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_SIZE], 4u);
    const CTypeDecl pointer = pointers.GetElementType();
    EXPECT_EQ(pointer.FullText, QStringLiteral("char *"));
    EXPECT_EQ(pointer.GetTypeTag(), CTypeDecl::TAG_POINTER);
    EXPECT_EQ(pointer.GetElementType().FullText, QStringLiteral("char"));
    EXPECT_TRUE(pointer.IsSinglePointer());
    EXPECT_TRUE(pointer.IsIntegerOrPointer());

    const CTypeDecl matrix(1, QStringLiteral("int [2][3]"));
    EXPECT_EQ(matrix.ArrayInfo[CTypeDecl::ARRAY_DIMENSION_COUNT], 2u);
    EXPECT_EQ(matrix.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION], 2u);
    EXPECT_EQ(matrix.ArrayInfo[CTypeDecl::ARRAY_FIRST_DIMENSION + 1], 3u);
    EXPECT_EQ(matrix.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT], 6u);
    const CTypeDecl row = matrix.GetElementType();
    EXPECT_EQ(row.FullText, QStringLiteral("int [3]"));
    EXPECT_EQ(row.Size, 12u);
    EXPECT_EQ(row.GetElementType().FullText, QStringLiteral("int"));

    // Eleven dimensions are too many: no array information, the rest of the description stays.
    const CTypeDecl deep(1, QStringLiteral("int [1][1][1][1][1][1][1][1][1][1][1]"));
    EXPECT_EQ(deep.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT], 0u);
    EXPECT_EQ(deep.ArrayInfo[CTypeDecl::ARRAY_DIMENSION_COUNT], 0u);
    EXPECT_EQ(deep.Kind, CTypeDecl::TYPE_INT);
    // A size beyond 64 bits is refused, not wrapped.
    const CTypeDecl huge(1, QStringLiteral("int [4294967296][4294967296]"));
    EXPECT_EQ(huge.ArrayInfo[CTypeDecl::ARRAY_TOTAL_SIZE], 0u);
    EXPECT_EQ(huge.ArrayInfo[CTypeDecl::ARRAY_ELEMENT_COUNT], 0u);

    // A function pointer: the parameter list is no expression, but the pointer shape counts.
    const CTypeDecl function(2, QStringLiteral("void (*)(int, char)"));
    EXPECT_EQ(function.GetTypeTag(), CTypeDecl::TAG_POINTER);
    EXPECT_EQ(function.Size, 8u);

    EXPECT_FALSE(CTypeDecl(1, QStringLiteral("double")).IsIntegerOrPointer());
    EXPECT_FALSE(CTypeDecl(1, QStringLiteral("long double")).IsIntegerOrPointer());
    EXPECT_TRUE(CTypeDecl(1, QStringLiteral("unsigned short")).IsIntegerOrPointer());
}

TEST(TypeDecl, BasicTypesById)
{
    CTypeInfoQueryScope query(DataModelQuery);
    const CTypeDecl longDouble(2, int(CTypeDecl::TYPE_LONG_DOUBLE));
    EXPECT_EQ(longDouble.FullText, QStringLiteral("long double"));
    EXPECT_EQ(longDouble.Size, 16u);
    EXPECT_EQ(longDouble.IsSigned, 1);
    const CTypeDecl byte(1, int(CTypeDecl::TYPE_UNSIGNED_CHAR));
    EXPECT_EQ(byte.Size, 1u);
    EXPECT_EQ(byte.IsSigned, 0);
    EXPECT_EQ(CTypeDecl::GetBaseTypeName(15), QString());
    EXPECT_EQ(CTypeDecl::GetBaseTypeName(-1), QString());
}

// The cache keeps the ELF classes apart, whichever comes first, and forgets every description
// when the program file changes.
TEST(TypeDecl, CacheKeysByClassAndEmptiesOnProgramChange)
{
    CTypeInfoQueryScope query(DataModelQuery);
    EXPECT_EQ(CTypeDecl(1, QStringLiteral("long")).Size, 4u);
    EXPECT_EQ(CTypeDecl(2, QStringLiteral("long")).Size, 8u);
    EXPECT_EQ(CTypeDecl(2, QStringLiteral("void *")).Size, 8u);
    EXPECT_EQ(CTypeDecl(1, QStringLiteral("void *")).Size, 4u);
    EXPECT_EQ(CTypeDecl(1, int(CTypeDecl::TYPE_LONG)).Size, 4u);
    EXPECT_EQ(CTypeDecl(2, int(CTypeDecl::TYPE_LONG)).Size, 8u);

    // With the built-in table installed the cached description is still handed out ...
    Util::SetCTypeInfoQuery(nullptr);
    EXPECT_EQ(CTypeDecl(2, QStringLiteral("long")).Size, 8u);
    // ... until the program file changes.
    const U64 stamp = ELF_OpenStamp();
    ELF_Close();
    EXPECT_NE(ELF_OpenStamp(), stamp);
    EXPECT_EQ(CTypeDecl(2, QStringLiteral("long")).Size, 4u);
}

} // namespace
