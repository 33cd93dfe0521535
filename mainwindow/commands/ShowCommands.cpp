// The Show commands: from a name, an address, a source position or an expression to the window
// that shows it (a source line, a disassembly line, bytes in a memory window, a register row,
// the call graph, the memory map or the instruction trace). The pointer-value commands read the
// pointer and hand its value to Show.Source, Show.Disassembly or Show.Memory with preset
// arguments; the receiving handler then reports its own errors. GUI thread only.

#include "commands/actions/ActionRegistry.h"
#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "expr/DeviceDataManager.h"
#include "expr/ExprServices.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "foundation/MessageIds.h"
#include "foundation/NumberParse.h"
#include "foundation/SrcLoc.h"
#include "foundation/TextUtil.h"
#include "gui/TreeView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/commands/CommandErrors.h"
#include "program/model/queries/FuncAtQueries.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SourceFileQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/handles/SymNames.h"
#include "views/breakpoints/CallGraphWindow.h"
#include "views/data/RegisterProxyModel.h"
#include "views/data/RegisterWindow.h"
#include "views/data/RegistersDataModel.h"
#include "views/memory/HexEditor.h"
#include "views/memory/MemoryUsageWindow.h"
#include "views/memory/MemoryWindow.h"
#include "views/source/DisassemblyWindow.h"
#include "views/source/SourceWindow.h"

#include <algorithm>

namespace {

// Ids of the Show commands' user-action rows.
enum SHOW_ACTION_IDS : int
{
    kShowDataId = 160,
    kShowMemoryMapId = 161,
    kShowSourceId = 162,
    kShowDefinitionId = 163,
    kShowDeclarationId = 164,
    kShowDisassemblyId = 165,
    kShowCallGraphId = 166,
    kShowInstTraceId = 167,
    kShowMemoryId = 168,
    kShowLineId = 169,
    kShowPCId = 170,
    kShowValueSourceId = 174,
    kShowValueDisassemblyId = 175,
    kShowValueDataId = 176,
};

// The debug information's tag of an inlined function instance.
constexpr U16 kInlinedSubroutineTag = 29;

// Catalogue rows only these commands report.
enum SHOW_MESSAGE_IDS : int
{
    MSG_NO_MEMORY_LOCATION = 55,  // "Could not resolve the memory location of this symbol"
    MSG_NO_DATA_LOCATION = 56,    // "Could not resolve the data location of this symbol"
    MSG_NOT_A_POINTER = 57,       // "Not a pointer symbol"
    MSG_POINTER_READ_FAILED = 58, // "Error reading symbol data location"
    MSG_NULL_POINTER = 59,        // "NULL-pointer"
    MSG_NO_SOURCE_INFO = 72,      // "No source info"
    MSG_NO_DEFINITION_INFO = 73,  // "No source code definition information"
    MSG_NO_DECLARATION_INFO = 74, // "No source code declaration information"
    MSG_NOT_IN_MEMORY_MAP = 82,   // "Not contained in memory map"
};

// Location kinds that name a register (the value in it, or memory at an offset from it).
constexpr U32 kRegisterPieceKinds[] = {4, 5};
// A pointer is read with at most this many bytes.
constexpr U64 kMaxPointerBytes = 8;

QString Hex(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

bool IsRegisterPiece(const ELF_SYM_LOC_PIECE &piece)
{
    return std::find(std::begin(kRegisterPieceKinds), std::end(kRegisterPieceKinds), piece.Kind) !=
           std::end(kRegisterPieceKinds);
}

U64 InstAlignDown(U64 value)
{
    if (value == ~U64(0) || !Core::IsInitialized())
        return value;
    const U64 align = std::max<U64>(1, Core::GetStaticInfo().InstAlign);
    return value - value % align;
}

// The evaluated symbol's name; empty when the text names no symbol.
QString EvaluatedName(const QString &text)
{
    const CSymbol symbol = Expr_Evaluate(text);
    return symbol.GetHandle() != 0 ? ELF_GetSymName(symbol.GetHandle()) : QString();
}

// Selects the name on the location's line: where the line holds it, else at the location's
// column, else only the cursor at the line's start. An empty name puts the cursor at the start.
// The source window takes the column as a 0-based character offset.
void SelectNameOnLine(CSourceWindow *window, CSrcLoc loc, const QString &name)
{
    CSrcLoc::GetDocText(loc, true);
    const QString line = CSrcLoc::GetTextLine(loc);
    int length = int(name.size());
    const int found = name.isEmpty() ? 0 : int(line.indexOf(name, 0, Qt::CaseSensitive));
    if (found >= 0) {
        loc.Column = found;
    } else if (loc.Column > 0) {
        loc.Column -= 1;
    } else {
        length = 0;
    }
    window->SelectSrcLoc(loc, length, false, true);
}

CSourceWindow *SourceWindowOf(const CMainWindow *main)
{
    return qobject_cast<CSourceWindow *>(main->GetDebugWindow(DEBUG_WINDOW_SOURCE));
}

} // namespace

void CMainWindow::OnActionShowSourceTriggered()
{
    const int id = kShowSourceId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id);
    const CSrcLoc loc = CSrcLoc::Parse(text, true);
    if (loc.Line == 0 || loc.FileNo == 0 || loc.FileNo == -1) {
        CommandError_Set(id, MSG_NO_SOURCE_INFO, Util::QuotePathIfNeeded(text));
        return;
    }
    if (!ELF_SrcFileExists(U32(loc.FileNo))) {
        ACTION_SetError(id, CommandError_Text(MSG_FILE_NOT_FOUND) + QStringLiteral(": ") + loc.GetFilePath());
        return;
    }
    CSourceWindow *window = SourceWindowOf(this);
    if (!window)
        return;
    SelectNameOnLine(window, loc, EvaluatedName(text));
    ACTION_SetArgs(id, text);
}

