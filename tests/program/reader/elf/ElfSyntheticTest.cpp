// Small ELF files made in the test show the reader's rules where the fixtures
// cannot: size completion, function-index ties, symbol lookups, extended section
// numbering, dynamic symbol names, byte order, and files whose tables lie.

#include "ElfTestSupport.h"

#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfSymbols.h"
#include "program/reader/elf/ElfTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace ElfTest;

namespace {

// The tests fill this by position, so the order of the members matters. Bind comes last with a
// default, which lets a row such as {"main", 0x1000, 0x20, STT_FUNC, 1} leave it out and become a
// global symbol.
struct SYMBOL
{
    std::string Name;
    U32 Value;
    U32 Size;
    U8 Type;
    U16 Section; // section index (1 .text, 2 .data, 3 .empty) or SHN_*
    U8 Bind = STB_GLOBAL;
};

// Builds a 32-bit executable: [1] .text 0x1000..0x1100, [2] .data 0x2000..0x2010,
// [3] .empty (size 0 at 0x3000), [4] .symtab, [5] .strtab, [6] .shstrtab, and
// optionally [7] .dynsym with [8] .dynstr.
struct ElfBuilder
{
    // Put16 and Put32 consult this on each write, so it has to be set before Build runs. Changing
    // it afterwards does not convert bytes already written.
    bool BigEndian = false;
    bool ExtendedNumbering = false; // e_shnum 0 and e_shstrndx 0xFFFF
    std::vector<SYMBOL> Symbols;
    std::vector<SYMBOL> DynamicSymbols;

    // The image under construction. Positions in it are kept as offsets rather than pointers,
    // because Append and Reserve grow the vector and may move its storage.
    std::vector<U8> Bytes;
    // Writes the low 16 bits of v over bytes that already exist. 0x1234 becomes 34 12 in a
    // little-endian file and 12 34 in a big-endian one.
    void Put16(size_t at, U32 v)
    {
        Bytes[at + (BigEndian ? 1 : 0)] = U8(v);
        Bytes[at + (BigEndian ? 0 : 1)] = U8(v >> 8);
    }
    // Byte i of the value, counted from the lowest, lands at at + i for little-endian and at + 3 -
    // i for big-endian. The four bytes must already be reserved.
    void Put32(size_t at, U32 v)
    {
        for (int i = 0; i < 4; ++i)
            Bytes[at + (BigEndian ? 3 - i : i)] = U8(v >> (8 * i));
    }
    // Copies bytes as they are, with no byte-order conversion, so it suits string tables but not
    // multi-byte fields. The source must not lie inside Bytes, since the insertion may reallocate
    // it. Returns the offset of the first copied byte.
    size_t Append(const void *data, size_t size)
    {
        size_t at = Bytes.size();
        Bytes.insert(Bytes.end(), static_cast<const U8 *>(data), static_cast<const U8 *>(data) + size);
        return at;
    }
    // The new bytes are zero, so a field that no later Put call writes reads as 0. The null symbol
    // and the contents of .text and .data rely on this.
    size_t Reserve(size_t size)
    {
        size_t at = Bytes.size();
        Bytes.resize(at + size);
        return at;
    }
    // Starts with a zero byte because name offset 0 means "no name" in ELF. One offset is added
    // per symbol, in order: for "small" and "large" they are 1 and 7, as "small" takes five
    // characters and a terminator. Equal names are stored twice.
    static std::string StringTable(const std::vector<SYMBOL> &symbols, std::vector<U32> &offsets)
    {
        std::string table(1, '\0');
        for (const SYMBOL &s : symbols) {
            offsets.push_back(U32(table.size()));
            table += s.Name + '\0';
        }
        return table;
    }
    // Row 0 stays zero as the null symbol that ELF requires, so symbol i of the vector has table
    // index i + 1. Each row takes 16 bytes, and names must hold an offset for each symbol, as
    // filled in by StringTable.
    size_t SymbolTable(const std::vector<SYMBOL> &symbols, const std::vector<U32> &names)
    {
        size_t at = Reserve(16 * (symbols.size() + 1));
        for (size_t i = 0; i < symbols.size(); ++i) {
            size_t e = at + 16 * (i + 1);
            Put32(e, names[i]);
            Put32(e + 4, symbols[i].Value);
            Put32(e + 8, symbols[i].Size);
            // The binding takes the high four bits and the type the low four: STB_GLOBAL (1) with
            // STT_FUNC (2) gives 0x12. It is a single byte, so byte order plays no part.
            Bytes[e + 12] = U8(symbols[i].Bind << 4 | symbols[i].Type);
            Put16(e + 14, symbols[i].Section);
        }
        return at;
    }

