#pragma once

// The value object of the debugger: one program variable, member, function, constant or
// intermediate result, with its C type, its data location on the target and the bytes of its
// current value. Built from a program-model handle, or from a name, a type description and a
// location (results and casts). Constructions are kept in a process-wide cache keyed by all of
// their inputs, the few thousand most recently used; the cache empties itself when another
// program file is opened or the program is closed, so no object of an earlier file is ever
// handed out.
//
// GUI thread only: the cache, the serial counter and the invalid symbol have no lock. Queries
// of the debug information take ELF_ModelMutex around them.

#include "expr/SymbolText.h"
#include "expr/TypeDecl.h"
#include "foundation/Types.h"
#include "program/reader/handles/SymHandle.h"
#include "program/reader/handles/SymLocation.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <map>
#include <memory>

// Saved target memory that a value can be taken from instead of the target: blocks whose bytes
// lie one after the other in Data.
struct EXPR_MEM_BLOCKS
{
    struct RANGE
    {
        U64 Start = 0;
        U64 Size = 0;
    };
    QList<RANGE> Ranges;
    QByteArray Data;
    U32 MaxValueSize = 8;
};

class CSymbol
{
public:
    // Debug-information tags of the symbol and its type (DWARF numbers), besides the type
    // shapes of CTypeDecl::TYPE_TAGS.
    enum SYM_TAGS : U32
    {
        TAG_LABEL = 10, // every entry of the ELF symbol table
        TAG_TYPEDEF = 22,
        TAG_CONSTANT = 39,
        TAG_ENUMERATOR = 40,
        TAG_SUBPROGRAM = 46,
    };
    enum FLAGS : U32
    {
        FLAG_SCOPE_RESULT = 1,        // the whole word: a result of the scope operator "::"
        FLAG_EXPRESSION_ROOT = 0x400, // no parent for paths; a member's place still follows its parent
    };
    static constexpr U64 NO_FRAME_PC = ~0ull;
    static constexpr U64 NO_ADDRESS = ~0ull;
    enum : U32
    {
        MAX_SCALAR_SIZE = 8, // larger values are read by their members, except:
        MAX_FLOAT_SIZE = 16, // a long double of 16 bytes (RISC-V) is read whole
    };

    CSymbol();
    // The symbol of a program-model entity at a frame PC (NO_FRAME_PC: none), as child `index`
    // of `parent` (-1 and null for none). The parent must outlive the symbol.
    CSymbol(ELF_SYM_HANDLE handle, U64 framePC = NO_FRAME_PC, int index = -1,
            const CSymbol *parent = nullptr);
    // A symbol without handle: a result, a cast, an element without element entry.
    CSymbol(const QString &name, const CTypeDecl &type, const ELF_SYM_LOC &location);
    CSymbol(const CSymbol &other);
    CSymbol &operator=(const CSymbol &other);
    ~CSymbol();

    bool IsValid() const { return !Name.isEmpty() || !TypeDecl.FullText.isEmpty(); }
    static const CSymbol &GetInvalid();

    U64 GetSerialNo() const { return SerialNo; }
    ELF_SYM_HANDLE GetHandle() const { return Handle; }
    // The stored name; empty for an unnamed member (GetName makes one up).
    QString GetRawName() const { return Name; }
    void SetName(const QString &name);
    U32 GetSymTag() const { return SymTag; }
    U32 GetTypeTag() const { return TypeTag; }
    CTypeDecl GetTypeDecl() const { return TypeDecl; }
    U32 GetElfClass() const { return ElfClass; }
    U64 GetByteSize() const { return ByteSize; }
    U64 GetBitSize() const { return BitSize; }
    U64 GetBitOffset() const { return BitOffset; }
    int GetIndex() const { return Index; }
    U32 GetMemberCount() const { return MemberCount; }
    U32 GetBaseCount() const { return BaseCount; }
    QString GetBaseList() const { return BaseList; }
    QByteArray GetValueBytes() const { return ValueBytes; }
    QByteArray GetConstBytes() const { return ConstBytes; }
    // ValueBytes when any, else ConstBytes.
    QByteArray GetCurrentBytes() const { return ValueBytes.isEmpty() ? ConstBytes : ValueBytes; }
    const QMap<I64, QString> &GetEnumerators() const { return Enumerators; }
    U32 GetFlags() const { return Flags; }
    void MarkExpressionRoot() { Flags |= FLAG_EXPRESSION_ROOT; }
    bool GetAllowNullTarget() const { return AllowNullTarget != 0; }

    // Takes a heap copy of a valid parent (the parent pointer is cleared).
    void SetParent(const CSymbol &parent);
    // The parent for paths and locations: none for an expression root, else the owned copy,
    // else the parent pointer.
    const CSymbol *GetParent() const;
    const CSymbol &GetRoot() const;

    // The stored location; a one-piece constant location also gives the constant bytes.
    void SetLocation(const ELF_SYM_LOC &location);
    ELF_SYM_LOC GetStoredLocation() const { return Location; }
    // Whether the location depends on a call frame.
    bool IsLocal() const;
    // The data location now, evaluated in the selected frame.
    ELF_SYM_LOC GetLocation() const;
    bool HasLocation() const { return GetLocation().Count != 0; }
    bool IsConstantValue() const;
    // A variable of the program without a place at the selected frame's PC, or whose register
    // that frame cannot recover: it has no value there.
    bool IsOptimizedOut() const;
    // The object's address, NO_ADDRESS when it has none in memory.
    U64 GetAddress() const;
    // A pointer's value (bit field cut), an array's or a 1-byte object's address; else
    // NO_ADDRESS.
    U64 GetTargetAddress() const;
    int GetLocationValueOffset() const;

