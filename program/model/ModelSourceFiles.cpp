// The source-file build steps and the file-number lookups.

#include "program/model/ModelSourceFiles.h"

#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "program/model/ProgramModel.h"
#include "program/reader/dwarf/DwarfSourceLines.h"
#include "program/reader/dwarf/ElfDebugInfo.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/handles/SymNames.h"

namespace {

// File numbers that CSrcLoc reads as "no file".
bool IsReservedFileNo(U32 fileNo)
{
    return fileNo == 0 || fileNo == ~U32(0);
}

// The number of a cleaned path: its hash, or on a collision with another path the
// next number that is free or already this path's. Numbers are handed out in
// registration order, so one program file gives the same numbers every time.
U32 AssignFileNo(const QString &cleaned)
{
    ELF_MODEL &model = ElfModel();
    U32 fileNo = Util::HashString(cleaned);
    for (;;) {
        if (!IsReservedFileNo(fileNo)) {
            auto found = model.SourceFiles.NumberPaths.constFind(fileNo);
            if (found == model.SourceFiles.NumberPaths.constEnd()) {
                model.SourceFiles.NumberPaths.insert(fileNo, cleaned);
                return fileNo;
            }
            if (*found == cleaned)
                return fileNo;
        }
        ++fileNo;
    }
}

} // namespace

QString ELF_NormalizeSrcPath(const QString &path)
{
    // Linux file names are case-sensitive: Foo.h and foo.h are two files.
    return VFile::CleanPath(path);
}

U32 ELF_GetFileNo(const char *path)
{
    ELF_MODEL &model = ElfModel();
    // Keyed by the whole raw text so that two paths never share an entry by hash.
    QByteArray raw = QByteArray::fromRawData(path ? path : "", path ? qstrlen(path) : 0);
    auto cached = model.SourceFiles.PathNumbers.constFind(raw);
    if (cached != model.SourceFiles.PathNumbers.constEnd())
        return *cached;
    U32 fileNo = AssignFileNo(ELF_NormalizeSrcPath(QString::fromUtf8(raw)));
    model.SourceFiles.PathNumbers.insert(QByteArray(raw.constData(), raw.size()), fileNo);
    return fileNo;
}

U32 ELF_GetFileNoOfPath(const QString &path)
{
    return ELF_GetFileNo(path.toUtf8().constData());
}

bool ELF_IsKnownFileNo(U32 fileNo)
{
    return ElfModel().SourceFiles.Files.contains(fileNo);
}

QString ELF_GetSrcFilePath(U32 fileNo)
{
    return ElfModel().SourceFiles.Files.value(fileNo);
}

QString ELF_GetCachedFileName(const QString &path)
{
    ELF_MODEL &model = ElfModel();
    auto found = model.SourceFiles.OtherFileNames.constFind(path);
    if (found != model.SourceFiles.OtherFileNames.constEnd())
        return *found;
    QString name = VFile::GetFileName(path);
    model.SourceFiles.OtherFileNames.insert(path, name);
    return name;
}

void ELF_AddSrcFile(const char *path)
{
    ELF_MODEL &model = ElfModel();
    U32 fileNo = ELF_GetFileNo(path);
    if (model.SourceFiles.Files.contains(fileNo))
        return;
    QString cleaned = VFile::CleanPath(QString::fromUtf8(path ? path : ""));
    model.SourceFiles.Files.insert(fileNo, cleaned);
    model.SourceFiles.FileNames.insert(fileNo, ELF_GetCachedFileName(cleaned));
    model.SourceFiles.FileOrder.append(fileNo);
}

bool ELF_JoinCompDir(U32 unit, QString &path)
{
    if (!VFile::IsRelativePath(path))
        return false;
    const char *dir = ELFAPI_GetCUCompDir(ELFAPI_GetProgramFile(), unit);
    if (!dir || !*dir)
        return false;
    path = QString::fromUtf8(dir) + QLatin1Char('/') + path;
    return true;
}

I32 ELF_FindFileNoByName(const QString &name)
{
    const ELF_MODEL &model = ElfModel();
    // With case kept, main.c and Main.c may both exist: the exact name wins.
    for (U32 fileNo : model.SourceFiles.FileOrder)
        if (model.SourceFiles.FileNames.value(fileNo) == name)
            return I32(fileNo);
    for (U32 fileNo : model.SourceFiles.FileOrder)
        if (model.SourceFiles.FileNames.value(fileNo).compare(name, Qt::CaseInsensitive) == 0)
            return I32(fileNo);
    return -1;
}

void ELF_InitSrcFilesFromLineTable()
{
    CSrcLineRows rows(ELFAPI_GetProgramFile());
    // Each path of a unit is registered where its rows first name it: registering it
    // again would change nothing, so the files are numbered in the rows' order.
    CUnitPathValues<U8> registered(0);
    for (U32 i = 0; i < rows.Count(); ++i) {
        const ELF_SRC_LINE_ROW *row = rows.At(i);
        U8 &done = registered.Of(rows, *row);
        if (!done) {
            done = 1;
            ELF_AddSrcFile(ElfLines_PathOf(rows.UnitOfLast(), row->Path));
        }
    }
}

void ELF_InitSrcFilesFromDebugInfo()
{
    const ELF_FILE *file = ELFAPI_GetProgramFile();
    U32 units = ELFAPI_GetCUCount(file);
    for (U32 i = 0; i < units; ++i) {
        const char *name = ELFAPI_GetSymDemangledName(ELFAPI_GetCUHandle(file, i));
        // A unit without a name has no path to register.
        if (name && *name) {
            QString path = QString::fromUtf8(name);
            if (ELF_JoinCompDir(i, path))
                ELF_AddSrcFile(path.toUtf8().constData());
            else
                ELF_AddSrcFile(name);
        }
        U32 files = ELFAPI_GetCUSrcFileCount(file, i);
        for (U32 j = 0; j < files; ++j) {
            const char *source = ELFAPI_GetCUSrcFile(file, i, j);
            if (source)
                ELF_AddSrcFile(source);
        }
    }
}
