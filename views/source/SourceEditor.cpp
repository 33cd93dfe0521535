/*
 * Holds the shown document as a list of rows and answers questions about them: width, indentation,
 * code addresses, highlights. SetDocument has BuildRows split the text into source rows, then
 * ReExpandLines restores the instruction rows and a repaint is requested. Widths, addresses and
 * similar facts start out unknown and are filled in by the getters on first use, so a change to
 * what they depend on must reset them. The getters reach rows through GetRow, which answers a bad
 * index with a placeholder whose negative TextStart they test for. Canvas events arrive through
 * eventFilter, which passes them to the paint, key and mouse handlers.
 */
#include "views/source/SourceEditor.h"

#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstAnalysis.h"
#include "foundation/FileKinds.h"
#include "foundation/LineTokenizer.h"
#include "foundation/SysVars.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"
#include "gui/Colors.h"
#include "gui/ToolTip.h"
#include "gui/Window.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "views/source/SourceDocumentText.h"
#include "views/source/SourceEditorPrefs.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

// m_RequestedLines, a QSet, depends on this hash. Locations that compare equal must hash equal, so
// a field ignored by the comparison must not be mixed in.
size_t qHash(const CSrcLoc &loc, size_t seed)
{
    return qHashMulti(seed, loc.FileNo, loc.Line, loc.Column, loc.Status);
}

QRect CTextSelection::GetRect() const
{
    // Block corners are sorted per axis: Anchor (7, 4) and End (3, 2) give left 3, right 7, top 2,
    // bottom 5. Negative coordinates pass through unchanged here, unlike in the stream case.
    if (Block) {
        const int left = std::min(Anchor.x(), End.x());
        const int right = std::max(Anchor.x(), End.x());
        const int top = std::min(Anchor.y(), End.y());
        const int bottom = std::max(Anchor.y(), End.y()) + 1;
        return QRect(QPoint(left, top), QPoint(right, bottom));
    }
    QPoint first = Anchor.x() < 0 || Anchor.y() < 0 ? QPoint(0, 0) : Anchor;
    QPoint second = End.x() < 0 || End.y() < 0 ? QPoint(0, 0) : End;
    // Stream order goes by row first, then column. The later point may lie further left: (9, 3) to
    // (2, 5) gives left 9 and right 2, which Qt regards as an invalid rectangle, so read the edges
    // and do not normalise it.
    if (second.y() < first.y() || (second.y() == first.y() && second.x() < first.x()))
        std::swap(first, second);
    return QRect(first, second);
}

I32 SourceEditor_GetDocFileNo(const QString &path)
{
    return SrcDoc_GetFileNo(path);
}

int SourceEditor_Pref(int id)
{
    return int(SysVar_GetValue(SysVar_GetRow(id)));
}

