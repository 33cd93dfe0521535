#pragma once

// Where find in trace puts the matches of a Find All: one results tab per search, each match added
// to the tab its search began (whatever tab is current meanwhile), and every trace tab dropped when
// new trace data arrives, since an item's line numbers count from the newest instruction. The
// results window registers itself at start-up; without one a Find All counts its matches only.
// GUI thread only.

#include "trace/window/InstTraceLayout.h"

#include <QString>

class CTraceFindResults
{
public:
    virtual ~CTraceFindResults() = default;

    // The registered results window; null when none is.
    static CTraceFindResults *GetInstance() { return s_Results; }
    // Registers it (null removes it); the caller keeps it alive while registered.
    static void SetInstance(CTraceFindResults *results) { s_Results = results; }

    // Opens a new tab labelled with the search text under a title line, shows the window and
    // returns the tab's id (stable while the tab exists).
    virtual int BeginTraceSearch(const QString &searchText, const QString &title) = 0;
    // Adds a match (item with its column, length) to the tab of that id; nothing when it is gone.
    virtual void AddTraceMatch(int tabId, const TRIPLE &item, int length) = 0;
    // Ends the tab's search: its match count.
    virtual void FinishTraceSearch(int tabId) = 0;
    // Removes every tab of trace matches.
    virtual void RemoveTraceTabs() = 0;
    // Whether the tab of a search still under way was removed by RemoveTraceTabs: its items would
    // name moved rows, so the search stops instead of filling a tab that is gone.
    virtual bool IsTraceSearchDropped(int tabId) const
    {
        (void)tabId;
        return false;
    }

private:
    static inline CTraceFindResults *s_Results = nullptr; // GUI thread only
};
