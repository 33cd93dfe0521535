#pragma once

#include "foundation/DataFileReaders.h"

// Reading an ELF executable as a data file: its loadable segments become memory
// blocks. The file is opened on its own, without debug information, and closed
// again; the open program file and its tables stay as they are.

// The blocks of the PT_LOAD segments in program-header order, neither sorted nor
// merged; 0, or a negative VFile::DATA_FILE_STATUS (busy ELF reader, file that
// cannot be opened).
int ElfDataFile_ReadSegments(const QString &path, QMemBlocks *blocks);

struct ELF_FILE;
// The same blocks from a file that is open already (the program file), without
// reading it again; 0, or DATA_FILE_ERR_READ without a file or a list. The blocks'
// bytes are not copied: they stay in the file's image and are valid while the file
// is open (a block that is written to copies them first).
int ElfDataFile_ReadOpenSegments(const ELF_FILE *file, QMemBlocks *blocks);

// Makes the foundation's data-file readers read ELF files through this module.
void ElfDataFile_Register();