// Definition and declaration share all but the location they ask for and the message.
static void ShowSymbolLocation(CMainWindow *main, int id, bool definition)
{
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id);
    const CSymbol symbol = Expr_Evaluate(text);
    const ELF_SYM_HANDLE handle = symbol.GetHandle();
    const CSrcLoc loc = handle == 0  ? CSrcLoc()
                        : definition ? ELF_GetSymSrcLoc(handle)
                                     : ELF_GetSymDeclSrcLoc(handle);
    if (loc.Line == 0 || loc.FileNo == 0 || loc.FileNo == -1) {
        CommandError_Set(id, definition ? MSG_NO_DEFINITION_INFO : MSG_NO_DECLARATION_INFO,
                         Util::QuotePathIfNeeded(text));
        return;
    }
    CSourceWindow *window = SourceWindowOf(main);
    if (!window)
        return;
    SelectNameOnLine(window, loc, handle != 0 ? ELF_GetSymName(handle) : QString());
    ACTION_SetArgs(id, text);
}

void CMainWindow::OnActionShowDefinitionTriggered()
{
    ShowSymbolLocation(this, kShowDefinitionId, true);
}

void CMainWindow::OnActionShowDeclarationTriggered()
{
    ShowSymbolLocation(this, kShowDeclarationId, false);
}

void CMainWindow::OnActionShowLineTriggered()
{
    const int id = kShowLineId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id);
    U32 line = 0;
    if (!CSrcLoc::ReadNumber(text, &line)) {
        CommandError_Set(id, MSG_NOT_A_NUMBER, Util::QuotePathIfNeeded(text));
        return;
    }
    CSourceWindow *window = SourceWindowOf(this);
    if (!window)
        return;
    const CSrcFile file = window->GetActiveFile();
    line = std::max<U32>(line, 1);
    if (file.LineCount > 0)
        line = std::min<U32>(line, U32(file.LineCount));
    window->SelectSrcLoc(CSrcLoc(I32(file.FileNo), I32(line), 0), 0, false, true);
}

void CMainWindow::OnActionShowDisassemblyTriggered()
{
    const int id = kShowDisassemblyId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id);
    U64 address = 0;
    U64 size = 0;
    if (!Expr_ResolveValue(text, &address, &size)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::QuotePathIfNeeded(text));
        return;
    }
    auto *window = qobject_cast<CDisassemblyWindow *>(GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY));
    if (!window)
        return;
    ShowWindow(window, false);
    window->DisplayAddr(address, true, true, true);
    ACTION_SetArgs(id, text);
}

