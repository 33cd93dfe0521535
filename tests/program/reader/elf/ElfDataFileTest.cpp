/*
 * Checks that LoadDataFile gives the same memory contents whether a program comes as ELF, Intel
 * HEX, S-record or raw binary. Blocks are loaded, joined into an Image ordered by load address and
 * compared as flat bytes, with objcopy's output as an outside reference where that tool can be
 * run. Other tests feed in damaged files or occupy the ELF reader. The reader's file slots, busy
 * flag and tables are shared by the whole process, so a test that takes one must give it back
 * before the next load. Missing fixtures are skipped inside loops, but a test left with nothing to
 * check fails instead of passing.
 */
#include "program/reader/elf/ElfDataFile.h"
#include "foundation/DataFileReaders.h"
#include "foundation/FileWorker.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfTables.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <random>

using namespace VFile;

namespace {

QString Target(const QString &name)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + name;
}

bool HaveTarget(const QString &name)
{
    return QFileInfo(Target(name)).isFile();
}

// The blocks with their bytes as the target sees them: sorted, touching blocks
// joined. ELF segments come unmerged and keep their run-time addresses apart.
struct Image
{
    QList<U64> addresses;
    QList<QByteArray> data;
};

Image Merged(QMemBlocks blocks)
{
    // Overwriting the run-time address with the load address keeps a difference between the two,
    // as .data has, from holding touching blocks apart in the merge. The list is taken by value,
    // so the caller's blocks keep their own VirtualAddress.
    for (CMemBlock &block : blocks)
        block.VirtualAddress = block.Address;
    Util::MergeDataSegments(blocks);
    Image image;
    for (const CMemBlock &block : blocks) {
        image.addresses.append(block.Address);
        image.data.append(block.Data);
    }
    return image;
}

// Presets the status on each call, so a result from an earlier load cannot be mistaken for this
// one when a test reuses its variable. The all-ones base stands for "none given"; the raw binary
// test is the one that passes a real base.
QMemBlocks Load(const QString &path, int *status, U64 base = ~U64(0))
{
    *status = 1;
    return LoadDataFile(path, base, status);
}

// objcopy -O binary of `elf` into `out`; false when the tool is not there.
bool ObjcopyBinary(const QString &tool, const QString &elf, const QString &out)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, {"-O", "binary", elf, out});
    // A start that fails, a run longer than 30 seconds and a non-zero exit code also give false,
    // and callers then leave out the objcopy comparison.
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// The flat image of the blocks, as objcopy -O binary writes it: from the lowest
// block to the end of the highest, gaps zero.
QByteArray Flatten(const Image &image)
{
    if (image.addresses.isEmpty())
        return QByteArray();
    // Relies on the order Merged produces: the first block is the lowest and the last one ends
    // highest. Blocks of 4 bytes at 0x100 and 2 bytes at 0x108 give base 0x100, end 0x10A and 10
    // bytes, of which bytes 4 to 7 stay zero.
    const U64 base = image.addresses.first();
    const U64 end = image.addresses.last() + U64(image.data.last().size());
    QByteArray flat(qsizetype(end - base), '\0');
    for (qsizetype i = 0; i < image.addresses.size(); i++)
        flat.replace(qsizetype(image.addresses[i] - base), image.data[i].size(), image.data[i]);
    return flat;
}

// The ASSERT returns from this helper alone, so the calling test carries on after it. Sizes are
// compared first to show both numbers on a mismatch; the contents go through EXPECT_TRUE, which
// keeps whole images out of the failure output.
void ExpectMatchesFlatImage(const Image &image, const QByteArray &flat, const QString &what)
{
    ASSERT_FALSE(image.addresses.isEmpty()) << what.toStdString();
    const QByteArray mine = Flatten(image);
    EXPECT_EQ(mine.size(), flat.size()) << what.toStdString();
    EXPECT_TRUE(mine == flat) << what.toStdString();
}

class ElfDataFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test, so both calls must bear being repeated within one process.
        CFileWorker::GetInstance();
        ElfDataFile_Register();
    }
};

} // namespace

