#pragma once

#include "ScriptTestSupport.h"

#include <QString>

// A project in the generated layout whose OnProjectLoad runs one Util.Log (row 76), so that a
// test can act from inside a script call through that command's handler.
inline constexpr int kProjectTestUtilLog = 76;
inline constexpr char kMinimalProject[] = "void OnProjectLoad (void) {\n"
                                          "  //\n"
                                          "  // Dialog-generated settings\n"
                                          "  //\n"
                                          "  //\n"
                                          "  // User settings\n"
                                          "  //\n"
                                          "  Util.Log (\"loading\");\n"
                                          "}\n";

// A project text of the patch fixtures (golden/project/patch).
inline QByteArray ReadPatchFixture(const char *name)
{
    return ReadBytes(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/project/patch/") + QLatin1String(name));
}