void CMainWindow::OnActionShowPCTriggered()
{
    const int id = kShowPCId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    auto *window = qobject_cast<CDisassemblyWindow *>(GetDebugWindow(DEBUG_WINDOW_DISASSEMBLY));
    if (!window)
        return;
    ShowWindow(window, false);
    const CDevice *device = CDevice::GetExisting();
    window->DisplayAddr(device ? device->GetCurrentPC() : ~U64(0), false, false, true);
}

// The function a call graph starts at for a text: the function it evaluates to (a variable is
// none), else the first subprogram or inlined instance at the source location it names, else the
// function holding the start of the address range it names; 0 when none.
static ELF_SYM_HANDLE CallGraphFunction(const QString &text)
{
    const CSymbol symbol = Expr_Evaluate(text);
    if (symbol.GetHandle() != 0 && ELF_IsFunction(symbol.GetHandle()))
        return symbol.GetHandle();
    const CSrcLoc loc = CSrcLoc::Parse(text, false);
    if (loc.IsValid()) {
        for (ELF_SYM_HANDLE function : ELF_GetFuncsAtSrcLoc(loc)) {
            const U16 tag = ELF_GetSymTag(function);
            if (tag == CSymbol::TAG_SUBPROGRAM || tag == kInlinedSubroutineTag)
                return function;
        }
    }
    int status = -1;
    const CAddrRange range = ELF_GetAddrRangeOfText(text, &status);
    return status < 0 ? 0 : ELF_GetFuncAtAddr(range.start, true);
}

void CMainWindow::OnActionShowCallGraphTriggered()
{
    const int id = kShowCallGraphId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id);
    const ELF_SYM_HANDLE function = CallGraphFunction(text);
    if (function == 0) {
        CommandError_Set(id, MSG_INVALID_PARAMETER);
        return;
    }
    CWindow *window = GetDebugWindow(DEBUG_WINDOW_CALL_GRAPH);
    ShowWindow(window, false);
    ACTION_SetArgs(id, text);
    // The window finds the function that holds the start of the one named (an inlined instance
    // lies inside the function it was inlined into).
    if (auto *callGraph = qobject_cast<CCallGraphWindow *>(window))
        callGraph->ShowFunctionAt(ELF_GetSymAddrRange(function).start);
}

void CMainWindow::OnActionShowInstTraceTriggered()
{
    const int id = kShowInstTraceId;
    if (!ACTION_CheckArgCount(id, ACTION_ALL_ARGS))
        return;
    const QString text = ACTION_GetArgStr(id).trimmed();
    bool ok = false;
    const U64 position = text.toULongLong(&ok, 0);
    if (!ok) {
        CommandError_Set(id, MSG_NOT_A_NUMBER, Util::QuotePathIfNeeded(text));
        return;
    }
    ShowWindow(GetDebugWindow(DEBUG_WINDOW_INST_TRACE), false);
    emit BacktraceSelected(I64(position));
}

void CMainWindow::OnActionShowMemoryTriggered()
{
    const int id = kShowMemoryId;
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.isEmpty() || arguments.size() > 2) {
        ACTION_SetError(id, CommandError_Text(MSG_WRONG_PARAM_COUNT));
        return;
    }
    const QString text = arguments.at(0);
    bool sizeOk = false;
    U32 givenSize = arguments.size() > 1 ? arguments.at(1).trimmed().toUInt(&sizeOk, 0) : 0;
    if (!sizeOk)
        givenSize = 0;
    U64 address = 0;
    U64 resolvedSize = 0;
    if (!Expr_ResolveValue(text, &address, &resolvedSize)) {
        CommandError_Set(id, MSG_INVALID_PARAMETER, Util::QuotePathIfNeeded(text));
        return;
    }
    if (m_CurMemoryWindow < 0 || m_MemoryWindows.isEmpty())
        return;
    const int index = m_CurMemoryWindow < m_MemoryWindows.size() ? m_CurMemoryWindow : 0;
    auto *window = qobject_cast<CMemoryWindow *>(m_MemoryWindows.at(index));
    if (!window)
        return;
    ShowWindow(window, false);
    CHexEditor *editor = window->GetEditor();
    // An address the editor cannot show goes to the highest one it can, never past it.
    address = std::min(address, editor->GetMaxAddress());
    window->MoveTo(address);
    editor->SetCaret(address, 0);
    editor->ClearSelection();
    const U64 size = givenSize != 0 ? givenSize : resolvedSize;
    if (size != 0)
        editor->SetSelection(address, size);
    ACTION_SetArgs(id, text);
}

