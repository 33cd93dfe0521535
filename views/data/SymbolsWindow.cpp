// The Local Data and Global Data windows and their base.

#include "views/data/SymbolsWindow.h"

#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/InputDialog.h"
#include "gui/TreeView.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/breakpoints/CallStack.h"
#include "views/data/SymbolLists.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDrag>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QtDebug>

namespace {

I64 Preference(int id, I64 fallback)
{
    const SYS_VAR *row = SysVar_GetRow(id);
    return row ? I64(SysVar_GetValue(row)) : fallback;
}

enum : int
{
    DEFAULT_MAX_SYMBOL_MEMBERS = 512,
};

} // namespace

bool CSymbolsDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid()) {
        // An unset limit (0) is the default one, never "no members at all".
        I64 limit = Preference(PREF_MAX_SYMBOL_MEMBERS, DEFAULT_MAX_SYMBOL_MEMBERS);
        if (limit <= 0)
            limit = DEFAULT_MAX_SYMBOL_MEMBERS;
        if (sourceRow >= limit)
            return false;
    }
    return CSortFilter::filterAcceptsRow(sourceRow, sourceParent);
}

// ---- CSymbolsWindow ------------------------------------------------------------------------

CSymbolsWindow::CSymbolsWindow(QWidget *parent, const QString &name) : CModelViewWindow(parent, name)
{
    setObjectName(QStringLiteral("SymbolsWindow"));
    resize(220, 175);
    m_TreeView = new CTreeView(this, false);
    m_TreeView->setDragEnabled(true);
    m_TreeView->setDragDropMode(QAbstractItemView::DragOnly);
    SetView(m_TreeView, false);
    setCentralWidget(m_TreeView);
    m_SymbolsModel = new CSymbolsDataModel(m_TreeView);
    SetModel(m_SymbolsModel, new CSymbolsDataProxyModel(m_TreeView, m_SymbolsModel));
    SetFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN, false);
    // The Refresh column belongs to the watch window.
    ShowColumn(CSymbolsDataModel::COL_REFRESH, false, false);
    SetSrcLanguage(ELF_SRC_LANG(ELF_SrcLang));
    m_SymbolsModel->Clear();
    emit ContentChanged();
}

bool CSymbolsWindow::SetSymbolList(const QList<CSymbol> &symbols, bool replace)
{
    if (!replace && m_SymbolsModel->HasSameLocations(symbols))
        return false;
    BackupState();
    m_SymbolsModel->SetSymbols(symbols);
    RestoreState(1);
    emit ContentChanged();
    return true;
}

bool CSymbolsWindow::IsUpdateAllowed() const
{
    const CDevice *device = CDevice::GetExisting();
    return !(device && device->IsConnected() && !device->IsHalted());
}

void CSymbolsWindow::Clear()
{
    m_SymbolsModel->Clear();
    CModelViewWindow::Clear();
}

void CSymbolsWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS reason)
{
    m_SymbolsModel->BeginHalt();
    CModelViewWindow::OnDeviceHaltDone(newPC, reason);
}

void CSymbolsWindow::OnDeviceStepped(U64 newPC)
{
    m_SymbolsModel->BeginHalt();
    CModelViewWindow::OnDeviceStepped(newPC);
}

void CSymbolsWindow::UpdateVisibleItems()
{
    if (IsUpdateAllowed())
        CModelViewWindow::UpdateVisibleItems();
}

QVariant CSymbolsWindow::GetItemDisplayFormat(const QModelIndex &modelIndex) const
{
    return m_SymbolsModel->GetItemDisplayFormat(modelIndex);
}

