#pragma once

// A file the build made from targets/ (firmware, fixtures), by its name there. Every test
// target that includes this defines TELVO_TARGETS_DIR.

#include <QString>

inline QString TargetFile(const char *name)
{
    return QStringLiteral(TELVO_TARGETS_DIR "/") + QLatin1String(name);
}