CSourceEditor::CSourceEditor(QWidget *parent) : QFrame(parent)
{
    // Qt needs the type registered to carry EDIT_EVENT through queued connections.
    qRegisterMetaType<EDIT_EVENT>("EDIT_EVENT");
    setObjectName(QStringLiteral("SourceEditor"));
    setWindowTitle(QStringLiteral("SourceEditor"));
    resize(615, 720);
    auto *layout = new QGridLayout(this);
    layout->setObjectName(QStringLiteral("gridLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_Canvas = new QWidget(this);
    m_Canvas->setObjectName(QStringLiteral("canvasWidget"));
    layout->addWidget(m_Canvas, 0, 0, 2, 1);
    m_Canvas->setCursor(Qt::IBeamCursor);
    m_Canvas->setMouseTracking(true);
    m_Canvas->setFocusPolicy(Qt::StrongFocus);
    m_Canvas->setAutoFillBackground(false);
    // Qt no longer erases the canvas before a paint event, so Paint has to cover the whole exposed
    // area, even when there is no document.
    m_Canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusProxy(m_Canvas);

    m_BlinkTimer = new QTimer(this);
    m_BlinkTimer->setInterval(BLINK_MS);
    m_BlinkTimer->setSingleShot(false);
    connect(m_BlinkTimer, &QTimer::timeout, this, &CSourceEditor::OnCursorBlinkTimerTimeout);
    connect(this, &CSourceEditor::DocumentEdited, this, &CSourceEditor::OnDocumentEdited);
    m_Canvas->installEventFilter(this);
    // The canvas leaves wheel events unaccepted, so they travel up to this frame; the filter on
    // the editor itself is what catches them.
    installEventFilter(this);

    m_TabWidth = SourceEditor_Pref(PREF_TAB_SPACING);
    ShowLineNumbers = SourceEditor_Pref(PREF_LINE_NUMBER_FREQ) != LINE_NUMBERS_OFF;
    // Must stay behind the creation of canvas and timer, because ClearDocument uses both.
    ClearDocument();
}

CSourceEditor::~CSourceEditor()
{
    DeleteRows();
    delete m_FontMetrics;
    qDeleteAll(m_EditEngines);
    delete m_EmptyEngine;
}

void CSourceEditor::SetScrollBars(QScrollBar *vertical, QScrollBar *horizontal)
{
    m_VScrollBar = vertical;
    m_HScrollBar = horizontal;
    if (vertical)
        connect(vertical, &QScrollBar::valueChanged, this, &CSourceEditor::OnVScrollBarValueChanged);
    if (horizontal)
        connect(horizontal, &QScrollBar::valueChanged, this, &CSourceEditor::OnHScrollBarValueChanged);
}

// ---- Document

void CSourceEditor::SetDocument(const QString &text, const QString &path)
{
    const I32 fileNo = SourceEditor_GetDocFileNo(path);
    QPlainTextEdit *engine = m_EditEngines.value(fileNo, nullptr);
    // An existing engine holds the edited text and wins over the caller's text, so returning to an
    // edited document does not lose its changes.
    BuildRows(engine ? engine->toPlainText() : text, path);
    // BuildRows makes source rows only, so the expansions have to be restored before the scroll
    // bars are brought up to date.
    ReExpandLines();
    if (!path.isEmpty() && HasFocus())
        m_BlinkTimer->start();
    CToolTip::GetInstance()->Hide();
    UpdateScrollBars();
    m_Canvas->update();
}

void CSourceEditor::ClearDocument()
{
    m_BlinkTimer->stop();
    // Has to run before SetDocument, which replaces m_FileNo. The unsaved text of the document is
    // lost here.
    CloseEditEngine(m_FileNo);
    SetDocument(QString(), QString());
    Cursor = QPoint(-1, -1);
    CursorVisible = false;
    PreferredColumn = 0;
    Selection.Clear();
}

void CSourceEditor::DeleteRows()
{
    qDeleteAll(m_Rows);
    m_Rows.clear();
}

// Deletes all old rows, so references obtained from GetRow must not be kept across this call. Line
// highlights are dropped too, while address highlights survive a change of document.
void CSourceEditor::BuildRows(const QString &text, const QString &path)
{
    m_InstTexts.clear();
    m_LineHighlights.clear();
    m_Path = path;
    m_Extension = VFile::GetExtension(path);
    m_FileNo = SourceEditor_GetDocFileNo(path);
    m_Text = text;
    DeleteRows();
    m_MaxRowWidth = -1;
    // Empty text gives no rows at all, but a trailing newline gives a last empty row: "a\nb\n"
    // becomes three rows with starts 0, 2, 4 and lengths 1, 1, 0.
    if (!m_Text.isEmpty()) {
        const QList<int> states = Util::GetLineStartStates(m_Text);
        const I32 size = I32(m_Text.size());
        I32 start = 0;
        I32 line = 1;
        while (true) {
            I32 end = I32(m_Text.indexOf(QLatin1Char('\n'), start));
            const bool last = end < 0;
            if (last)
                end = size;
            auto *row = new EDITOR_ROW;
            row->IsSource = true;
            row->Line = line;
            row->TextStart = start;
            row->Length = end - start;
            row->RowString = m_Text;
            row->Ascii = std::all_of(m_Text.cbegin() + start, m_Text.cbegin() + end,
                                     [](QChar c) { return c.unicode() < 128; });
            // The field defaults to ROW_CACHE_NO, which suits instruction rows; a source row left
            // at that would never be looked up by HasOwnCode.
            row->HasOwnCode = ROW_CACHE_UNKNOWN;
            row->CommentState = line - 1 < states.size() ? states.at(line - 1) : 0;
            m_Rows.append(row);
            if (last)
                break;
            start = end + 1;
            line++;
        }
    }
    // Counted while the list holds source rows only, so this stays the number of lines when
    // expansions make GetRowCount larger.
    m_LineCount = I32(m_Rows.size());
}

EDITOR_ROW &CSourceEditor::GetRow(I32 index)
{
    if (index >= 0 && index < m_Rows.size())
        return *m_Rows[index];
    // One shared object serves every bad index, so writes to it are lost at the next miss. The
    // caches are preset to known values because CountTabs, for one, has no TextStart test of its
    // own.
    m_EmptyRow = EDITOR_ROW();
    m_EmptyRow.HasOwnCode = ROW_CACHE_NO;
    m_EmptyRow.Indent = 0;
    m_EmptyRow.TabCount = 0;
    m_EmptyRow.Addr = 0;
    m_EmptyRow.LastAddr = 0;
    return m_EmptyRow;
}

I32 CSourceEditor::CountTabs(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TabCount < 0)
        r.TabCount = I32(r.RowText().count(QLatin1Char('\t')));
    return r.TabCount;
}

I32 CSourceEditor::GetRowWidth(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return 0;
    // Each tab is already counted once in Length, so it adds TabWidth - 1 more: 10 characters with
    // 2 tabs at width 4 make 10 + 3 * 2 = 16 columns.
    I32 width = r.Length + (m_TabWidth - 1) * CountTabs(row);
    if (!r.IsSource)
        width += GetRowIndent(row) + 1;
    return width;
}

I32 CSourceEditor::GetRowIndent(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return 0;
    if (r.Indent < 0) {
        r.Indent = 0;
        if (!r.IsSource && SourceEditor_Pref(PREF_INDENT_INLINE_ASSEMBLY) != 0) {
            const I32 ownerLength = GetRow(GetOwningSourceRow(row)).Length;
            r.Indent = std::clamp(ownerLength - 1, 0, I32(MAX_INST_INDENT));
        }
    }
    return r.Indent;
}

I32 CSourceEditor::GetMaxRowWidth()
{
    I32 widest = 0;
    for (I32 i = 0; i < m_Rows.size(); i++)
        widest = std::max(widest, GetRowWidth(i));
    return widest;
}

QString CSourceEditor::GetRowDisplayText(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    QString text = Util::ExpandTabs(r.RowText().toString(), m_TabWidth);
    if (!r.IsSource && !text.isEmpty())
        text.prepend(QString(GetRowIndent(row), QLatin1Char(' ')));
    return text;
}

I32 CSourceEditor::GetOwningSourceRow(I32 row)
{
    // Row 0 needs no test, since the first row is a source line. An index past the end walks back
    // to the last source row, and a negative one is returned as it is.
    for (I32 i = row; i >= 1; i--) {
        if (GetRow(i).IsSource)
            return i;
    }
    return row <= 0 ? row : 0;
}

// ---- Rows of locations and addresses

QPoint CSourceEditor::FindRowOfSrcLoc(const CSrcLoc &loc)
{
    const I32 count = I32(m_Rows.size());
    // Expansion only adds rows, so line N is never above index N - 1 and the search can start
    // there.
    I32 low = std::max(loc.Line - 1, 0);
    if (low >= count)
        return QPoint(0, low); // past the end: no such row
    I32 high = count;          // first row whose line is not below loc.Line lies in [low, high]
    while (low < high) {
        const I32 middle = low + (high - low) / 2;
        if (m_Rows[middle]->Line < loc.Line)
            low = middle + 1;
        else
            high = middle;
    }
    const I32 row = low;
    if (loc.Column == 0 || row >= count)
        return QPoint(0, row);
    const EDITOR_ROW &r = *m_Rows[row];
    if (r.TextStart + loc.Column >= m_Text.size())
        return QPoint(0, 0);
    const I32 tabs = I32(r.RowText().left(loc.Column).count(QLatin1Char('\t')));
    // Turns a character offset into a display column: offset 3 behind two tabs at width 4 gives 3
    // + 3 * 2 = 9.
    return QPoint(loc.Column + (m_TabWidth - 1) * tabs, row);
}

QPoint CSourceEditor::FindRowOfAddr(U64 address)
{
    // The line the source window marks for the address (see CSourceWindow::Update): the other
    // lines whose code starts there may show the same instruction.
    const CSrcLoc loc = ELF_GetFirstSrcLocAtAddr(address);
    // (0, 0) means not found throughout this method. It cannot be mistaken for a hit, because an
    // instruction row has a source row above it and so an index of at least 1.
    if (loc.Line == 0 || loc.FileNo == 0 || loc.FileNo == -1)
        return QPoint(0, 0);
    const I32 row = FindRowOfSrcLoc(CSrcLoc(m_FileNo, loc.Line)).y();
    const EDITOR_ROW &r = GetRow(row);
    if (!r.IsSource || r.TextStart < 0)
        return QPoint(0, 0);
    for (I32 i = 1; i <= r.InstRowCount; i++) {
        if (GetRow(row + i).Addr == address)
            return QPoint(0, row + i);
    }
    return QPoint(0, 0);
}

U64 CSourceEditor::GetRowAddr(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return ~U64(0);
    // ~0 stands for both "not cached" and "no address", so a row whose query answers ~0 is asked
    // again on the next call.
    if (r.Addr == ~U64(0))
        r.Addr = ELF_GetSrcLocAddr(CSrcLoc(m_FileNo, r.Line));
    return r.Addr;
}

U64 CSourceEditor::GetRowLastAddr(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0)
        return ~U64(0);
    if (r.LastAddr == ~U64(0)) {
        const QList<U64> addrs = ELF_GetSrcLineInstAddrs(CSrcLoc(m_FileNo, r.Line));
        // Takes the list's final entry, so it relies on the query's order. A line without listed
        // instructions falls back to its lowest address.
        r.LastAddr = addrs.isEmpty() ? GetRowAddr(row) : addrs.last();
    }
    return r.LastAddr;
}