void CSymbolsWindow::OnItemAboutToExpand(const QModelIndex &viewIndex, bool &proceed)
{
    const QModelIndex source = viewIndex.model() == m_SymbolsModel ? viewIndex : MapToSource(viewIndex);
    const CSymbol *symbol = m_SymbolsModel->GetSymbol(source);
    if (!symbol || symbol->GetTypeTag() != CTypeDecl::TAG_ARRAY || !m_PromptEnabled ||
        Preference(PREF_ASK_MAX_SYM_MEMBERS, 1) == 0)
        return;
    I64 limit = Preference(PREF_MAX_SYMBOL_MEMBERS, DEFAULT_MAX_SYMBOL_MEMBERS);
    if (limit <= 0)
        limit = DEFAULT_MAX_SYMBOL_MEMBERS;
    const U32 count = symbol->GetMemberCount();
    if (I64(count) <= limit)
        return;
    CInputDialog dialog(this);
    dialog.SetTitle(tr("Display <name>").replace(QStringLiteral("<name>"), symbol->GetName().left(50)));
    dialog.SetGroupTitle(tr("Number of elements:"));
    dialog.lineEdit->setText(QString::number(count));
    if (Preference(PREF_DIALOG_SHOW_DNSA, 1) != 0)
        dialog.SetCheckBoxText(tr("Do not show again"));
    const I64 entered = dialog.GetUInt();
    if (dialog.checkBox && dialog.checkBox->isChecked())
        SysVar_SetValue(SysVar_GetRow(PREF_ASK_MAX_SYM_MEMBERS), 0, false);
    if (entered == CInputDialog::NO_UINT) {
        proceed = false;
        return;
    }
    if (entered > 0 && entered != limit) {
        m_PendingMemberLimit = U32(entered);
        GetUpdateTimer()->start();
    }
}

void CSymbolsWindow::OnUpdateTimerTimeout()
{
    if (m_PendingMemberLimit != 0) {
        SysVar_SetValue(SysVar_GetRow(PREF_MAX_SYMBOL_MEMBERS), m_PendingMemberLimit, false);
        m_PendingMemberLimit = 0;
        GetProxy()->InvalidateFilter();
    }
    if (IsUpdateAllowed())
        CModelViewWindow::OnUpdateTimerTimeout();
    else
        GetUpdateTimer()->start();
}

void CSymbolsWindow::RestoreState(int doNotRestoreFlags)
{
    const bool prompt = m_PromptEnabled;
    m_PromptEnabled = false;
    CModelViewWindow::RestoreState(doNotRestoreFlags);
    m_PromptEnabled = prompt;
}

QDrag *CSymbolsWindow::CreateItemDrag(const QModelIndex &viewIndex)
{
    QDrag *drag = CModelViewWindow::CreateItemDrag(viewIndex);
    if (drag && viewIndex.column() == CSymbolsDataModel::COL_NAME) {
        const QString expression = viewIndex.data(ROLE_KEY_TEXT).toString();
        if (!expression.isEmpty())
            drag->mimeData()->setText(expression);
    }
    return drag;
}

void CSymbolsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    ShowColumn(CSymbolsDataModel::COL_ACCESS, language == ELF_SRC_LANG_CPP, false);
    CModelViewWindow::SetSrcLanguage(language);
}

// ---- CLocalsWindow -------------------------------------------------------------------------

CLocalsWindow::CLocalsWindow(QWidget *parent) : CSymbolsWindow(parent, QStringLiteral("Local Data"))
{
    SetFlag(WINDOW_FLAG_LOCAL_SCOPE, true);
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, true);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);
    m_ActionAutoMode = new QAction(tr("&Auto Mode"), this);
    m_ActionAutoMode->setObjectName(QStringLiteral("actionSymAutoMode"));
    m_ActionAutoMode->setToolTip(tr("Auto Mode"));
    m_ActionAutoMode->setCheckable(true);
    m_ActionAutoMode->setShortcut(QKeySequence(QStringLiteral("Shift+A")));
    m_ActionAutoMode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_ActionAutoMode);
    connect(m_ActionAutoMode, &QAction::triggered, this, [this](bool on) { SetAutoMode(on); });
}

int CLocalsWindow::GetFrameParams(int stackPos, QList<CSymbol> *params)
{
    return LocalData_GetFrameParams(stackPos, params);
}