    // Lays out the contents first, then the section headers, and fills in the ELF header last,
    // because the headers store offsets that are known only once the contents are placed. The
    // 52-byte header and one 32-byte program header put .text at file offset 84.
    std::vector<U8> Build()
    {
        // Starting from a fresh header drops the image of an earlier call, so one builder can be
        // built repeatedly.
        Bytes.assign(52, 0);
        size_t phoff = Reserve(32);
        size_t text = Reserve(0x100);
        size_t data = Reserve(0x10);
        std::vector<U32> names, dynNames;
        // The string tables are computed before the symbol tables, because each symbol row stores
        // the offset of its name. Their bytes are appended afterwards.
        std::string strtab = StringTable(Symbols, names);
        std::string dynstr = StringTable(DynamicSymbols, dynNames);
        size_t symtab = SymbolTable(Symbols, names);
        size_t strtabAt = Append(strtab.data(), strtab.size());
        // The name arguments of the section calls below are byte positions in this string: .text
        // is at 1, .data at 7, .empty at 13. Adding, removing or reordering a name shifts the ones
        // after it, and those numbers must follow.
        const char shstr[] = "\0.text\0.data\0.empty\0.symtab\0.strtab\0.shstrtab\0.dynsym\0.dynstr";
        // sizeof counts the terminator the compiler adds, so the last name, .dynstr, ends properly
        // inside the table.
        size_t shstrAt = Append(shstr, sizeof(shstr));
        size_t dynsym = 0, dynstrAt = 0;
        bool dynamic = !DynamicSymbols.empty();
        if (dynamic) {
            dynsym = SymbolTable(DynamicSymbols, dynNames);
            dynstrAt = Append(dynstr.data(), dynstr.size());
        }
        // Both counts include the null section 0.
        U32 sectionCount = dynamic ? 9 : 7;
        // The strings can end at any offset; the padding puts the header table on a 4-byte
        // boundary.
        while (Bytes.size() % 4)
            Bytes.push_back(0);
        size_t shoff = Reserve(40 * sectionCount);
        // Fills the 40-byte header of section i. The parameters follow the field order of an ELF32
        // section header except for the alignment, which is fixed at 1 and therefore not passed.
        auto section = [&](U32 i, U32 name, U32 type, U32 flags, U32 addr, size_t offset, size_t size,
                           U32 link, U32 info, U32 entsize) {
            size_t e = shoff + 40 * i;
            Put32(e, name);
            Put32(e + 4, type);
            Put32(e + 8, flags);
            Put32(e + 12, addr);
            Put32(e + 16, U32(offset));
            Put32(e + 20, U32(size));
            Put32(e + 24, link);
            Put32(e + 28, info);
            Put32(e + 32, 1);
            Put32(e + 36, entsize);
        };
        // Section 0 is normally all zero. With extended numbering ELF moves the real section count
        // into its size field and the index of the section-name table into its link field, so
        // these become 7 or 9 and 6.
        section(0, 0, SHT_NULL, 0, 0, 0, ExtendedNumbering ? sectionCount : 0, ExtendedNumbering ? 6 : 0, 0,
                0);
        section(1, 1, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x1000, text, 0x100, 0, 0, 0);
        section(2, 7, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0x2000, data, 0x10, 0, 0, 0);
        section(3, 13, SHT_PROGBITS, SHF_ALLOC, 0x3000, data, 0, 0, 0, 0);
        // Link 5 names .strtab as the source of the symbol names. The size includes the null
        // symbol, hence the + 1.
        section(4, 20, SHT_SYMTAB, 0, 0, symtab, 16 * (Symbols.size() + 1), 5, 1, 16);
        section(5, 28, SHT_STRTAB, 0, 0, strtabAt, strtab.size(), 0, 0, 0);
        section(6, 36, SHT_STRTAB, 0, 0, shstrAt, sizeof(shstr), 0, 0, 0);
        if (dynamic) {
            // Link 8 points to .dynstr, so the dynamic symbols have a string table of their own.
            section(7, 46, SHT_DYNSYM, SHF_ALLOC, 0, dynsym, 16 * (DynamicSymbols.size() + 1), 8, 1, 16);
            section(8, 54, SHT_STRTAB, SHF_ALLOC, 0, dynstrAt, dynstr.size(), 0, 0, 0);
        }
        std::memcpy(Bytes.data(), ELFMAG, 4);
        Bytes[EI_CLASS] = ELFCLASS32;
        Bytes[EI_DATA] = BigEndian ? ELFDATA2MSB : ELFDATA2LSB;
        Bytes[EI_VERSION] = EV_CURRENT;
        Put16(16, ET_EXEC);
        Put16(18, EM_ARM);
        Put32(20, EV_CURRENT);
        // The odd entry point lets the alignment test see a change: with an alignment of 2 it
        // reads back as 0x1000.
        Put32(24, 0x1001);
        Put32(28, U32(phoff));
        Put32(32, U32(shoff));
        Put16(40, 52);
        Put16(42, 32);
        Put16(44, 1);
        Put16(46, 40);
        // A count of 0 and an index of SHN_XINDEX send the reader to section 0 for the real
        // values.
        Put16(48, ExtendedNumbering ? 0 : sectionCount);
        Put16(50, ExtendedNumbering ? SHN_XINDEX : 6);
        // One loadable segment whose first section starts 0x100 bytes in.
        Put32(phoff, PT_LOAD);
        Put32(phoff + 4, U32(text - 0x100));
        // The segment covers addresses 0xF00 to 0x1100: it starts 0x100 below .text and ends where
        // .text ends.
        Put32(phoff + 8, 0xF00);
        Put32(phoff + 12, 0xF00);
        Put32(phoff + 16, 0x200);
        Put32(phoff + 20, 0x200);
        Put32(phoff + 24, PF_R | PF_X);
        Put32(phoff + 28, 4);
        return Bytes;
    }
};

// Owns the files and temporary paths a test creates, so a test may stop at a failed ASSERT without
// cleaning up itself.
class ElfSyntheticTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Files are closed before their paths are removed. The instruction alignment is set
        // without naming a file, so it goes back to 1 for the tests that follow.
        for (ELF_FILE *file : files)
            ELFAPI_Close(file);
        for (const std::string &path : paths)
            unlink(path.c_str());
        ELFAPI_SetInstAlign(1);
    }
    std::string Write(const std::vector<U8> &bytes)
    {
        // mkstemp replaces the six X characters in place with a unique suffix, so this has to be a
        // writable array and not a pointer to a literal.
        char path[] = "/tmp/telvo-elf-synthetic-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        paths.push_back(path);
        return path;
    }
    ELF_FILE *Open(const std::vector<U8> &bytes, bool debug = false)
    {
        // The temporary string from Write lives until the end of this statement, long enough for
        // the call. A refused file yields null and is not recorded, so TearDown closes successful
        // opens only.
        ELF_FILE *file = ELFAPI_Open(Write(bytes).c_str(), debug);
        if (file)
            files.push_back(file);
        return file;
    }
    // Closes a file before the test ends. The pointer must also leave the list, or TearDown would
    // close it a second time.
    void Close(ELF_FILE *file)
    {
        ELFAPI_Close(file);
        files.erase(std::remove(files.begin(), files.end(), file), files.end());
    }
    // Returns the index of the first symbol with this name in table order, or -1. Names the reader
    // reports as null are passed over.
    I64 Find(ELF_FILE *file, const char *name)
    {
        for (U32 i = 0; i < ELFAPI_GetElfSymCount(file); ++i) {
            const char *symbolName = ELFAPI_GetSymNameByIndex(file, i);
            if (symbolName && std::strcmp(symbolName, name) == 0)
                return i;
        }
        return -1;
    }
    // A missing name gives ~0 rather than 0, so a misspelt name cannot pass a check that expects a
    // size of 0.
    U64 SizeOf(ELF_FILE *file, const char *name)
    {
        I64 index = Find(file, name);
        return index < 0 ? ~0ull : ELFAPI_GetSymEntry(file, U32(index))->st_size;
    }
    std::vector<ELF_FILE *> files;
    std::vector<std::string> paths;
    // Collects the codes of the reader's messages; TablesThatLieAreRefused compares them.
    LogCapture log;
};

