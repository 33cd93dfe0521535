#pragma once

// The search tests' stand-in for the find dialog, which records what quick find hands over (text,
// options, look-in choice) and is registered while it lives (RAII), and the main window's maker of
// a process-wide window. python3's matches, the oracle of Find All, come from tests/common.

#include "common/PythonTextMatches.h"
#include "gui/FindReplaceDialog.h"
#include "mainwindow/DebugWindowFactory.h"
#include "search/quick/QuickFindSearch.h"

#include <gtest/gtest.h>

class CHandOverDialog : public CFindReplaceDialog
{
public:
    CHandOverDialog() { SetInstance(this); }
    ~CHandOverDialog() override { SetInstance(nullptr); }
    void SetCurrentDocument(const QString &) override {}
    QString GetSearchText() const override { return Text; }
    bool FindAgain(const QString &, const QString &, const QPoint &) override { return false; }
    bool IsSearchBackwards() const override { return false; }
    void SetSearchBackwards(bool) override {}
    void SetSearchText(const QString &text) override { Text = text; }
    void SetSearchOptions(bool matchCase, bool matchWholeWord, bool useRegexp, bool includeInlineAsm) override
    {
        Options = {matchCase, matchWholeWord, useRegexp};
        InlineAsm = includeInlineAsm;
    }
    void SetLookIn(int choice) override { LookIn = choice; }

    QString Text;
    QUICK_FIND_OPTIONS Options;
    bool InlineAsm = false;
    int LookIn = -1;
};