QString CLocalsWindow::GetEmptyWindowText(DEBUG_STATES state) const
{
    return state == DEBUG_STATE_HALTED ? tr("No local data") : CSymbolsWindow::GetEmptyWindowText(state);
}

void CLocalsWindow::ShowFrame(int stackPos)
{
    if (!IsEnabled() || stackPos < 0)
        return;
    CCallFrame frame;
    CCallStack::GetInstance()->GetFrame(stackPos, &frame);
    if (frame.PC == m_LastPC) {
        UpdateVisibleItems();
        return;
    }
    // Values of a frame other than the top are read in that frame.
    if (!SetSymbolList(LocalData_BuildList(frame.PC, m_AutoMode), frame.Func != m_LastFunc))
        UpdateVisibleItems();
    m_LastPC = frame.PC;
    m_LastFunc = frame.Func;
    UpdateTitle();
}

void CLocalsWindow::UpdateTitle()
{
    const CDevice *device = CDevice::GetExisting();
    if (device && device->IsConnected() && !device->IsHalted()) {
        SetWindowTitle(GetName());
        return;
    }
    QString title = tr("Local Data");
    CCallStack *stack = CCallStack::GetInstance();
    CCallFrame frame;
    if (stack->GetSelectedFrameIndex() > 0 && stack->GetSelectedFrame(&frame) && frame.Func)
        title += QStringLiteral(" @ ") + ELF_GetSymDisplayName(frame.Func);
    SetWindowTitle(title);
}

void CLocalsWindow::SetAutoMode(bool on)
{
    if (on == m_AutoMode)
        return;
    m_AutoMode = on;
    m_LastPC = ~0ull;
    m_LastFunc = 0;
    m_ActionAutoMode->setChecked(on);
    const int selected = CCallStack::GetInstance()->GetSelectedFrameIndex();
    if (selected >= 0)
        ShowFrame(selected);
}

void CLocalsWindow::Clear()
{
    m_LastPC = ~0ull;
    m_LastFunc = 0;
    CSymbolsWindow::Clear();
    emit ContentChanged();
}

void CLocalsWindow::OnCallStackUnwinded()
{
    const int selected = CCallStack::GetInstance()->GetSelectedFrameIndex();
    ShowFrame(selected < 0 ? 0 : selected);
}

void CLocalsWindow::OnCallFrameEvaluated(int stackPos, U32, U64 *, U8 *)
{
    m_SymbolsModel->ResetValues();
    m_LastPC = ~0ull;
    ShowFrame(stackPos);
}

// ---- CGlobalsWindow ------------------------------------------------------------------------

CGlobalsWindow::CGlobalsWindow(QWidget *parent) : CSymbolsWindow(parent, QStringLiteral("Global Data"))
{
    SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
    SetFlag(WINDOW_FLAG_ACTIVATE_ON_HALT, true);
    SetFlag(WINDOW_FLAG_NUMBER_DUPLICATE_KEYS, true);
}

void CGlobalsWindow::Init()
{
    QElapsedTimer timer;
    timer.start();
    Clear();
    SetSymbolList(GlobalData_BuildList(), true);
    const qint64 us = timer.nsecsElapsed() / 1000;
    qDebug().noquote() << "Globals window initialized in"
                       << QString::asprintf("%d.%03d ms", int(us / 1000), int(us % 1000));
}

bool CGlobalsWindow::IsUpdateAllowed() const
{
    // A fast run of single steps reads the globals once, after the last step.
    return CSymbolsWindow::IsUpdateAllowed() &&
           QDateTime::currentMSecsSinceEpoch() - m_LastStepMs >= STEP_QUIET_MS;
}

void CGlobalsWindow::OnDeviceStepped(U64 newPC)
{
    m_LastStepMs = QDateTime::currentMSecsSinceEpoch();
    CSymbolsWindow::OnDeviceStepped(newPC);
    QTimer::singleShot(STEP_QUIET_MS, this, [this] { UpdateVisibleItems(); });
}
