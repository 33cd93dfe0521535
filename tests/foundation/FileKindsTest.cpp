/*
 * Checks how VFile sorts a path into file kinds: by its extension or, for a name without one, by
 * the first bytes of the file itself. KindsOf folds the predicates into one bit mask, so a table
 * row states which kinds must match and also that the others must not. The name table works on
 * paths alone, while the content table writes small files into a temporary folder and passes their
 * paths through the same mask. The other tests pin the exact texts and numbers derived from an
 * extension, such as dialog filters, descriptions and language codes.
 */
#include "foundation/FileKinds.h"
#include "common/LogCapture.h"
#include "foundation/VFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// One bit per predicate lets a path of several kinds be compared as one number: x.H gives SOURCE |
// HEADER = 64 + 128 = 192.
constexpr unsigned PROGRAM = 1 << 0, BINARY = 1 << 1, ELF = 1 << 2, MOT = 1 << 3, HEX = 1 << 4, SVD = 1 << 5,
                   SOURCE = 1 << 6, HEADER = 1 << 7, PROJECT = 1 << 8, DOCUMENT = 1 << 9, LIBRARY = 1 << 10;

unsigned KindsOf(const QString &path)
{
    // Every predicate is called whatever the others returned, so an unexpected extra kind fails a
    // row just as a missing one does.
    return (VFile::IsProgramFile(path) ? PROGRAM : 0) | (VFile::IsBinaryFile(path) ? BINARY : 0) |
           (VFile::IsElfFile(path) ? ELF : 0) | (VFile::IsMotFile(path) ? MOT : 0) |
           (VFile::IsHexFile(path) ? HEX : 0) | (VFile::IsSvdFile(path) ? SVD : 0) |
           (VFile::IsSourceFile(path) ? SOURCE : 0) | (VFile::IsHeaderFile(path) ? HEADER : 0) |
           (VFile::IsProjectFile(path) ? PROJECT : 0) | (VFile::IsDocumentFile(path) ? DOCUMENT : 0) |
           (VFile::IsLibraryFile(path) ? LIBRARY : 0);
}

QByteArray ElfHeader(char elfClass, char byteOrder)
{
    // The literal is split because a hex escape swallows every hex digit after it, and the E of
    // ELF is one.
    QByteArray header("\x7F"
                      "ELF",
                      4);
    header += elfClass;
    header += byteOrder;
    // The length has to be given, since a constructor without it would stop at the first zero
    // byte. The header comes to 4 + 1 + 1 + 14 = 20 bytes.
    header += QByteArray("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00", 14);
    return header;
}

} // namespace

TEST(FileKinds, KindsByName)
{
    // Each row gives the complete mask, so a header also counts as a source file. In "a.b/c" the
    // dot belongs to the folder, which leaves the name without an extension.
    const std::pair<const char *, unsigned> cases[] = {
        {"firmware.HEX", PROGRAM | HEX},
        {"image.Bin", PROGRAM | BINARY},
        {"app.elf", PROGRAM | ELF},
        {"/x/app.AXF", PROGRAM | ELF},
        {"app.out", PROGRAM | ELF},
        {"f.mot", PROGRAM | MOT},
        {"f.SREC", PROGRAM | MOT},
        {"main.c", SOURCE},
        {"main.C", SOURCE},
        {"x.H", SOURCE | HEADER},
        {"x.hxx", SOURCE | HEADER},
        {"x.cc", SOURCE},
        {"start.s", SOURCE},
        {"start.asm", 0},
        {"regs.svd", SVD},
        {"regs.XML", SVD},
        {"board.vorproj", PROJECT},
        {"readme.TXT", DOCUMENT},
        {"guide.pdf", DOCUMENT},
        {"libcore.so", LIBRARY},
        {"core.dll", LIBRARY},
        {"a.b/c", 0},
        {"noext", 0}, // no such file: no content to look at
        {"", 0},
        {"trailing.", 0},
    };
    for (const auto &[name, kinds] : cases)
        EXPECT_EQ(KindsOf(name), kinds) << name;
}

TEST(FileKinds, MatchesFilterLowersTheNameOnly)
{
    EXPECT_TRUE(VFile::MatchesFilter("X.H", "*.h"));
    // The pattern is compared as it stands, so one in upper case fails even for X.H, whose name is
    // lowered to x.h first. Patterns must be given in lower case.
    EXPECT_FALSE(VFile::MatchesFilter("x.h", "*.H"));
    EXPECT_TRUE(VFile::MatchesFilter("a.tar.gz", "*.zip *.gz"));
    // A bare "*" is no catch-all here.
    EXPECT_FALSE(VFile::MatchesFilter("a.gz", "*"));
    EXPECT_FALSE(VFile::MatchesFilter("noext", "*.c  *.h")); // an empty part never matches
}

