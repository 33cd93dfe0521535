/*
 * Shows a stack of plug-in tables in a splitter and applies the edits of an OS script or a native
 * library to the current one. A table is a view, a sorting proxy and a source model filed under
 * one name: edits go to the source model, while display and export read through the proxy. Refresh
 * calls the loaded script, or else the library, to refill the tables. A stopped script update is
 * rolled back and not repeated until a refresh is forced or the script is loaded anew. Tables must
 * exist before rows, selections or the saved list of shown tables can reach them.
 */
#include "script/plugins/PluginWindow.h"

#include "foundation/AppEnv.h"
#include "foundation/Log.h"
#include "foundation/TextUtil.h"
#include "gui/CsvCell.h"
#include "gui/Fonts.h"
#include "gui/TableHeader.h"
#include "gui/TreeView.h"
#include "script/plugins/JavaScriptManager.h"
#include "script/plugins/PluginDataModel.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSaveFile>
#include <QSplitter>

namespace {

constexpr char kShowingKey[] = "Showing";
constexpr QChar kShowingSeparator = QLatin1Char(';');

// Numeric columns are drawn in one of these fonts and text columns in the other, yet rows have a
// single height, so the taller font decides.
int PluginRowHeight()
{
    return std::max(QFontMetrics(GUI_GetFont(FONT_ITEM_VALUE)).height(),
                    QFontMetrics(GUI_GetFont(FONT_ITEM_NAME)).height()) +
           CPluginWindow::ROW_HEIGHT_EXTRA;
}

} // namespace

CPluginWindow::CPluginWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags)
    : CWindow(parent, name, flags)
{
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetActive(true); // also stops the deactivation timer
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    m_Splitter = new QSplitter(Qt::Vertical, central);
    layout->addWidget(m_Splitter);
    setCentralWidget(central);
}

CPluginWindow::~CPluginWindow() = default;

// Tests the table's own hide state, not isVisible(), which would be false for every table while
// the window itself is hidden. The saved setting and the export thus still list the tables the
// user has open.
bool CPluginWindow::IsTableShown(const QString &name) const
{
    const CTreeView *view = m_Views.value(name);
    return view && !view->isHidden();
}

QPixmap CPluginWindow::GetCellIcon(int row, int column, const CPluginDataModel *model) const
{
    if (!model)
        model = GetCurrentModel();
    return model ? model->GetCellIcon(row, column) : CPluginDataModel::EmptyPixmap();
}

QString CPluginWindow::GetCellText(int row, int column) const
{
    const CPluginDataModel *model = GetCurrentModel();
    return model ? model->GetCellText(row, column) : QString();
}

int CPluginWindow::GetColumnIndex(const QString &title) const
{
    const CPluginDataModel *model = GetCurrentModel();
    return model ? model->GetColumnIndex(title) : -1;
}

// Derived from the window's name, so the library gets a plain number instead of a pointer, and the
// same one as long as the name stays the same.
U32 CPluginWindow::GetListViewHandle() const
{
    return Util::HashString(GetName());
}

int CPluginWindow::GetColumnCount() const
{
    const CPluginDataModel *model = GetCurrentModel();
    return model ? model->columnCount() : 0;
}

int CPluginWindow::GetRowCount() const
{
    const CPluginDataModel *model = GetCurrentModel();
    return model ? model->rowCount() : 0;
}

// The order is that of creation, which the export and the saved setting take over.
QStringList CPluginWindow::GetShownTables() const
{
    QStringList shown;
    for (const QString &name : m_TableNames)
        if (IsTableShown(name))
            shown.append(name);
    return shown;
}

CTreeView *CPluginWindow::GetFirstView() const
{
    return m_TableNames.isEmpty() ? nullptr : m_Views.value(m_TableNames.first());
}

CTreeView *CPluginWindow::NewTableView()
{
    return m_Splitter ? new CTreeView(m_Splitter, true) : nullptr;
}

// Files the parts under the name and makes the table current. A known name is selected instead and
// the call returns -1, so that result does not mean the table is missing.
int CPluginWindow::AddTable(const QString &name, CTreeView *view, CPluginDataModel *model)
{
    if (!view || !model)
        return -1;
    if (m_Views.contains(name)) {
        SelectTable(name);
        return -1;
    }
    // The proxy is a child of the view and goes with it. m_Models keeps the source model, so row
    // numbers in edits are source rows however the user has sorted the view.
    auto *proxy = new CPluginProxyDataModel(view);
    proxy->setSourceModel(model);
    m_TableNames.append(name);
    m_Views.insert(name, view);
    m_Models.insert(name, model);
    view->setModel(proxy);
    view->setObjectName(name);
    view->setIndentation(0);
    view->setAutoScroll(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->hide(); // shown by ShowTable
    view->header()->setObjectName(name);
    // Brings the view's key presses to eventFilter, where Return and Enter activate the current
    // row.
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::doubleClicked, this, &CPluginWindow::OnItemDoubleClicked);
    m_Splitter->addWidget(view);
    // The index exists only once the view is in the splitter. Not collapsible means the user
    // cannot drag the table down to nothing.
    m_Splitter->setCollapsible(m_Splitter->indexOf(view), false);
    m_CurrentTable = name;
    return 0;
}

