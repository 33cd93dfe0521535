// What the source window takes from the appearance and the preferences: the code font (with the
// side bar's rows and the tab row following its height), colours and the view preferences, for
// every open document at once, since they share the editor and the side bar. And the status text
// of the cursor.

#include "views/source/SourceWindow.h"

#include "foundation/SysVars.h"
#include "gui/Fonts.h"
#include "gui/SideBar.h"
#include "views/source/SourceEditor.h"

#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Below this size a code font is drawn antialiased; from it on the platform decides.
constexpr int kAntialiasBelowPoints = 6;

QFont PrepareFont(const QFont &font)
{
    QFont prepared = font;
    const bool small = prepared.pointSize() > 0 && prepared.pointSize() < kAntialiasBelowPoints;
    // The editor rounds the font's metrics up to whole pixels itself, so the columns of a
    // mono-spaced font stay on a fixed grid without forcing integer metrics here.
    prepared.setStyleStrategy(small ? QFont::PreferAntialias : QFont::PreferDefault);
    return prepared;
}

void SetPref(int id, I64 value)
{
    SYS_VAR *row = SysVar_GetRow(id);
    if (row && I64(SysVar_GetValue(row)) != value)
        SysVar_SetValue(row, U64(value), false);
}

} // namespace

// ---- Fonts

void CSourceWindow::SetFont(int fontId, QFont &font)
{
    switch (fontId) {
    case FONT_SRC_CODE: {
        const QFont prepared = PrepareFont(font);
        m_Editor->setFont(prepared);
        m_Editor->OnFontChanged(prepared);
        m_SideBar->SetFont(GUI_GetFont(FONT_EXEC_CNT_SRC));
        m_Editor->UpdateScrollBars();
        break;
    }
    case FONT_EXEC_CNT_SRC:
        m_SideBar->SetFont(PrepareFont(font));
        break;
    case FONT_LINE_NUMBERS:
        // The editor measures the line-number digits with its own font change.
        m_Editor->OnFontChanged(m_Editor->GetCanvas()->font());
        break;
    default:
        break;
    }
    CWindow::SetFont(fontId, font);
    OnFontChanged();
}

void CSourceWindow::OnFontChanged()
{
    SyncSideBarRows();
    AdjustHeaderBarLeftMargin();
    if (m_TabWidget->count() > 0)
        m_TabWidget->setFixedHeight(m_TabWidget->tabBar()->tabRect(0).height());
    // The top row stays; the PC arrow moves with the rows whose height just changed.
    UpdateSidebarIcons();
    Repaint();
}

void CSourceWindow::OnFontSizeChanged(int pointSize)
{
    if (pointSize <= 0)
        return;
    QFont font = m_Editor->GetCanvas()->font();
    font.setPointSize(pointSize);
    GUI_SetFont(FONT_SRC_CODE, font, false);
    SetFont(FONT_SRC_CODE, font);
}

// ---- Colours

void CSourceWindow::SetColor(int /*colorId*/, QColor & /*color*/)
{
    // The marks hold the colour they were made with, and the rows their token colours:
    // both are made again from the table.
    m_SideBar->LoadIcons();
    m_SideBar->SetIconSize(m_SideBar->GetRowHeight() - CSideBar::ICON_MARGIN);
    m_Editor->ClearTokenCaches();
    ClearHighlights();
    if (IsTargetStopped()) {
        HighlightCallSites();
        HighlightPcLine();
    }
    UpdateSidebarIcons();
    Repaint();
}

// ---- Preferences

void CSourceWindow::ReExpandLines()
{
    // The request comes back through OnLineExpansionRequested, which applies it.
    m_Editor->CollapseAllLines(false);
    m_Editor->ReExpandLines();
}

void CSourceWindow::SetPreference(int sysVarId, I64 value)
{
    switch (sysVarId) {
    case PREF_HEX_BLOCK_SEPARATOR:
    case PREF_SHOW_ENCODINGS_SRC:
        ReExpandLines();
        break;
    case PREF_INDENT_INLINE_ASSEMBLY:
        if (m_Editor->GetRowCount() > 0) {
            const QPoint scroll(m_HBar->value(), m_VBar->value());
            const QPoint cursor = m_Editor->Cursor;
            if (const CSrcFile *doc = FindDoc(m_ActiveFileNo); doc && doc->Present)
                m_Editor->SetDocument(doc->Text, doc->Path);
            m_Editor->SetCursorPos(cursor, true);
            m_Editor->RestoreScroll(scroll);
            ClearHighlights();
            if (IsTargetStopped()) {
                HighlightCallSites();
                HighlightPcLine();
            }
            UpdateSidebarIcons();
        }
        break;
    case PREF_LINE_NUMBER_FREQ:
        m_Editor->ShowLineNumbers = value != LINE_NUMBERS_OFF;
        m_Editor->UpdateScrollBars();
        break;
    case PREF_LOCK_HEADER_BAR:
        SetPref(sysVarId, value);
        SetHeaderBarLocked(value != 0);
        break;
    case PREF_SHOW_EXP_INDICATORS:
        SetPref(sysVarId, value);
        m_Editor->UpdateScrollBars();
        break;
    case PREF_SHOW_BP_BAR_SRC:
        SetPref(sysVarId, value);
        m_SideBar->SetShowIcons(value != 0);
        break;
    case PREF_SHOW_EXEC_COUNTERS_SRC:
        m_SideBar->SetShowCounters(value != 0);
        UpdateCodeProfile();
        break;
    case PREF_TAB_SPACING:
        SetPref(sysVarId, value);
        m_Editor->SetTabWidth(I32(value));
        m_Editor->UpdateScrollBars();
        break;
    default:
        break;
    }
    m_Editor->GetCanvas()->update();
}

// ---- Status text

QPoint CSourceWindow::GetCursorLineAndChar() const
{
    const QPoint cursor = m_Editor->Cursor;
    if (cursor.y() < 0 || cursor.x() < 0 || cursor.y() >= m_Editor->GetRowCount())
        return QPoint(-1, -1);
    const EDITOR_ROW &row = m_Editor->GetRow(cursor.y());
    // An instruction row counts as the first character of its source line.
    return row.IsSource ? QPoint(cursor.x(), row.Line - 1) : QPoint(0, row.Line - 1);
}

QString CSourceWindow::GetCursorInfoStr(const QPoint &lineAndChar)
{
    return QStringLiteral("Ln %1  Ch %2").arg(lineAndChar.y() + 1).arg(lineAndChar.x() + 1);
}

QString CSourceWindow::GetStatusText() const
{
    const QPoint lineAndChar = GetCursorLineAndChar();
    return lineAndChar.y() < 0 ? QString() : GetCursorInfoStr(lineAndChar);
}

void CSourceWindow::OnCursorPositionChanged()
{
    if (const ELF_SYM_HANDLE function = GetFuncAtCursor())
        SetHeaderBarSelection(function);
    const int row = m_Editor->Cursor.y();
    if (HasFocus() && row >= 0 && row < m_Editor->GetRowCount()) {
        // The other windows follow the line (or the instruction) the user moved to.
        const EDITOR_ROW &record = m_Editor->GetRow(row);
        if (record.IsSource)
            emit SrcLocSelected(CSrcLoc(I32(m_ActiveFileNo), record.Line, m_Editor->Cursor.x()), 0);
        else if (record.Addr != NO_ADDR)
            emit InstSelected(record.Addr);
    }
    emit StatusTextChanged();
    UpdateSidebarRowAddrs();
    UpdateSidebarIcons();
    UpdateActions();
}
