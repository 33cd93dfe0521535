/*
 * Routes the matches of each trace search to the results tab opened for it. BeginTraceSearch hands
 * out an id, AddTraceMatch looks the tab up by that id, and FinishTraceSearch forgets it.
 * RemoveTraceTabs moves the ids still under way to m_Dropped, where a running search can see that
 * its tab is gone.
 */
#include "search/files/TraceResultsTabs.h"

#include "search/files/FindResultsWindow.h"

int CTraceResultsTabs::BeginTraceSearch(const QString &searchText, const QString &title)
{
    CFindResultsWindow *results = CFindResultsWindow::GetInstance();
    const int id = m_NextId++;
    m_Tabs.insert(id, results->BeginSearch(searchText, title, false, false));
    if (QWidget *dock = results->parentWidget()) {
        dock->show();
        dock->raise();
    }
    return id;
}

void CTraceResultsTabs::AddTraceMatch(int tabId, const TRIPLE &item, int length)
{
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    QWidget *tab = m_Tabs.value(tabId);
    if (results && tab)
        results->AddTraceMatch(tab, item, length);
}

void CTraceResultsTabs::FinishTraceSearch(int tabId)
{
    CFindResultsWindow *results = CFindResultsWindow::FindInstance();
    QWidget *tab = m_Tabs.take(tabId);
    m_Dropped.remove(tabId);
    if (results && tab)
        results->FinishSearch(tab);
}

void CTraceResultsTabs::RemoveTraceTabs()
{
    if (CFindResultsWindow *results = CFindResultsWindow::FindInstance())
        results->RemoveTraceResults();
    // The ids are the map's keys, so they are recorded before it is cleared.
    for (auto it = m_Tabs.cbegin(); it != m_Tabs.cend(); ++it)
        m_Dropped.insert(it.key());
    m_Tabs.clear();
}
