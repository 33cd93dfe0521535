#pragma once

#include "foundation/Registry.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// The settings store in a temporary folder for the life of the object: the in-memory map is
// emptied and loaded from there, and both are put back afterwards.
class CTempSettings
{
public:
    CTempSettings()
    {
        m_SavedPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_Dir.path());
        CRegistry::Discard();
        m_Loaded = m_Dir.isValid() && CRegistry::Load() == 0;
    }
    ~CTempSettings()
    {
        CRegistry::Discard();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_SavedPath);
    }
    CTempSettings(const CTempSettings &) = delete;
    CTempSettings &operator=(const CTempSettings &) = delete;

    bool IsReady() const { return m_Loaded; }
    QString Path() const { return m_Dir.path(); }

private:
    QTemporaryDir m_Dir;
    QString m_SavedPath;
    bool m_Loaded = false;
};
