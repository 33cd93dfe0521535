/*
 * Gives the debugger's dockable windows their common behaviour: menu actions, commands by name,
 * refresh on target stops, focus tracking and the message area shown while there is no data. A
 * menu action is turned into a text command that passes through RunCommand() to an installed hook
 * or to GUI_RunWindowCommand(), which finds the window by name and calls its method. Such methods
 * as Clear() and SetDisplayFormat() emit a signal that the constructor has connected back to the
 * same window, and the slot does the work and calls UpdateActions(). Stop events meet in
 * RefreshForHalt(), which drops outdated ones and applies the update policy before calling
 * Update(). The services and the stop-paint switch are shared by all windows, without a lock.
 */
#include "gui/Window.h"

#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "foundation/AppEnv.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/NumberFormat.h"
#include "foundation/VFile.h"
#include "gui/ActionState.h"
#include "gui/CallStackSignals.h"
#include "gui/DialogHelpers.h"
#include "gui/DockWindow.h"
#include "gui/ItemRoles.h"
#include "gui/MenuSeparator.h"
#include "gui/MessageBoxes.h"
#include "gui/Pixmaps.h"
#include "gui/StopPaintWatch.h"
#include "gui/ToolTip.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QGestureEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Replaced as a whole by GUI_SetWindowServices(). A hook may be empty, so test it before the call,
// as LogDebugText() and RunCommand() do.
GUI_WINDOW_SERVICES s_Services;

// Older window names and the names that replaced them, in lookup order.
const struct
{
    // An older name appears once here, while several older names may share one current name. The
    // match is exact, including case and spaces.
    const char *Older;
    const char *Current;
} ALIAS_NAMES[] = {
    {"Threads", "Tasks"},
    {"Registers", "Registers 1"},
    {"Watched Data", "Watched Data 1"},
    {"Memory Content", "Memory"},
    {"Memory Content1", "Memory 1"},
    {"Memory Content2", "Memory 2"},
    {"Memory Content3", "Memory 3"},
    {"Memory Content4", "Memory 4"},
    {"Memory1", "Memory 1"},
    {"Memory2", "Memory 2"},
    {"Memory3", "Memory 3"},
    {"Memory4", "Memory 4"},
    {"Data Breakpoints", "Break & Tracepoints"},
    {"Breakpoints", "Break & Tracepoints"},
    {"Breakpoints on Data", "Break & Tracepoints"},
    {"Tracepoints", "Break & Tracepoints"},
    {"Breakpoints/Tracepoints", "Break & Tracepoints"},
    {"Data Graph", "Data Sampling"},
    {"Power Graph", "Power Sampling"},
};

// The display formats by the texts of the Window.SetDisplayFormat command.
const struct
{
    // OnActionSetDispFormTriggered() sends these same texts, so a change here must be made there
    // too, or the menu entry ends in -1.
    const char *Text;
    int Format;
} FORMAT_TEXTS[] = {
    {"DISPLAY_FORMAT_DEFAULT", Util::DISPLAY_FORMAT_DEFAULT},
    {"DISPLAY_FORMAT_BINARY", Util::DISPLAY_FORMAT_BINARY},
    {"DISPLAY_FORMAT_DEC", Util::DISPLAY_FORMAT_DEC},
    {"DISPLAY_FORMAT_HEX", Util::DISPLAY_FORMAT_HEX},
    {"DISPLAY_FORMAT_CHAR", Util::DISPLAY_FORMAT_CHAR},
};

const char *const MAIN_WINDOW_NAME = "MainWindow";
// All bits set stands for "no PC". It must be kept out of alignment rounding, see IsPCCurrent().
constexpr U64 PC_UNKNOWN = ~0ull;

// The owner becomes the QObject parent and deletes the action. A null shortcut leaves the action
// without a key.
QAction *MakeAction(QWidget *owner, const char *objectName, const char *text, const char *tip,
                    const char *shortcut, bool checkable)
{
    auto *action = new QAction(owner);
    action->setObjectName(QLatin1String(objectName));
    action->setText(QLatin1String(text));
    action->setToolTip(QLatin1String(tip));
    action->setStatusTip(QLatin1String(tip));
    if (shortcut)
        action->setShortcut(QKeySequence(QLatin1String(shortcut)));
    // Each window makes its own actions with the same keys. The narrow context ties a key to the
    // focused window; a wider one would make Alt+1 ambiguous as soon as two windows share a main
    // window.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setCheckable(checkable);
    return action;
}

void LogDebugText(const QString &text)
{
    if (s_Services.LogDebug)
        s_Services.LogDebug(text);
    else
        LOG_Debug(text);
}

} // namespace

// Takes over the whole set, so a hook left empty in the new set falls back to the built-in path
// even if the previous set had it.
void GUI_SetWindowServices(const GUI_WINDOW_SERVICES &services)
{
    s_Services = services;
}

// The reference is to the live set: a later GUI_SetWindowServices() shows through it.
const GUI_WINDOW_SERVICES &GUI_GetWindowServices()
{
    return s_Services;
}

// Finds the window to name in the question by walking up from the action's parent widget. Without
// an action the question is the general one, and without a CWindow on the way the postfix is
// empty.
int MsgBox_ConfirmClearWindow(QAction *action)
{
    if (!action)
        return MsgBox_ConfirmClear(QStringLiteral("Clear"), QString());
    const CWindow *window = nullptr;
    for (QWidget *w = qobject_cast<QWidget *>(action->parent()); w; w = w->parentWidget()) {
        // The cast comes before the isWindow() test, so a CWindow that is itself top-level is
        // still found. At any other top-level widget the walk stops with a null window.
        if ((window = qobject_cast<CWindow *>(w)) || w->isWindow())
            break;
    }
    return MsgBox_ConfirmClear(action->text(), window ? window->GetClearAllPostfix() : QString());
}

