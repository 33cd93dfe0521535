/*
 * Shows the source file rows in a filtered, sortable tree view and turns the current row into
 * commands on its file. Opening a program builds the list through Init, while later updates only
 * refresh the rows already there. The actions reach a record through the view's current index,
 * mapped from the filter back to the model. Clicks and menu requests renew the actions' arguments,
 * so that a command works on the row that is current at that time.
 */
#include "views/source/SourceFilesWindow.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "foundation/Log.h"
#include "foundation/TextUtil.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "gui/SortFilter.h"
#include "gui/TreeView.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>

namespace {

CSourceFilesWindow *g_Instance = nullptr; // GUI thread only

} // namespace

CSourceFilesWindow *CSourceFilesWindow::GetInstance(QWidget *parent)
{
    // The constructor stores itself in g_Instance, so the result of new need not be kept.
    if (!g_Instance)
        new CSourceFilesWindow(parent);
    return g_Instance;
}

CSourceFilesWindow *CSourceFilesWindow::FindInstance()
{
    return g_Instance;
}

CSourceFilesWindow::CSourceFilesWindow(QWidget *parent)
    : CModelViewWindow(parent, QStringLiteral("Source Files"))
{
    // The constructor is public: a window made directly while another exists leaves the first one
    // registered, and the destructor clears the pointer only for the registered window.
    if (!g_Instance)
        g_Instance = this;
    setObjectName(QStringLiteral("SourceFilesWindow"));
    resize(220, 245);
    setWindowIcon(GUI_GetIcon(QStringLiteral("document-attribute-c.png")));
    m_TreeView = new CTreeView(this);
    // The filter header becomes the central widget and holds the view and its header.
    SetView(m_TreeView, true);
    // The model is given the view, and the filter is given both, which fixes the order of these
    // steps.
    m_FilesModel = new CSourceFilesDataModel(m_TreeView);
    SetModel(m_FilesModel, new CSortFilter(m_TreeView, m_FilesModel));
    // The list outlives hiding and disconnecting: it depends on the program file alone.
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);

    m_ActionOpen = new QAction(QStringLiteral("&Show Source"), this);
    m_ActionOpen->setObjectName(QStringLiteral("actionSrcFilesOpen"));
    m_ActionOpen->setIconText(QStringLiteral("Open File"));
    m_ActionOpen->setToolTip(QStringLiteral("Show In Source Viewer"));
    m_ActionOpen->setShortcut(QKeySequence(Qt::Key_Return));
    // Return opens a file only while the focus is in this window or one of its children, so other
    // windows keep the key.
    m_ActionOpen->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_ActionOpen->setIcon(GUI_GetIcon(QStringLiteral("document-attribute-c.png")));
    // The main window links it to its user-action row by its object name.
    addAction(m_ActionOpen);
    ConnectAction(this, m_ActionOpen, &QAction::triggered, this, &CSourceFilesWindow::OnActionOpenTriggered);
    m_FilesModel->Clear();
    emit ContentChanged();
}

CSourceFilesWindow::~CSourceFilesWindow()
{
    if (g_Instance == this)
        g_Instance = nullptr;
}

QStringList CSourceFilesWindow::GetFilePaths() const
{
    return m_FilesModel->GetFilePaths();
}

void CSourceFilesWindow::Init()
{
    QElapsedTimer timer;
    timer.start();
    m_FilesModel->Build();
    // Split into whole milliseconds and a three-digit rest: 12005 microseconds are logged as
    // 12.005 ms.
    const qint64 micros = timer.nsecsElapsed() / 1000;
    LOG_Debug(QStringLiteral("Source files window initialized in ") +
              QString::asprintf("%d.%03d ms", int(micros / 1000), int(micros % 1000)));
    emit ContentChanged();
}

// The PC and its status play no part in the list; only the rows' counts and missing files are
// looked at again.
void CSourceFilesWindow::Update(U64, U8)
{
    m_FilesModel->Refresh();
}

void CSourceFilesWindow::OnInstCacheUpdated()
{
    m_FilesModel->Refresh();
}

