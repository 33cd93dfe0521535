#pragma once

// The Source Files window: every source file of the loaded program with its status, code size,
// instruction count and path. A row opens its file in the source window, shows it in the file
// browser, or, when the file is missing, locates it; typing a path into a missing file's "Path"
// cell repairs it. The list survives hiding and disconnecting and keeps the user's sorting and
// selection when the same program is opened again. One window per process. GUI thread only.

#include "gui/ModelViewWindow.h"
#include "views/source/SourceFilesDataModel.h"

class CTreeView;
class QAction;

class CSourceFilesWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum : int
    {
        ACTION_ID_FILE_SELECT_IN_EXPLORER = 10,
        ACTION_ID_FILE_LOCATE = 11,
        ACTION_ID_SRC_FILES_OPEN = 393,
    };

    // The window, made on first use.
    static CSourceFilesWindow *GetInstance(QWidget *parent = nullptr);
    // The window when it exists, else null.
    static CSourceFilesWindow *FindInstance();

    explicit CSourceFilesWindow(QWidget *parent = nullptr);
    ~CSourceFilesWindow() override;

    CSourceFilesDataModel *GetFilesModel() const { return m_FilesModel; }
    QAction *GetOpenAction() const { return m_ActionOpen; }
    // The Path of every row, in row order.
    QStringList GetFilePaths() const;

    QString GetEmptyWindowText(DEBUG_STATES) const override { return QStringLiteral("No source files"); }
    void OnProgramFileOpened(const QString &filePath) override;
    void OnInstCacheUpdated() override;
    void UpdateActions() override;
    bool IsFlat() const override { return true; }

public slots:
    void Init() override;
    void Update(U64 newPC, U8 statusPC) override;
    void OnActionOpenTriggered();
    void OnItemClicked(const QModelIndex &modelIndex) override;
    void OnItemActivated(const QModelIndex &modelIndex) override;
    void OnContextMenuRequested(const QPoint &pos) override;

private:
    // The record of the view's current row.
    const CSrcFile &CurrentRecord() const;

    CTreeView *m_TreeView = nullptr;               // owned through the widget tree
    CSourceFilesDataModel *m_FilesModel = nullptr; // owned through the view
    QAction *m_ActionOpen = nullptr;               // owned by the window
    QString m_BuiltForPath;                        // the program file the list was built for
};