// The first argument names the window and the second is the operand of the command. Returns 0 when
// done and -1 for an unknown window, format or command or a failed export. A missing argument
// reads as an empty string because value() does not fail on a short list.
I64 GUI_RunWindowCommand(const QString &command, const QStringList &args)
{
    CWindow *window = CWindow::FindWindow(args.value(0));
    if (!window)
        return -1;
    if (command == QLatin1String("Window.SetDisplayFormat")) {
        // "DISPLAY_FORMAT_HEX" matches the fourth entry, sets that format and returns 0; "hex"
        // matches none and falls through to -1.
        for (const auto &entry : FORMAT_TEXTS) {
            if (args.value(1) == QLatin1String(entry.Text)) {
                window->SetDisplayFormat(entry.Format);
                return 0;
            }
        }
        return -1;
    }
    if (command == QLatin1String("Window.Clear")) {
        window->Clear();
        return 0;
    }
    if (command == QLatin1String("Window.Export")) {
        QString error;
        // FileExported is announced here and not by the menu slot, so an export started by a
        // command reports itself in the same way.
        const bool done = window->Export(args.value(1), error);
        if (done)
            emit window->FileExported(args.value(1));
        return done ? 0 : -1;
    }
    if (command == QLatin1String("Window.Close")) {
        // Closing just hides. The window object lives on, and FindWindow(), which does not look at
        // visibility, can still find it for later commands.
        if (CDockWindow *dock = window->GetDock())
            dock->hide();
        else
            window->hide();
        return 0;
    }
    return -1;
}

// ---- Construction

CWindow::CWindow(QWidget *parent, const QString &name, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    m_DeactivateTimer = new QTimer(this);
    // Set only if the direct parent is a dock. GetDock() walks the whole parent chain instead, so
    // it can find a dock when this is null.
    m_Dock = qobject_cast<CDockWindow *>(parent);
    // Replaces the flags given to the base class: the main window becomes a top-level window, the
    // others sub-windows.
    setWindowFlags(name == QLatin1String(MAIN_WINDOW_NAME) ? Qt::Window : Qt::SubWindow);
    setAcceptDrops(true);
    // Must precede BuildForm(), which puts in a default name when it finds none.
    setObjectName(name);
    // Creates the actions, the button and the frame that the lines below use, so it has to run
    // before them.
    BuildForm();
    setFocusPolicy(Qt::StrongFocus);
    m_ButtonFrame->hide();
    m_DeactivateTimer->setInterval(DEACTIVATE_DELAY_MS);
    m_DeactivateTimer->setSingleShot(true);

    CCallStackSignals *stack = CCallStackSignals::GetInstance();
    ConnectAction(this, stack, &CCallStackSignals::EvalFrameDone, this, &CWindow::OnCallFrameEvaluated);
    ConnectAction(this, stack, &CCallStackSignals::UnwindComplete, this, &CWindow::OnCallStackUnwinded);
    ConnectAction(this, m_DeactivateTimer, &QTimer::timeout, this, &CWindow::OnDeactivateTimerTimeout);
    ConnectAction(this, m_ActionAdd, &QAction::triggered, this, &CWindow::OnActionAddTriggered);
    ConnectAction(this, m_ActionClear, &QAction::triggered, this, &CWindow::OnActionClearTriggered);
    for (QAction *format :
         {m_ActionFormatAuto, m_ActionFormatBinary, m_ActionFormatDec, m_ActionFormatHex, m_ActionFormatChar})
        ConnectAction(this, format, &QAction::triggered, this, &CWindow::OnActionSetDispFormTriggered);
    ConnectAction(this, m_ActionShowToolbar, &QAction::triggered, this,
                  &CWindow::OnActionShowToolbarTriggered);
    ConnectAction(this, m_ActionExport, &QAction::triggered, this, &CWindow::OnActionExportTriggered);
    ConnectAction(this, m_ButtonEmptyWindow, &QPushButton::clicked, this,
                  &CWindow::OnEmptyWindowButtonClicked);
    // The window listens to its own signals. SetDisplayFormat(), for one, merely emits; without
    // these connections m_DisplayFormat would not follow it.
    connect(this, &CWindow::ContentChanged, this, &CWindow::OnContentChanged);
    connect(this, &CWindow::DisplayFormatChanged, this, &CWindow::OnDisplayFormatChanged);
    connect(this, &CWindow::SizeChanged, this, &CWindow::OnSizeChanged);
    connect(this, &CWindow::StateChanged, this, &CWindow::OnStateChanged);
    connect(this, &CWindow::ActivationChanged, this, &CWindow::OnActivationChanged);
    // OnFocusChanged has two overloads: this one takes the window's own result, the one connected
    // to the application below takes the raw widgets and works that result out.
    connect(this, &CWindow::FocusChanged, this, qOverload<bool>(&CWindow::OnFocusChanged));
    connect(this, &CWindow::VisibilityChanged, this, &CWindow::OnVisibilityChanged);
    connect(this, &CWindow::FloatingStateChanged, this, &CWindow::OnFloatingStateChanged);
    connect(this, &CWindow::FlagChanged, this, &CWindow::OnFlagChanged);
    connect(qApp, &QApplication::focusChanged, this,
            qOverload<QWidget *, QWidget *>(&CWindow::OnFocusChanged));
    UpdateActions();
}

CWindow::~CWindow()
{
    // Closing the widget below still reports focus changes; this part is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(CCallStackSignals::GetInstance(), nullptr, this, nullptr);
}