TEST_F(ElfSyntheticTest, FunctionIndexKeepsTheLargerThenTheEarlierOfEqualFunctions)
{
    ElfBuilder builder;
    builder.Symbols = {{"small", 0x1000, 8, STT_FUNC, 1},
                       {"large", 0x1000, 16, STT_FUNC, 1},
                       {"first", 0x1040, 4, STT_FUNC, 1},
                       {"second", 0x1040, 4, STT_FUNC, 1},
                       {"$t", 0x1080, 4, STT_FUNC, 1}};
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    // Five symbols leave two entries, one for 0x1000 and one for 0x1040. "$t" is typed as a
    // function but is not counted.
    EXPECT_EQ(ELFAPI_GetFuncIndexCount(file), 2u);
    EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, 0x1000, true), Find(file, "large"));
    EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, 0x1040, true), Find(file, "first"));
    // 0x1044 is one past the four-byte function at 0x1040. With false the search still answers
    // with the function below; with true it refuses.
    EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, 0x1044, false), Find(file, "first"));
    EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, 0x1044, true), -1);
    EXPECT_EQ(ELFAPI_FindElfSymAtAddr(file, 0xFFF, false), -1);
    EXPECT_EQ(ELFAPI_FindFuncIndexPos(file, 0xFFF), -1);
}

