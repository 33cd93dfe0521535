#pragma once

#include "gui/Window.h"
#include "script/plugins/OSPluginHost.h"

#include <QMap>
#include <QStringList>

class CPluginDataModel;
class CTreeView;
class QKeyEvent;
class QModelIndex;
class QSplitter;

// A debug window whose content comes from an OS-awareness plug-in: named tables stacked
// vertically, created and filled by the plug-in through the string commands of ExecCommand (or
// the table operations), refreshed on request. Which tables are shown is kept in the user file
// ("Showing"). GUI thread only: commands from other threads are dropped.
class CPluginWindow : public CWindow, public COSPluginListView
{
    Q_OBJECT

public:
    enum : int
    {
        USER_SETTING_SHOWING = 28,
        DEFAULT_COLUMN_WIDTH = 110,
        NARROW_COLUMN_WIDTH = 27,
        ROW_HEIGHT_EXTRA = 3,
    };

    CPluginWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPluginWindow() override;

    virtual bool IsTableShown(const QString &name) const;
    virtual int GetPluginUpdateArg() const { return m_PluginUpdateArg; }
    virtual void SetPluginUpdateArg(int value) { m_PluginUpdateArg = value; }
    virtual QPixmap GetCellIcon(int row, int column, const CPluginDataModel *model) const;
    QString GetCellText(int row, int column) const override;
    int GetColumnIndex(const QString &title) const override;
    U32 GetListViewHandle() const override;
    int GetColumnCount() const override;
    int GetRowCount() const override;
    virtual int GetTableCount() const { return int(m_TableNames.size()); }
    virtual QStringList GetShownTables() const;
    virtual CTreeView *GetTableView(const QString &name) const { return m_Views.value(name); }
    virtual CTreeView *GetFirstView() const;
    virtual CTreeView *GetCurrentView() const { return m_Views.value(m_CurrentTable); }
    CPluginDataModel *GetCurrentModel() const { return m_Models.value(m_CurrentTable); }
    CPluginDataModel *GetTableModel(const QString &name) const { return m_Models.value(name); }
    QStringList GetTableNames() const { return m_TableNames; }

    virtual int AddTable(const QString &name, CTreeView *view, CPluginDataModel *model);
    virtual int CreateTable(const QString &name);
    virtual int AddRow();
    virtual int AddColumn(const QString &title);
    void ExecCommand(const QString &command, const QVariant &first, const QVariant &second,
                     const QVariant &third) override;
    virtual void RemoveAllTables();
    virtual int ClearColumns();
    virtual int RemoveColumn(int column);
    virtual int RemoveRow(int row);
    virtual void ShowTable(const QString &name, bool show);
    virtual void ShowTables(const QStringList &names);
    virtual void SelectTable(const QString &name);
    virtual int SetCellText(int row, int column, const QString &text);
    virtual int SetCellIcon(int row, int column, const QString &iconName);
    virtual void SetSelectedRow(int row);
    virtual int SetColumnWidth(int column, int width);
    virtual void SetSortByNumber(const QString &title, bool on);
    // Asks the plug-in to fill the tables again; unless forced, only while the window is visible.
    // An OS script's update stopped by its time limit leaves the tables as they were before it,
    // and the refreshes that are not forced (those at every halt) leave that script's update
    // alone until the user refreshes the window or loads the script again: a script that runs
    // into its limit would otherwise hold up the GUI for the whole limit at every halt.
    virtual void Refresh(bool force);
    // Whether the last refresh's update was stopped (and its changes to the tables undone).
    bool WasLastUpdateStopped() const { return m_LastUpdateStopped; }
    // Whether halts leave the OS script's update alone (its last run was stopped).
    bool IsUpdateHeld() const;

    void ClearTableRows() override { Clear(); }

    // CWindow
    // Every shown table as CSV, as its view orders it: a line with the table's name, its titles,
    // then its rows; an empty path writes into memory only.
    bool Export(const QString &filePath, QString &errorMsg) override;
    void Clear() override;
    void Repaint() override;
    void SetFont(int fontId, QFont &font) override;
    QList<int> GetUserSettings() const override;
    int GetUserSetting(const QString &name) const override;
    QString GetUserSettingName(int setting) const override;
    QString GetUserSettingValueStr(int setting) const override;
    bool SetUserSetting(const QString &name, const QString &valueStr) override;

public slots:
    void OnVisibilityChanged(bool visible) override;
    void OnItemDoubleClicked(const QModelIndex &index);
    virtual void OnItemActivated(QObject *source, const QModelIndex &index);
    virtual void OnKeyPressed(QObject *source, QKeyEvent *event);
    bool eventFilter(QObject *object, QEvent *event) override;
    void OnDebugSnapshotLoaded() override;

protected:
    // Builds a view in the splitter (sorting on); the caller makes its model.
    CTreeView *NewTableView();
    void WidenNarrowColumns();
    // The text of a row in a column of a model (for subclasses' task records).
    QSplitter *GetSplitter() const { return m_Splitter; }

private:
    QSplitter *m_Splitter = nullptr;            // owns every view, and through them proxies and models
    QStringList m_TableNames;                   // creation order; each name once
    QMap<QString, CTreeView *> m_Views;         // same names as m_TableNames
    QMap<QString, CPluginDataModel *> m_Models; // same names as m_TableNames
    QString m_CurrentTable;                     // empty until a table is created or selected
    int m_PluginUpdateArg = 0;
    bool m_LastUpdateStopped = false;
    // The load serial of the OS script whose update was stopped; 0: none held.
    U64 m_HeldScriptLoad = 0;
};