// Builds the actions and the empty-window area. Everything made here gets a QObject parent or goes
// into a layout, so nothing needs an explicit delete.
void CWindow::BuildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Window"));
    resize(FORM_SIZE, FORM_SIZE);
    setWindowTitle(QStringLiteral("Window"));
    m_ActionFormatAuto = MakeAction(this, "actionWinSetDisplayFormatAuto", "&Default",
                                    "Show Values in Data Type-Dependent Representation", "Alt+1", true);
    m_ActionFormatAuto->setChecked(true);
    m_ActionFormatBinary = MakeAction(this, "actionWinSetDisplayFormatBinary", "&Binary",
                                      "Show Values in Binary Representation", "Alt+4", true);
    m_ActionFormatDec = MakeAction(this, "actionWinSetDisplayFormatDec", "&Decimal",
                                   "Show Values in Decimal Representation", "Alt+3", true);
    m_ActionFormatHex = MakeAction(this, "actionWinSetDisplayFormatHex", "&Hexadecimal",
                                   "Show Values in Hexadecimal Representation", "Alt+2", true);
    m_ActionFormatChar = MakeAction(this, "actionWinSetDisplayFormatChar", "Charac&ter",
                                    "Show Values in Charachter Representation", "Alt+5", true);
    m_ActionClear = MakeAction(this, "actionWinClear", "&Clear", "Clear", "Alt+Del", false);
    m_ActionClear->setIcon(GUI_GetIcon(QStringLiteral("broom.png")));
    m_ActionAdd = MakeAction(this, "actionWinAdd", "&Add...", "Add", "Alt+Shift++", false);
    m_ActionAdd->setIcon(GUI_GetIcon(QStringLiteral("plus-small-white.png")));
    m_ActionShowToolbar =
        MakeAction(this, "actionWinShowToolbar", "&Toolbar", "Show/hide the toolbar", nullptr, true);
    m_ActionExport =
        MakeAction(this, "actionWinExport", "&Export...", "Export window contents", nullptr, false);
    m_ActionExport->setIcon(GUI_GetIcon(QStringLiteral("drive-download.png")));
    m_FormatGroup = new QActionGroup(this);
    // Checking one format unchecks the previous one, so the menu shows a single choice.
    m_FormatGroup->setExclusive(true);
    for (QAction *format :
         {m_ActionFormatAuto, m_ActionFormatBinary, m_ActionFormatDec, m_ActionFormatHex, m_ActionFormatChar})
        m_FormatGroup->addAction(format);
    addAction(m_ActionShowToolbar);

    // The empty-window area: a framed label and an optional button, centred by spacers.
    m_ButtonFrame = new QFrame(this);
    m_ButtonFrame->setObjectName(QStringLiteral("buttonFrame"));
    m_ButtonFrame->setFrameShape(QFrame::NoFrame);
    auto *grid = new QGridLayout(m_ButtonFrame);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QFrame(m_ButtonFrame);
    outer->setObjectName(QStringLiteral("frameOuter"));
    auto *column = new QVBoxLayout(outer);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_FrameLabel = new QFrame(outer);
    m_FrameLabel->setObjectName(QStringLiteral("frameLabel"));
    // The rule selects by object name because QLabel derives from QFrame: a plain QFrame rule
    // would draw a second border round the label inside. It depends on the name set just above.
    m_FrameLabel->setStyleSheet(
        QStringLiteral("QFrame#frameLabel{border:1px solid gray; border-radius:5px}"));
    auto *labelLayout = new QVBoxLayout(m_FrameLabel);
    labelLayout->setContentsMargins(7, 7, 7, 7);
    m_LabelEmptyWindow = new QLabel(m_FrameLabel);
    m_LabelEmptyWindow->setObjectName(QStringLiteral("labelEmptyWindow"));
    m_LabelEmptyWindow->setAlignment(Qt::AlignCenter);
    labelLayout->addWidget(m_LabelEmptyWindow);
    column->addWidget(m_FrameLabel);
    column->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_ButtonFrameInner = new QFrame(outer);
    m_ButtonFrameInner->setObjectName(QStringLiteral("buttonFrameInner"));
    auto *buttonRow = new QHBoxLayout(m_ButtonFrameInner);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ButtonEmptyWindow = new QPushButton(m_ButtonFrameInner);
    m_ButtonEmptyWindow->setObjectName(QStringLiteral("buttonEmptyWindow"));
    buttonRow->addWidget(m_ButtonEmptyWindow);
    buttonRow->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addWidget(m_ButtonFrameInner);
    // The content takes row 2 and columns 1 to 3. The expanding spacers in rows 0 and 5 and in
    // columns 0 and 4 share the remaining space around it.
    grid->addWidget(outer, 2, 1, 1, 3);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 2);
    grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 2);
    grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 0);
    grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 0);
    for (int row = 1; row <= 4; ++row)
        grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), row, 4);
}

// Looks an action up by its exact object name, such as "actionWinClear"; an unknown name gives
// null.
QAction *CWindow::GetFormAction(const QString &objectName) const
{
    for (QAction *action :
         {m_ActionFormatAuto, m_ActionFormatBinary, m_ActionFormatDec, m_ActionFormatHex, m_ActionFormatChar,
          m_ActionClear, m_ActionAdd, m_ActionShowToolbar, m_ActionExport}) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

// Menu slots come through here instead of calling the window directly, so that an installed
// ExecCommand sees a user's click as a command with text arguments. Without the hook the command
// runs at once.
I64 CWindow::RunCommand(const QString &command, const QStringList &args)
{
    return s_Services.ExecCommand ? s_Services.ExecCommand(command, args)
                                  : GUI_RunWindowCommand(command, args);
}

// ---- Static helpers

void CWindow::AddMenuSeparator(QWidget *menuOrToolBar, const QString &text)
{
    auto *menu = qobject_cast<QMenu *>(menuOrToolBar);
    // A menu does not start with a separator. For a toolbar the cast gives null, and the separator
    // is added even when the bar is empty.
    if (menu && menu->actions().isEmpty())
        return;
    GUI_AddSeparator(menuOrToolBar, text);
}

// Starts with the widget itself. The isWindow() test comes first, so a top-level CWindow is not
// returned; GetWindowOfFocus() handles that case on its own.
CWindow *CWindow::GetParentWindow(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow())
            return nullptr;
        if (auto *window = qobject_cast<CWindow *>(w))
            return window;
    }
    return nullptr;
}

