/*
 * Edits a list of named memory regions in a table and can turn it into project lines. m_Ranges and
 * m_Names are parallel lists and hold the truth; the table is only a view that RefillTable
 * rebuilds after each change, with row numbers equal to list indexes. Regions come from the add
 * dialog, an XML import, the program's memory map, or the device and ELF file, and all of these go
 * through AddRegion. Showing the dialog takes a backup that reject() restores, while the accepting
 * buttons keep the lists and record which button was used.
 */
#include "views/memory/MemMapConfigDialog.h"

#include "commands/actions/ActionRegistry.h"
#include "commands/actions/UserActions.h"
#include "commands/project/Project.h"
#include "device/Device.h"
#include "foundation/AddrRange.h"
#include "foundation/Log.h"
#include "gui/DialogHelpers.h"
#include "gui/Pixmaps.h"
#include "gui/PopupMenu.h"
#include "program/reader/elf/ElfApi.h"
#include "program/memmap/MemoryMap.h"
#include "program/memmap/MemoryMapFile.h"
#include "program/model/ProgramModel.h"
#include "views/memory/GenericMemoryDialog.h"
#include "views/memory/MemoryRangeText.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

// An attribute's value by name, ignoring ASCII case; null when missing.
const MEMMAP_XML_ATTRIBUTE *FindAttribute(const MEMMAP_XML_ELEMENT *element, const char *name)
{
    // Names are compared by their stored length, so they need no terminating zero. With duplicates
    // the first match wins.
    for (const MEMMAP_XML_ATTRIBUTE *attribute = element->Attributes; attribute;
         attribute = attribute->Next) {
        if (QByteArray(attribute->Name, attribute->NameLength)
                .compare(QByteArray(name), Qt::CaseInsensitive) == 0)
            return attribute;
    }
    return nullptr;
}

// Memory-map numbers are hexadecimal with or without "0x": leading blanks skipped, a minus sign
// negates, reading stops at the first other character; nothing readable is 0.
U64 ParseMapNumber(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    // The prefix is skipped only when both characters are there; a lone "0" falls through to the
    // loop and gives 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    U64 value = 0;
    for (; i < text.size(); ++i) {
        // The cast through uchar keeps bytes of 0x80 and above from becoming huge character codes.
        // They are not in the digit list, so they end the number.
        const int digit = QByteArray("0123456789abcdef").indexOf(char(QChar::toLower(uint(uchar(text[i])))));
        if (digit < 0)
            break;
        // "1F" gives 1 * 16 + 15 = 31. Beyond 16 significant digits the highest ones are shifted
        // out.
        value = value * 16 + U64(digit);
    }
    // Two's complement in 64 bits: "-10" gives 0xFFFFFFFFFFFFFFF0.
    return negative ? U64(0) - value : value;
}

} // namespace