int CPluginWindow::CreateTable(const QString &name)
{
    if (!m_Splitter)
        return -1;
    // Tested before a view is built: AddTable would refuse the name too, but the new view would by
    // then be in the splitter.
    if (m_Views.contains(name)) {
        SelectTable(name);
        return -1;
    }
    CTreeView *view = NewTableView();
    // The view is the model's Qt parent, so deleting the view in RemoveAllTables deletes the model
    // and proxy as well.
    return AddTable(name, view, new CPluginDataModel(view));
}

int CPluginWindow::AddRow()
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->AddRow() : -1;
}

int CPluginWindow::AddColumn(const QString &title)
{
    CPluginDataModel *model = GetCurrentModel();
    if (!model)
        return -1;
    const int result = model->AddColumn(title);
    // Every column returns to the default width, not just the new one, so widths set with
    // SetColumnWidth last only if they are set after the final AddColumn.
    if (CTreeView *view = GetCurrentView())
        for (int column = 0; column < model->columnCount(); ++column)
            view->header()->resizeSection(column, DEFAULT_COLUMN_WIDTH);
    return result;
}

// Turns a library's text commands into edits of the current table. Unknown commands are ignored
// and the results of the edits are dropped, since the caller gets no return value.
void CPluginWindow::ExecCommand(const QString &command, const QVariant &first, const QVariant &second,
                                const QVariant &third)
{
    // A plug-in's own threads must not change the tables under the views.
    if (!App::IsGuiThread())
        return;
    const auto is = [&command](const char *name) {
        return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // A signed -1 becomes 4294967295 and turns back into -1 in the cast, so the models still see
    // it as out of range.
    const auto number = [](const QVariant &value) { return int(value.toUInt()); };
    if (is("SetValue"))
        SetCellText(number(first), number(second), third.toString());
    else if (is("SetIcon"))
        SetCellIcon(number(first), number(second), third.toString());
    else if (is("AddColumn"))
        AddColumn(first.toString());
    else if (is("RemoveColumn"))
        RemoveColumn(number(first));
    else if (is("SetColumnWidth"))
        SetColumnWidth(number(first), number(second));
    else if (is("SetSelectedRow"))
        SetSelectedRow(number(first));
    else if (is("AddRow"))
        AddRow();
    else if (is("RemoveRow"))
        RemoveRow(number(first));
}

// Deleting a view takes its proxy and model along, so the three containers hold dangling pointers
// until they are cleared below; nothing may look up a table in between.
void CPluginWindow::RemoveAllTables()
{
    for (const QString &name : m_TableNames) {
        CTreeView *view = m_Views.value(name);
        view->hide();
        view->setParent(nullptr);
        delete view;
    }
    m_TableNames.clear();
    m_Views.clear();
    m_Models.clear();
}

int CPluginWindow::ClearColumns()
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->ClearColumns() : -1;
}

int CPluginWindow::RemoveColumn(int column)
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->RemoveColumn(column) : -1;
}

int CPluginWindow::RemoveRow(int row)
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->RemoveRow(row) : -1;
}

// Unknown names are ignored, and the current table does not change: a table can be filled while it
// is hidden.
void CPluginWindow::ShowTable(const QString &name, bool show)
{
    if (CTreeView *view = m_Views.value(name))
        view->setVisible(show);
}

void CPluginWindow::ShowTables(const QStringList &names)
{
    for (const QString &name : names)
        ShowTable(name, true);
}

// Later edits go to this table. As focus proxy, its view also receives the keyboard focus when the
// window is given it.
void CPluginWindow::SelectTable(const QString &name)
{
    m_CurrentTable = name;
    setFocusProxy(GetCurrentView());
}

int CPluginWindow::SetCellText(int row, int column, const QString &text)
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->SetCellText(row, column, text) : -1;
}

int CPluginWindow::SetCellIcon(int row, int column, const QString &iconName)
{
    CPluginDataModel *model = GetCurrentModel();
    return model ? model->SetCellIcon(row, column, iconName) : -1;
}

void CPluginWindow::SetSelectedRow(int row)
{
    CTreeView *view = GetCurrentView();
    CPluginDataModel *model = GetCurrentModel();
    if (!view || !model)
        return;
    // The plug-in counts rows in the order it added them, so the index is mapped to its sorted
    // place. A row out of range gives an invalid index, which leaves the view with no current row.
    QModelIndex index = model->index(row, 0);
    if (auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model()))
        index = proxy->mapFromSource(index);
    view->setCurrentIndex(index);
}

