#pragma once

#include <QString>
#include <QStringList>

// Where a plug-in library that a project or a command names may be loaded from. Native code
// runs inside the debugger, so a library loads only from the install's plug-in folders or
// from the folder of a project the user trusts, decided on the canonical path (links and
// ".." resolved). Relative names are looked up in the project's folder and the plug-in
// folders only, never in the working directory or along search paths. Names written for
// Windows are looked up as shared objects: "X.dll" as "libX.so" or "X.so".

enum PLUGIN_LIBRARY_RESULTS : int
{
    PLUGIN_LIBRARY_OK = 0,
    PLUGIN_LIBRARY_NOT_FOUND = -1,   // no candidate names an existing regular file
    PLUGIN_LIBRARY_NOT_ALLOWED = -2, // found outside the plug-in folders and a trusted project folder
};

struct PLUGIN_LIBRARY_PLACES
{
    QStringList PluginDirs; // the install's plug-in folders
    QString ProjectDir;     // the open project's folder; empty without a project
    bool ProjectTrusted = false;
};

// The file names a library name stands for on this platform, in the order they are tried.
QStringList PluginLibrary_CandidateNames(const QString &fileName);

// Finds the library `path` names. `*found` receives the canonical path of the file found, or,
// when none is found, the first path tried (for the message).
PLUGIN_LIBRARY_RESULTS PluginLibrary_Locate(const QString &path, const PLUGIN_LIBRARY_PLACES &places,
                                            QString *found);

// The places of this run: the core plug-in host's and the install's plug-in folders, the
// project folder and its trust as restricted mode knows them.
PLUGIN_LIBRARY_PLACES PluginLibrary_CurrentPlaces();
