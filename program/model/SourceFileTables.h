#pragma once

// The source files of the open program: which paths exist under which file numbers.
// Built by the source-file steps (ModelSourceFiles.cpp); guarded by ELF_ModelMutex.

#include "foundation/Types.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Keys are full texts where the model compares paths, so two paths never share an
// entry through a hash collision.
struct MODEL_SOURCE_FILES
{
    QHash<QByteArray, U32> PathNumbers;     // raw path text -> file number
    QHash<U32, QString> Files;              // file number -> cleaned path, first form registered
    QHash<U32, QString> FileNames;          // file number -> file-name part
    QHash<QString, QString> OtherFileNames; // file-name parts of paths met in queries
    QHash<U32, QString> NumberPaths;        // every number handed out -> its cleaned path
    QList<U32> FileOrder;                   // registered file numbers, first registered first
};