// Searches depth first and returns the first match in child order. The widget itself is not
// tested, and a null widget gives null.
CWindow *CWindow::GetChildWindow(QWidget *widget)
{
    if (!widget)
        return nullptr;
    for (QObject *child : widget->children()) {
        if (auto *window = qobject_cast<CWindow *>(child))
            return window;
        if (auto *w = qobject_cast<QWidget *>(child)) {
            if (CWindow *found = GetChildWindow(w))
                return found;
        }
    }
    return nullptr;
}

// Makes one replacement: "Breakpoints" becomes "Break & Tracepoints". The result is not looked up
// again, and a name without an entry comes back unchanged.
QString CWindow::ResolveAliasName(const QString &text)
{
    for (const auto &alias : ALIAS_NAMES) {
        if (text == QLatin1String(alias.Older))
            return QLatin1String(alias.Current);
    }
    return text;
}

// Compares both addresses rounded down to the instruction alignment. With an alignment of 4, a pc
// of 0x1002 and a current PC of 0x1000 count as equal. Two unknown PCs are equal as well, while an
// unknown one differs from a known aligned address.
bool CWindow::IsPCCurrent(U64 pc)
{
    const CDevice *device = CDevice::GetExisting();
    U64 current = device ? device->GetCurrentPC() : PC_UNKNOWN;
    // An alignment of 0 would make the remainder below a division by zero, so at least 1 is used.
    const U64 align = qMax<U64>(1, Core::GetStaticInfo().InstAlign);
    // Rounding the unknown value at alignment 4 would turn its last byte from 0xFF into 0xFC and
    // make it look like an address.
    if (current != PC_UNKNOWN)
        current -= current % align;
    if (pc != PC_UNKNOWN)
        pc -= pc % align;
    return current == pc;
}

// Returns the first match, so with two windows of the same name the order of the widgets decides.
// Older names work too, since IsMatched() resolves them; no match gives null.
CWindow *CWindow::FindWindow(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<CWindow *>(top); window && window->IsMatched(name))
            return window;
        // A docked window is not a top-level widget, so the whole object tree below each one is
        // searched.
        for (CWindow *window : top->findChildren<CWindow *>()) {
            if (window->IsMatched(name))
                return window;
        }
    }
    return nullptr;
}

void CWindow::AddDisplayFormatMenu(QMenu *menu)
{
    if (!menu)
        return;
    QMenu *sub = menu->addMenu(QStringLiteral("Display &All As"));
    // These are the window's own actions, not copies, so the check marks set by UpdateActions()
    // show here as well. The order follows the shortcuts Alt+1 to Alt+5.
    for (QAction *action :
         {m_ActionFormatAuto, m_ActionFormatHex, m_ActionFormatDec, m_ActionFormatBinary, m_ActionFormatChar})
        sub->addAction(action);
}

// The height is fixed, so it has to be worked out again whenever the font changes; SetFont() calls
// this for that reason.
void CWindow::UpdateToolBarHeight()
{
    if (m_ToolBar)
        m_ToolBar->setFixedHeight(fontMetrics().height() + TOOLBAR_HEIGHT_EXTRA);
}

QString CWindow::GetDefaultExportPath() const
{
    // Spaces become underscores, so "Watched Data 1" enters the file name as "Watched_Data_1",
    // followed by the date. GetName() is wrapped in a QString because replace() changes its object
    // in place.
    const QString file = QStringLiteral("Telvo_") +
                         QString(GetName()).replace(QLatin1Char(' '), QLatin1Char('_')) + QLatin1Char('_') +
                         Util::FormatDateYYMMDD(QDate::currentDate()) + QStringLiteral(".csv");
    const QString folder = App::GetDefaultDirForFile(QString());
    const QString path = folder + QLatin1Char('/') + file;
    // If folder and file do not form a valid path, the bare file name is offered.
    return VFile::IsValidPath(path) ? path : file;
}

// Starts with the window itself and goes up to the nearest dock, however many widgets lie between.
// Returns null for a window outside a dock.
CDockWindow *CWindow::GetDock() const
{
    for (QWidget *w = const_cast<CWindow *>(this); w; w = w->parentWidget()) {
        if (auto *dock = qobject_cast<CDockWindow *>(w))
            return dock;
    }
    return nullptr;
}

// ---- State

QStringList CWindow::GetAliasNames() const
{
    // Reverse of ResolveAliasName(), in table order: "Memory 1" gives "Memory Content1" and
    // "Memory1". The list is empty for a name that replaced nothing.
    QStringList names;
    const QString name = GetName();
    for (const auto &alias : ALIAS_NAMES) {
        if (name == QLatin1String(alias.Current))
            names.append(QLatin1String(alias.Older));
    }
    return names;
}

QString CWindow::GetName() const
{
    // The parent's object name takes precedence, which is why SetName() writes both; setting just
    // this object's name would go unnoticed in a window with a parent.
    return parentWidget() ? parentWidget()->objectName() : objectName();
}