int CPluginWindow::SetColumnWidth(int column, int width)
{
    CTreeView *view = GetCurrentView();
    if (!view)
        return -1;
    if (!view->header())
        return 0;
    view->header()->resizeSection(column, width);
    return 0;
}

void CPluginWindow::SetSortByNumber(const QString &title, bool on)
{
    CPluginDataModel *model = GetCurrentModel();
    if (m_TableNames.isEmpty() || !model)
        return;
    model->SetSortByNumber(model->GetColumnIndex(title), on);
}

// The hold belongs to one load of the script. Taken at load serial 3, it lapses as soon as
// GetLoadSerial returns another number; 0 means that no hold is set.
bool CPluginWindow::IsUpdateHeld() const
{
    const CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    return m_HeldScriptLoad != 0 && scripts->IsLoaded(JS_SCRIPT_OS) &&
           scripts->GetLoadSerial() == m_HeldScriptLoad;
}

// Without force, a hidden window and a held script are left alone; with force, both tests are
// passed over. Showing the window calls this again, so an update skipped while hidden is made up
// then.
void CPluginWindow::Refresh(bool force)
{
    if (!force && !IsVisible())
        return;
    // The OS script and the native library exclude each other: whichever is loaded fills the tables.
    CJavaScriptManager *scripts = CJavaScriptManager::GetInstance();
    m_LastUpdateStopped = false;
    if (scripts->IsLoaded(JS_SCRIPT_OS) && !force && IsUpdateHeld())
        return;
    if (scripts->IsLoaded(JS_SCRIPT_OS)) {
        // A stopped update has added part of its rows at best: the tables go back to what they
        // showed before it rather than show a half-made list as the target's.
        QMap<QString, CPluginDataModel::CONTENT> before;
        for (auto it = m_Models.cbegin(); it != m_Models.cend(); ++it)
            before.insert(it.key(), it.value()->SaveContent());
        scripts->CallFunction(JS_SCRIPT_OS, JS_ENTRY_UPDATE, {}, nullptr);
        const CAbortableJSContext *context = scripts->GetContext(JS_SCRIPT_OS);
        m_LastUpdateStopped = context && context->WasStopped();
        // Cleared after each run, so a forced refresh that finishes also lets the unforced ones
        // through again.
        m_HeldScriptLoad = 0;
        if (m_LastUpdateStopped) {
            // Titles and number flags go back along with the rows. A table that is gone by now is
            // skipped, and one first created during the stopped update has no saved content and
            // stays as it is.
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                if (CPluginDataModel *model = m_Models.value(it.key()))
                    model->RestoreContent(it.value());
            m_HeldScriptLoad = scripts->GetLoadSerial();
            LOG_Info(
                QStringLiteral("%1: the plug-in's update was stopped; the window keeps its last rows and "
                               "is not updated at halts until it is refreshed or the plug-in is reloaded")
                    .arg(GetName()));
        }
    } else {
        OSPluginHost_OnUpdate(U32(GetPluginUpdateArg()));
    }
    // The update may have changed cells, columns or number flags, so the user's sort is applied
    // again. The range test covers a header that has no such column, for example after the columns
    // were cleared.
    if (CTreeView *view = GetCurrentView()) {
        const QHeaderView *header = view->header();
        if (header->sortIndicatorSection() >= 0 && header->sortIndicatorSection() < header->count())
            view->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
}

// Writes each shown table as its name, a line of titles and its rows, with an empty line between
// tables: "Tasks", "Name,Prio", "Idle,0". An empty path builds the text, writes nothing and
// returns true. errorMsg is set only on failure.
bool CPluginWindow::Export(const QString &filePath, QString &errorMsg)
{
    QString text;
    for (const QString &name : GetShownTables()) {
        const CTreeView *view = m_Views.value(name);
        const QAbstractItemModel *shown = view ? view->model() : nullptr;
        if (!shown)
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += CsvCell_Text(name) + QLatin1Char('\n');
        QStringList cells;
        for (int column = 0; column < shown->columnCount(); ++column)
            cells << CsvCell_Text(shown->headerData(column, Qt::Horizontal).toString());
        text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
        // In the order the user sees, sorted or not.
        for (int row = 0; row < shown->rowCount(); ++row) {
            cells.clear();
            for (int column = 0; column < shown->columnCount(); ++column)
                cells << CsvCell_Text(shown->index(row, column).data().toString());
            text += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    if (filePath.isEmpty())
        return true;
    // Renamed over the file only when complete: a failed write leaves the old file as it was.
    QSaveFile file(filePath);
    // The steps stop at the first that fails, so errorString() describes that one. Without a
    // commit, QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.commit()) {
        errorMsg = QStringLiteral("Could not write ") + filePath + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// Runs before the refresh when the window is shown, so no column comes up too narrow to read or
// grab. Wider columns keep the width the user gave them.
void CPluginWindow::WidenNarrowColumns()
{
    for (const QString &name : m_TableNames) {
        QHeaderView *header = m_Views.value(name)->header();
        for (int column = 0; column < m_Models.value(name)->columnCount(); ++column)
            if (header->sectionSize(column) <= NARROW_COLUMN_WIDTH)
                header->resizeSection(column, DEFAULT_COLUMN_WIDTH);
    }
}

// Empties hidden tables too. Columns, widths and the choice of shown tables remain.
void CPluginWindow::Clear()
{
    for (CPluginDataModel *model : std::as_const(m_Models))
        model->ClearRows();
    emit ContentChanged();
}

void CPluginWindow::Repaint()
{
    for (const QString &name : m_TableNames)
        if (IsTableShown(name))
            m_Models.value(name)->RefreshAll();
}

// The row height is static, so a change of either item font applies to the tables of all plug-in
// windows. Repaint comes last, when height and fonts are both set, and makes the views ask for
// them again.
void CPluginWindow::SetFont(int fontId, QFont &font)
{
    if (fontId == FONT_ITEM_NAME || fontId == FONT_ITEM_VALUE)
        CPluginDataModel::SetRowHeight(PluginRowHeight());
    else if (fontId == FONT_TABLE_HEADER)
        for (CTreeView *view : std::as_const(m_Views))
            CTableHeader::UpdateFont(view->header());
    CWindow::SetFont(fontId, font);
    Repaint();
}

QList<int> CPluginWindow::GetUserSettings() const
{
    return CWindow::GetUserSettings() << USER_SETTING_SHOWING;
}

int CPluginWindow::GetUserSetting(const QString &name) const
{
    return name == QLatin1String(kShowingKey) ? int(USER_SETTING_SHOWING) : CWindow::GetUserSetting(name);
}

QString CPluginWindow::GetUserSettingName(int setting) const
{
    return setting == USER_SETTING_SHOWING ? QLatin1String(kShowingKey)
                                           : CWindow::GetUserSettingName(setting);
}

// Two shown tables give "Tasks;Timers" in quotes, the form SetUserSetting takes apart again.
QString CPluginWindow::GetUserSettingValueStr(int setting) const
{
    if (setting == USER_SETTING_SHOWING)
        return Util::Quote(GetShownTables().join(kShowingSeparator));
    return CWindow::GetUserSettingValueStr(setting);
}

bool CPluginWindow::SetUserSetting(const QString &name, const QString &valueStr)
{
    if (name != QLatin1String(kShowingKey))
        return CWindow::SetUserSetting(name, valueStr);
    // Shows the listed tables but hides none. Names without a table are dropped, so the tables
    // have to be created before the settings are applied.
    ShowTables(Util::Unquote(valueStr).split(kShowingSeparator));
    return true;
}

void CPluginWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        WidenNarrowColumns();
        Refresh(false);
    }
    CWindow::OnVisibilityChanged(visible);
}

void CPluginWindow::OnItemDoubleClicked(const QModelIndex &index)
{
    // sender() is the double-clicked view, valid only while the signal is being delivered. Mouse
    // and keyboard thus meet in OnItemActivated with the same arguments.
    OnItemActivated(sender(), index);
}

// Does nothing at this level. The index belongs to the view's model, the sorting proxy, and must
// be mapped to the source before its row is used with a CPluginDataModel.
void CPluginWindow::OnItemActivated(QObject *source, const QModelIndex &index)
{
    (void)source;
    (void)index;
}

void CPluginWindow::OnKeyPressed(QObject *source, QKeyEvent *event)
{
    // Return is the main key and Enter the one on the keypad. With no current row, the index
    // passed on is invalid.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    if (const auto *view = qobject_cast<const QAbstractItemView *>(source))
        OnItemActivated(source, view->currentIndex());
}

bool CPluginWindow::eventFilter(QObject *object, QEvent *event)
{
    // For an object that is no CTreeView the cast gives null, which m_Views never holds because
    // AddTable refuses null views.
    if (event->type() == QEvent::KeyPress && m_Views.values().contains(qobject_cast<CTreeView *>(object))) {
        OnKeyPressed(object, static_cast<QKeyEvent *>(event));
        // False lets the view handle the key as well, so arrows and paging keep working.
        return false;
    }
    return CWindow::eventFilter(object, event);
}

void CPluginWindow::OnDebugSnapshotLoaded()
{
    // Not forced: a hidden window catches up when it is shown, and a held script stays held.
    Refresh(false);
}
