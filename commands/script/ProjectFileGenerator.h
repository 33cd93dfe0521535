#pragma once

#include "foundation/Types.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Writes a new project script as text: a header comment, one section per event handler of the
// host in id order, and the settings the caller collected as command lines inside
// OnProjectLoad. Handlers without a body are written commented out; the target's core plug-in
// may supply bodies of its own through the template-body service.
//
// GUI thread only; the generation date and the seams below are process-wide.

// The core plug-in's template-body service: fills `buffer` (`size` bytes) with the
// NUL-terminated body of handler `id` for `coreParams` (handed through unchanged) and returns
// PROJSCRIPT_TEMPLATE_BODY_OK, or anything else when it offers none.
typedef int (*PROJSCRIPT_TEMPLATE_BODY_SERVICE)(int id, const void *coreParams, char *buffer, int size);
enum : int
{
    PROJSCRIPT_TEMPLATE_BODY_OK = 0,
    PROJSCRIPT_TEMPLATE_BODY_SIZE = 10000, // bytes of the buffer handed to the service
};

// The whole project-script text; takes the local time as the generation date first.
QString ProjScript_GenerateFile(const void *coreParams, const QStringList &cmdLines, const QString &fileName);
// The header comment for `fileName` with the stored generation date.
QString ProjScript_BuildHeader(const QString &fileName);
// One section (documentation block and function); `body` (may be null) gets the body used.
QString ProjScript_BuildSection(int id, const void *coreParams, const QStringList &cmdLines, QString *body);
QString ProjScript_BuildProjectLoadBody(const QStringList &cmdLines);
// The body of a section: the plug-in's when it offers one (`fromPlugin` set), else the default.
QString ProjScript_GetHandlerBody(int id, const void *coreParams, bool *fromPlugin);
// Index of the first line holding the command name "File.Open", or -1.
int ProjScript_FindProgramFileLine(const QStringList &cmdLines);
QString ProjScript_GetDialogSettingsTitle();
QString ProjScript_GetUserSettingsTitle();
// The stored generation date; invalid before the first generated file.
QDateTime ProjScript_GetGenerationDate();

// ---- Seams (start-up registers the service; tests set clock and version)

void ProjScript_SetTemplateBodyService(PROJSCRIPT_TEMPLATE_BODY_SERVICE service);
typedef QDateTime (*PROJSCRIPT_CLOCK)();
// Null: the local time.
void ProjScript_SetClock(PROJSCRIPT_CLOCK clock);
// Empty: the program's version text.
void ProjScript_SetVersionText(const QString &version);
