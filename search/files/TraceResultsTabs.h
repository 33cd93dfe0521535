#pragma once

// Serves find in trace's Find All from the find results window: each search gets a tab of its own,
// kept by an id, so its matches never land in a tab the user opened meanwhile. GUI thread only.

#include "trace/window/TraceFindResults.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

class CTraceResultsTabs : public CTraceFindResults
{
public:
    int BeginTraceSearch(const QString &searchText, const QString &title) override;
    void AddTraceMatch(int tabId, const TRIPLE &item, int length) override;
    void FinishTraceSearch(int tabId) override;
    void RemoveTraceTabs() override;
    bool IsTraceSearchDropped(int tabId) const override { return m_Dropped.contains(tabId); }

private:
    // The tab of each search still under way; a closed tab reads as null.
    QHash<int, QPointer<QWidget>> m_Tabs;
    // Searches under way whose tab RemoveTraceTabs took away, until they finish.
    QSet<int> m_Dropped;
    int m_NextId = 1;
};
