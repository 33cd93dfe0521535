#pragma once

#include <QString>

// What a file given to the main window's open is, decided from its name and first bytes:
// project, program (ELF, raw binary or another data file such as Intel HEX and S-records),
// debug snapshot, or anything else (a document).
enum PROGRAM_FILE_KINDS : int
{
    PROGRAM_FILE_KIND_PROJECT,
    PROGRAM_FILE_KIND_ELF,
    PROGRAM_FILE_KIND_BINARY,
    PROGRAM_FILE_KIND_DATA, // Intel HEX, Motorola S-record and the like
    PROGRAM_FILE_KIND_SNAPSHOT,
    PROGRAM_FILE_KIND_DOCUMENT,
};

// The ELF identification bytes: 7F "ELF", a class (32 or 64 bit), a byte order (little or
// big) and version 1. Any class and byte order counts; a file shorter than that does not.
bool ProgramFile_HasElfMagic(const QString &path);

// The kind of an existing file. A name ending in ".vorproj" is a project and ".vorsnap" a
// snapshot whatever its content; otherwise a file whose first bytes are an ELF
// identification is an ELF file under any name, a name in the ELF filter is an ELF file even
// when it is damaged (so its open reports the damage), and the other program-file kinds go
// by the file helpers' rules.
PROGRAM_FILE_KINDS ProgramFile_GetKind(const QString &path);

// Whether a kind is opened as the program file.
bool ProgramFile_IsProgramKind(PROGRAM_FILE_KINDS kind);