// A halted target gets the "No data" text. An empty result would hide the label, see
// UpdateEmptyWindowArea().
QString CWindow::GetEmptyWindowText(DEBUG_STATES state) const
{
    if (state == DEBUG_STATE_RUNNING)
        return QStringLiteral("Program running");
    if (state == DEBUG_STATE_DISCONNECTED)
        return QStringLiteral("No target connection");
    return QStringLiteral("No data");
}

QPoint CWindow::GetContextMenuPos(QContextMenuEvent *event) const
{
    // Goes through global coordinates because the event's own position is relative to the child
    // widget that received it.
    return mapFromGlobal(event->globalPos());
}

bool CWindow::IsMatched(const QString &input) const
{
    // Only the input is translated, so "Registers" matches the window whose name is "Registers 1".
    const QString name = ResolveAliasName(input);
    return name == GetName() || name == GetDisplayName();
}

bool CWindow::IsVisible() const
{
    if (m_Dock) {
        // A floating dock is judged by its own visibility; the region test below is for docks held
        // by the main window.
        if (m_Dock->isFloating())
            return m_Dock->isVisible();
        // A dock hidden behind another tab keeps no visible region.
        return !m_Dock->visibleRegion().isEmpty();
    }
    // Inside a dialog the window counts as visible without a look at its region.
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog *>(w))
            return true;
    }
    return !visibleRegion().isEmpty();
}

// True for a window whose parent is not hidden although nothing of it can be seen, as behind
// another tab. Without a parent the answer is false.
bool CWindow::IsObscured() const
{
    const QWidget *parent = parentWidget();
    if (!parent || parent->isHidden() || IsVisible())
        return false;
    return true;
}

bool CWindow::IsFloating() const
{
    return m_Dock && m_Dock->isFloating();
}

// A missing device counts as disconnected, so callers need no null check of their own.
DEBUG_STATES CWindow::GetDebugState()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device || !device->IsConnected())
        return DEBUG_STATE_DISCONNECTED;
    return device->IsHalted() ? DEBUG_STATE_HALTED : DEBUG_STATE_RUNNING;
}

// ---- Operations

void CWindow::Clear()
{
    // Drops no data by itself. The signal makes OnContentChanged() look at IsEmpty() again, so
    // data has to be gone before it is emitted.
    emit ContentChanged();
}

void CWindow::ExportDialog()
{
    // Takes the same path as the menu entry, file dialog included. A disabled action makes this do
    // nothing.
    m_ActionExport->trigger();
}

void CWindow::Repaint()
{
    update();
}

// OnDisplayFormatChanged() stores the value. On the GUI thread it runs within this call, so
// m_DisplayFormat is up to date on return.
void CWindow::SetDisplayFormat(int displayFormat)
{
    emit DisplayFormatChanged(displayFormat);
}

void CWindow::SetFont(int, QFont &)
{
    UpdateToolBarHeight();
}

// Keeps the title in m_WindowTitle and repaints the parent; the title held by QWidget is left as
// it was.
void CWindow::SetWindowTitle(const QString &title)
{
    if (title == m_WindowTitle)
        return;
    m_WindowTitle = title;
    if (parentWidget())
        parentWidget()->update();
}

void CWindow::ShowContextMenu(const QPoint &pos)
{
    OnContextMenuRequested(pos);
}

// This is the window's own flag, apart from QWidget::setEnabled(). StateChanged comes only on a
// real change.
void CWindow::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    emit StateChanged(enabled);
}

void CWindow::SetActive(bool active)
{
    // Must come before the equality test. After a resume the window is still active while the
    // timer runs; a halt within that time finds nothing to change, and without the stop the
    // timeout would still fire for a halted target.
    if (active)
        m_DeactivateTimer->stop();
    if (active == m_Active)
        return;
    m_Active = active;
    emit ActivationChanged(active);
    Repaint();
}

// Includes the scroll bars of nested widgets, which is why the callers check the number.
QList<QScrollBar *> CWindow::GetScrollBars() const
{
    return findChildren<QScrollBar *>();
}

void CWindow::ScrollToTop()
{
    ScrollVerticalTo(false);
}

void CWindow::ScrollToBottom()
{
    ScrollVerticalTo(true);
}

void CWindow::ScrollVerticalTo(bool bottom)
{
    const QList<QScrollBar *> bars = GetScrollBars();
    // One scroll area has at most two bars. With more it is unclear which area is meant, so
    // nothing moves; ScrollBy() keeps the same rule.
    if (bars.isEmpty() || bars.size() > 2)
        return;
    for (QScrollBar *bar : bars) {
        if (bar->orientation() == Qt::Vertical)
            bar->setValue(bottom ? bar->maximum() : bar->minimum());
    }
}

void CWindow::ScrollToLeft()
{
    // Relies on setValue() limiting the value to the bar's range: the large step ends at the
    // border.
    ScrollBy(-SCROLL_FAR, 0);
}

void CWindow::ScrollToRight()
{
    ScrollBy(SCROLL_FAR, 0);
}

// The steps are in scroll bar units, positive to the right and down. A horizontal bar at 30 with a
// range of 0 to 100 goes to 50 for a dx of 20 and stops at 100 for a dx of 500.
void CWindow::ScrollBy(int dx, int dy)
{
    const QList<QScrollBar *> bars = GetScrollBars();
    if (bars.isEmpty() || bars.size() > 2)
        return;
    for (QScrollBar *bar : bars)
        bar->setValue(bar->value() + (bar->orientation() == Qt::Horizontal ? dx : dy));
}

void CWindow::SetName(const QString &name)
{
    setObjectName(name);
    if (parentWidget())
        parentWidget()->setObjectName(name);
}