bool CSourceEditor::HasOwnCode(I32 row)
{
    EDITOR_ROW &r = GetRow(row);
    if (r.TextStart < 0 || !r.IsSource)
        return false;
    if (r.HasOwnCode == ROW_CACHE_UNKNOWN)
        r.HasOwnCode = ELF_IsSrcLineDistinct(CSrcLoc(m_FileNo, r.Line)) ? ROW_CACHE_YES : ROW_CACHE_NO;
    return r.HasOwnCode == ROW_CACHE_YES;
}

bool CSourceEditor::HasUnanalysedCode(I32 row)
{
    if (!HasOwnCode(row))
        return false;
    // The result is not cached, so the answer can change once instruction information for the
    // address exists.
    const U64 address = GetRowAddr(row);
    return address != ~U64(0) && !InstAnalysis_HasInstInfo(address) &&
           ELF_GetFuncAtAddr(address, false) != ELF_SYM_HANDLE();
}

// ---- Highlights

void CSourceEditor::SetAddrHighlight(U64 address, const QColor &colour)
{
    if (m_Path.isEmpty())
        return;
    m_AddrHighlights.insert(address, colour.rgb());
    m_Canvas->update();
}

void CSourceEditor::SetLineHighlight(const CSrcLoc &loc, const QColor &colour)
{
    if (m_Path.isEmpty())
        return;
    // Only the line number is kept, so the location must belong to the shown document. A second
    // highlight on the same line replaces the first.
    m_LineHighlights.insert(loc.Line, colour.rgb());
}