void CSourceFilesWindow::OnProgramFileOpened(const QString &filePath)
{
    if (filePath == m_BuiltForPath) {
        // The same program again (a rebuild): the user's sorting, selection and scroll stay.
        BackupState();
        Init();
        RestoreState(1);
    } else {
        // This is still the path of the previous program; it is empty at the first opening, when
        // there is no old list to clear.
        if (!m_BuiltForPath.isEmpty())
            Clear();
        Init();
    }
    // Set last, because the tests above need the old path.
    m_BuiltForPath = filePath;
}

// ---- Actions

const CSrcFile &CSourceFilesWindow::CurrentRecord() const
{
    // The view's index belongs to the filter, and GetRecordAt accepts only the model's own. With
    // no current row the result is the default record, so callers need no null test.
    return m_FilesModel->GetRecordAt(MapToSource(GetCurrentIndex(0)));
}

// Clears the arguments of all three actions before setting any, so that nothing from an earlier
// row stays behind. Opening and showing in the file browser need a file that is present; locating
// needs only a path, so it also serves missing files.
void CSourceFilesWindow::UpdateActions()
{
    const CSrcFile &record = CurrentRecord();
    for (int id :
         {int(ACTION_ID_SRC_FILES_OPEN), int(ACTION_ID_FILE_LOCATE), int(ACTION_ID_FILE_SELECT_IN_EXPLORER)})
        ACTION_ResetCall(id);
    if (record.Present && !record.Path.isEmpty()) {
        ACTION_SetArgs(ACTION_ID_FILE_SELECT_IN_EXPLORER, record.Path);
        ACTION_SetArgs(ACTION_ID_SRC_FILES_OPEN, record.Path);
    }
    if (!record.Path.isEmpty())
        ACTION_SetArgs(ACTION_ID_FILE_LOCATE, record.Path);
    CModelViewWindow::UpdateActions();
}

void CSourceFilesWindow::OnActionOpenTriggered()
{
    const QModelIndex current = GetCurrentIndex(0);
    if (!current.isValid())
        return;
    // Quoted so that a path with spaces stays one argument of the command.
    ACTION_Exec(ACTION_ID_FILE_OPEN, Util::Quote(m_FilesModel->GetRecordAt(MapToSource(current)).Path));
}

void CSourceFilesWindow::OnItemClicked(const QModelIndex &modelIndex)
{
    CModelViewWindow::OnItemClicked(modelIndex);
    // Runs after the base class has handled the click, and reads the current row rather than the
    // clicked index.
    UpdateActions();
}

// The model's flags looks only at the index's validity and column to find the editable cell, so
// the index is not mapped first.
void CSourceFilesWindow::OnItemActivated(const QModelIndex &modelIndex)
{
    // The "Path" cell is edited instead.
    if (!modelIndex.isValid() || (m_FilesModel->flags(modelIndex) & Qt::ItemIsEditable))
        return;
    OnActionOpenTriggered();
}

void CSourceFilesWindow::OnContextMenuRequested(const QPoint &pos)
{
    // Renews the arguments before the menu opens, since its entries act on the current row.
    UpdateActions();
    CPopupMenu menu(this);
    // A present file can be opened or shown in the file browser; a missing one can only be
    // located.
    if (CurrentRecord().Present) {
        menu.addAction(m_ActionOpen);
        if (QAction *select = ACTION_GetQAction(ACTION_ID_FILE_SELECT_IN_EXPLORER))
            menu.addAction(select);
    } else if (QAction *locate = ACTION_GetQAction(ACTION_ID_FILE_LOCATE)) {
        menu.addAction(locate);
    }
    menu.addSeparator();
    AddBarEntries(&menu, BAR_ENTRIES_FILTER_AND_TOTAL);
    menu.addSeparator();
    if (QAction *exportAction = GetFormAction(QStringLiteral("actionWinExport")))
        menu.addAction(exportAction);
    // QMenu does not count separators as content, so a menu holding nothing else is not opened.
    // The position is relative to the viewport and must be made global.
    if (!menu.isEmpty())
        CPopupMenu::ExecMenu(&menu, m_TreeView->viewport()->mapToGlobal(pos));
}
