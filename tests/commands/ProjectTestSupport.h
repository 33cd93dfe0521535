#pragma once

#include "ScriptTestSupport.h"

#include "common/MinimalProject.h"

#include <QString>

// The row of the Util.Log that kMinimalProject runs, so that a test can act from inside a
// script call through that command's handler.
inline constexpr int kProjectTestUtilLog = 76;

// A project text of the patch fixtures (golden/project/patch).
inline QByteArray ReadPatchFixture(const char *name)
{
    return ReadBytes(QStringLiteral(TELVO_TEST_DATA_DIR "/golden/project/patch/") + QLatin1String(name));
}