void CSourceEditor::ClearHighlights(const QColor &colour)
{
    if (m_Path.isEmpty())
        return;
    // An invalid colour removes every highlight, a valid one only the entries of that colour.
    // QColor::rgb drops transparency, so colours differing only in alpha count as equal.
    if (!colour.isValid()) {
        m_AddrHighlights.clear();
        m_LineHighlights.clear();
    } else {
        const QRgb rgb = colour.rgb();
        m_AddrHighlights.removeIf([rgb](const auto &entry) { return entry.value() == rgb; });
        m_LineHighlights.removeIf([rgb](const auto &entry) { return entry.value() == rgb; });
    }
    m_Canvas->update();
}

bool CSourceEditor::IsCursorOnPcRow()
{
    EDITOR_ROW &r = GetRow(Cursor.y());
    if (r.TextStart < 0)
        return false;
    // Source rows compare by line and instruction rows by address, so in an expanded line both the
    // source row and the instruction row at PcAddr count.
    if (r.IsSource) {
        GetRowAddr(Cursor.y());
        return r.Line == PcLoc.Line;
    }
    return r.Addr == PcAddr;
}

bool CSourceEditor::IsCursorOnCallSiteRow()
{
    const EDITOR_ROW &r = GetRow(Cursor.y());
    if (r.TextStart < 0 || !m_LineHighlights.contains(r.Line))
        return false;
    // Call sites are recognised by colour alone, so any line highlight with one of these two
    // colours counts.
    const QRgb colour = m_LineHighlights.value(r.Line);
    return colour == GUI_GetColor(COLOR_CALL_SITE_ACTIVE).rgb() ||
           colour == GUI_GetColor(COLOR_CALL_SITE_INACTIVE).rgb();
}