// FlagChanged is emitted even if the bit already had that value, so receivers must bear repeats.
// Pass one flag at a time: OnFlagChanged() compares the whole value, and a mask of several bits
// would not match.
void CWindow::SetFlag(U32 flag, bool enabled)
{
    if (enabled)
        m_Flags |= flag;
    else
        m_Flags &= ~flag;
    emit FlagChanged(flag, enabled);
}

// Derives the action states anew from the window's data, format and toolbar, so it can be called
// at any time and repeatedly. setChecked() does not emit triggered, so no command is started from
// here.
void CWindow::UpdateActions()
{
    const bool empty = IsEmpty();
    m_ActionClear->setVisible(!empty);
    GUI_SetActionEnabled(m_ActionClear, !empty);
    m_ActionFormatAuto->setChecked(m_DisplayFormat == Util::DISPLAY_FORMAT_DEFAULT);
    m_ActionFormatBinary->setChecked(m_DisplayFormat == Util::DISPLAY_FORMAT_BINARY);
    m_ActionFormatChar->setChecked(m_DisplayFormat == Util::DISPLAY_FORMAT_CHAR);
    m_ActionFormatDec->setChecked(m_DisplayFormat == Util::DISPLAY_FORMAT_DEC);
    m_ActionFormatHex->setChecked(m_DisplayFormat == Util::DISPLAY_FORMAT_HEX);
    // isVisible() is also false while the window around the toolbar is hidden, so the mark is
    // right only after an update with the window shown.
    m_ActionShowToolbar->setChecked(m_ToolBar && m_ToolBar->isVisible());
}

// ---- Halt refresh

void CWindow::RefreshForHalt(U64 newPC, U8 statusPC, bool logStale)
{
    // Comes before the checks below, so a stop marks the window active even if its refresh is then
    // skipped.
    if (TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT))
        SetActive(true);
    // The target may have moved on since the event was sent. Reading data for the older PC would
    // show a state that is gone.
    if (!IsPCCurrent(newPC)) {
        if (logStale)
            LogDebugText(QStringLiteral("Not updating window ") + GetName() +
                         QStringLiteral(" as PC is superseeded"));
        return;
    }
    // A window skipped here catches up in OnVisibilityChanged() when it is shown. Both policy
    // returns also leave the actions as they are.
    if (m_UpdatePolicy == UPDATE_WHEN_VISIBLE && !IsVisible())
        return;
    if (m_UpdatePolicy == UPDATE_WHEN_OPEN && !IsOpen())
        return;
    Update(newPC, statusPC);
    // The message of an empty window depends on the debug state, so it changes from "Program
    // running" to "No data" even when no data arrives.
    if (IsEmpty())
        Repaint();
    UpdateActions();
}

namespace {

// GUI thread only, like the windows.
bool s_StopPaintsWatched = false;

} // namespace

void CWindow::SetStopPaintsWatched(bool watched)
{
    // One switch for all windows. Turning it off stops new stops from being taken, but existing
    // watches and their last results remain.
    s_StopPaintsWatched = watched;
}

void CWindow::OnDeviceJobProcessed(DEVICE_JOB *job)
{
    // Noted before the window's own handler starts its refresh for the stop.
    if (const U64 serial = CDeviceEventWorker::GetStopSerial();
        s_StopPaintsWatched && serial != 0 && (!m_StopPaint || serial != m_StopPaint->GetTakenSerial())) {
        // Made on the first stop taken while watching is on, so other windows carry no watch. The
        // serial test above lets several jobs of the same stop through just once, and serial 0
        // means there is no stop yet.
        if (!m_StopPaint)
            m_StopPaint = new CStopPaintWatch(this);
        m_StopPaint->TakeStop(serial);
    }
    CDeviceEventListener::OnDeviceJobProcessed(job);
}

// Gives 0 as long as this window has no watch, the same as for a stop not yet seen.
U64 CWindow::GetPaintedStopSerial() const
{
    return m_StopPaint ? m_StopPaint->GetPaintedSerial() : 0;
}

I64 CWindow::GetPaintedStopNs() const
{
    return m_StopPaint ? m_StopPaint->GetPaintedNs() : 0;
}

bool CWindow::IsStopRefreshPending() const
{
    if (IsUpdating())
        return true;
    // A read is this window's when its requester is the window or one of its objects.
    for (const CDeviceEventListener *requester : CDeviceDataManager::GetInstance()->GetPendingRequesters()) {
        // The requester is known as a listener, which need not be a QObject; the cast then gives
        // null and the loop is skipped. Going up the parents finds reads made by, say, a model
        // that the window owns.
        for (const QObject *object = dynamic_cast<const QObject *>(requester); object;
             object = object->parent()) {
            if (object == this)
                return true;
        }
    }
    return false;
}

void CWindow::OnDeviceConnectDone(CONNECT_MODES)
{
    // The message of an empty window depends on the connection, so it has to be drawn again.
    Repaint();
    UpdateActions();
}

void CWindow::OnDeviceDisconnectDone()
{
    if (TestFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT))
        Clear();
    Repaint();
    UpdateActions();
}

void CWindow::OnDeviceResumeDone(RESUME_MODES)
{
    if (IsEmpty())
        Repaint();
    // The window stays active for a short while after a resume, so a step or a brief run does not
    // make it flicker. The next halt stops the timer through SetActive(true).
    if (TestFlag(WINDOW_FLAG_ACTIVATE_ON_HALT))
        m_DeactivateTimer->start(DEACTIVATE_DELAY_MS);
    UpdateActions();
}

void CWindow::OnDeviceHaltDone(U64 newPC, HALT_REASONS)
{
    RefreshForHalt(newPC, 0, true);
}

