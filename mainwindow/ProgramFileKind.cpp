/*
 * Sorts a path into a program file kind by testing in a fixed order: project and snapshot names
 * first, then ELF by content or name, then the remaining program names. Whatever matches nothing
 * is a document.
 */
#include "mainwindow/ProgramFileKind.h"

#include "foundation/FileKinds.h"
#include "foundation/Types.h"

#include <QFile>
#include <QFileInfo>

namespace {

enum : int
{
    ELF_IDENT_CHECKED = 7, // magic, class, byte order, version
    ELF_CLASS_32 = 1,
    ELF_CLASS_64 = 2,
    ELF_DATA_LITTLE = 1,
    ELF_DATA_BIG = 2,
    ELF_VERSION_CURRENT = 1,
};

bool HasLowerSuffix(const QString &path, const char *suffix)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String(suffix);
}

} // namespace

bool ProgramFile_HasElfMagic(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray ident = file.read(ELF_IDENT_CHECKED);
    // The size test must come before the indexing below. The literal is split because E is a hex
    // digit and would otherwise be read as part of the \x escape.
    if (ident.size() != ELF_IDENT_CHECKED || !ident.startsWith("\x7f"
                                                               "ELF"))
        return false;
    const int elfClass = U8(ident[4]);
    const int data = U8(ident[5]);
    return (elfClass == ELF_CLASS_32 || elfClass == ELF_CLASS_64) &&
           (data == ELF_DATA_LITTLE || data == ELF_DATA_BIG) && U8(ident[6]) == ELF_VERSION_CURRENT;
}

PROGRAM_FILE_KINDS ProgramFile_GetKind(const QString &path)
{
    if (VFile::IsProjectFile(path))
        return PROGRAM_FILE_KIND_PROJECT;
    if (HasLowerSuffix(path, "vorsnap"))
        return PROGRAM_FILE_KIND_SNAPSHOT;
    // Content is tested before the other names, so an ELF image called "fw.bin" is ELF, not raw
    // binary.
    if (ProgramFile_HasElfMagic(path) || VFile::IsElfFile(path))
        return PROGRAM_FILE_KIND_ELF;
    // The suffix is compared in lower case, so "FW.BIN" counts as binary too.
    if (VFile::IsProgramFile(path))
        return HasLowerSuffix(path, "bin") ? PROGRAM_FILE_KIND_BINARY : PROGRAM_FILE_KIND_DATA;
    return PROGRAM_FILE_KIND_DOCUMENT;
}

bool ProgramFile_IsProgramKind(PROGRAM_FILE_KINDS kind)
{
    return kind == PROGRAM_FILE_KIND_ELF || kind == PROGRAM_FILE_KIND_BINARY ||
           kind == PROGRAM_FILE_KIND_DATA;
}
