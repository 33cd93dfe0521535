// The header bar of the source window: the scope box (the file scope and the classes,
// structures and namespaces whose functions the shown file defines) and the function box (the
// functions of the chosen scope). It names the function of the PC after a halt and the function
// of the cursor as it moves; choosing a function shows its source. Unless locked, the bar stays
// out of the way: it shows once the mouse has rested near the top of the window for a moment
// while the window has the focus, and hides when the mouse has left (and its lists are closed).

#include "views/source/SourceWindow.h"

#include "gui/Pixmaps.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymHandleAccess.h"
#include "views/source/SourceEditor.h"

#include "foundation/SysVars.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

// Debug-information tags of the symbols the header bar lists.
enum HEADER_BAR_TAG : U16
{
    TAG_CLASS = 0x02,
    TAG_STRUCTURE = 0x13,
    TAG_SUBPROGRAM = 0x2e,
    TAG_NAMESPACE = 0x39,
};

constexpr int kMinBoxWidth = 20;

// The show timer's intervals: the rest that shows the bar, and the re-check while it shows.
constexpr int kShowDelayMs = 150;
constexpr int kRecheckMs = 10;
// The hot zone's edges against the central widget: 2 pixels further left, 2 lower, and 49 short
// of the window's right edge (the scroll bar and the tab list button stay outside).
constexpr int kHotZoneLeftOutset = 2;
constexpr int kHotZoneTopInset = 2;
constexpr int kHotZoneRightInset = 49;

bool IsHeaderBarLocked()
{
    return SysVar_GetValue(SysVar_GetRow(PREF_LOCK_HEADER_BAR)) != 0;
}

// Hands every mouse move over the window (wherever in it: the tab row, the text, the spacer,
// none of which need track the mouse themselves) to the show rule.
class CHeaderBarMouseWatch : public QObject
{
public:
    explicit CHeaderBarMouseWatch(CSourceWindow *window) : QObject(window), m_Window(window)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == m_Window || m_Window->isAncestorOf(widget))
                m_Window->OnHeaderBarMouseMoved();
        }
        return false;
    }

private:
    CSourceWindow *m_Window; // the parent
};

QIcon SymbolIcon(ELF_SYM_HANDLE symbol)
{
    if (ELF_IsFunction(symbol))
        return GUI_GetIcon(QStringLiteral("function-single.png"));
    switch (ELFAPI_GetSymTag(symbol)) {
    case TAG_CLASS:
    case TAG_STRUCTURE:
        return GUI_GetIcon(QStringLiteral("arrow-curve.png"));
    case TAG_NAMESPACE:
        return GUI_GetIcon(QStringLiteral("brackets.png"));
    default:
        return QIcon();
    }
}

// The function box's item of `function`: the item that carries it, else the item of the function
// it was made from. In optimised code the PC and the code of a line lie in inlined instances, and
// the out-of-line copy of an inlined function is an entry of its own; the box lists each under
// the function itself. -1 when the box has none.
int FindFunctionItem(const QComboBox *box, ELF_SYM_HANDLE function)
{
    const int exact = box->findData(QVariant::fromValue(quint64(function)));
    if (exact >= 0)
        return exact;
    const ELF_SYM_HANDLE origin = ELF_GetFuncOrigin(function);
    for (int i = 0; i < box->count(); ++i)
        if (ELF_GetFuncOrigin(ELF_SYM_HANDLE(box->itemData(i).toULongLong())) == origin)
            return i;
    return -1;
}

} // namespace

void CSourceWindow::FillSymbolBox(QComboBox *box, const QList<ELF_SYM_HANDLE> &symbols, bool keepDuplicates)
{
    if (!box)
        return;
    box->clear();
    struct ITEM
    {
        QString Key; // the lower-case name the items are ordered by
        QString Name;
        ELF_SYM_HANDLE Symbol;
    };
    QList<ITEM> items;
    for (ELF_SYM_HANDLE symbol : symbols) {
        QString name = ELF_GetSymName(symbol);
        if (name.isEmpty() && ELFAPI_GetSymTag(symbol) == TAG_NAMESPACE)
            name = QStringLiteral("(anonymous namespace)");
        items.append({name.toLower(), name, symbol});
    }
    std::stable_sort(items.begin(), items.end(), [](const ITEM &a, const ITEM &b) { return a.Key < b.Key; });
    if (!keepDuplicates) {
        // Of the symbols of one lower-case name the last stands for all.
        QList<ITEM> unique;
        for (const ITEM &item : items) {
            if (!unique.isEmpty() && unique.last().Key == item.Key)
                unique.last() = item;
            else
                unique.append(item);
        }
        items = unique;
    }
    for (const ITEM &item : items)
        box->addItem(SymbolIcon(item.Symbol), item.Name, QVariant::fromValue(quint64(item.Symbol)));
    box->setMinimumWidth(kMinBoxWidth);
}

