#pragma once

// The description of a C type given as text: a type name of the debug information, the type
// operand of a cast or of sizeof, or a basic type the evaluator picks. Sizes and signedness of
// the basic types come from the core's type query (foundation/ValueFormat.h) for the program's
// ELF class. Descriptions are cached by ELF class and whole text; the cache empties itself when
// another program file is opened or the program is closed.
//
// GUI thread only: the cache has no lock.

#include "foundation/Types.h"

#include <QString>
#include <QStringList>

class CTypeDecl
{
public:
    // Basic type ids, the ids of the core's type query. TYPE_POINTER is only asked for sizes;
    // TYPE_ENUM is both a Kind and a size question.
    enum TYPE_IDS : U32
    {
        TYPE_VOID = 0,
        TYPE_CHAR = 1,
        TYPE_UNSIGNED_CHAR = 2,
        TYPE_SHORT = 3,
        TYPE_UNSIGNED_SHORT = 4,
        TYPE_INT = 5,
        TYPE_UNSIGNED_INT = 6,
        TYPE_LONG = 7,
        TYPE_UNSIGNED_LONG = 8,
        TYPE_LONG_LONG = 9,
        TYPE_UNSIGNED_LONG_LONG = 10,
        TYPE_FLOAT = 11,
        TYPE_DOUBLE = 12,
        TYPE_LONG_DOUBLE = 13,
        TYPE_BOOL = 14,
        TYPE_POINTER = 15,
        TYPE_ENUM = 16,
    };
    // Debug-information tags of a type's shape.
    enum TYPE_TAGS : int
    {
        TAG_NONE = 0,
        TAG_ARRAY = 1,
        TAG_CLASS = 2,
        TAG_ENUM = 4,
        TAG_POINTER = 15,
        TAG_REFERENCE = 16,
        TAG_STRUCT = 19,
        TAG_UNION = 23,
        TAG_BASE = 36,
    };
    // Slots of ArrayInfo.
    enum ARRAY_INFO : int
    {
        ARRAY_TOTAL_SIZE = 0,
        ARRAY_ELEMENT_SIZE = 1,
        ARRAY_ELEMENT_COUNT = 2,
        ARRAY_DIMENSION_COUNT = 3,
        ARRAY_FIRST_DIMENSION = 4, // outermost first
        ARRAY_MAX_DIMENSIONS = 10,
        ARRAY_INFO_SIZE = ARRAY_FIRST_DIMENSION + ARRAY_MAX_DIMENSIONS,
    };
    enum ARRAY_PARSE_STATUS : int
    {
        ARRAY_PARSE_OK = 0,
        ARRAY_PARSE_FAILED = -1, // too many dimensions or a size beyond 64 bits
    };

    U32 Kind = TYPE_VOID; // a basic type id, TYPE_ENUM, or 0 for no basic type
    U64 Size = 0;
    U32 Attr = 0; // the core's third value for a basic type; the core's meaning
    U8 IsSigned = 0;
    U32 ElfClass = 0; // 1 32-bit, 2 64-bit program, 0 none
    U64 ArrayInfo[ARRAY_INFO_SIZE] = {};
    QString StorageClass;    // "static", "register", "auto", "extern", "mutable" standing alone
    QStringList Qualifiers;  // "const", "volatile", "restrict", "_Atomic" standing alone
    QStringList Declarators; // "*", "&", "[" in text order; the last is the outermost shape
    QString BaseText;        // without storage words, declarators and qualifiers
    QString Name;            // BaseText without "enum", "struct", "union", "class", "typedef"
    QString FullText;        // the text with its synonyms replaced

    CTypeDecl() = default;
    // The description of a declaration text, from the cache when it was made before.
    CTypeDecl(int elfClass, const QString &text);
    // The description of a basic type id.
    CTypeDecl(int elfClass, int basicTypeId);

    // Fills the fields from a normalised text; always 0.
    int Parse(const QString &text);
    // Reads the "[n]" groups of the text into ArrayInfo.
    int ParseArrayInfo(const QString &text);

    QString GetName() const { return Name; }
    int GetTypeTag() const;
    CTypeDecl GetElementType() const;
    bool IsEnum() const;
    bool IsStruct() const;
    bool IsUnion() const;
    bool IsClass() const;
    bool IsSinglePointer() const;
    bool IsIntegerOrPointer() const;
    U64 GetDefaultSize() const;

    // The first synonym of the table found as a whole word, replaced by its canonical name.
    static QString NormalizeSynonyms(const QString &text);
    // The basic type id a name ends with as a whole word, else 0.
    static U32 GetBaseTypeId(const QString &name);
    static QString GetBaseTypeName(int basicTypeId);

private:
    QString LastDeclarator() const { return Declarators.isEmpty() ? QString() : Declarators.last(); }
    bool StartsWithWord(const char *word) const;
};