I32 CSourceEditor::GetCursorOrPcRow()
{
    const I32 distance = Cursor.y() - ScrollF();
    // The cursor row is used only while it is on screen: with first row 100 and 40 visible rows,
    // row 139 qualifies, while 140 falls back to the row of PcLoc.
    if (Cursor.y() >= 0 && distance >= 0 && distance < GetVisibleRowCount())
        return Cursor.y();
    return FindRowOfSrcLoc(PcLoc).y();
}

void CSourceEditor::SetTabWidth(I32 width)
{
    m_TabWidth = width;
    // TabCount is kept, since the number of tab characters does not depend on their width.
    for (EDITOR_ROW *row : m_Rows) {
        row->Indent = -1;
        row->Tokens.clear();
    }
    m_MaxRowWidth = -1;
    m_Canvas->update();
}

void CSourceEditor::ClearTokenCaches()
{
    for (EDITOR_ROW *row : m_Rows)
        row->Tokens.clear();
}

// ---- Events

bool CSourceEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Handled ahead of the empty-document test below, because the opaque canvas must be painted
    // even without rows. Returning true keeps the event from the canvas itself.
    if (watched == m_Canvas && event->type() == QEvent::Paint) {
        UpdateScrollBars();
        Paint();
        return true;
    }
    // Also ahead of the empty-document test, so keys reach OnKeyPressed when there are no rows;
    // its result decides whether the canvas still sees the key.
    if (watched == m_Canvas && event->type() == QEvent::KeyPress && HasFocus())
        return OnKeyPressed(static_cast<QKeyEvent *>(event));
    if (m_Rows.isEmpty())
        return QFrame::eventFilter(watched, event);
    if (watched == m_Canvas) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            OnMouseButtonClicked(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonDblClick:
            OnMouseButtonDoubleClicked(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseMove:
            OnMouseMoved(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            OnMouseButtonReleased(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::FocusOut:
            m_BlinkTimer->stop();
            break;
        case QEvent::FocusIn:
            m_BlinkTimer->start();
            break;
        default:
            break;
        }
    } else if (watched == this && event->type() == QEvent::Wheel) {
        OnMouseWheelScrolled(static_cast<QWheelEvent *>(event));
    }
    return QFrame::eventFilter(watched, event);
}

bool CSourceEditor::OnPaint(QWidget *pWidget)
{
    if (pWidget != m_Canvas)
        return false;
    UpdateScrollBars();
    Paint();
    return true;
}

void CSourceEditor::OnCursorBlinkTimerTimeout()
{
    CursorVisible = !CursorVisible;
    m_Canvas->update();
}

void CSourceEditor::OnHScrollBarValueChanged(int)
{
    m_Canvas->update();
}

void CSourceEditor::OnVScrollBarValueChanged(int)
{
    m_Canvas->update();
}

void CSourceEditor::OnMouseButtonReleased(const QMouseEvent *) {}

void CSourceEditor::OnKeyReleased(const QKeyEvent *) {}

// The nearest enclosing CWindow decides, even if the canvas itself has Qt's focus; the widget test
// applies only outside such a window. Key handling and the blink start in SetDocument depend on
// this answer.
bool CSourceEditor::HasFocus() const
{
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (const auto *window = qobject_cast<const CWindow *>(widget))
            return window->HasFocus();
    }
    return m_Canvas->hasFocus() || hasFocus();
}