void CWindow::OnDeviceResetDone(U64 newPC, RESET_MODES)
{
    RefreshForHalt(newPC, 0, true);
}

void CWindow::OnDeviceStepped(U64 newPC)
{
    // Steps can follow each other faster than windows refresh, so an outdated one is dropped
    // without a log entry.
    RefreshForHalt(newPC, 0, false);
}

void CWindow::OnDeviceSetExecStateDone(U64 pc, U8 statusPC, U64, U8)
{
    RefreshForHalt(pc, statusPC, true);
}

void CWindow::OnDeviceSetBreakpointDone(U64 addr)
{
    // The single-address handlers forward to the list versions with a count of 1. The pointer is
    // to this call's parameter, so the list version must not keep it.
    OnDeviceSetBreakpointsDone(1, &addr);
}

void CWindow::OnDeviceSetBreakpointFailed(U64 addr)
{
    OnDeviceSetBreakpointsFailed(1, &addr);
}

void CWindow::OnDeviceClearBreakpointDone(U64 addr)
{
    OnDeviceClearBreakpointsDone(1, &addr);
}

void CWindow::OnDeviceClearBreakpointFailed(U64 addr)
{
    OnDeviceClearBreakpointsFailed(1, &addr);
}

void CWindow::OnDeviceWPStateChanged()
{
    UpdateActions();
    Repaint();
}

void CWindow::OnDeviceBPStateChanged()
{
    UpdateActions();
    Repaint();
}

void CWindow::OnDeviceTPStateChanged()
{
    UpdateActions();
    Repaint();
}

// ---- Notifications

void CWindow::OnProjectFileClosed(const QString &)
{
    if (TestFlag(WINDOW_FLAG_CLEAR_ON_PROJECT_CLOSE))
        Clear();
}

// Keeps the dock's highlight in step with the focus; a window without a dock has nothing to mark.
void CWindow::OnFocusChanged(bool hasFocus)
{
    if (CDockWindow *dock = GetDock())
        dock->SetHighlighted(hasFocus);
}

// Looks downwards first, so focus on a dock itself counts for the window inside it, and then
// upwards for focus on a control within a window. Null means that the focus belongs to none.
CWindow *CWindow::GetWindowOfFocus(QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (CWindow *child = GetChildWindow(widget))
        return child;
    if (CWindow *parent = GetParentWindow(widget))
        return parent;
    // A debug window that no dock holds is a top-level window of its own, and the focus inside
    // it is its focus. The main window only holds the others.
    auto *top = qobject_cast<CWindow *>(widget->window());
    return top && top->objectName() != QLatin1String(MAIN_WINDOW_NAME) ? top : nullptr;
}

bool CWindow::HasFocus() const
{
    // Asked of the application at the time of the question: a flag kept from focus-change
    // notifications goes stale when a focused widget is hidden or deleted.
    return GetWindowOfFocus(QApplication::focusWidget()) == this;
}

void CWindow::OnFocusChanged(QWidget *oldWidget, QWidget *newWidget)
{
    CWindow *oldWindow = GetWindowOfFocus(oldWidget);
    CWindow *newWindow = GetWindowOfFocus(newWidget);
    // Every window gets the application's signal and picks out its own part. A move between two
    // controls of one window gives the same window twice and is no change.
    if (oldWindow == newWindow)
        return;
    if (oldWindow == this) {
        emit FocusChanged(false);
    }
    if (newWindow == this) {
        emit FocusChanged(true);
        emit StatusTextChanged();
    }
}

void CWindow::OnDisplayFormatChanged(int format)
{
    m_DisplayFormat = format;
    UpdateActions();
}

void CWindow::OnFlagChanged(U32 flag, bool value)
{
    if (flag == WINDOW_FLAG_TOOL_BAR)
        m_ActionShowToolbar->setChecked(value);
}

void CWindow::OnGestureEvent(QGestureEvent *event)
{
    // gesture() returns null when the event carries no pinch. The cast is valid because the type
    // asked for is the pinch gesture.
    if (QGesture *pinch = event->gesture(Qt::PinchGesture))
        OnPinchGestureEvent(static_cast<QPinchGesture *>(pinch));
}

void CWindow::OnVisibilityChanged(bool visible)
{
    if (visible) {
        const CDevice *device = CDevice::GetExisting();
        const U64 pc = device ? device->GetCurrentPC() : PC_UNKNOWN;
        // Makes up for stops skipped while the window was hidden. The second argument is 1 without
        // a known PC and 0 otherwise.
        Update(pc, pc == PC_UNKNOWN ? 1 : 0);
    } else if (TestFlag(WINDOW_FLAG_CLEAR_WHEN_HIDDEN)) {
        Clear();
    }
}

void CWindow::OnContentChanged()
{
    // Lifts size limits, so that a fixed size does not outlast the content it was set for.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QWidget *central = centralWidget();
    if (IsEmpty() && central) {
        // Has to be read before hide(): hiding a focused widget moves the focus away, and the
        // answer would then be false. The window takes the focus itself to keep the keyboard here.
        const bool hadFocus = HasFocus();
        central->hide();
        if (hadFocus)
            setFocus();
    } else if (!IsEmpty()) {
        if (central) {
            central->show();
            if (hasFocus() && focusProxy() && !focusProxy()->hasFocus())
                focusProxy()->setFocus();
        }
        m_ButtonFrame->hide();
    }
    UpdateActions();
}

// ---- Actions

void CWindow::OnActionClearTriggered()
{
    // Any answer but yes leaves the data alone. sender() is the clicked action; in a direct call
    // it is null and the general question appears.
    if (TestFlag(WINDOW_FLAG_CONFIRM_CLEAR) &&
        MsgBox_ConfirmClearWindow(qobject_cast<QAction *>(sender())) != MSGBOX_YES)
        return;
    RunCommand(QStringLiteral("Window.Clear"), {GetName()});
}

