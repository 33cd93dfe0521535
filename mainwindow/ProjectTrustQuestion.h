#pragma once

#include <QString>

// The question asked before a project from a folder the user has not trusted runs its
// script. A project file is a program: trusted, it may load plug-ins from its folder, send
// probe commands and scripts, write files and start programs; declined, it opens in
// restricted mode (commands/script/RestrictedMode.h). GUI thread only.
enum PROJECT_TRUST_ANSWERS : int
{
    PROJECT_TRUST_ALREADY,  // the folder (or one above it) is trusted: nothing was asked
    PROJECT_TRUST_GRANTED,  // the user trusted the folder now; it is remembered
    PROJECT_TRUST_DECLINED, // the project runs restricted
};

// The title and text of the question for a project file.
QString ProjectTrust_QuestionTitle();
QString ProjectTrust_QuestionText(const QString &projectPath, const QString &folder);

// Asks for the folder of `projectPath` unless it is trusted already; a yes adds the folder
// (canonical) to the trusted folders. A box that cannot be shown counts as declined.
PROJECT_TRUST_ANSWERS ProjectTrust_Ask(const QString &projectPath);
