// The memory window without a target: refresh rates, the "Memory" match among several windows,
// the user file's EditorAddress, and the show commands its editor runs.

#include "views/memory/MemoryWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "common/LinkedActions.h"
#include "common/TempSettings.h"
#include "gui/DockWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <memory>

namespace {

// A memory window in a dock of that name, as the main window makes them.
struct DOCKED_MEMORY_WINDOW
{
    explicit DOCKED_MEMORY_WINDOW(const QString &name) : Dock(std::make_unique<CDockWindow>())
    {
        Dock->setObjectName(name);
        Window = new CMemoryWindow(Dock.get());
        Dock->setWidget(Window);
    }
    // The editor keeps its settings in the platform store: a temporary one, made before the
    // window and dropped after it.
    CTempSettings Settings;
    std::unique_ptr<CDockWindow> Dock;
    CMemoryWindow *Window = nullptr; // owned by the dock
};

TEST(MemoryWindowTest, RefreshRatesInHertz)
{
    DOCKED_MEMORY_WINDOW memory(QStringLiteral("Memory 1"));
    struct RATE_CASE
    {
        int Hz;
        int IntervalMs;
        int ReportedHz;
    };
    const RATE_CASE cases[] = {{5, 200, 5}, {1, 1000, 1}, {10, 100, 10}, {3, 0, 0}, {0, 0, 0}};
    for (const RATE_CASE &c : cases) {
        memory.Window->SetRefreshRate(c.Hz);
        EXPECT_EQ(memory.Window->GetEditor()->GetRefreshInterval(), c.IntervalMs) << c.Hz << " Hz";
        EXPECT_EQ(memory.Window->GetRefreshRate(), c.ReportedHz) << c.Hz << " Hz";
        EXPECT_EQ(memory.Window->IsBackgrMemAccRequired(), c.IntervalMs > 0);
    }
    // A scripted rate selects the entry of its interval: 2 Hz is the " 500 ms" entry, and the title
    // names it while the refresh runs.
    memory.Window->SetRefreshRate(2);
    EXPECT_EQ(memory.Window->GetEditor()->RefreshBox()->currentText(), QStringLiteral(" 500 ms"));
    memory.Window->GetEditor()->SetAutoRefreshActive(true);
    EXPECT_EQ(memory.Window->GetEditor()->windowTitle(),
              QStringLiteral("Memory 1 @ 00000000, 500 ms refresh"));
    memory.Window->GetEditor()->SetAutoRefreshActive(false);
    // Intervals above a second report 0 Hz.
    memory.Window->GetEditor()->SetRefreshInterval(2000);
    EXPECT_EQ(memory.Window->GetRefreshRate(), 0);
}

TEST(MemoryWindowTest, MemoryNamesTheWindowOfTheLiveCount)
{
    {
        DOCKED_MEMORY_WINDOW first(QStringLiteral("Memory 1"));
        DOCKED_MEMORY_WINDOW second(QStringLiteral("Memory 2"));
        EXPECT_TRUE(second.Window->IsMatched(QStringLiteral("Memory")));
        EXPECT_FALSE(first.Window->IsMatched(QStringLiteral("Memory")));
        EXPECT_TRUE(first.Window->IsMatched(QStringLiteral("Memory 1")));
    }
    DOCKED_MEMORY_WINDOW first(QStringLiteral("Memory 1"));
    DOCKED_MEMORY_WINDOW third(QStringLiteral("Memory 3"));
    EXPECT_FALSE(first.Window->IsMatched(QStringLiteral("Memory")));
    EXPECT_FALSE(third.Window->IsMatched(QStringLiteral("Memory")));
}

TEST(MemoryWindowTest, EditorAddressComesBackAndBadValuesAreRefused)
{
    DOCKED_MEMORY_WINDOW memory(QStringLiteral("Memory 1"));
    CMemoryWindow *window = memory.Window;
    ASSERT_EQ(window->GetEditor()->GetAddressSize(), 4);
    const int id = window->GetUserSetting(QStringLiteral("EditorAddress"));
    EXPECT_EQ(id, CMemoryWindow::USER_SETTING_EDITOR_ADDRESS);
    EXPECT_TRUE(window->GetUserSettings().contains(id));
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("0x1000")));
    EXPECT_EQ(window->GetEditor()->GetBaseAddress(), 0x1000u);
    EXPECT_EQ(window->GetUserSettingValueStr(id), QStringLiteral("0x1000"));
    // Beyond a 4-byte space: just past its top.
    EXPECT_TRUE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("123456789")));
    EXPECT_EQ(window->GetEditor()->GetBaseAddress(), 0x100000000ull);
    EXPECT_FALSE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("main")));
    EXPECT_FALSE(window->SetUserSetting(QStringLiteral("EditorAddress"), QStringLiteral("0x")));
    EXPECT_EQ(window->GetEditor()->GetBaseAddress(), 0x100000000ull);
}

// The editor's show services run the user actions with the address as their text.
TEST(MemoryWindowTest, ShowCommandsTakeTheAddressText)
{
    CLinkedActions actions;
    QStringList shown;
    for (const char *name : {"Show.Disassembly", "Show.Source"}) {
        const int id = ACTION_FindIdByName(QLatin1String(name));
        ASSERT_GE(id, 0) << name;
        actions.SetHandler(id, [id, name, &shown] {
            shown.append(QLatin1String(name) + QLatin1Char(' ') + ACTION_GetArgs(id).join(QLatin1Char(',')));
            ACTION_SetResult(id, 0);
        });
    }
    const HEX_EDITOR_HOST_API &host = CMemoryWindow::HostApi();
    ASSERT_NE(host.ShowDisassembly, nullptr);
    ASSERT_NE(host.ShowSource, nullptr);
    EXPECT_TRUE(host.ShowDisassembly(host.Context, 0x8000));
    EXPECT_TRUE(host.ShowSource(host.Context, 0xABC0));
    // Without a target the address has as many digits as it needs.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("Show.Disassembly 0x8000"), QStringLiteral("Show.Source 0xABC0")}));
}

} // namespace