TEST_F(ElfSyntheticTest, SizesAreCompletedFromNeighboursAndSectionEnds)
{
    ElfBuilder builder;
    builder.Symbols = {
        {"obj4", 0x2000, 0, STT_OBJECT, 2},
        {"next", 0x2004, 0, STT_NOTYPE, 2},
        {"f1", 0x1000, 0, STT_FUNC, 1},
        {"f2", 0x1020, 0, STT_FUNC, 1},
        // Two zero-size functions at the last address: one in an empty section
        // gives no end, the other still gets the distance to the end of .text.
        {"tailEmpty", 0x10F0, 0, STT_FUNC, 3},
        {"tail", 0x10F0, 0, STT_FUNC, 1},
    };
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    // The end comes from "next" at 0x2004, which is untyped: the neighbour that bounds an object
    // need not be an object.
    EXPECT_EQ(SizeOf(file, "obj4"), 4u);
    EXPECT_EQ(SizeOf(file, "f1"), 0x20u);
    // The next higher function address is 0x10F0, and 0x10F0 - 0x1020 = 0xD0.
    EXPECT_EQ(SizeOf(file, "f2"), 0xD0u);
    EXPECT_EQ(SizeOf(file, "tailEmpty"), 0u);
    // No function follows, so the section end is used: 0x1100 - 0x10F0 = 0x10.
    EXPECT_EQ(SizeOf(file, "tail"), 0x10u);
}

TEST_F(ElfSyntheticTest, ObjectSizeLooksNineEntriesAhead)
{
    ElfBuilder builder;
    builder.Symbols.push_back({"obj", 0x2000, 0, STT_OBJECT, 2});
    // Nine symbols at the object's own address use up the whole look-ahead. "far" is the tenth
    // entry after it, so the size stays 0 instead of becoming 8.
    for (int i = 0; i < 9; ++i)
        builder.Symbols.push_back({"same" + std::to_string(i), 0x2000, 1, STT_NOTYPE, 2});
    builder.Symbols.push_back({"far", 0x2008, 0, STT_NOTYPE, 2});
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(SizeOf(file, "obj"), 0u);
}