    // The value bytes read now (not stored): empty when they are unknown, for example because
    // the target could not be read or is disconnected and nothing of it is cached.
    QByteArray ReadValueData() const;
    // The value bytes at an address taken from saved memory blocks; without blocks, from the
    // target as ReadValueData.
    QByteArray ReadValueDataFrom(U64 address, U64 size, const EXPR_MEM_BLOCKS &blocks) const;
    // Stores new value bytes: whether they differ from the previous ones.
    bool SetValueData(const QByteArray &bytes);
    // Forgets the values of this symbol and of every created child.
    void ClearValues();

    // The current value as a number; *read tells whether there was one.
    U64 GetValueU64(bool *read, bool cutBitField = true) const;
    I64 GetValueI64(bool *read) const;
    double GetValueDouble(bool *read) const;

    bool HasPointerAncestor() const;
    bool IsPointerTargetChild() const;
    void AllowNullPointerTargets();

    // ---- Children (SymbolMembers.cpp) ----
    // Child `index`: a member or base-class part of a structure, class or union, an element
    // (flat) or sub-array of an array, the index-th object at a pointer or reference. Made on
    // first use and kept; the invalid symbol when the index is refused or nothing can be made.
    const CSymbol &GetChild(U32 index, bool flat = true);
    // The member of that name, through base classes and anonymous members.
    const CSymbol &FindMember(const QString &name);
    // The created descendant with that serial number.
    const CSymbol &FindDescendant(U64 serialNo, int depth = 0) const;
    // The name, or "<<anonymous>_N>" for the N-th unnamed member of its parent.
    QString GetName() const;
    // A function's display name, else GetName.
    QString GetDisplayName() const;
    // The C expression that designates this symbol, built once.
    QString GetExpression() const;

    // ---- Texts (SymbolText.cpp) ----
    QString GetTypeText() const;
    QString GetSizeText(bool withUnit) const;
    QString GetScopeText() const;
    QString GetAccessText() const;
    QString GetLocationText(bool grouped, bool prefixed) const;
    U32 GetValueTypeCode() const;
    bool IsCharDisplayEnabled() const;
    bool HasValueText() const;
    QString GetValueText(int format, bool prefixed, bool withChars, bool grouped) const;
    QString GetEditText(int format) const;
    // The title and rows of the symbol's tool tip.
    SYMBOL_TOOLTIP GetToolTipData(bool withScope) const;
    // Hands GetToolTipData to the registered tool-tip show function; returns an empty text.
    QString GetToolTip(bool withScope) const;
    void SetStringText(const QByteArray &bytes);
    QString GetStringText() const { return StringText; }
    // 32 bytes at a pointer's target or at an array; empty when there is no such place.
    QByteArray ReadStringData() const;
    QString GetEnumeratorName(I64 value) const;
    // The most bytes read at once for the value: MAX_SCALAR_SIZE, or MAX_FLOAT_SIZE for a
    // 16-byte long double.
    U64 GetMaxReadSize() const;
    // A one-byte value read as signed: a signed char, or an enumeration with a negative value.
    bool IsSignedByte() const;
    // The bytes to write for a typed-in text, never more than ByteSize; empty when the text
    // is refused. *asText tells that the text was taken as characters.
    QByteArray ParseValueText(const QString &text, int radix, bool *asText) const;
    QByteArray ParseFunctionPointerText(const QString &text) const;

    // Symbols the cache holds now; never more than CACHE_CAPACITY, the least recently used
    // construction is dropped first.
    static qsizetype GetCacheSize();
    static constexpr qsizetype CACHE_CAPACITY = 4096;

private:
    void InitFromHandle(ELF_SYM_HANDLE handle, U64 framePC, int index);
    void InitTypeInfo(ELF_SYM_HANDLE type);
    QByteArray GetConstantBytes(ELF_SYM_HANDLE handle) const;
    ELF_SYM_LOC EvalLocation() const;
    bool IsArray() const { return TypeTag == CTypeDecl::TAG_ARRAY; }
    void CopyFrom(const CSymbol &other);
    static U64 NextSerialNo();
    U64 ElementSize() const;
    const CSymbol *FirstChildOfSize(U64 size) const;
    CSymbol MakeElementChild(U32 index, bool pointerTarget) const;
    CSymbol MakeSubArrayChild(U32 index) const;
    CSymbol MakeMemberChild(U32 index) const;
    QString BuildExpression() const;
    int GetFormatTypeId() const;
    ELF_SYM_HANDLE PointeeFunctionType() const;
    QString FormatValue(U64 value, int format, int digits, bool prefixed, bool grouped) const;
    QString LongDoubleText(int format, bool prefixed, bool grouped) const;
    QString QuotedStringText() const;

    U64 SerialNo = 0;
    ELF_SYM_HANDLE Handle = 0;
    QString Name;
    U8 AllowNullTarget = 0;
    U32 SymTag = 0;
    U32 TypeTag = 0;
    CTypeDecl TypeDecl;
    U32 ElfClass = 0;
    U64 ByteSize = 0;
    U64 BitSize = 0;
    U64 BitOffset = 0; // from the least significant bit of the ByteSize bytes read
    int Index = -1;
    U32 MemberCount = 0;
    U32 BaseCount = 0;
    QString BaseList;
    std::map<U32, std::unique_ptr<CSymbol>> Children; // owned; each child's Parent is this
    std::unique_ptr<CSymbol> OwnedParent;
    const CSymbol *Parent = nullptr; // not owned
    QByteArray ValueBytes;
    QByteArray ConstBytes;
    QString StringText;       // the display text of a character string (SetStringText)
    mutable QString ExprPath; // built on first use by GetExpression
    QMap<I64, QString> Enumerators;
    U32 Flags = 0;
    ELF_SYM_LOC Location{};
};
