#pragma once

// Source files of the program model: file numbers, the file table and the file-name
// table. A file number is the djb2 hash of the cleaned path; where two different
// paths hash alike, the later one takes the next free number, so a number always
// stands for one path. Paths keep their case (two paths that differ in case are two
// files); separators and "." / ".." parts are cleaned.
//
// ELF_GetFileNo, ELF_GetCachedFileName and ELF_AddSrcFile take no lock: callers
// hold ELF_ModelMutex or run on the GUI thread.

#include "foundation/Types.h"

#include <QString>

// The path as the model compares it: separators unified, "." and ".." parts and
// doubled separators removed; case kept.
QString ELF_NormalizeSrcPath(const QString &path);

// The file number of an 8-bit (UTF-8) path; null counts as the empty path. Never
// 0 or all ones, which stand for "no file".
U32 ELF_GetFileNo(const char *path);
U32 ELF_GetFileNoOfPath(const QString &path);

// True when the file table holds the number.
bool ELF_IsKnownFileNo(U32 fileNo);
// The cleaned path registered under a file number; empty when none.
QString ELF_GetSrcFilePath(U32 fileNo);

// The file-name part of a path, cached.
QString ELF_GetCachedFileName(const QString &path);

// Registers a path in the file table; the first form registered under a number stays.
void ELF_AddSrcFile(const char *path);

// Joins a relative path to the compilation directory of unit `unit` of the program
// file; true when it joined.
bool ELF_JoinCompDir(U32 unit, QString &path);

// The registered file whose file name equals `name`: an exact match first, else one
// that differs only in case, each in registration order; -1 when none.
I32 ELF_FindFileNoByName(const QString &name);