TEST_F(ElfSyntheticTest, InstructionAlignmentAppliesToFunctionsOnly)
{
    ElfBuilder builder;
    // Both symbols have the same odd address and the same section, so the type alone decides which
    // one is rounded down.
    builder.Symbols = {{"func", 0x1001, 4, STT_FUNC, 1}, {"data", 0x1001, 4, STT_OBJECT, 1}};
    ELFAPI_SetInstAlign(2);
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ELFAPI_GetSymValue(file, U32(Find(file, "func"))), 0x1000u);
    EXPECT_EQ(ELFAPI_GetSymValue(file, U32(Find(file, "data"))), 0x1001u);
    EXPECT_EQ(ELFAPI_GetEntryPoint(file), 0x1000u);
    // The index is far past the table. The answer 16 lies outside the four-bit range of real
    // bindings, 0 to 15, so it cannot be mistaken for one.
    EXPECT_EQ(ELFAPI_GetSymBind(file, 1000), 16u);
}

TEST_F(ElfSyntheticTest, CandidateSearchPrefersPlainLabelsAndWantedTypes)
{
    ElfBuilder builder;
    builder.Symbols = {{"$t", 0x1010, 0, STT_NOTYPE, 1, STB_LOCAL},
                       {"$d", 0x1010, 0, STT_NOTYPE, 1, STB_LOCAL},
                       {"main", 0x1010, 8, STT_FUNC, 1}};
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ELFAPI_FindSymAt(file, 0x1010, true, STT_FUNC), Find(file, "main"));
    // Both mapping labels have the wanted type and the same address, so either is a correct
    // answer.
    I64 label = ELFAPI_FindSymAt(file, 0x1010, true, STT_NOTYPE);
    EXPECT_TRUE(label == Find(file, "$t") || label == Find(file, "$d"));
    // 16 is not a possible four-bit symbol type; passing it accepts a symbol of whatever type.
    EXPECT_GE(ELFAPI_FindSymAt(file, 0x1010, true, 16), 0);
    // 0x1012 lies inside "main", which covers 0x1010 to 0x1017, but no symbol starts there. With
    // true the start must match exactly; with false the enclosing function is found.
    EXPECT_EQ(ELFAPI_FindSymAt(file, 0x1012, true, 16), -1);
    EXPECT_EQ(ELFAPI_FindSymAt(file, 0x1012, false, STT_FUNC), Find(file, "main"));
    EXPECT_EQ(ELFAPI_FindSymAt(file, ~0ull, false, 16), -1);
}

TEST_F(ElfSyntheticTest, FileSymbolsPrecedeTheirSymbols)
{
    ElfBuilder builder;
    // "low" covers addresses 4 to 11, among them the table places of the file symbols.
    builder.Symbols = {
        {"low", 0x4, 8, STT_FUNC, 1, STB_LOCAL},     {"early", 0x1000, 4, STT_FUNC, 1, STB_LOCAL},
        {"a.c", 0, 0, STT_FILE, SHN_ABS, STB_LOCAL}, {"inA", 0x1010, 4, STT_FUNC, 1, STB_LOCAL},
        {"b.c", 0, 0, STT_FILE, SHN_ABS, STB_LOCAL}, {"inB", 0x1020, 4, STT_FUNC, 1, STB_LOCAL}};
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    // The owner is the nearest file symbol earlier in the table, so table order matters and not
    // the addresses. "early" stands before the first file symbol and has no owner.
    EXPECT_EQ(ELFAPI_FindFileSymOfSym(file, U32(Find(file, "inA"))), Find(file, "a.c"));
    EXPECT_EQ(ELFAPI_FindFileSymOfSym(file, U32(Find(file, "inB"))), Find(file, "b.c"));
    EXPECT_EQ(ELFAPI_FindFileSymOfSym(file, U32(Find(file, "early"))), -1);
    // The file symbols keep their value, so the address lookups never meet them inside "low".
    EXPECT_EQ(ELFAPI_GetSymValue(file, U32(Find(file, "a.c"))), 0u);
    EXPECT_EQ(ELFAPI_GetSymValue(file, U32(Find(file, "b.c"))), 0u);
    for (U64 address = 0x4; address < 0xC; ++address)
        EXPECT_EQ(ELFAPI_FindSymAt(file, address, false, STT_FUNC), Find(file, "low")) << address;
}