CMemMapConfigDialog::CMemMapConfigDialog(QWidget *parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("MemMapConfigDialog"));
    setWindowTitle(QStringLiteral("Edit Memory Regions"));
    resize(502, 366);
    auto *layout = new QVBoxLayout(this);
    m_Table = new QTableWidget(this);
    m_Table->setObjectName(QStringLiteral("tableWidget"));
    m_Table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_Table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Table->setSortingEnabled(false);
    m_Table->verticalHeader()->hide();
    m_Table->setColumnCount(3);
    m_Table->setHorizontalHeaderLabels(
        {QStringLiteral("Region Name"), QStringLiteral("Base Address"), QStringLiteral("Size")});
    for (int column = 0; column < 3; ++column)
        m_Table->setColumnWidth(column, (width() - 20) / 3);
    layout->addWidget(m_Table);

    struct ACTION_ROW
    {
        const char *Name;
        const char *Text;
        const char *ToolTip;
        const char *Shortcut;
        const char *Icon;
        const char *ButtonName;
        const char *ButtonText;
    };
    // One row makes an action and its button. OnActionTriggered recognises an action by words in
    // its Text, so a changed or translated text needs a matching change there. Null entries leave
    // out the tool tip or shortcut.
    static const ACTION_ROW rows[] = {
        {"actionAdd", "&Add", "Add", "+", "table-insert-row.png", "buttonAdd", " &Add "},
        {"actionRemove", "&Remove", nullptr, "Del", "table-delete-row.png", "buttonRemove", " &Remove "},
        {"actionRemoveAll", "R&emove All", nullptr, "Alt+Del", "broom.png", "buttonRemoveAll", "R&emove All"},
        {"actionImport", "&Import...", nullptr, nullptr, "folder-open-table.png", "buttonImport",
         "&Import..."},
        {"actionLoadDefault", "&Load Default Regions", "Load defaults regions", nullptr, "reset-program.png",
         "buttonLoadDefault", "  Load Default Regions  "},
    };
    auto *buttons = new QHBoxLayout();
    for (const ACTION_ROW &row : rows) {
        auto *action = new QAction(GUI_GetIcon(QLatin1String(row.Icon)), QString::fromUtf8(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        if (row.ToolTip)
            action->setToolTip(QLatin1String(row.ToolTip));
        if (row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        connect(action, &QAction::triggered, this, &CMemMapConfigDialog::OnActionTriggered);
        // Adding the action to the dialog makes its shortcut work; m_Actions keeps the same
        // objects in order for the context menu.
        addAction(action);
        m_Actions.append(action);
        auto *button = new QPushButton(action->icon(), QString::fromUtf8(row.ButtonText), this);
        button->setObjectName(QLatin1String(row.ButtonName));
        if (QLatin1String(row.Name) == QLatin1String("actionImport"))
            button->setToolTip(QStringLiteral("Import Ilvane Memory Map"));
        // Connected to pressed, so the command runs as the mouse button goes down, not on release.
        connect(button, &QPushButton::pressed, action, &QAction::trigger);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto *box =
        new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    box->button(QDialogButtonBox::Save)->setToolTip(QStringLiteral("Save configuration to project file"));
    box->button(QDialogButtonBox::Ok)->setToolTip(QStringLiteral("Accept configuration and close dialog"));
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    box->button(QDialogButtonBox::Cancel)->setToolTip(QStringLiteral("Reject configuration"));
    layout->addWidget(box);
    connect(box->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
    connect(box->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonOkClicked);
    connect(box->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonCancelClicked);
    connect(m_Table, &QTableWidget::customContextMenuRequested, this,
            &CMemMapConfigDialog::OnContextMenuRequested);
    // cellChanged is also emitted when code sets an item, not only after typing. m_TableReady
    // tells the two apart.
    connect(m_Table, &QTableWidget::cellChanged, this, &CMemMapConfigDialog::OnTableCellEditingDone);
    GUI_InitDialogStyle(this);
    // Comes after the table and its columns exist, and puts m_TableReady into its working state
    // even while the list is empty.
    RefillTable();
}

// Names end up as arguments in the project lines of BuildProjectLines, where a quote, a backslash
// or a line break would damage the line.
bool CMemMapConfigDialog::IsSafeRegionName(const QString &name)
{
    return !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

void CMemMapConfigDialog::StoreRange(int index, U64 base, U64 size)
{
    // A range that would pass the top of the space is not held: size 0, shown empty.
    U64 last = 0;
    // Only the success of the check matters here, not the last address. The base is kept while the
    // size drops to 0, so the row stays in the list but shows blank.
    if (!MemText_RangeLast(base, size, &last))
        size = 0;
    // The index must already exist in m_Ranges; first is the base and second the size.
    m_Ranges[index] = MEM_REGION_RANGE(base, size);
}

// Returns false only for a refused name. A range that StoreRange empties still counts as added and
// takes a row.
bool CMemMapConfigDialog::AddRegion(const QString &name, U64 base, U64 size)
{
    if (!IsSafeRegionName(name)) {
        LOG_Warning(
            QStringLiteral("Region name refused: it holds a double quote, a backslash or a line break: %1")
                .arg(name)
                .toUtf8()
                .constData());
        return false;
    }
    // A placeholder goes into m_Ranges first because StoreRange writes to an existing index. Both
    // lists grow together, as each row needs an entry in both.
    m_Ranges.append(MEM_REGION_RANGE(0, 0));
    m_Names.append(name);
    StoreRange(int(m_Ranges.size()) - 1, base, size);
    RefillTable();
    return true;
}

void CMemMapConfigDialog::RemoveRegion(int row)
{
    // Without a selected row the table reports -1, and nothing is removed.
    if (row >= 0 && row < m_Ranges.size()) {
        m_Ranges.removeAt(row);
        m_Names.removeAt(row);
    }
    RefillTable();
}

void CMemMapConfigDialog::RemoveAllRegions()
{
    m_Ranges.clear();
    m_Names.clear();
    RefillTable();
}

void CMemMapConfigDialog::RefillTable()
{
    // Each setItem below emits cellChanged. Without this flag OnTableCellEditingDone would take
    // the half-built table for user input and call back into this method.
    m_TableReady = false;
    int current = m_Table->currentRow();
    m_Table->clearContents();
    m_Table->setRowCount(int(m_Ranges.size()));
    // Keeps the selection near its old place after a removal: with row 4 current and 4 rows left,
    // row 3 is chosen. An empty list gives 0, which is not used below.
    current = std::max(0, std::min(current, int(m_Ranges.size()) - 1));
    const CDevice *device = CDevice::GetExisting();
    // Two digits per address byte of the device; without a device, or with an unknown address
    // size, 4 bytes and so 8 digits.
    const int digits = 2 * int(device && device->GetCoreAddrSize() ? device->GetCoreAddrSize() : 4);
    for (int row = 0; row < m_Ranges.size(); ++row) {
        const MEM_REGION_RANGE &range = m_Ranges.at(row);
        // Empty ranges keep a blank row, since skipping them would break the match between row
        // number and list index.
        const bool shown = range.second != 0;
        m_Table->setItem(row, COLUMN_NAME, new QTableWidgetItem(shown ? m_Names.at(row) : QString()));
        m_Table->setItem(
            row, COLUMN_BASE,
            new QTableWidgetItem(
                shown ? QStringLiteral("%1").arg(range.first, digits, 16, QLatin1Char('0')).toUpper()
                      : QString()));
        m_Table->setItem(
            row, COLUMN_SIZE,
            new QTableWidgetItem(shown ? QStringLiteral("0x") + MemText_Hex(range.second) : QString()));
    }
    // Still inside the guarded part, so selecting a cell cannot be mistaken for an edit either.
    if (!m_Ranges.isEmpty())
        m_Table->setCurrentCell(current, 0);
    m_TableReady = true;
}

// Takes over one edited cell if its text is usable, then redraws all rows from the lists. A
// rejected entry thus disappears, and an accepted one is shown in the standard form.
void CMemMapConfigDialog::OnTableCellEditingDone(int row, int column)
{
    // Leaves out the changes made by RefillTable itself and rows that have no entry in the lists.
    if (!m_TableReady || row < 0 || row >= m_Ranges.size())
        return;
    const QString text = m_Table->item(row, column) ? m_Table->item(row, column)->text() : QString();
    // A copy of the stored pair, used to check the new base against the old size and the new size
    // against the old base.
    const MEM_REGION_RANGE range = m_Ranges.at(row);
    U64 value = 0;
    U64 last = 0;
    switch (column) {
    case COLUMN_NAME:
        if (IsSafeRegionName(text))
            m_Names[row] = text;
        break;
    case COLUMN_BASE:
        // A range that would wrap past the top of the space is refused: the old one stays.
        if (MemText_ParseHex(text, &value) && MemText_RangeLast(value, range.second, &last))
            m_Ranges[row].first = value;
        break;
    case COLUMN_SIZE:
        // The base stays fixed while the size changes; a size that does not fit above it is
        // refused and the old size is shown again.
        if (MemText_ParseSize(text, &value) && MemText_RangeLast(range.first, value, &last))
            m_Ranges[row].second = value;
        break;
    default:
        break;
    }
    // An entry that does not read shows the stored value again.
    RefillTable();
}

void CMemMapConfigDialog::OnActionTriggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString text = action->text();
    // The order and the ampersands matter. "R&emove All" does not contain "Remove", because the
    // ampersand splits the word, and is caught by "All"; "&Remove" contains "Remove" and removes
    // the current row.
    if (text.contains(QLatin1String("Add")))
        AddRegionDialog();
    else if (text.contains(QLatin1String("All")))
        RemoveAllRegions();
    else if (text.contains(QLatin1String("Remove")))
        RemoveRegion(m_Table->currentRow());
    else if (text.contains(QLatin1String("Default"))) {
        // The loaders only append, so without clearing first a second use would list the default
        // regions twice.
        RemoveAllRegions();
        LoadDefaultRegions();
    } else if (text.contains(QLatin1String("Import")))
        ImportDialog();
}

void CMemMapConfigDialog::AddRegionDialog()
{
    CGenericMemoryDialog dialog(this);
    dialog.SetMode(CGenericMemoryDialog::MODE_ADD_REGION);
    dialog.SetGenericValue(QString());
    // A cancelled dialog adds nothing. AddRegion applies its checks to the name and the range and
    // logs a refused name.
    if (dialog.exec() == RESULT_ACCEPTED)
        AddRegion(dialog.GetGenericValue(), dialog.GetStartAddress(), dialog.GetSize());
}

void CMemMapConfigDialog::ImportDialog()
{
    // Starts in the folder of the open project's file; without a project, or when that gives no
    // usable folder, in the home folder.
    QString folder = CProject::GetInstance()
                         ? QFileInfo(CProject::GetInstance()->GetFilePath()).absolutePath()
                         : QString();
    if (folder.isEmpty() || folder == QLatin1String("."))
        folder = QDir::homePath();
    const QString path = GUI_GetOpenFileName(this, nullptr, QStringLiteral("Import Ilvane Memory Map"),
                                             folder, QStringLiteral("Xml Files (*.xml);;All Files (*)"));
    if (!path.isEmpty())
        ImportMemoryMap(path);
}

// Appends the segments of an XML memory map to the list. Returns the number added, 0 when the file
// could not be read or has no root, and -1 at the first element that is no segment or lacks an
// attribute. Regions added before such an element stay in the list.
int CMemMapConfigDialog::ImportMemoryMap(const QString &path)
{
    // The memory map's own reader: it passes over an <?xml ...?> prolog, comments and DOCTYPE.
    MEMMAP_XML_DOCUMENT *document = MemMapXml_ReadFile(QFile::encodeName(path).constData());
    if (!document)
        return 0;
    int added = 0;
    int result = 0;
    if (document->Root) {
        for (const MEMMAP_XML_ELEMENT *element = document->Root->FirstChild; element;
             element = element->NextSibling) {
            // A substring test, so a name with a namespace prefix before "MemorySegment" matches
            // too.
            if (!QByteArray(element->Name, element->NameLength).contains("MemorySegment")) {
                result = -1;
                break;
            }
            const MEMMAP_XML_ATTRIBUTE *start = FindAttribute(element, "start");
            const MEMMAP_XML_ATTRIBUTE *size = FindAttribute(element, "size");
            const MEMMAP_XML_ATTRIBUTE *name = FindAttribute(element, "name");
            // Names the first missing attribute in the order start, size, name: if size and name
            // are both absent, the log says size.
            const char *missing = !start ? "start" : !size ? "size" : !name ? "name" : nullptr;
            if (missing) {
                LOG_Warning(
                    QStringLiteral("Cannot parse segment description. '%1' attribute expected but missing.")
                        .arg(QLatin1String(missing))
                        .toUtf8()
                        .constData());
                result = -1;
                break;
            }
            // The values are copied into Qt strings, so nothing in the list points into the
            // document once it is freed. A refused name is left out of the count and the import
            // goes on.
            if (AddRegion(QString::fromUtf8(name->Value, name->ValueLength),
                          ParseMapNumber(QByteArray(start->Value, start->ValueLength)),
                          ParseMapNumber(QByteArray(size->Value, size->ValueLength))))
                ++added;
        }
        // The element tree is released before the document, because the document holds the pointer
        // to it.
        MemMapXml_FreeElement(document->Root);
    }
    FileImage_Free(document);
    return result < 0 ? -1 : added;
}

// Chooses the source by parent: under the main window the user regions of the memory map,
// otherwise regions derived from the device and the ELF file. It only adds; clearing is up to the
// caller.
void CMemMapConfigDialog::LoadDefaultRegions()
{
    // The first test matters when there is neither a parent nor a main window: two null pointers
    // would compare equal.
    if (parentWidget() && parentWidget() == GUI_GetMainWindow()) {
        LoadMemMapRegions();
    } else {
        LoadDeviceRegions();
        LoadElfRegions();
    }
}

void CMemMapConfigDialog::LoadMemMapRegions()
{
    const int count = MemMap_GetRegionCount(MEMMAP_LIST_USER);
    for (int i = 0; i < count; ++i) {
        MEMMAP_REGION region{};
        // An index that cannot be read is skipped and the others still load.
        if (MemMap_GetRegion(MEMMAP_LIST_USER, i, &region) != 0)
            continue;
        const char *name = nullptr;
        // A region without a readable name is added with an empty one, not dropped.
        AddRegion(MemMap_GetRegionName(&region, &name) == 0 && name ? QString::fromUtf8(name) : QString(),
                  region.Start, region.Size);
    }
}

void CMemMapConfigDialog::LoadDeviceRegions()
{
    const CDevice *device = CDevice::GetExisting();
    if (!device)
        return;
    const DEVICE_TARGET_INFO info = device->GetTargetInfo();
    // At most 32 areas of each kind are taken. The number in the name is the area's index: the
    // first flash area becomes "FLASH0 (auto)".
    for (size_t i = 0; i < info.FlashAreas.size() && i < 32; ++i)
        AddRegion(QStringLiteral("FLASH%1 (auto)").arg(i), info.FlashAreas[i].Address,
                  info.FlashAreas[i].Size);
    for (size_t i = 0; i < info.RamAreas.size() && i < 32; ++i)
        AddRegion(QStringLiteral("RAM%1 (auto)").arg(i), info.RamAreas[i].Address, info.RamAreas[i].Size);
}

void CMemMapConfigDialog::LoadElfRegions()
{
    const ELF_FILE *file = ELF_ProgramFile;
    if (!file)
        return;
    QAddrRanges ranges;
    const U32 count = ELFAPI_GetSectionCount(file);
    for (U32 index = 0; index < count; ++index) {
        const U32 type = ELFAPI_GetSectionType(file, index);
        const U64 size = ELFAPI_GetSectionSize(file, index);
        // Keeps sections that occupy memory on the target: program data or zero-filled space with
        // the allocate flag. Symbol tables and debug data fail these tests. Sections that are
        // empty, or of 0xFFFFFFFF bytes and more, are left out.
        if ((type != SHT_PROGBITS && type != SHT_NOBITS) ||
            !(ELFAPI_GetSectionFlags(file, index) & SHF_ALLOC) || size == 0 || size >= 0xFFFFFFFFu)
            continue;
        // The load address: where the section's bytes lie in the image the target starts from.
        U64 address = ELFAPI_GetSectionAddr(file, index);
        const I32 segment = ELFAPI_FindSegmentOfSection(file, index);
        // Moves the section's offset in its segment over to the physical address: a section at
        // 0x20000010 in a segment at 0x20000000 with physical address 0x08004000 gives 0x08004010.
        // Zero-filled sections have no bytes in the image and keep their run address.
        if (segment >= 0 && type == SHT_PROGBITS)
            address = ELFAPI_GetSegmentPhysAddr(file, U32(segment)) +
                      (address - ELFAPI_GetSegmentAddr(file, U32(segment)));
        U64 last = 0;
        // A section that would pass the top of the address space is dropped here, before merging,
        // instead of becoming a blank row.
        if (MemText_RangeLast(address, size, &last))
            ranges.append(CAddrRange(address, size));
    }
    // Merged before naming, so the numbers in "Region0 (ELF)", "Region1 (ELF)" count merged
    // ranges, not sections.
    Util::MergeAddrRanges(ranges, 0);
    for (int i = 0; i < ranges.size(); ++i)
        AddRegion(QStringLiteral("Region%1 (ELF)").arg(i), ranges.at(i).start, ranges.at(i).size);
}

QStringList CMemMapConfigDialog::BuildProjectLines() const
{
    QStringList lines;
    const int id = ACTION_ID_TARGET_ADD_MEMORY_SEGMENT;
    for (int i = 0; i < m_Ranges.size(); ++i) {
        const MEM_REGION_RANGE &range = m_Ranges.at(i);
        // Blank rows have no range to save.
        if (range.second == 0)
            continue;
        // AddRegion and the table already refuse such names; this last check drops just the one
        // region, and the rest are still written.
        if (!IsSafeRegionName(m_Names.at(i))) {
            LOG_Warning(QStringLiteral("Region not saved, its name would break the project: %1")
                            .arg(m_Names.at(i))
                            .toUtf8()
                            .constData());
            continue;
        }
        // Both numbers whole, also sizes of 4 GiB and more.
        ACTION_SetArgList(id, {m_Names.at(i), QStringLiteral("0x") + MemText_Hex(range.first),
                               QStringLiteral("0x") + MemText_Hex(range.second)});
        const QString line = ACTION_FormatCall(id);
        // The line is formatted from arguments stored under the action's id, so set, format and
        // reset must keep this order. The reset also keeps one region's arguments out of later
        // uses of that action.
        ACTION_ResetCall(id);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// Returns false when no project is open or the project reports failure. Blank and unsafely named
// regions are missing from the lines it passes on.
bool CMemMapConfigDialog::SaveRegionsToProject()
{
    CProject *project = CProject::GetInstance();
    return project && project->SaveMemoryMapSettings(BuildProjectLines());
}

void CMemMapConfigDialog::showEvent(QShowEvent *event)
{
    // Whatever the list holds when the dialog is shown is what a cancel brings back, so regions
    // meant to survive a cancel must be added before that.
    m_BackupRanges = m_Ranges;
    m_BackupNames = m_Names;
    RefillTable();
    if (!m_Ranges.isEmpty())
        m_Table->setCurrentCell(0, 0);
    CDialog::showEvent(event);
}

// Both lists are restored together to stay parallel, and the table is redrawn before the dialog
// closes, so a later use does not show discarded edits.
void CMemMapConfigDialog::reject()
{
    m_Ranges = m_BackupRanges;
    m_Names = m_BackupNames;
    RefillTable();
    CDialog::reject();
}

void CMemMapConfigDialog::OnButtonSaveToProjectClicked()
{
    // Nothing is written to the project here; the button is only recorded. It is set before
    // accept(), since code reacting to the close may already read it.
    m_ClosingButton = CLOSED_BY_SAVE;
    accept();
}

void CMemMapConfigDialog::OnButtonOkClicked()
{
    m_ClosingButton = CLOSED_BY_OK;
    accept();
}

void CMemMapConfigDialog::OnButtonCancelClicked()
{
    m_ClosingButton = CLOSED_BY_CANCEL;
    reject();
}

void CMemMapConfigDialog::OnContextMenuRequested(const QPoint &pos)
{
    CPopupMenu menu(this);
    for (QAction *action : m_Actions)
        menu.addAction(action);
    // The table reports the position relative to its viewport, not to its outer frame; mapping
    // from the table itself would shift the menu by the header's height.
    menu.exec(m_Table->viewport()->mapToGlobal(pos));
}
