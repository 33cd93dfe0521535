#pragma once

#include <QByteArray>
#include <QString>

// The process-wide map of virtual files (name to contents) behind VFile. Used only
// by the VFile module; GUI thread only.

bool VirtualFiles_Contains(const QString &name);
// The contents, or an empty array when there is no such file.
QByteArray VirtualFiles_Get(const QString &name);
// Enters the name with empty contents, or empties an existing entry.
void VirtualFiles_Create(const QString &name);
// Enters the name when it is new; an existing entry keeps its contents.
void VirtualFiles_Enter(const QString &name);
// Appends to an existing entry; false when there is none.
bool VirtualFiles_Append(const QString &name, const char *data, qsizetype length);
// A name of the form "File<n>.txt" that no virtual file has had in this process.
QString VirtualFiles_NewName();
void VirtualFiles_Clear();
