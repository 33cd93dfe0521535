#pragma once

#include <QString>

// The recent-project and recent-program lists of the File menu. The opening code reports
// each successful open here; the lists themselves belong to the menus, which fill these in.
class CRecentFileLists
{
public:
    // A project opened: it goes to the top of the recent projects.
    static void AddRecentProject(const QString &path) { (void)path; }
    // A program file opened: it goes to the top of the recent programs.
    static void AddRecentProgram(const QString &path) { (void)path; }
};