// Passes on whichever action is connected to this slot. It depends on sender(), so a direct call
// emits nothing.
void CWindow::OnActionTriggered()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit ActionTriggered(action);
}

void CWindow::OnActionPerformed()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit ActionPerformed(action);
}

void CWindow::OnActionSetDispFormTriggered()
{
    const QObject *from = sender();
    // The format is told by the sending action and sent as text, since it travels as a command
    // argument. An unknown sender gives null and no command.
    const char *text = from == m_ActionFormatAuto     ? "DISPLAY_FORMAT_DEFAULT"
                       : from == m_ActionFormatBinary ? "DISPLAY_FORMAT_BINARY"
                       : from == m_ActionFormatDec    ? "DISPLAY_FORMAT_DEC"
                       : from == m_ActionFormatHex    ? "DISPLAY_FORMAT_HEX"
                       : from == m_ActionFormatChar   ? "DISPLAY_FORMAT_CHAR"
                                                      : nullptr;
    if (text)
        RunCommand(QStringLiteral("Window.SetDisplayFormat"), {GetName(), QLatin1String(text)});
}

void CWindow::OnActionShowToolbarTriggered()
{
    // Qt flips the check mark before it emits triggered, so isChecked() is already the state the
    // user wants.
    if (m_ToolBar)
        m_ToolBar->setVisible(m_ActionShowToolbar->isChecked());
}

void CWindow::OnActionExportTriggered()
{
    const QString caption =
        QStringLiteral("Export <WIN_NAME> as CSV").replace(QStringLiteral("<WIN_NAME>"), GetName());
    const QString path = GUI_GetSaveFileName(
        this, this, caption, GetDefaultExportPath(),
        VFile::GetCsvFileFilter() + QStringLiteral(";;") + VFile::GetAllFilesFilter(), false);
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    RunCommand(QStringLiteral("Window.Export"), {GetName(), path});
}

// ---- Qt overrides

QSize CWindow::sizeHint() const
{
    // A dock as direct parent decides the size; the fixed square is for windows without one.
    return m_Dock ? m_Dock->sizeHint() : QSize(DEFAULT_SIZE_HINT, DEFAULT_SIZE_HINT);
}

bool CWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Paint events are reported for each watched widget, before the widget itself handles them;
    // the branch below is for events of this window alone.
    if (event->type() == QEvent::Paint) {
        if (auto *widget = qobject_cast<QWidget *>(watched))
            OnPaint(widget);
    }
    if (watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            CToolTip::GetInstance()->Hide();
            break;
        case QEvent::Gesture:
            OnGestureEvent(static_cast<QGestureEvent *>(event));
            break;
        default:
            // The result is not used: a drag event goes on to the base class after its handler has
            // run.
            DispatchDragEvent(event);
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// True says that the event was one of the four drag kinds, not that the drop was accepted; that is
// recorded in the event itself.
bool CWindow::DispatchDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
        OnDragEnter(static_cast<QDragEnterEvent *>(event));
        return true;
    case QEvent::DragMove:
        OnDragMove(static_cast<QDragMoveEvent *>(event));
        return true;
    case QEvent::DragLeave:
        OnDragLeave(static_cast<QDragLeaveEvent *>(event));
        return true;
    case QEvent::Drop:
        OnDragDrop(static_cast<QDropEvent *>(event));
        return true;
    default:
        return false;
    }
}

void CWindow::mousePressEvent(QMouseEvent *event)
{
    QWidget *central = centralWidget();
    // A hidden central widget means that the empty area is showing, and a click there gives the
    // focus to the parent. The press is then ignored so that it travels on to the parent.
    if (central && central->isHidden() && parentWidget())
        parentWidget()->setFocus();
    event->ignore();
}

// Runs from paintEvent(), so text and button follow the debug state at each repaint. With neither
// text nor button the frame is hidden; with one of them just that part is shown.
void CWindow::UpdateEmptyWindowArea()
{
    const DEBUG_STATES state = GetDebugState();
    const QString text = GetEmptyWindowText(state);
    const QString button = GetEmptyWindowButtonText(state);
    if (text.isEmpty() && button.isEmpty()) {
        m_ButtonFrame->hide();
        return;
    }
    // The frame is a plain child outside any layout, so it must be fitted to the window by hand.
    if (m_ButtonFrame->geometry() != rect())
        m_ButtonFrame->setGeometry(rect());
    m_ButtonFrameInner->setVisible(!button.isEmpty());
    m_FrameLabel->setVisible(!text.isEmpty());
    m_ButtonEmptyWindow->setText(QLatin1Char(' ') + button + QLatin1Char(' '));
    m_LabelEmptyWindow->setText(text);
    m_ButtonFrame->show();
    // Puts the frame above its siblings, which could otherwise cover it.
    m_ButtonFrame->raise();
}

void CWindow::paintEvent(QPaintEvent *event)
{
    // The empty area is drawn for windows within a dock; others leave here.
    if (!GetDock())
        return;
    if (IsEmpty()) {
        // The painter ends with this block, before the base class call: a widget can have one
        // active painter at a time.
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        UpdateEmptyWindowArea();
    } else {
        m_ButtonFrame->hide();
    }
    QMainWindow::paintEvent(event);
}

void CWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Sent after the base class has handled the resize.
    emit SizeChanged(width(), height());
}

void CWindow::showEvent(QShowEvent *event)
{
    // Clears limits set before the window was shown, so that the user can size it freely from then
    // on.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QMainWindow::showEvent(event);
}
