#pragma once

#include <QString>
#include <QStringList>

class CMainWindow;

// Environment variable of the tests: layout changes, one per line, that the main window makes
// once, right before it types the test commands (after the start-up project announced its
// program file), as a user would by dragging:
//   dock <dock>|left|right|bottom      float <dock>|x,y,w,h      tab <dock>|<dock in front of it>
//   header <window>|<column>|<width>    sort <window>|<column>|asc|desc
#define APP_TEST_LAYOUT_VARIABLE "TELVO_TEST_LAYOUT"
// Environment variable of the tests: a file that receives, when the main window closes (before
// it saves anything), one line per dock, tool bar and table header describing where it is.
#define APP_TEST_LAYOUT_REPORT_VARIABLE "TELVO_TEST_LAYOUT_REPORT"

// Applies one change line; false (and a log line) when it names nothing or cannot be read.
bool LayoutTest_Apply(CMainWindow *window, const QString &line);
// The description of the current layout, sorted: lines "dock <name> visible=<0|1> area=<n>
// floating=<0|1> [geometry=x,y,w,h] tabs=<names in front of or behind it>", "toolbar <title>
// visible=<0|1>", "header <window> sizes=<widths> sort=<column>,<order>"; and what the timeline
// and the data sampling show: "codepane <position> level=<n> function=<name>", "legend <layout>
// <row> <label>" and "datasetup <row> <title>=<text>|..." (every cell of a Setup page row).
QStringList LayoutTest_Describe(const CMainWindow *window);
// Arms both variables for this run (each does nothing when unset). GUI thread.
void LayoutTest_Arm(CMainWindow *window);