TEST(FileKinds, KindsByContentForNamesWithoutExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder must exist before the loop, because QFile creates files but no folders.
    ASSERT_TRUE(QDir(dir.path()).mkpath("v1.2"));
    struct Case
    {
        const char *name;
        QByteArray contents;
        unsigned kinds;
    };
    // Of the headers only class 1 with byte order 1 counts as ELF; changing either byte gives 0,
    // and so does cutting the 20 bytes to 11.
    const Case cases[] = {
        {"hexfile", ":10000000", PROGRAM | HEX},
        {"srecfile", "S00F0000", PROGRAM | MOT},
        {"elf32le", ElfHeader(1, 1), PROGRAM | ELF},
        {"elf64le", ElfHeader(2, 1), 0},
        {"elf32be", ElfHeader(1, 2), 0},
        {"short", ElfHeader(1, 1).left(11), 0},
        {"empty", "", 0},
        {"text", "hello", 0},
        // A dot in a folder name does not make the file name one with an extension.
        {"v1.2/firmware", ":00000001FF", PROGRAM | HEX},
        // With an extension the contents do not count.
        {"data.dat", ":00000001FF", 0},
    };
    for (const Case &c : cases) {
        QString path = dir.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
        // Closing flushes the buffered bytes to disk before the predicates look at the file
        // through its path.
        file.close();
        EXPECT_EQ(KindsOf(path), c.kinds) << c.name;
    }
}

TEST(FileKinds, DialogFilters)
{
    EXPECT_EQ(S(VFile::GetProgramFileFilter(false)),
              "Program Files (*.mot *.MOT *.srec *.SREC *.hex *.HEX *.elf *.ELF *.out *.OUT *.axf *.AXF)");
    // The flag adds the *.bin pair at the front and leaves the rest as it was.
    EXPECT_EQ(S(VFile::GetProgramFileFilter(true)),
              "Program Files (*.bin *.BIN *.mot *.MOT *.srec *.SREC *.hex *.HEX *.elf *.ELF *.out *.OUT "
              "*.axf *.AXF)");
    EXPECT_EQ(S(VFile::GetAllFilesFilter()), "All Files (*)");
    EXPECT_EQ(S(VFile::GetSvdFileFilter()), "Svd Files (*.svd *.SVD *.xml *.XML)");
    EXPECT_EQ(S(VFile::GetCsvFileFilter()), "CSV Files (*.csv *.CSV)");
    EXPECT_EQ(S(VFile::GetAsmFileFilter()), "Assembly Code Files (*.s *.S *.asm *.ASM)");
    EXPECT_EQ(S(VFile::GetXmlFileFilter()), "Xml Files (*.xml *.XML)");
    EXPECT_EQ(S(VFile::GetProjectFileFilter()), "Project Files (*.vorproj *.VORPROJ)");
    // Patterns already in upper case are not doubled.
    EXPECT_EQ(S(VFile::AdaptFilter(VFile::FILTER_HEADER_FILES)), "*.h *.H *.hpp *.HPP *.hh *.HH *.hxx *.HXX");
    EXPECT_EQ(S(VFile::AdaptFilter("")), "");
}

TEST(FileKinds, DescriptionsLanguagesAndExtensions)
{
    // Extensions are passed without a dot and in either case; an unknown one gives an empty text.
    const std::pair<const char *, const char *> descriptions[] = {
        {"ELF", "Executable and Linkable Format File"},
        {"axf", "Executable and Linkable Format File"},
        {"bin", "Binary Data File"},
        {"Mot", "Motorola S-Record File"},
        {"hex", "Intel Hexadecimal File"},
        {"srec", "S-Record File"},
        {"h", "C Header File"},
        {"C", "C Source File"},
        {"s", "Assembly Script"},
        {"asm", "Assembly Code File"},
        {"hpp", "C++ Header File"},
        {"cpp", "C++ Source File"},
        {"svd", "System View Descr. File"},
        {"xml", "Xml File"},
        {"vorta", "Vorta Script File"},
        {"js", "Java Script File"},
        {"vorproj", "Telvo - The Vorta Debugger project file"},
        {"unknown", ""},
        {"", ""},
        {"cc", ""},
    };
    for (const auto &[extension, description] : descriptions)
        EXPECT_EQ(S(VFile::GetKindDescription(extension)), description) << extension;

    // The codes are 1 for C, 2 for C++, 3 for assembly and 0 for no known language; "h" counts as
    // C.
    const std::pair<const char *, int> languages[] = {
        {"cpp", 2}, {"HPP", 2}, {"c", 1}, {"H", 1}, {"asm", 3}, {"S", 3}, {"cc", 0}, {"", 0}, {"txt", 0},
    };
    for (const auto &[extension, language] : languages)
        EXPECT_EQ(VFile::GetSourceLanguage(extension), language) << extension;

    EXPECT_EQ(S(VFile::GetLibraryExtension()), "so");
    EXPECT_EQ(S(VFile::GetScriptExtension()), "js");
}
