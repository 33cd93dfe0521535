#pragma once

#include "commands/actions/ActionRegistry.h"
#include "common/TempSettings.h"
#include "io/SemihostServices.h"
#include "mainwindow/MainWindow.h"

#include <gtest/gtest.h>

#include <memory>

// A main window built in a private settings store, its actions linked to a fresh action
// registry and the semihosting services registered; all are put back afterwards.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Settings.IsReady());
        // A project's findings are logged, not asked about, unless a test shows the dialog itself:
        // a modal question nobody answers would stop the test.
        CRegistry({QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Preferences")})
            .SetValue(QStringLiteral("PREF_SHOW_PROJECT_WARNINGS_DIALOG"), 0);
        // The window starts without a question: with no recent project an empty project, not the
        // modal new-project wizard (a test that shows the wizard sets the preference back).
        CRegistry({QStringLiteral("AppData"), QStringLiteral("Preferences"), QStringLiteral("Preferences")})
            .SetValue(QStringLiteral("PREF_START_WITH_MOST_RECENT_PROJ"), 1);
        ACTION_ResetRegistry();
        ACTION_RegisterAppServices();
        // As start-up does: the semihosting handler reaches its dialogs through these.
        SemihostServices_Register();
        m_Window = std::make_unique<CMainWindow>();
    }
    void TearDown() override
    {
        m_Window.reset();
        SemihostServices_Unregister();
        ACTION_ResetRegistry();
    }

    const MainWindowForm &Form() const { return m_Window->GetForm(); }

    CTempSettings m_Settings;
    std::unique_ptr<CMainWindow> m_Window;
};