void CMainWindow::OnActionShowDataTriggered()
{
    const int id = kShowDataId;
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.isEmpty() || arguments.size() > 2) {
        ACTION_SetError(id, CommandError_Text(MSG_WRONG_PARAM_COUNT));
        return;
    }
    const QString text = arguments.at(0);
    ELF_SYM_LOC location{};
    U64 size = 0;
    if (!Expr_ResolveAddress(text, &location, &size)) {
        CommandError_Set(id, MSG_NO_DATA_LOCATION, Util::QuotePathIfNeeded(text));
        return;
    }
    if (size == 0 && arguments.size() > 1) {
        bool ok = false;
        size = arguments.at(1).trimmed().toULongLong(&ok, 16);
        if (!ok)
            size = 0;
    }
    if (ELFAPI_IsLocMemory(location)) {
        ACTION_SetArgs(kShowMemoryId, Hex(location.Pieces[0].Address),
                       size != 0 ? QVariant(Hex(size)) : QVariant());
        OnActionShowMemoryTriggered();
    } else if ((location.Count == 1 && IsRegisterPiece(location.Pieces[0])) ||
               (location.Count == 2 && IsRegisterPiece(location.Pieces[0]) &&
                !ELFAPI_IsLocRegAndMem(location))) {
        OnActionShowRegisterTriggered(int(location.Pieces[0].Register));
    } else {
        return;
    }
    ACTION_SetArgs(id, text);
}

void CMainWindow::OnActionShowRegisterTriggered(int registerIndex)
{
    const QStringList names = CRegisterWindow::GetRegisterNames(U32(registerIndex));
    for (CWindow *each : std::as_const(m_RegisterWindows)) {
        auto *window = qobject_cast<CRegisterWindow *>(each);
        if (!window || names.isEmpty())
            continue;
        QModelIndex source;
        for (const QString &name : names) {
            source = window->GetRegistersModel()->FindIndexByName(name, Qt::CaseSensitive);
            if (source.isValid())
                break;
        }
        if (!source.isValid())
            return;
        const QModelIndex row = window->GetRegisterProxy()->mapFromSource(source);
        if (!row.isValid())
            return;
        ShowWindow(window, false);
        CTreeView *view = window->GetView();
        for (QModelIndex parent = row.parent(); parent.isValid(); parent = parent.parent())
            view->expand(parent);
        view->scrollTo(row);
        view->setCurrentIndex(row);
        return;
    }
}

void CMainWindow::OnActionShowMemoryMapTriggered()
{
    const int id = kShowMemoryMapId;
    const QStringList arguments = ACTION_GetArgs(id);
    if (arguments.isEmpty() || arguments.size() > 2) {
        ACTION_SetError(id, CommandError_Text(MSG_WRONG_PARAM_COUNT));
        return;
    }
    const QString text = arguments.at(0);
    U64 address = 0;
    U64 size = 0;
    if (!Expr_ResolveValue(text, &address, &size)) {
        CommandError_Set(id, MSG_NO_MEMORY_LOCATION, text);
        return;
    }
    if (size == 0 && arguments.size() == 2)
        size = U64(Util::ParseInteger(arguments.at(1), 16));
    auto *window = qobject_cast<CMemoryUsageWindow *>(GetDebugWindow(DEBUG_WINDOW_MEMORY_USAGE));
    if (!window)
        window = CMemoryUsageWindow::FindInstance();
    if (!window) {
        // Without a dock of its own (no window factory) the window is a tool window of ours.
        window = new CMemoryUsageWindow(this);
        window->setWindowFlags(Qt::Window);
    }
    ShowWindow(window, false);
    if (window->ShowRegion(address, size) != 0) {
        CommandError_Set(id, MSG_NOT_IN_MEMORY_MAP, QString());
        return;
    }
    // The region that holds the address: a symbol's, else a section's, else a user region's;
    // failing those, the nearest below it.
    int nearestKind = -1;
    for (int kind : {MEMMAP_LIST_SYMBOLS, MEMMAP_LIST_SECTIONS, MEMMAP_LIST_USER}) {
        MEMMAP_REGION region = {};
        const int index = MemMap_FindRegionIndex(kind, MEMMAP_ORDER_START, address);
        if (index < 0 || MemMap_GetRegion(kind, index, &region) != 0 || address < region.Start)
            continue;
        if (address - region.Start < region.Size) {
            nearestKind = kind;
            break;
        }
        if (nearestKind < 0)
            nearestKind = kind;
    }
    if (nearestKind >= 0)
        window->SelectRegion(nearestKind, address);
    ACTION_SetArgs(id, text);
}

