#pragma once

// A table for viewing and editing system variables and preferences, one row per variable: its
// name, its label, its value (typed, or chosen from a drop-down menu of its choices), a reset
// button, its range and its description. Every change is applied at once and issued as the
// command Edit.SysVar or Edit.Preference, so that it takes the road of a change typed into the
// console. The System Variables dialog and the preferences dialog embed it. GUI thread only.

#include <QList>
#include <QRect>
#include <QTableWidget>

class QAction;
class QPushButton;

class CSysVarsEditor : public QTableWidget
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_NAME = 0,
        COL_PREFERENCE = 1,
        COL_VALUE = 2,
        COL_RESET = 3,
        COL_RANGE = 4,
        COL_DESCRIPTION = 5,
        COL_COUNT = 6,
    };

    enum : int
    {
        // Item data: true on the Value item of a variable with choices.
        ROLE_HAS_CHOICES = Qt::UserRole,
        DEFAULT_WIDTH = 760,
        DEFAULT_HEIGHT = 218,
        DEFAULT_SECTION_WIDTH = 120,
        MIN_SECTION_WIDTH = 32,
        RESET_BUTTON_MAX_WIDTH = 26,
        ROW_EXTRA_HEIGHT = 7,
        HEADER_EXTRA_HEIGHT = 10,
    };

    explicit CSysVarsEditor(QWidget *parent = nullptr);

    // Shows these variables, one row each, in this order; ids above 114 give empty rows.
    void SetVarIds(const QList<int> &ids);
    QList<int> GetVarIds() const { return m_VarIds; }

    // The variable of a row, found by its Name text (the rows may be sorted); the row number
    // itself when the row has no known name.
    int GetRowVarId(int row) const;
    // The row showing a variable; -1 when none.
    int FindRow(int varId) const;
    // The reset button of a row; null when the row has none.
    QPushButton *GetResetButton(int row) const;

public slots:
    void OnItemActivated(int row, int col);
    void OnItemTextChanged(QTableWidgetItem *item);
    void OnDropDownMenuRequested(QRect rect, int itemIndex);
    void OnMenuItemSelected(QAction *action);
    void OnCurrentItemChanged(int row, int col);
    void OnResetButtonPressed();
    void OnActionResetTriggered(int row);

private:
    QTableWidgetItem *MakeItem(const QString &text, bool editable, bool hasChoices) const;
    void FillRow(int row, int varId);
    void UpdateResetButton(int row, int varId);
    void ResetRow(int row);

    QList<int> m_VarIds;                       // shown, one row each, in this order
    QTableWidgetItem *m_CurrentItem = nullptr; // the item at the current cell; a menu choice goes to its row
    bool m_Filling = false;                    // the editor writes cells itself: no command is issued
};