TEST_F(ElfSyntheticTest, DynamicSymbolsAreNamedFromTheirLinkedStringTable)
{
    ElfBuilder builder;
    builder.Symbols = {{"static_one", 0x1000, 4, STT_FUNC, 1}};
    builder.DynamicSymbols = {{"dynamic_one", 0x1040, 4, STT_FUNC, 1},
                              {"dynamic_two", 0x2000, 4, STT_OBJECT, 2}};
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ELFAPI_GetElfSymCount(file), 5u); // two tables, each with its null entry
    EXPECT_STREQ(ELFAPI_GetSymNameByIndex(file, 1), "static_one");
    // Index 2 is the null entry of .dynsym, so its first real symbol is 3. "static_one" and
    // "dynamic_one" both have name offset 1 in their own string tables, so reading from the wrong
    // one would show up as a wrong name.
    EXPECT_STREQ(ELFAPI_GetSymNameByIndex(file, 3), "dynamic_one");
    EXPECT_STREQ(ELFAPI_GetSymNameByIndex(file, 4), "dynamic_two");
}

TEST_F(ElfSyntheticTest, ExtendedSectionNumberingAndByteOrderGiveTheSameTables)
{
    ElfBuilder little;
    little.Symbols = {{"main", 0x1000, 0x20, STT_FUNC, 1}, {"value", 0x2000, 4, STT_OBJECT, 2}};
    // The copies are taken before their flags are set, so the three files differ in one property
    // each.
    ElfBuilder big = little;
    big.BigEndian = true;
    ElfBuilder extended = little;
    extended.ExtendedNumbering = true;
    ELF_FILE *a = Open(little.Build());
    ELF_FILE *b = Open(big.Build());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Compares decoded values, not raw headers. An ASSERT that fails in this lambda leaves the
    // lambda, not the test.
    auto same = [&](ELF_FILE *x, ELF_FILE *y) {
        ASSERT_EQ(ELFAPI_GetSectionCount(x), ELFAPI_GetSectionCount(y));
        // Section 0 is left out because with extended numbering it carries the count 7 and the
        // index 6, while in the plain file those fields are 0.
        for (U32 i = 1; i < ELFAPI_GetSectionCount(x); ++i) {
            EXPECT_STREQ(ELFAPI_GetSectionName(x, i), ELFAPI_GetSectionName(y, i));
            EXPECT_EQ(ELFAPI_GetSectionAddr(x, i), ELFAPI_GetSectionAddr(y, i));
            EXPECT_EQ(ELFAPI_GetSectionSize(x, i), ELFAPI_GetSectionSize(y, i));
        }
        ASSERT_EQ(ELFAPI_GetElfSymCount(x), ELFAPI_GetElfSymCount(y));
        for (U32 i = 0; i < ELFAPI_GetElfSymCount(x); ++i) {
            EXPECT_EQ(ELFAPI_GetSymValue(x, i), ELFAPI_GetSymValue(y, i));
            EXPECT_STREQ(ELFAPI_GetSymNameByIndex(x, i), ELFAPI_GetSymNameByIndex(y, i));
        }
        EXPECT_EQ(ELFAPI_GetSegmentAddr(x, 0), ELFAPI_GetSegmentAddr(y, 0));
        EXPECT_EQ(ELFAPI_GetEntryPoint(x), ELFAPI_GetEntryPoint(y));
    };
    same(a, b);
    EXPECT_EQ(ELFAPI_GetByteOrder(b), 1);
    // At most two files are open at a time this way; a symbol handle has a single bit for the file
    // slot.
    Close(b);
    ELF_FILE *c = Open(extended.Build());
    ASSERT_NE(c, nullptr);
    // The raw header keeps its 0. The section count and the name-table index come from section 0,
    // which is why the comparison below still holds.
    EXPECT_EQ(ELFAPI_GetElfHeader(c)->e_shnum, 0);
    EXPECT_EQ(ELFAPI_GetShStrIndex(c), 6);
    same(a, c);
}

