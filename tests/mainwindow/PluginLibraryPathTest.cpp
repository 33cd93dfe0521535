// Where Project.SetOSPlugin finds a library it is given by name: the FreeRTOS libraries the build
// puts into the core plug-in folder are found by the names the diagnostics' fix-up writes (and by
// the names written for Windows), and a library outside the plug-in folders and a trusted project
// is refused.
#include "mainwindow/PluginLibraryPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(PluginLibraryPath, TheFreeRtosLibrariesAreFoundByTheirPortNames)
{
    PLUGIN_LIBRARY_PLACES places;
    places.PluginDirs = {QStringLiteral(TELVO_CORE_PLUGIN_DIR)};
    for (const char *port : {"CM0", "CM3", "CM4F", "CM7", "RV32"}) {
        SCOPED_TRACE(port);
        const QString file =
            QStringLiteral(TELVO_CORE_PLUGIN_DIR "/libFreeRTOSPlugin_%1.so").arg(QLatin1String(port));
        ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString() << " not built";
        for (const QString &name : {QStringLiteral("FreeRTOSPlugin_%1").arg(QLatin1String(port)),
                                    QStringLiteral("FreeRTOSPlugin_%1.dll").arg(QLatin1String(port))}) {
            QString found;
            EXPECT_EQ(PluginLibrary_Locate(name, places, &found), PLUGIN_LIBRARY_OK) << name.toStdString();
            EXPECT_EQ(found, QFileInfo(file).canonicalFilePath());
        }
    }
    // The bare family name names no library.
    QString found;
    EXPECT_EQ(PluginLibrary_Locate(QStringLiteral("FreeRTOSPlugin"), places, &found),
              PLUGIN_LIBRARY_NOT_FOUND);
}

TEST(PluginLibraryPath, ACopyOutsideThePluginFoldersIsRefusedUnlessTheProjectIsTrusted)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    const QString copy = project.filePath(QStringLiteral("libFreeRTOSPlugin_CM3.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_CORE_PLUGIN_DIR "/libFreeRTOSPlugin_CM3.so"), copy));
    PLUGIN_LIBRARY_PLACES places;
    places.ProjectDir = project.path();
    QString found;
    EXPECT_EQ(PluginLibrary_Locate(QStringLiteral("FreeRTOSPlugin_CM3"), places, &found),
              PLUGIN_LIBRARY_NOT_ALLOWED);
    places.ProjectTrusted = true;
    EXPECT_EQ(PluginLibrary_Locate(QStringLiteral("FreeRTOSPlugin_CM3"), places, &found), PLUGIN_LIBRARY_OK);
    EXPECT_EQ(found, QFileInfo(copy).canonicalFilePath());
}

} // namespace