void CSourceWindow::InitHeaderBar(U32 fileNo)
{
    const CSrcFile doc = GetFile(fileNo);
    if (doc.TabIndex < 0)
        return;
    // The classes, structures and namespaces that enclose the file's functions, each once.
    QList<ELF_SYM_HANDLE> scopes;
    for (ELF_SYM_HANDLE function : ELF_GetSrcFileFuncs(fileNo)) {
        for (ELF_SYM_HANDLE scope : ELF_GetEnclosingScopes(function)) {
            const U16 tag = ELFAPI_GetSymTag(scope);
            if ((tag == TAG_CLASS || tag == TAG_STRUCTURE || tag == TAG_NAMESPACE) && !scopes.contains(scope))
                scopes.append(scope);
        }
    }
    FillSymbolBox(m_ComboScope, scopes, false);
    m_ComboScope->insertItem(0, GUI_GetIcon(QStringLiteral("document-text.png")),
                             QStringLiteral("File Scope"), QVariant::fromValue(quint64(0)));
    // The choice made last in this document, when it still names an item.
    const int scopeIndex = doc.ScopeText.isEmpty() ? -1 : m_ComboScope->findText(doc.ScopeText);
    m_ComboScope->setCurrentIndex(scopeIndex < 0 ? 0 : scopeIndex);
    FillFunctionBox();
    const int symbolIndex = doc.SymbolText.isEmpty() ? -1 : m_ComboSymbols->findText(doc.SymbolText);
    m_ComboSymbols->setCurrentIndex(symbolIndex < 0 ? 0 : symbolIndex);
    m_ComboScope->setEnabled(m_ComboScope->count() > 1);
    m_ComboSymbols->setEnabled(m_ComboSymbols->count() > 1);
}

void CSourceWindow::FillFunctionBox()
{
    static const U16 subprogram[] = {TAG_SUBPROGRAM};
    QList<ELF_SYM_HANDLE> functions = ELF_FilterSymsByTag(ELF_GetSrcFileFuncs(m_ActiveFileNo), 1, subprogram);
    const ELF_SYM_HANDLE scope = ELF_SYM_HANDLE(m_ComboScope->currentData().toULongLong());
    if (scope && !ELF_GetSymName(scope).isEmpty()) {
        functions = ELF_FilterSymsByAncestorName(functions, scope);
    } else if (scope) {
        // An anonymous namespace has no name to match: its functions are those inside one.
        QList<ELF_SYM_HANDLE> inside;
        for (ELF_SYM_HANDLE function : std::as_const(functions)) {
            for (ELF_SYM_HANDLE enclosing : ELF_GetEnclosingScopes(function)) {
                if (ELFAPI_GetSymTag(enclosing) == TAG_NAMESPACE && ELF_GetSymName(enclosing).isEmpty()) {
                    inside.append(function);
                    break;
                }
            }
        }
        functions = inside;
    }
    FillSymbolBox(m_ComboSymbols, functions, true);
}

void CSourceWindow::OnComboBoxScopeIndexChanged()
{
    if (CSrcFile *doc = FindDoc(m_ActiveFileNo))
        doc->ScopeText = m_ComboScope->currentText();
    FillFunctionBox();
    m_ComboSymbols->setEnabled(m_ComboSymbols->count() > 1);
}

void CSourceWindow::OnComboBoxSymbolsIndexChanged()
{
    const ELF_SYM_HANDLE function = ELF_SYM_HANDLE(m_ComboSymbols->currentData().toULongLong());
    if (CSrcFile *doc = FindDoc(m_ActiveFileNo))
        doc->SymbolText = m_ComboSymbols->currentText();
    const CSrcLoc loc = function ? ELF_GetSymSrcLoc(function) : CSrcLoc();
    if (loc.IsValid()) {
        SelectSrcLoc(loc, 0, true, true);
        OnHeaderBarUpdateTimerTimeout();
    }
}

void CSourceWindow::SetHeaderBarSelection(ELF_SYM_HANDLE symbol)
{
    if (!ELF_IsFunction(symbol))
        return;
    // Selecting by program does not emit `activated`, so the editor stays where it is.
    const int index = FindFunctionItem(m_ComboSymbols, symbol);
    if (index >= 0)
        m_ComboSymbols->setCurrentIndex(index);
}