TEST_F(ElfSyntheticTest, HandlesCarryTagSlotAndIndex)
{
    ElfBuilder builder;
    builder.Symbols = {{"main", 0x1000, 0x20, STT_FUNC, 1}};
    ELF_FILE *file = Open(builder.Build());
    ASSERT_NE(file, nullptr);
    ELF_SYM_HANDLE handle = ELFAPI_GetElfSymHandle(file, 1);
    // The slot bit is read only if the handle leads back to this file; otherwise -1 makes the next
    // check stop the test.
    I32 slot = ELFAPI_GetHandleFile(handle) == file ? I32((handle >> 49) & 1) : -1;
    ASSERT_GE(slot, 0);
    // The tag fills the top bits, bit 49 is the slot and the low bits are the symbol index. Symbol
    // 1 in slot 1 gives 0xB23A000000000001.
    EXPECT_EQ(handle, 0xB238000000000000ull | U64(slot) << 49 | 1);
    EXPECT_EQ(ELFAPI_CheckElfSymHandle(handle), handle);
    // Index 6 is beyond the table of two symbols. The next line sets bit 50, which is clear in the
    // tag, so the tag no longer matches.
    EXPECT_EQ(ELFAPI_CheckElfSymHandle(handle + 5), ~0ull);
    EXPECT_EQ(ELFAPI_CheckElfSymHandle(handle | 1ull << 50), ~0ull);
    EXPECT_EQ(ELFAPI_GetHandleClass(handle), ELFCLASS32);
    // Asking for a handle past the table gives 0, whereas checking a bad handle gives ~0; callers
    // must not mix up the two failure values.
    EXPECT_EQ(ELFAPI_GetElfSymHandle(file, 2), 0u);
}

TEST_F(ElfSyntheticTest, SegmentTableSkipsBytesBeforeTheFirstSection)
{
    ElfBuilder builder;
    builder.Symbols = {{"main", 0x1000, 0x20, STT_FUNC, 1}};
    ELF_FILE *file = Open(builder.Build(), true);
    ASSERT_NE(file, nullptr);
    // .text starts at 0x1000 and the segment at 0xF00, a difference of 0x100.
    EXPECT_EQ(ELFAPI_GetSegmentSkip(file, 0), 0x100u);
}

TEST_F(ElfSyntheticTest, TablesThatLieAreRefused)
{
    ElfBuilder builder;
    builder.Symbols = {{"main", 0x1000, 0x20, STT_FUNC, 1}};
    std::vector<U8> good = builder.Build();
    // The position of the section headers, stored at byte 32 of the ELF header. A field is then
    // found as shoff + 40 * section + field offset, where 20 is the size and 36 the entry size.
    U32 shoff;
    std::memcpy(&shoff, &good[32], 4);
    struct CASE
    {
        const char *What;
        size_t At; // byte to change
        U32 Value; // 32-bit little-endian value written there
        U32 Code;  // 0: opens
    } cases[] = {
        {"section data past the end", shoff + 40 * 1 + 20, 0x7FFFFFF0, ELFAPI_ERR_FILE_SIZE},
        {"program headers past the end", 28, 0x7FFFFFF0, ELFAPI_ERR_FILE_SIZE},
        {"short section header entries", 46, 8, ELFAPI_ERR_READ_FAILED},
        {"section-name table out of range", 50, 200, ELFAPI_ERR_READ_FAILED},
        {"symbol entry size too small", shoff + 40 * 4 + 36, 4, ELFAPI_ERR_READ_FAILED},
        {"class 3", EI_CLASS, 3, ELFAPI_ERR_CLASS_NONE},
        {"class none", EI_CLASS, 0, ELFAPI_ERR_CLASS_NONE},
        {"data none", EI_DATA, 0, ELFAPI_ERR_DATA_NONE},
        {"header version", EI_VERSION, 2, ELFAPI_ERR_HEADER_VERSION},
        {"file version 0", 20, 0, ELFAPI_ERR_FILE_VERSION},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<U8> bytes = good;
        // The class, data encoding and version are neighbouring single bytes at 4, 5 and 6. A
        // four-byte write would change the others too and could trigger a different error.
        if (c.At < 16)
            bytes[c.At] = U8(c.Value);
        else if (c.At == 46 || c.At == 50) {
            // These two header fields are 16 bits wide. Writing four bytes at 46 would also
            // overwrite the section count at 48.
            bytes[c.At] = U8(c.Value);
            bytes[c.At + 1] = 0;
        } else
            std::memcpy(&bytes[c.At], &c.Value, 4);
        // Without this the codes of earlier cases would remain, and the comparison expects exactly
        // one code per refused file.
        log.Records.clear();
        EXPECT_EQ(Open(bytes), nullptr);
        EXPECT_EQ(log.Codes(), std::vector<U32>{c.Code});
    }
}

