#include "program/reader/elf/ElfDataFile.h"

#include "foundation/Log.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/ElfFile.h"
#include "program/reader/elf/ElfTables.h"

#include <QFile>

namespace {

// How a block holds its bytes.
enum class BLOCK_BYTES
{
    Copied,  // a copy of its own: for a file that closes before the blocks are used
    InImage, // the file's image itself, while the file stays open
};

// The blocks of one open file's loadable segments.
void ReadBlocks(const ELF_FILE *file, QMemBlocks *blocks, BLOCK_BYTES bytes)
{
    const U8 *image = ELFAPI_GetFileData(file);
    const U64 imageSize = ELFAPI_GetFileSize(file);
    const U32 count = ELFAPI_GetSegmentCount(file);
    for (U32 i = 0; i < count; i++) {
        const Elf64_Phdr *header = ELFAPI_GetProgramHeader(file, i);
        if (!header || header->p_type != PT_LOAD)
            continue;
        if (header->p_paddr == ~U64(0) || header->p_vaddr == ~U64(0)) {
            LOG_Warning(QStringLiteral(
                            "Skipping program segment with indeterminable address range at segment index ") +
                        QString::number(i));
            continue;
        }
        if (header->p_vaddr != header->p_paddr)
            LOG_Debug("Virtual segment address differs from physical address");

        CMemBlock block;
        block.Address = header->p_paddr;
        block.VirtualAddress = header->p_vaddr;
        block.Size = header->p_filesz;
        block.MemSize = header->p_memsz;
        const U8 *data = ELFAPI_GetSegmentData(file, i);
        // The reader hands out only bytes inside the image; check it all the same.
        if (data && (data < image || U64(data - image) > imageSize ||
                     header->p_filesz > imageSize - U64(data - image)))
            data = nullptr;

        // Leave out the bytes before the first allocated section (ELF and program
        // headers that the first segment may carry).
        const U64 gap = ELFAPI_GetSegmentSkip(file, i);
        if (gap <= block.Size) {
            block.Address += gap;
            block.VirtualAddress += gap;
            if (data)
                data += gap;
            block.Size -= gap;
            block.MemSize -= std::min(gap, block.MemSize);
        }
        if (block.MemSize == 0)
            continue;
        if (data && block.Size > 0)
            block.Data =
                bytes == BLOCK_BYTES::Copied
                    ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(block.Size))
                    : QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(block.Size));
        blocks->append(block);
    }
}

} // namespace

int ElfDataFile_ReadSegments(const QString &path, QMemBlocks *blocks)
{
    if (!blocks)
        return VFile::DATA_FILE_ERR_READ;
    blocks->clear();
    const ELFAPI_STATE &state = ElfApi_State();
    if (state.Opening || state.Closing) {
        LOG_Error(QStringLiteral("ELF reader busy; could not read data file: ") + path);
        return VFile::DATA_FILE_ERR_ELF_BUSY;
    }
    // Opened on its own, without debug information: the program file stays current
    // and keeps its tables; closing this one touches only its own memory.
    const QByteArray nativePath = QFile::encodeName(path);
    ELF_FILE *file = ELFAPI_Open(nativePath.constData(), false);
    if (!file) {
        LOG_Error(QStringLiteral("Could not open ELF data file: ") + path);
        return VFile::DATA_FILE_ERR_ELF_OPEN;
    }
    ReadBlocks(file, blocks, BLOCK_BYTES::Copied);
    ELFAPI_Close(file);
    return VFile::DATA_FILE_OK;
}

int ElfDataFile_ReadOpenSegments(const ELF_FILE *file, QMemBlocks *blocks)
{
    if (!file || !blocks)
        return VFile::DATA_FILE_ERR_READ;
    blocks->clear();
    ReadBlocks(file, blocks, BLOCK_BYTES::InImage);
    return VFile::DATA_FILE_OK;
}

void ElfDataFile_Register()
{
    VFile::SetElfImageReader(ElfDataFile_ReadSegments);
}