ELF_SYM_HANDLE CSourceWindow::GetFuncAtCursor() const
{
    const QPoint lineAndChar = GetCursorLineAndChar();
    if (lineAndChar.y() < 0 || m_ActiveFileNo == NO_FILE)
        return 0;
    const CSrcLoc line(I32(m_ActiveFileNo), lineAndChar.y() + 1);
    U64 address = ELF_GetSrcLocAddr(line);
    if (address == NO_ADDR) {
        // A line without code of its own (a blank line, a comment, a declaration) lies in a
        // function when the code lines on both sides of it do.
        const CSrcLoc before = ELF_GetPrevCodeLine(line);
        const CSrcLoc after = ELF_GetNextCodeLine(line);
        if (!before.IsValid() || !after.IsValid())
            return 0;
        const ELF_SYM_HANDLE first = ELF_GetFuncAtAddr(ELF_GetSrcLocAddr(before), false);
        const ELF_SYM_HANDLE second = ELF_GetFuncAtAddr(ELF_GetSrcLocAddr(after), false);
        return first == second ? first : 0;
    }
    return ELF_GetFuncAtAddr(address, false);
}

// ---- Visibility

void CSourceWindow::BuildHeaderBarRule()
{
    m_HeaderBarUpdateTimer = new QTimer(this);
    m_HeaderBarUpdateTimer->setSingleShot(true);
    m_HeaderBarUpdateTimer->setInterval(0);
    connect(m_HeaderBarUpdateTimer, &QTimer::timeout, this, &CSourceWindow::OnHeaderBarUpdateTimerTimeout);
    new CHeaderBarMouseWatch(this);
    SetHeaderBarLocked(IsHeaderBarLocked());
}

QRect CSourceWindow::GetHeaderBarHotZone() const
{
    const QPoint origin = centralWidget()->mapToGlobal(QPoint(0, 0));
    // A hidden bar counts with the height it will have.
    const int barHeight = m_HeaderBar->isVisible() ? m_HeaderBar->height() : m_HeaderBar->sizeHint().height();
    return QRect(
        QPoint(origin.x() - kHotZoneLeftOutset, origin.y() + kHotZoneTopInset),
        QPoint(origin.x() + width() - kHotZoneRightInset, origin.y() + m_TabWidget->height() + barHeight));
}

void CSourceWindow::OnHeaderBarUpdateTimerTimeout()
{
    if (!HasFocus())
        return;
    const bool show = GetHeaderBarHotZone().contains(QCursor::pos()) || IsHeaderBarLocked() ||
                      m_ContextMenuActive || m_ComboScope->view()->isVisible() ||
                      m_ComboSymbols->view()->isVisible();
    if (show != m_HeaderBar->isVisible())
        m_HeaderBar->setVisible(show);
    if (show)
        m_HeaderBarUpdateTimer->start();
}

void CSourceWindow::OnHeaderBarMouseMoved()
{
    if (!m_HeaderBar || IsHeaderBarLocked())
        return;
    m_HeaderBarUpdateTimer->stop();
    m_HeaderBarUpdateTimer->start(m_HeaderBar->isVisible() ? kRecheckMs : kShowDelayMs);
}

void CSourceWindow::SetHeaderBarLocked(bool locked)
{
    m_HeaderBarUpdateTimer->stop();
    m_HeaderBar->setVisible(locked);
    if (m_ActionLockHeaderBar)
        m_ActionLockHeaderBar->setChecked(locked);
    AdjustHeaderBarLeftMargin();
}

void CSourceWindow::AdjustHeaderBarLeftMargin()
{
    // Unlocked, the tabs start where the text does: behind the side bar's icon column.
    if (!m_SpacerWidget)
        return;
    int width = 0;
    if (!IsHeaderBarLocked())
        width = m_Editor->LineHeight > 0 ? m_Editor->LineHeight + 1 : 2;
    m_SpacerWidget->setFixedWidth(width);
}

void CSourceWindow::OnActionLockHeaderBarTriggered()
{
    const bool on = m_ActionLockHeaderBar->isChecked();
    if (SYS_VAR *row = SysVar_GetRow(PREF_LOCK_HEADER_BAR))
        SysVar_SetValue(row, on ? 1 : 0, false);
    SetPreference(PREF_LOCK_HEADER_BAR, on ? 1 : 0);
}
