#pragma once

#include <QString>
#include <QStringList>

// The folders whose projects the user trusts. The list lives in the settings store (key
// "Trust/Folders", canonical folder paths), never in a project or user file, so that only the
// user, or an administrator editing Telvo.conf, can extend it. The install's (or the build's)
// examples folder is trusted like its plug-in folders. GUI thread only (the settings map has
// no lock).

// The settings key of the list.
inline constexpr const char *kTrustedFoldersKey = "Trust/Folders";

// The remembered folders, as stored.
QStringList TrustedFolders_List();
// Remembers `folder` by its canonical path; false when it does not exist.
bool TrustedFolders_Add(const QString &folder);
// Forgets a folder (by its canonical path or as stored).
void TrustedFolders_Remove(const QString &folder);
// The examples folders that come with the program (existing ones, canonical): the build tree's
// own when this executable runs from that build tree, and the install's share/telvo/examples.
// Never a folder found by walking up from wherever the executable was copied.
QStringList TrustedFolders_BuiltIn();
// Whether a project in `folder` is trusted: its canonical path is a remembered or built-in
// folder or lies below one. A folder that does not exist is never trusted.
bool TrustedFolders_IsTrusted(const QString &folder);
// The same for a canonical path that need not exist yet (a folder a write would create).
bool TrustedFolders_IsTrustedPath(const QString &canonicalPath);