// The value of the pointer the expression designates and the size of the symbol it points at
// (0 when none); false after the error was set on command `id`.
static bool ResolvePointerValue(int id, const QString &text, U64 *value, U64 *targetSize,
                                ELF_SYM_HANDLE *target)
{
    ELF_SYM_LOC location{};
    U64 size = 0;
    CSymbol symbol;
    // A value without type information counts as a pointer.
    if (text.trimmed().isEmpty() || !Expr_ResolveAddress(text, &location, &size, &symbol) ||
        (symbol.GetTypeTag() != CTypeDecl::TAG_NONE && symbol.GetTypeTag() != CTypeDecl::TAG_POINTER)) {
        CommandError_Set(id, MSG_NOT_A_POINTER);
        return false;
    }
    if (size == 0 && Core::IsInitialized())
        size = Core::GetStaticInfo().DefaultWordSize;
    size = std::min(size, kMaxPointerBytes);
    U8 bytes[kMaxPointerBytes] = {};
    CDeviceDataManager *data = CDeviceDataManager::GetInstance();
    if (size == 0 || !data || data->ReadSymData(location, U32(size), bytes) != 0) {
        CommandError_Set(id, MSG_POINTER_READ_FAILED, text);
        return false;
    }
    // Both supported core families keep data little-endian.
    U64 pointer = 0;
    for (U64 i = size; i-- > 0;)
        pointer = (pointer << 8) | bytes[i];
    if (pointer == 0) {
        CommandError_Set(id, MSG_NULL_POINTER, text);
        return false;
    }
    QList<ELF_SYM_HANDLE> symbols = ELF_GetSymbolsAtAddr(pointer, true, true, true);
    if (symbols.isEmpty())
        symbols = ELF_GetSymbolsAtAddr(InstAlignDown(pointer), true, true, true);
    *target = symbols.isEmpty() ? 0 : symbols.first();
    *targetSize = *target != 0 ? ELF_GetSymSize(*target) : 0;
    *value = pointer;
    return true;
}

void CMainWindow::OnActionShowPtrValueSrcTriggered()
{
    const int id = kShowValueSourceId;
    const QString text = ACTION_GetArgStr(id);
    U64 value = 0;
    U64 size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ResolvePointerValue(id, text, &value, &size, &target))
        return;
    ACTION_SetArgs(kShowSourceId, target != 0 ? ELF_GetSymQualifiedName(target, false) : Hex(value));
    OnActionShowSourceTriggered();
}

void CMainWindow::OnActionShowPtrValueDasmTriggered()
{
    const int id = kShowValueDisassemblyId;
    const QString text = ACTION_GetArgStr(id);
    U64 value = 0;
    U64 size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ResolvePointerValue(id, text, &value, &size, &target))
        return;
    ACTION_SetArgs(kShowDisassemblyId, Hex(InstAlignDown(value)));
    OnActionShowDisassemblyTriggered();
}

void CMainWindow::OnActionShowPtrValueDataTriggered()
{
    const int id = kShowValueDataId;
    const QString text = ACTION_GetArgStr(id);
    U64 value = 0;
    U64 size = 0;
    ELF_SYM_HANDLE target = 0;
    if (!ResolvePointerValue(id, text, &value, &size, &target))
        return;
    ACTION_SetArgs(kShowMemoryId, Hex(value), Hex(size));
    OnActionShowMemoryTriggered();
}
