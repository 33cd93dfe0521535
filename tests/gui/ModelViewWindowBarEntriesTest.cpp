// The show/hide entries of a model-view window's optional bars in a menu: which bars the caller
// asks for, in a fixed order, and none for a bar the preferences switch off in every window.
#include "TestModelViewWindow.h"
#include "common/SysVarOverride.h"
#include "foundation/SysVars.h"

#include <gtest/gtest.h>

#include <QMenu>

namespace {

using BARS = CModelViewWindow;

struct BAR_ENTRIES_CASE
{
    const char *Name;
    int Bars;
    U64 FilterBarsDisabled;
    U64 TotalValueBarsDisabled;
    const char *Entries; // the menu's entry texts after a leading "Before" entry
};

const BAR_ENTRIES_CASE BAR_ENTRIES_CASES[] = {
    {"nothing asked", 0, 0, 0, "Before"},
    {"all, no preference", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 0, 0,
     "Before|&Toolbar|&Filter Bar|&Total Value Bar"},
    {"all, filter bars off", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 1, 0,
     "Before|&Toolbar|&Total Value Bar"},
    {"all, total-value bars off", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 0, 1,
     "Before|&Toolbar|&Filter Bar"},
    {"all, both off: the tool bar stays", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 1, 1,
     "Before|&Toolbar"},
    {"filter and total, no preference", BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 0, 0,
     "Before|&Filter Bar|&Total Value Bar"},
    {"filter and total, both off", BARS::BAR_ENTRIES_FILTER_AND_TOTAL, 1, 1, "Before"},
    {"tool bar only, both off", BARS::BAR_ENTRY_TOOL_BAR, 1, 1, "Before|&Toolbar"},
    {"tool and filter, no preference", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRY_FILTER_BAR, 0, 0,
     "Before|&Toolbar|&Filter Bar"},
    {"tool and filter, total-value bars off", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRY_FILTER_BAR, 0, 1,
     "Before|&Toolbar|&Filter Bar"},
    {"tool and filter, filter bars off", BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRY_FILTER_BAR, 1, 0,
     "Before|&Toolbar"},
    {"filter only, total-value bars off", BARS::BAR_ENTRY_FILTER_BAR, 0, 1, "Before|&Filter Bar"},
    {"total only, filter bars off", BARS::BAR_ENTRY_TOTAL_VALUE_BAR, 1, 0, "Before|&Total Value Bar"},
    {"total only, total-value bars off", BARS::BAR_ENTRY_TOTAL_VALUE_BAR, 0, 1, "Before"},
};

std::string EntryTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts << action->text();
    return texts.join(QLatin1Char('|')).toStdString();
}

TEST(ModelViewWindowBarEntries, FollowTheAskedBarsAndThePreferences)
{
    // Never shown: the entries need no device and no dock.
    CTestModelViewWindow window(nullptr, true);
    for (const BAR_ENTRIES_CASE &c : BAR_ENTRIES_CASES) {
        SCOPED_TRACE(c.Name);
        CSysVarOverride filter(PREF_FILTER_BARS_DISABLED, c.FilterBarsDisabled);
        CSysVarOverride total(PREF_TOTAL_VALUE_BARS_DISABLED, c.TotalValueBarsDisabled);
        QMenu menu;
        menu.addAction(QStringLiteral("Before"));
        window.AddBarEntries(&menu, c.Bars);
        EXPECT_EQ(EntryTexts(menu), c.Entries);
        // The entries are the window's own toggles, so checking one in the menu shows the bar.
        for (QAction *action : menu.actions().mid(1))
            EXPECT_TRUE(action == window.GetFormAction(QStringLiteral("actionWinShowToolbar")) ||
                        action == window.actionToggleFilterBar || action == window.actionToggleTotalValueBar)
                << action->text().toStdString();
    }
    // No menu: nothing happens.
    window.AddBarEntries(nullptr, BARS::BAR_ENTRY_TOOL_BAR | BARS::BAR_ENTRIES_FILTER_AND_TOTAL);
}

} // namespace