TEST_F(ElfSyntheticTest, NamesOutsideOrUnterminatedInTheirTableAreNull)
{
    ElfBuilder builder;
    builder.Symbols = {{"main", 0x1000, 0x20, STT_FUNC, 1}};
    std::vector<U8> bytes = builder.Build();
    U32 shoff;
    std::memcpy(&shoff, &bytes[32], 4);
    // The symbol's name index points past .strtab.
    U32 strtabSize;
    std::memcpy(&strtabSize, &bytes[shoff + 40 * 5 + 20], 4);
    U32 symtabOffset;
    std::memcpy(&symtabOffset, &bytes[shoff + 40 * 4 + 16], 4);
    std::vector<U8> past = bytes;
    // Skipping 16 bytes passes the null symbol and reaches the name offset of "main". The table
    // holds a zero, "main" and a terminator, six bytes, so offset 6 is the first one outside.
    std::memcpy(&past[symtabOffset + 16], &strtabSize, 4);
    ELF_FILE *file = Open(past);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ELFAPI_GetSymNameByIndex(file, 1), nullptr);
    Close(file);
    // .strtab loses its final terminator.
    std::vector<U8> open = bytes;
    U32 strtabOffset;
    std::memcpy(&strtabOffset, &open[shoff + 40 * 5 + 16], 4);
    // The last byte, at offset 5, was the terminator of "main", so the name now runs to the end of
    // the table without one. Section names come from .shstrtab and still read correctly.
    open[strtabOffset + strtabSize - 1] = 'x';
    file = Open(open);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ELFAPI_GetSymNameByIndex(file, 1), nullptr);
    EXPECT_STREQ(ELFAPI_GetSectionName(file, 1), ".text");
}

TEST(ElfSeekTest, CursorSeekFindsTheEntryAtOrBelow)
{
    const ELF_ADDR_ENTRY table[] = {{0x1000, 0x100, 0}, {0x2000, 0x100, 1}};
    // The cursor carries over from call to call, so the order of the checks below is part of the
    // test.
    I64 cursor = -1;
    U64 offset = 0;
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x1050, &offset, true, 2, table, &cursor), 0);
    EXPECT_EQ(offset, 0x50u);
    // 0x1800 lies in the gap between 0x1100, where the first entry ends, and 0x2000. With false
    // the entry below is accepted; with true the address has to be inside it.
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x1800, &offset, false, 2, table, &cursor), 0);
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x1800, &offset, true, 2, table, &cursor), -1);
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x0800, &offset, false, 2, table, &cursor), -1);
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x2050, &offset, true, 2, table, &cursor), 1);
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x1000, &offset, true, 2, table, &cursor),
              0); // backwards from the cursor
    // An empty table gives -1 even though the cursor still holds a position from the call before.
    EXPECT_EQ(ELFAPI_SeekSortedAddr(0x1000, &offset, true, 0, table, &cursor), -1);
}

} // namespace
