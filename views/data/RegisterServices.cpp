/*
 * Looks up a named register in a register model and turns the node it finds into memory ranges, an
 * id, a data location or tool tip text. It also finds the CPU register description file through
 * the core plug-in. The location query falls back on the memory range query, and the tool tip text
 * is read back from the shared tool tip that the fill function has just written. The model queries
 * accept a null model and answer it like an unknown name. The window model query is the one piece
 * of state kept here, and until it is set the window model is null.
 */
#include "views/data/RegisterServices.h"

#include "commands/project/Project.h"
#include "device/plugins/CorePluginHost.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/VFile.h"
#include "gui/ToolTip.h"
#include "views/data/RegistersDataModel.h"

#include <QDir>
#include <QFileInfo>

namespace {

enum : U32
{
    CPU_REGISTER_FILE_NAME_SIZE = 2048, // the buffer the plug-in writes the file name into
    BITS_PER_BYTE = 8,
};

// A CPU register description file declares its display name near its start; the rest of a
// possibly large file is never read for it.
constexpr int kDisplayNameSearchBytes = 1000;

// The argument is ignored, because the path depends on the loaded core plug-in alone. The core id
// is asked for only once the core is initialized.
QString CurrentCpuRegisterFile(const QString &)
{
    return Core::IsInitialized() ? RegisterServices_GetCpuRegisterFilePath(U32(CorePlugin_GetCoreId()))
                                 : QString();
}

REGISTER_WINDOW_MODEL_QUERY s_WindowModelQuery = nullptr; // GUI thread only

// A register named with its peripheral or cluster in front ("TIMER0.RELOAD", any case): the
// register whose path ends so. Null for a name without "." or when none does.
REGISTER_NODE *FindRegisterByPathTail(const CRegisterDescriptions *model, const QString &name)
{
    // The model and its tree are used unchecked here, so the caller has to rule out null for both.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is turned away as well, as it leaves no peripheral or cluster name in front.
    if (dot <= 0)
        return nullptr;
    // The added dot makes the match start at a whole name: ".TIMER0.RELOAD" ends
    // "Peripherals.TIMER0.RELOAD" but not "Peripherals.XTIMER0.RELOAD".
    const QString tail = QLatin1Char('.') + name;
    const QMultiHash<QString, REGISTER_NODE *> registers = model->GetTree()->NodesByKind.value(RN_REGISTER);
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        // The keys keep their case, so the hash is walked instead of looked up. The name is
        // compared first, and a path is built only for registers that pass.
        if (it.key().compare(name.mid(dot + 1), Qt::CaseInsensitive) == 0 &&
            model->GetNodePath(it.value()).endsWith(tail, Qt::CaseInsensitive))
            return it.value();
    }
    return nullptr;
}

} // namespace

void RegisterServices_SetWindowModelQuery(REGISTER_WINDOW_MODEL_QUERY query)
{
    s_WindowModelQuery = query;
}

CRegistersDataModel *RegisterServices_GetWindowModel()
{
    return s_WindowModelQuery ? s_WindowModelQuery() : nullptr;
}

QAddrRanges RegisterServices_GetRegisterMemRanges(const CRegisterDescriptions *model, const QString &name)
{
    QAddrRanges ranges;
    REGISTER_NODE *node = model ? model->FindNodeByName(name, REGISTER_CASE_IGNORE) : nullptr;
    if (!node && model && model->GetTree())
        node = FindRegisterByPathTail(model, name);
    if (!node)
        return ranges;
    for (const REGISTER_NODE *reg : model->CollectRegisters(node, true)) {
        const REGISTER_NODE *peripheral = reg->Parent;
        // Only a register directly inside a peripheral has a base address to add its offset to;
        // the others are passed over without a range.
        if (!peripheral || peripheral->Kind != RN_PERIPHERAL)
            continue;
        const U64 start = peripheral->BaseAddress + reg->AddressOffset;
        // Register sizes are in bits and the division rounds down: 32 bits give 4 bytes, 12 bits
        // give 1.
        U64 size = reg->Size < BITS_PER_BYTE ? 0 : reg->Size / BITS_PER_BYTE;
        // At start 0xFFFFFFFFFFFFFFFC, 4 bytes just fit, while 8 bytes would end at 3, which is
        // below the start. The range then keeps its start with size 0.
        if (size && start + size - 1 < start) // would run past the top of the address space
            size = 0;
        ranges.append(CAddrRange(start, size));
    }
    return ranges;
}

QString RegisterServices_GetRegisterId(const CRegisterDescriptions *model, const QString &name)
{
    const REGISTER_NODE *reg = model ? model->FindRegisterByName(name, REGISTER_CASE_IGNORE) : nullptr;
    // A known register without an id gives an empty text; the name comes back only when no
    // register is found.
    return reg ? reg->Id : name;
}

ELF_SYM_LOC RegisterServices_GetRegisterLocation(const CRegisterDescriptions *model, const QString &name,
                                                 U32 coreRegisterBytes)
{
    ELF_SYM_LOC location = {};
    const REGISTER_NODE *reg = model ? model->FindRegisterByName(name, REGISTER_CASE_IGNORE) : nullptr;
    // A core register index takes precedence, so memory is considered only for registers without
    // one and for names that are no register, such as a peripheral.
    if (reg && reg->CpuIndex != REGISTER_NO_CPU_INDEX) {
        location.Count = 1;
        location.Pieces[0].Kind = ELF_LOC_REGISTER;
        location.Pieces[0].Register = reg->CpuIndex;
        location.Pieces[0].Size = coreRegisterBytes;
        return location;
    }
    QAddrRanges ranges = RegisterServices_GetRegisterMemRanges(model, name);
    if (ranges.isEmpty())
        return location;
    // A peripheral can yield several ranges but the location gets a single piece, so what lies
    // beyond the first merged range is not reported.
    Util::MergeAddrRanges(ranges, 0);
    location.Count = 1;
    location.Pieces[0].Kind = ELF_LOC_MEMORY;
    location.Pieces[0].Address = ranges.first().start;
    location.Pieces[0].Size = ranges.first().size;
    return location;
}