TEST_F(ElfDataFile, ImagesOfOneProgramGiveIdenticalBlocks)
{
    // One program in several containers: the ELF is the reference, images are the record files
    // that must agree with it, and expectedBase is the lowest load address the merged ELF blocks
    // must have.
    struct Program
    {
        const char *elf;
        QStringList images;
        const char *objcopy;
        U64 expectedBase;
    };
    const Program programs[] = {
        {"cm3_demo.elf",
         {"cm3_demo.hex", "cm3_demo.srec", "cm3_demo-s19.srec", "cm3_demo-s28.srec", "cm3_demo-s37.srec",
          "cm3_demo-s37-line46.srec", "malformed/no-final-eol.hex"},
         "arm-none-eabi-objcopy",
         0},
        {"c-corpus-cm4-O0-dwarf5.elf",
         {"c-corpus-cm4-O0-dwarf5.hex", "c-corpus-cm4-O0-dwarf5.srec"},
         "arm-none-eabi-objcopy",
         0x08000000},
        {"rv32_demo.elf", {"rv32_demo.hex", "rv32_demo.srec"}, "riscv64-unknown-elf-objcopy", 0x20400000},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int checked = 0;
    for (const Program &program : programs) {
        if (!HaveTarget(program.elf))
            continue;
        int status = 0;
        const QMemBlocks elfBlocks = Load(Target(program.elf), &status);
        ASSERT_EQ(status, DATA_FILE_OK) << program.elf;
        // Segments in program-header order, with their run-time addresses.
        ASSERT_GE(elfBlocks.size(), 2) << program.elf;
        // These checks need the blocks as loaded, before Merged drops the run-time addresses.
        // MemSize beyond Size is memory the segment occupies without having bytes for it in the
        // file.
        EXPECT_LT(elfBlocks[0].Address, elfBlocks[1].Address);
        EXPECT_NE(elfBlocks[1].VirtualAddress, elfBlocks[1].Address) << ".data runs elsewhere than it loads";
        EXPECT_GT(elfBlocks[1].MemSize, elfBlocks[1].Size) << ".bss follows .data";
        const Image elfImage = Merged(elfBlocks);
        EXPECT_EQ(elfImage.addresses.first(), program.expectedBase) << program.elf;

        for (const QString &name : program.images) {
            if (!HaveTarget(name))
                continue;
            const QMemBlocks blocks = Load(Target(name), &status);
            EXPECT_EQ(status, DATA_FILE_OK) << name.toStdString();
            const Image image = Merged(blocks);
            // objcopy leaves out the padding between sections that a segment carries,
            // so the images agree byte for byte once gaps read as zero.
            EXPECT_EQ(image.addresses.first(), elfImage.addresses.first()) << name.toStdString();
            EXPECT_TRUE(Flatten(image) == Flatten(elfImage)) << name.toStdString();
            // Record files come sorted and merged already.
            EXPECT_EQ(blocks.size(), image.addresses.size()) << name.toStdString();
            checked++;
        }

        // The oracle: objcopy's flat image.
        const QString flat = dir.filePath(QString::fromLatin1(program.elf) + ".bin");
        // Without a usable objcopy just this last comparison is skipped; the record files above
        // have already been compared and counted.
        if (!ObjcopyBinary(program.objcopy, Target(program.elf), flat))
            continue;
        QFile file(flat);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ExpectMatchesFlatImage(elfImage, file.readAll(), program.elf);
        checked++;
    }
    if (checked == 0)
        GTEST_FAIL() << "no target programs built";
}

TEST_F(ElfDataFile, BinaryImagesMatchTheElfAtTheirBase)
{
    const struct
    {
        const char *elf, *bin;
        U64 base;
    } pairs[] = {{"cm3_demo.elf", "cm3_demo.bin", 0},
                 {"c-corpus-cm4-O0-dwarf5.elf", "c-corpus-cm4-O0-dwarf5.bin", 0x08000000}};
    int checked = 0;
    for (const auto &pair : pairs) {
        if (!HaveTarget(pair.elf) || !HaveTarget(pair.bin))
            continue;
        int status = 0;
        const Image elfImage = Merged(Load(Target(pair.elf), &status));
        // A raw binary holds no addresses, so the base passed in is what places it. It comes back
        // as a single block with a run-time address of 0, unlike ELF segments, which bring their
        // own.
        const QMemBlocks bin = Load(Target(pair.bin), &status, pair.base);
        EXPECT_EQ(status, DATA_FILE_OK);
        ASSERT_EQ(bin.size(), 1);
        EXPECT_EQ(bin[0].Address, pair.base);
        EXPECT_EQ(bin[0].VirtualAddress, 0u);
        ExpectMatchesFlatImage(elfImage, bin[0].Data, pair.bin);
        checked++;
    }
    if (checked == 0)
        GTEST_FAIL() << "no target programs built";
}

// A linker may let the first loadable segment cover the ELF header and program headers too. Those
// bytes are not program contents, so the block has to begin at the first allocated section, with
// address, size and data all moved by the same gap.
TEST_F(ElfDataFile, SegmentCarryingTheHeadersStartsAtItsFirstSection)
{
    const QString name = "c-corpus-cm4-O0-dwarf5-headers.elf";
    if (!HaveTarget(name))
        GTEST_FAIL() << "no target programs built";
    int status = 0;
    const QMemBlocks blocks = Load(Target(name), &status);
    ASSERT_EQ(status, DATA_FILE_OK);
    ASSERT_GE(blocks.size(), 1);

    // Opens the file a second time through the reader itself, to work out the expected start from
    // the headers independently of the loaded blocks.
    ELF_FILE *file = ELFAPI_Open(QFile::encodeName(Target(name)).constData(), false);
    ASSERT_NE(file, nullptr);
    const Elf64_Phdr *first = ELFAPI_GetProgramHeader(file, 0);
    ASSERT_NE(first, nullptr);
    // Offset 0 means the segment begins with the ELF header itself. It also lets the gap computed
    // below serve as an offset into the file as well as into the segment.
    ASSERT_EQ(first->p_offset, 0u);
    U64 lowestSection = ~U64(0);
    for (U32 i = 0; i < ELFAPI_GetSectionCount(file); i++) {
        const Elf64_Shdr *section = ELFAPI_GetSectionHeader(file, i);
        // Sections that take no memory at run time, such as debug information, and empty ones must
        // not count, or they could pull the lowest address to a place without program bytes.
        if ((section->sh_flags & SHF_ALLOC) && section->sh_size > 0 && section->sh_addr >= first->p_vaddr)
            lowestSection = std::min(lowestSection, section->sh_addr);
    }
    // The distance is measured in run-time addresses but holds for load addresses too, as both
    // advance together within a segment. With p_vaddr 0x8000000 and a first section at 0x8000100
    // the gap is 0x100, so the block starts 0x100 above p_paddr and is 0x100 bytes shorter than
    // p_filesz.
    const U64 gap = lowestSection - first->p_vaddr;
    EXPECT_GT(gap, 0u);
    EXPECT_EQ(blocks[0].Address, first->p_paddr + gap);
    EXPECT_EQ(blocks[0].Size, first->p_filesz - gap);
    EXPECT_EQ(blocks[0].Data, QByteArray(reinterpret_cast<const char *>(ELFAPI_GetFileData(file)) + gap,
                                         qsizetype(first->p_filesz - gap)));
    ELFAPI_Close(file);

    QTemporaryDir dir;
    const QString flat = dir.filePath("headers.bin");
    if (ObjcopyBinary("arm-none-eabi-objcopy", Target(name), flat)) {
        QFile out(flat);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        ExpectMatchesFlatImage(Merged(blocks), out.readAll(), name);
    }
}

TEST_F(ElfDataFile, DamagedFilesGiveTheirErrors)
{
    if (!HaveTarget("malformed/bad-checksum.hex"))
        GTEST_FAIL() << "no target programs built";
    int status = 0;
    EXPECT_TRUE(Load(Target("malformed/bad-checksum.hex"), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_CORRUPT_RECORD);
    // Starts at -1, which no line count can equal, so an index that was never set fails the
    // comparison below.
    int invalidLine = -1;
    ReadRecordFile(Target("malformed/bad-checksum.hex"), invalidLine);
    // The damaged record is the first data record; its index counts the lines before it.
    QFile file(Target("malformed/bad-checksum.hex"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int firstData = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // In an Intel HEX record the colon is followed by two digits of length and four of
        // address, so the type sits at characters 7 and 8. A line starting ":02000004" has type 04
        // and is passed over; type 00 is data and ends the search.
        if (line.startsWith(':') && line.mid(7, 2) == "00")
            break;
        firstData++;
    }
    EXPECT_EQ(invalidLine, firstData);

    for (const char *name :
         {"malformed/empty.elf", "malformed/truncated-header.elf", "malformed/truncated.elf",
          "malformed/bad-shoff.elf", "malformed/bad-shstrndx.elf", "malformed/text-file.elf"}) {
        if (!HaveTarget(name))
            continue;
        const QMemBlocks blocks = Load(Target(name), &status);
        EXPECT_TRUE(blocks.isEmpty()) << name;
        // The data file layer folds the reader's different reasons, such as a bad size or a
        // missing magic number, into this one status.
        EXPECT_EQ(status, DATA_FILE_ERR_ELF_OPEN) << name;
    }
}

TEST_F(ElfDataFile, BusyReaderIsAnError)
{
    if (!HaveTarget("cm3_demo.elf"))
        GTEST_FAIL() << "no target programs built";
    int status = 0;
    // Setting the flag by hand imitates an open already in progress. It is cleared right after the
    // load because the state outlives this test, and a leftover 1 would make later loads report
    // busy.
    ElfApi_State().Opening = 1;
    EXPECT_TRUE(Load(Target("cm3_demo.elf"), &status).isEmpty());
    ElfApi_State().Opening = 0;
    EXPECT_EQ(status, DATA_FILE_ERR_ELF_BUSY);

    // Both file slots taken: the data file cannot be opened.
    ELF_FILE *a = ELFAPI_Open(QFile::encodeName(Target("cm3_demo.elf")).constData(), false);
    ELF_FILE *b = ELFAPI_Open(QFile::encodeName(Target("cm3_demo.elf")).constData(), false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Load(Target("cm3_demo.elf"), &status).isEmpty());
    EXPECT_EQ(status, DATA_FILE_ERR_ELF_OPEN);
    // Both slots must be released here, or later tests could not open an ELF file.
    ELFAPI_Close(a);
    ELFAPI_Close(b);
}

TEST_F(ElfDataFile, ReadingADataFileLeavesTheProgramFileAlone)
{
    if (!HaveTarget("cm3_demo.elf") || !HaveTarget("c-corpus-cm4-O0-dwarf5.elf"))
        GTEST_FAIL() << "no target programs built";
    // Opening with the second argument true makes this the program file and the owner of the
    // shared tables, which loading a data file must not take over.
    ELF_FILE *program =
        ELFAPI_Open(QFile::encodeName(Target("c-corpus-cm4-O0-dwarf5.elf")).constData(), true);
    ASSERT_NE(program, nullptr);
    const ELF_TABLES *tables = ELFAPI_GetTables();
    ASSERT_EQ(tables->Owner, program);
    const U32 segments = tables->SegmentCount;
    const U32 codeSections = tables->CodeSectionCount;
    // Copies the entries themselves, since a pointer into the shared tables would show any later
    // change on both sides of the comparison.
    std::vector<ELF_SEGMENT_ENTRY> before(tables->Segments, tables->Segments + segments);

    // The program file holds one of the two slots, so a load that failed to release the other
    // would make the second round fail.
    for (int i = 0; i < 3; i++) {
        int status = 0;
        EXPECT_FALSE(Load(Target("cm3_demo.elf"), &status).isEmpty());
        EXPECT_EQ(status, DATA_FILE_OK);
    }
    EXPECT_EQ(ELFAPI_GetCurrentFile(), program);
    EXPECT_EQ(ELFAPI_GetProgramFile(), program);
    EXPECT_EQ(ELFAPI_IsReady(program), 1);
    tables = ELFAPI_GetTables();
    EXPECT_EQ(tables->Owner, program);
    // Has to be an ASSERT: the loop below indexes the saved copy by this count.
    ASSERT_EQ(tables->SegmentCount, segments);
    EXPECT_EQ(tables->CodeSectionCount, codeSections);
    for (U32 i = 0; i < segments; i++) {
        EXPECT_EQ(tables->Segments[i].VirtualAddress, before[i].VirtualAddress);
        EXPECT_EQ(tables->Segments[i].Data, before[i].Data);
    }
    ELFAPI_Close(program);
}

TEST_F(ElfDataFile, RandomDamageNeverCrashes)
{
    QStringList names{"cm3_demo.elf", "cm3_demo.hex", "cm3_demo-s37.srec", "cm3_demo.srec"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The fixed seed makes each run try the same damage, so a failure can be repeated.
    std::mt19937 random(4242);
    int rounds = 0;
    for (const QString &name : names) {
        QFile source(Target(name));
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QByteArray original = source.readAll();
        // Keeps the suffix of the source, so the damaged copy reaches the loader under the same
        // kind of name.
        const QString path = dir.filePath("damaged." + QFileInfo(name).suffix());
        for (int round = 0; round < 250; round++, rounds++) {
            QByteArray damaged = original;
            const int flips = 1 + int(random() % 8);
            // Replaces one to eight bytes, possibly with the value already there or at the same
            // place twice, so a round may leave the file intact and a successful load is a valid
            // outcome.
            for (int f = 0; f < flips; f++)
                damaged[qsizetype(random() % U32(damaged.size()))] = char(random());
            // About a third of the files are also cut, to any length from 0 up to the full size,
            // so empty files are covered too.
            if (random() % 3 == 0)
                damaged.truncate(qsizetype(random() % U32(damaged.size() + 1)));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
            // Closing flushes the buffered bytes; loading earlier could read an incomplete file.
            out.close();
            int status = 1;
            const QMemBlocks blocks = Load(path, &status);
            // A damaged file either reads or says why not; a failure gives no blocks.
            EXPECT_TRUE(status < 0 || status == DATA_FILE_OK);
            if (status < 0) {
                EXPECT_TRUE(blocks.isEmpty());
            }
        }
    }
    if (rounds == 0)
        GTEST_FAIL() << "no target programs built";
}