bool RegisterServices_FillRegisterToolTip(const CRegistersDataModel *model, const QString &name)
{
    const REGISTER_NODE *reg = model ? model->FindRegisterByName(name, REGISTER_CASE_EXACT) : nullptr;
    return reg && model->FillRegisterToolTip(reg);
}

QString RegisterServices_GetRegisterToolTipText(const CRegistersDataModel *model, const QString &name)
{
    // This overwrites what the application's one tool tip object held, and the text below is
    // collected from that object.
    if (!RegisterServices_FillRegisterToolTip(model, name))
        return QString();
    const CToolTip *tip = CToolTip::GetInstance();
    QString text = tip->GetHeaderText();
    if (!tip->GetBodyText().isEmpty())
        text += QLatin1Char('\n') + tip->GetBodyText();
    const QStringList names = tip->GetNames();
    const QStringList values = tip->GetValues();
    // QStringList::value() gives an empty text for a row past the end, so a name without a value
    // still gets its line.
    for (qsizetype row = 0; row < names.size(); ++row)
        text += QLatin1Char('\n') + names[row] + QStringLiteral(": ") + values.value(row);
    return text;
}

QString RegisterServices_GetCpuRegisterFilePath(U32 coreId)
{
    if (!Core::IsInitialized())
        return QString();
    char name[CPU_REGISTER_FILE_NAME_SIZE] = {};
    {
        // The inner block ends the lock before the file system is touched; it covers only the
        // fetch of the interface and the plug-in call.
        CCoreCallLock lock(CORE_CALL_HOST_ONLY);
        const CORE_PLUGIN_API *api = Core::GetAPI();
        if (!api || !api->GetCpuRegFileName || api->GetCpuRegFileName(coreId, name, sizeof name) != 0)
            return QString();
    }
    // Ends the text even if the plug-in filled all 2048 bytes without a terminator.
    name[sizeof name - 1] = 0;
    const QString fileName = QString::fromUtf8(name);
    if (fileName.isEmpty())
        return QString();
    // Any other name loses its folder: an absolute path to a missing file is looked for under its
    // bare file name beside the plug-in. That second path is returned without a check that it
    // exists.
    if (QFileInfo(fileName).isAbsolute() && QFileInfo::exists(fileName))
        return fileName;
    // The plug-in's folder is where the loaded library itself lies.
    return QFileInfo(CorePlugin_GetPath()).absoluteDir().filePath(QFileInfo(fileName).fileName());
}

QStringList RegisterServices_ResolveRegisterFiles(const QStringList &entries)
{
    QStringList files;
    CFileFinder *finder = CFileFinder::GetInstance();
    for (const QString &entry : entries) {
        const QString resolved = finder->ResolvePath(entry, true);
        // Dropped entries leave no gap, so positions in the result need not match those in the
        // entries.
        if (VFile::FileExists(resolved))
            files.append(resolved);
    }
    return files;
}

bool RegisterServices_SwapRegisterFile(const QString &oldPath, const QString &newPath, QStringList *files)
{
    if (!files || oldPath == newPath)
        return false;
    const qsizetype at = files->indexOf(oldPath);
    if (at < 0)
        return false;
    (*files)[at] = newPath;
    return true;
}

bool RegisterServices_HasCpuRegisterGroups(const CRegisterDescriptions *model)
{
    if (!model || !model->GetTree())
        return false;
    return !model->GetTree()->NodesByKind.value(RN_CPU_GROUP).isEmpty();
}

QString RegisterServices_GetRegisterFileDisplayName(const QString &path)
{
    if (!VFile::IsSvdFile(path))
        return QString();
    // Latin-1 keeps one character per byte, so a multi-byte character cut at the end of the
    // read bytes cannot shift the positions.
    const QString head = QString::fromLatin1(VFile::ReadData(path, kDisplayNameSearchBytes));
    const qsizetype groups = head.indexOf(QLatin1String("<groups>"), 0, Qt::CaseInsensitive);
    const qsizetype displayName = head.indexOf(QLatin1String("<displayName>"), 0, Qt::CaseInsensitive);
    // A display name after the groups tag belongs to something inside the groups, not to the file.
    // Both tags have to lie within the bytes read, otherwise the file counts as having no name.
    if (groups < 0 || displayName < 0 || displayName > groups)
        return QString();
    // For "<displayName>Core</displayName>" at position 0, the bracket is at 12, the text starts
    // at 13 and ends before 17, which leaves "Core".
    const qsizetype textStart = head.indexOf(QLatin1Char('>'), displayName) + 1;
    const qsizetype textEnd = head.indexOf(QLatin1Char('<'), textStart);
    if (textEnd < 0)
        return QString();
    // The bytes are UTF-8 text; decoded again so that a name outside ASCII reads right.
    return QString::fromUtf8(head.mid(textStart, textEnd - textStart).toLatin1()).trimmed();
}

bool RegisterServices_IsRegisterWindowLine(const QString &openWindowKey, const QString &line)
{
    // An empty key is refused because any line starting with the bare `="Registers` would match
    // it. The test is for a prefix, so whatever follows "Registers" in the value does not matter.
    return !openWindowKey.isEmpty() &&
           line.startsWith(openWindowKey + QStringLiteral("=\"Registers"), Qt::CaseSensitive);
}

void RegisterServices_Register()
{
    CProject::SetCpuRegisterFileQuery(CurrentCpuRegisterFile);
}
