/*
 * Lets the user choose a format, an entity, options and a target path for a disassembly export,
 * then runs the chosen export with status bar progress. The widgets hold nearly all the state:
 * GetExportSettings reads them into a settings record, and SetExportSettings writes such a record
 * back. The format rules the entity, since the assembly format forces the whole program, so code
 * that changes a format button must run UpdateFormatControls afterwards. Text edits, layout
 * changes and a repeating timer lead to Validate, which switches the OK button. ExportCSV hands
 * the settings to the CSV writer, while ExportAsm drives the CDASM library and writes the text
 * itself; both end through FinishExport.
 */
#include "views/source/export/DisassemblyExportDialog.h"

#include "device/plugins/CorePluginHost.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/NumberParse.h"
#include "foundation/Registry.h"
#include "foundation/VFile.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "program/reader/elf/ElfApi.h"
#include "views/source/export/AsmExport.h"
#include "views/source/export/ExportDialogParts.h"
#include "views/source/export/ExportFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char kOutputFormatKey[] = "OutputFormat";
// Both format names serve as button captions and as the values stored in the registry, so changing
// a caption also makes a stored choice unrecognisable. A stored text that is not the assembly name
// leaves CSV selected.
const char kFormatCsv[] = "CSV";
const char kFormatAsm[] = "Assembly Code";
const char kExtCsv[] = "csv";
const char kExtAsm[] = "asm";
constexpr int MSG_EXPORTING_DISASSEMBLY = 166;
constexpr int DASM_DIALOG_PROGRESS_PERCENT = 100;
constexpr int DASM_DIALOG_MAX_FUNC_ALIGN = 4;
constexpr int FRAME_EXTRA_HEIGHT = 2;
constexpr int COMBO_MIN_WIDTH = 30;

// Pads with zeros to `digits` and upper-cases the digits only, as the prefix is joined on
// afterwards: 0x1a2b with 8 digits gives "0x00001A2B". A value that needs more digits is not cut.
QString DasmDialogHex(U64 value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Accepts surrounding blanks and an optional "0x" or "0X". Text that is empty, not hexadecimal or
// too large for 64 bits returns false, and `*value` is then 0 rather than its earlier content, so
// callers must test the result before using it.
bool DasmDialogParseHex(const QString &text, U64 *value)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    *value = digits.toULongLong(&ok, 16);
    return ok && !digits.isEmpty();
}

// The path with the other format's extension ("csv", or "asm", "s") replaced by `extension`
// (its letter case kept); any other path stays. Folders are never touched, so a folder called
// "csv" stays where it is.
QString DasmDialogWithExtension(const QString &path, const QString &extension)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Covers three cases at once: no dot at all, a last dot that belongs to a folder name, and a
    // file name whose only dot is its first character. For "/tmp/.csv" the slash is at 4 and the
    // dot at 5, so the name counts as having no extension.
    if (dot <= slash + 1)
        return path;
    const QString current = path.mid(dot + 1);
    const bool toAsm = extension == QLatin1String(kExtAsm);
    const QStringList others = toAsm ? QStringList{QLatin1String(kExtCsv)}
                                     : QStringList{QLatin1String(kExtAsm), QStringLiteral("s")};
    if (!others.contains(current, Qt::CaseInsensitive))
        return path;
    // An extension wholly in capitals gets a capital replacement, so "OUT.CSV" becomes "OUT.ASM"
    // and "a.S" becomes "a.CSV". A mixed one such as "Csv" gets the lower-case form.
    const bool upper = current == current.toUpper() && current != current.toLower();
    return path.left(dot + 1) + (upper ? extension.toUpper() : extension);
}

QFrame *DasmDialogFrame(const char *name, QWidget *parent, QFrame::Shape shape)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(shape);
    if (shape != QFrame::NoFrame)
        frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// The exporter's progress reaches the status bar only when it changes.
int g_LastAsmProgress = -1;

// Runs inside CDASM::ExportText, on the thread that called it. Repeated percentages return early,
// which also spares the event processing below.
void DasmDialogAsmProgress(int percent)
{
    if (percent == g_LastAsmProgress)
        return;
    g_LastAsmProgress = percent;
    StatusBarProgressSetValue(percent);
    // Lets the window repaint during the long call. User input is held back, so a click or key
    // press cannot re-enter the dialog while the export is still running.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The exporter's reports are warnings: a report means the text is incomplete.
void DasmDialogAsmLog(const char *text, int)
{
    LOG_Warning(QStringLiteral("Export.Disassembly: %1").arg(QString::fromUtf8(text)));
}

QString DasmDialogProgressMessage()
{
    // Zeroed first, so the result is an empty string if the lookup writes nothing.
    char text[256] = {};
    Msg_GetMessage(MSG_EXPORTING_DISASSEMBLY, text, I32(sizeof text));
    return QString::fromUtf8(text);
}

} // namespace

// The order matters: the object name is part of the registry path, FillFunctions needs the combo
// box made by BuildForm, and the signals are connected only once the widgets exist and have their
// first state. The two calls at the end bring visibility and size in line with that state.
CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget *parent) : CDialog(parent)
{
    setObjectName(QStringLiteral("DisassemblyExportDialog"));
    BuildForm();
    FillFunctions();
    // The three rows share one fixed height, so swapping the function list for the address boxes
    // does not make the group jump. With hints of 24, 22 and 26 the height is 22 + 2 = 24.
    const int height = std::min({frameComboBox->sizeHint().height(), frameEditBoxes->sizeHint().height(),
                                 frameFile->sizeHint().height()}) +
                       FRAME_EXTRA_HEIGHT;
    for (QFrame *frame : {frameComboBox, frameEditBoxes, frameFile})
        frame->setFixedHeight(height);
    m_ValidateTimer = new QTimer(this);
    // Single shot, because OnValidateTimerTimeout starts it again after each check; the interval
    // thus counts from the end of one check to the next.
    m_ValidateTimer->setSingleShot(true);
    m_ValidateTimer->setInterval(VALIDATE_INTERVAL_MS);

    // `toggled` also fires when code sets a button, and a switch sends it for both the button
    // turned off and the one turned on. The slot therefore works from the buttons' states and may
    // run twice.
    for (QRadioButton *button : {radioButtonAllFunctions, radioButtonFunction, radioButtonAddrRange})
        connect(button, &QRadioButton::toggled, this, &CDisassemblyExportDialog::OnExportEntityChanged);
    connect(buttonSelectFile, &QToolButton::clicked, this,
            &CDisassemblyExportDialog::OnButtonSelectFileClicked);
    // `clicked` comes from the user only, not from setChecked. Code that selects a format
    // therefore leaves the path's extension alone and has to call UpdateFormatControls itself.
    for (QRadioButton *button : {radioButtonCSV, radioButtonText})
        connect(button, &QRadioButton::clicked, this, &CDisassemblyExportDialog::OnRadioButtonFormatChanged);
    connect(m_ValidateTimer, &QTimer::timeout, this, &CDisassemblyExportDialog::OnValidateTimerTimeout);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CDisassemblyExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CDisassemblyExportDialog::reject);
    connect(editBoxFile, &QLineEdit::textChanged, this, &CDisassemblyExportDialog::Validate);
    connect(editBoxStartAddr, &QLineEdit::textChanged, this, &CDisassemblyExportDialog::Validate);
    connect(editBoxEndAddr, &QLineEdit::textChanged, this, &CDisassemblyExportDialog::Validate);

    // A missing value reads as an empty string, which matches nothing and keeps the CSV button
    // that BuildForm checked.
    const QString format = CRegistry({QStringLiteral("AppData"), objectName()})
                               .GetValue(QLatin1String(kOutputFormatKey))
                               .toString();
    if (format == QLatin1String(kFormatAsm))
        radioButtonText->setChecked(true);
    OnExportEntityChanged();
    UpdateFormatControls();
}

// The format is remembered only after an accepted dialog. The radio buttons can still be read
// here, since child widgets are deleted later, by the base class destructor.
CDisassemblyExportDialog::~CDisassemblyExportDialog()
{
    if (GetResult() == RESULT_ACCEPTED)
        CRegistry({QStringLiteral("AppData"), objectName()})
            .SetValue(QLatin1String(kOutputFormatKey),
                      radioButtonText->isChecked() ? QLatin1String(kFormatAsm) : QLatin1String(kFormatCsv));
}

// Creates the widgets and hands ownership to their Qt parents, so none is deleted by hand. Radio
// buttons exclude each other per parent, which is why the format and the entity buttons sit in
// separate group boxes: each group keeps its own single choice.
void CDisassemblyExportDialog::BuildForm()
{
    setWindowTitle(QStringLiteral("Export Disassembly Data"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    resize(384, 445);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 10);

    auto *groupFormat = new QGroupBox(QStringLiteral("Format"), this);
    groupFormat->setObjectName(QStringLiteral("groupBox_2"));
    auto *formatLayout = new QHBoxLayout(groupFormat);
    radioButtonCSV = new QRadioButton(QLatin1String(kFormatCsv), groupFormat);
    radioButtonCSV->setObjectName(QStringLiteral("radioButtonCSV"));
    radioButtonCSV->setChecked(true);
    radioButtonText = new QRadioButton(QLatin1String(kFormatAsm), groupFormat);
    radioButtonText->setObjectName(QStringLiteral("radioButtonText"));
    formatLayout->addWidget(radioButtonCSV);
    formatLayout->addWidget(radioButtonText);
    formatLayout->addStretch();
    layout->addWidget(groupFormat);

    groupBoxEntity = new QGroupBox(QStringLiteral("Entity"), this);
    groupBoxEntity->setObjectName(QStringLiteral("groupBoxEntity"));
    auto *entityLayout = new QVBoxLayout(groupBoxEntity);
    radioButtonAllFunctions = new QRadioButton(QStringLiteral("Whole Program"), groupBoxEntity);
    radioButtonAllFunctions->setObjectName(QStringLiteral("radioButtonAllFunctions"));
    radioButtonFunction = new QRadioButton(QStringLiteral("Particular Function"), groupBoxEntity);
    radioButtonFunction->setObjectName(QStringLiteral("radioButtonFunction"));
    radioButtonFunction->setChecked(true);
    radioButtonAddrRange = new QRadioButton(QStringLiteral("Address Range"), groupBoxEntity);
    radioButtonAddrRange->setObjectName(QStringLiteral("radioButtonAddrRange"));
    for (QRadioButton *button : {radioButtonAllFunctions, radioButtonFunction, radioButtonAddrRange})
        entityLayout->addWidget(button);
    layout->addWidget(groupBoxEntity);

    groupBoxSetting = new QGroupBox(QStringLiteral("Function"), this);
    groupBoxSetting->setObjectName(QStringLiteral("groupBoxSetting"));
    auto *settingLayout = new QVBoxLayout(groupBoxSetting);
    frameComboBox = DasmDialogFrame("frameComboBox", groupBoxSetting, QFrame::NoFrame);
    auto *comboLayout = new QHBoxLayout(frameComboBox);
    comboLayout->setContentsMargins(0, 0, 0, 0);
    comboBoxFunction = new QComboBox(frameComboBox);
    comboBoxFunction->setObjectName(QStringLiteral("comboBoxFunction"));
    comboBoxFunction->setEditable(true);
    // Typed text must not become a list entry, as it would have no function handle attached.
    comboBoxFunction->setInsertPolicy(QComboBox::NoInsert);
    comboLayout->addWidget(comboBoxFunction);
    frameEditBoxes = DasmDialogFrame("frameEditBoxes", groupBoxSetting, QFrame::NoFrame);
    auto *rangeLayout = new QHBoxLayout(frameEditBoxes);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(8);
    editBoxStartAddr = new QLineEdit(frameEditBoxes);
    editBoxStartAddr->setObjectName(QStringLiteral("editBoxStartAddr"));
    auto *to = new QLabel(QStringLiteral("to"), frameEditBoxes);
    to->setObjectName(QStringLiteral("label"));
    editBoxEndAddr = new QLineEdit(frameEditBoxes);
    editBoxEndAddr->setObjectName(QStringLiteral("editBoxEndAddr"));
    rangeLayout->addWidget(editBoxStartAddr);
    rangeLayout->addWidget(to);
    rangeLayout->addWidget(editBoxEndAddr);
    settingLayout->addWidget(frameComboBox);
    settingLayout->addWidget(frameEditBoxes);
    layout->addWidget(groupBoxSetting);

    auto *groupOptions = new QGroupBox(QStringLiteral("Other Options"), this);
    groupOptions->setObjectName(QStringLiteral("groupBox_3"));
    auto *optionsLayout = new QVBoxLayout(groupOptions);
    checkBoxFilterTrailingNOPs =
        new QCheckBox(QStringLiteral("Remove trailing NOPs at the end of functions"), groupOptions);
    checkBoxFilterTrailingNOPs->setObjectName(QStringLiteral("checkBoxFilterTrailingNOPs"));
    optionsLayout->addWidget(checkBoxFilterTrailingNOPs);
    layout->addWidget(groupOptions);

    // The file row and the buttons come from a shared helper. Its widgets are kept in members
    // because the constructor connects their signals and Validate looks up the OK button.
    const EXPORT_FILE_ROW fileRow = ExportDialog_AddFileAndButtons(this, layout, -1);
    frameFile = fileRow.Frame;
    editBoxFile = fileRow.Edit;
    buttonSelectFile = fileRow.Button;
    buttonBox = fileRow.Buttons;
    GUI_InitDialogStyle(this);
}

// Lists the functions by display name and attaches the ELF handle to each entry, so that functions
// sharing a name remain distinct choices. Functions without a display name are left out.
void CDisassemblyExportDialog::FillFunctions()
{
    if (!comboBoxFunction->isEditable())
        return;
    comboBoxFunction->clear();
    comboBoxFunction->setMinimumWidth(COMBO_MIN_WIDTH);
    std::vector<std::pair<QString, ELF_SYM_HANDLE>> functions;
    for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
        const QString name = ELF_GetSymDisplayName(function);
        if (!name.isEmpty())
            functions.emplace_back(name, function);
    }
    // Names that differ only in letter case compare as equal, and the stable sort keeps those in
    // the order ELF_GetFunctions gave.
    std::stable_sort(functions.begin(), functions.end(), [](const auto &a, const auto &b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    QStringList names;
    for (const auto &[name, handle] : functions) {
        comboBoxFunction->addItem(name);
        // The handle goes on the entry just appended, hence count() - 1. GetExportSettings and
        // SetExportSettings read it back through the same role.
        comboBoxFunction->setItemData(comboBoxFunction->count() - 1, QVariant::fromValue<qulonglong>(handle),
                                      FUNCTION_HANDLE_ROLE);
        names.append(name);
    }
    comboBoxFunction->setCompleter(new QCompleter(names, comboBoxFunction));
}

QString CDisassemblyExportDialog::GetOutputFilePath() const
{
    return CFileFinder::ExpandPath(editBoxFile->text());
}

QString CDisassemblyExportDialog::GetDefaultOutputPath() const
{
    return ExportDialog_DefaultPath(QStringLiteral("Telvo_Disassembly_"),
                                    QLatin1String(radioButtonText->isChecked() ? kExtAsm : kExtCsv));
}

// Takes a snapshot of the widgets. It does not fail on bad input: an unmatched function name gives
// handle 0, and an unusable range leaves the record's initial addresses in place.
DASM_EXPORT_SETTINGS CDisassemblyExportDialog::GetExportSettings() const
{
    DASM_EXPORT_SETTINGS settings;
    settings.Entity = radioButtonAllFunctions->isChecked() ? DASM_EXPORT_WHOLE_PROGRAM
                      : radioButtonFunction->isChecked()   ? DASM_EXPORT_FUNCTION
                                                           : DASM_EXPORT_ADDR_RANGE;
    settings.FilePath = GetOutputFilePath();
    const int index = comboBoxFunction->currentIndex();
    // In an editable combo box the current index can stay on the old entry while the user types.
    // With "main" selected and "mai" in the box the texts differ, so the function is 0 instead of
    // the stale "main".
    settings.Function = index >= 0 && comboBoxFunction->itemText(index) == comboBoxFunction->currentText()
                            ? comboBoxFunction->itemData(index, FUNCTION_HANDLE_ROLE).toULongLong()
                            : 0;
    // Both addresses are taken or neither is, under the same condition as in IsInputValid: they
    // parse, and the end lies above the start.
    U64 start = 0, end = 0;
    if (DasmDialogParseHex(editBoxStartAddr->text(), &start) &&
        DasmDialogParseHex(editBoxEndAddr->text(), &end) && end > start) {
        settings.StartAddr = start;
        settings.EndAddr = end;
    }
    settings.Options = (checkBoxFilterTrailingNOPs->isChecked() ? DASM_EXPORT_REMOVE_TRAILING_NOPS : 0) |
                       (radioButtonCSV->isChecked() ? DASM_EXPORT_AS_CSV : 0);
    settings.MakeFolders = m_MakeFolders;
    switch (settings.Entity) {
    case DASM_EXPORT_WHOLE_PROGRAM:
        settings.EntityText = QStringLiteral("whole program");
        break;
    case DASM_EXPORT_FUNCTION:
        settings.EntityText =
            settings.Function ? ELF_GetSymQualifiedName(settings.Function, false) : QString();
        break;
    default: {
        // Two hex digits per address byte, with 4 bytes assumed while the core is not initialized.
        // EndAddr is exclusive, so the range 0x1000 to 0x1100 reads "0x00001000-0x000010FF" with
        // 4-byte addresses. One is subtracted only when the end is above the start, which keeps an
        // end of 0 from wrapping round.
        const int digits = 2 * int(Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4);
        // The text names the last address, as the command's range form reads it.
        settings.EntityText =
            DasmDialogHex(settings.StartAddr, digits) + QLatin1Char('-') +
            DasmDialogHex(settings.EndAddr - (settings.EndAddr > settings.StartAddr), digits);
        break;
    }
    }
    return settings;
}

// Loads a settings record into the widgets. The entity is resolved first, so the function and the
// addresses shown come from the resolved copy.
void CDisassemblyExportDialog::SetExportSettings(const DASM_EXPORT_SETTINGS &settings)
{
    const DASM_EXPORT_SETTINGS resolved = DasmExport_ResolveEntity(settings);
    m_MakeFolders = settings.MakeFolders;
    editBoxFile->setText(resolved.FilePath);
    int current = -1;
    // Searches by handle, not by name, as names can repeat. A handle of 0 skips the search, and
    // without a match the index stays -1, which selects no entry.
    for (int i = 0; resolved.Function != 0 && i < comboBoxFunction->count(); ++i)
        if (comboBoxFunction->itemData(i, FUNCTION_HANDLE_ROLE).toULongLong() == resolved.Function) {
            current = i;
            break;
        }
    comboBoxFunction->setCurrentIndex(current);
    editBoxStartAddr->setText(QStringLiteral("0x") + QString::number(resolved.StartAddr, 16).toUpper());
    editBoxEndAddr->setText(QStringLiteral("0x") + QString::number(resolved.EndAddr, 16).toUpper());
    checkBoxFilterTrailingNOPs->setChecked(resolved.Options & DASM_EXPORT_REMOVE_TRAILING_NOPS);
    (resolved.Options & DASM_EXPORT_AS_CSV ? radioButtonCSV : radioButtonText)->setChecked(true);
    (resolved.Entity == DASM_EXPORT_WHOLE_PROGRAM ? radioButtonAllFunctions
     : resolved.Entity == DASM_EXPORT_FUNCTION    ? radioButtonFunction
                                                  : radioButtonAddrRange)
        ->setChecked(true);
    // Needed because setChecked sends no `clicked`. It also overrides the entity set just above:
    // with the assembly format the whole program is selected whatever the record asked for.
    UpdateFormatControls();
}

// An empty path passes; only a non-empty one is checked. The addresses count only for a CSV export
// of a range, so leftovers in hidden boxes cannot block the OK button. Equal addresses fail,
// because with an exclusive end they would cover nothing.
bool CDisassemblyExportDialog::IsInputValid() const
{
    const QString path = GetOutputFilePath();
    if (!path.isEmpty() && !VFile::IsValidPath(path))
        return false;
    if (!radioButtonAddrRange->isChecked() || !radioButtonCSV->isChecked())
        return true;
    U64 start = 0, end = 0;
    return DasmDialogParseHex(editBoxStartAddr->text(), &start) &&
           DasmDialogParseHex(editBoxEndAddr->text(), &end) && start < end;
}

void CDisassemblyExportDialog::Validate()
{
    if (QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsInputValid());
}

// Fits the height to the rows now visible. The width is pinned so that adjustSize cannot change
// it, then both limits are released, or the user could no longer resize the dialog sideways.
// Callers have usually just changed a choice, so the input is checked again too.
void CDisassemblyExportDialog::AdjustHeightKeepingWidth()
{
    const int width = this->width();
    setFixedWidth(width);
    adjustSize();
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    Validate();
}

void CDisassemblyExportDialog::OnExportEntityChanged()
{
    const bool range = radioButtonAddrRange->isChecked();
    frameEditBoxes->setVisible(range);
    frameComboBox->setVisible(!range);
    groupBoxSetting->setTitle(range ? QStringLiteral("Address Range") : QStringLiteral("Function"));
    // The group holds details for a CSV export of one function or a range; the whole program needs
    // none.
    groupBoxSetting->setVisible(!radioButtonAllFunctions->isChecked() && radioButtonCSV->isChecked());
    AdjustHeightKeepingWidth();
}

// Runs on a user's click only. It swaps the extension and otherwise keeps the path the user
// entered, so "/tmp/a.csv" becomes "/tmp/a.asm".
void CDisassemblyExportDialog::OnRadioButtonFormatChanged()
{
    const bool text = radioButtonText->isChecked();
    editBoxFile->setText(
        DasmDialogWithExtension(editBoxFile->text(), QLatin1String(text ? kExtAsm : kExtCsv)));
    UpdateFormatControls();
}

// Applies the format's limits to the entity choice. Going back to CSV enables the entity buttons
// again but does not restore the earlier choice: the whole program stays selected.
void CDisassemblyExportDialog::UpdateFormatControls()
{
    if (radioButtonText->isChecked()) {
        // An assembly-code export always covers the whole program.
        radioButtonAllFunctions->setChecked(true);
        groupBoxEntity->setEnabled(false);
        // Set here as well, since OnExportEntityChanged does not run when the whole program was
        // already selected and no button toggles.
        groupBoxSetting->setVisible(false);
    } else {
        groupBoxEntity->setEnabled(true);
        groupBoxSetting->setVisible(!radioButtonAllFunctions->isChecked());
    }
    AdjustHeightKeepingWidth();
}

void CDisassemblyExportDialog::OnButtonSelectFileClicked()
{
    // The file dialog's filters match case-sensitively: both cases of each extension.
    const QString filter = radioButtonCSV->isChecked()
                               ? QStringLiteral("CSV Files (*.csv *.CSV)")
                               : QStringLiteral("Assembly Code Files (*.s *.S *.asm *.ASM)");
    const QString chosen = GUI_GetSaveFileName(GUI_GetMainWindow(), GUI_GetMainWindow(),
                                               QStringLiteral("Export Disassembly Data"), GetOutputFilePath(),
                                               filter + QStringLiteral(";;All Files (*)"), true);
    // An empty result means no file was chosen, and the path in the box is kept.
    if (!chosen.isEmpty())
        editBoxFile->setText(chosen);
    Validate();
}

// Repeats the check while the dialog is open, so the OK button also follows changes that no text
// signal reports. A hidden dialog does not start the timer again.
void CDisassemblyExportDialog::OnValidateTimerTimeout()
{
    Validate();
    if (isVisible())
        m_ValidateTimer->start();
}

// Prepares each showing. The format has to be settled before the default path is built, because
// the path's extension follows it, and the size before centring. The default path replaces
// whatever the file box held.
void CDisassemblyExportDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    radioButtonText->setEnabled(DasmExport_IsAsmAvailable());
    // Falls back to CSV when the assembly export is not available at this showing, even if the
    // registry or a settings record had selected it.
    if (!radioButtonText->isEnabled() && radioButtonText->isChecked()) {
        radioButtonCSV->setChecked(true);
        UpdateFormatControls();
    }
    editBoxFile->setText(GetDefaultOutputPath());
    Validate();
    // The width is counted in digits of the application font, so it grows with the font; the
    // height stays as fitted.
    resize(WIDTH_IN_DIGITS * GUI_GetTextWidth(FONT_APP, QStringLiteral("0")), height());
    GUI_CenterOnParent(this);
    m_ValidateTimer->start();
}

void CDisassemblyExportDialog::hideEvent(QHideEvent *event)
{
    m_ValidateTimer->stop();
    CDialog::hideEvent(event);
}

void CDisassemblyExportDialog::accept()
{
    // Not replacing an existing file ends the dialog without an export.
    if (!ExportDialog_MayWrite(GetOutputFilePath())) {
        reject();
        return;
    }
    CDialog::accept();
}

// Common end of both exports. It undoes the wait cursor and the progress display, so each path
// that set them must come through here exactly once: override cursors stack, and a missed restore
// would leave the wait cursor on. FileExported is sent only for a written file, and `written` is
// passed back unchanged.
bool CDisassemblyExportDialog::FinishExport(bool written, const QString &fileName)
{
    StatusBarProgressEnd();
    QApplication::restoreOverrideCursor();
    if (written)
        emit FileExported(fileName);
    return written;
}

// The writer fills `fileName`, which is then reported through FileExported if the export
// succeeded.
bool CDisassemblyExportDialog::ExportCSV()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusBarProgressStart(0, DASM_DIALOG_PROGRESS_PERCENT, DasmDialogProgressMessage());
    QString fileName;
    const bool written = DasmExport_WriteCsv(GetExportSettings(), &fileName);
    return FinishExport(written, fileName);
}

// Builds the whole text in memory through CDASM and only then opens the output file, so a failed
// text export leaves an existing file untouched. Of the settings it uses the NOP option, the path
// and the folder flag, not the entity.
bool CDisassemblyExportDialog::ExportAsm()
{
    const DASM_EXPORT_SETTINGS settings = GetExportSettings();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusBarProgressStart(0, DASM_DIALOG_PROGRESS_PERCENT, DasmDialogProgressMessage());
    // The version is packed into one decimal number: 2.3.4 gives 2 * 10000 + 3 * 100 + 4 = 20304.
    // Minor and revision must stay below 100, or they would run into the part before them.
    const CDASM_OPTIONS options = {
        (settings.Options & DASM_EXPORT_REMOVE_TRAILING_NOPS) ? U32(CDASM_REMOVE_TRAILING_NOPS) : 0u,
        DASM_DIALOG_MAX_FUNC_ALIGN,
        U32(App::VERSION_MAJOR * 10000 + App::VERSION_MINOR * 100 + App::VERSION_REVISION)};
    CDASM_CONTEXT *context = nullptr;
    // Only the file name is passed on, without its folder. The named byte array keeps the pointer
    // from constData() valid until after the context is destroyed; a temporary would end with its
    // statement.
    const QByteArray programName = QFileInfo(App::GetProgramFilePath()).fileName().toUtf8();
    if (CDASM::Create(ELFAPI_GetProgramFile(), programName.constData(), &options, &context) != CDASM_OK) {
        LOG_Warning(QStringLiteral("Export.Disassembly: the program cannot be exported as assembly code"));
        // No callback is installed yet and no context needs destroying, so only the cursor and the
        // progress have to be undone.
        return FinishExport(false, QString());
    }
    CDASM::SetLogCallback(DasmDialogAsmLog);
    // Forgets the last export's percentage, so that the first report, even 0, reaches the status
    // bar.
    g_LastAsmProgress = -1;
    CDASM::SetProgressCallback(DasmDialogAsmProgress);
    const char *text = nullptr;
    const QByteArray outputPath = settings.FilePath.toUtf8();
    bool written = false;
    QString fileName;
    if (CDASM::ExportText(context, outputPath.constData(), &text) == CDASM_OK && text) {
        CExportFile file(QStringLiteral("Export.Disassembly"), settings.FilePath, settings.MakeFolders);
        if (file.Open()) {
            // The length comes from the context, and the bytes are copied while it still exists;
            // Destroy must stay after this.
            file.Write(QByteArray(text, qsizetype(CDASM::GetTextLength(context))));
            // Finish decides whether the export counts as written, and the name is read from the
            // file object afterwards.
            written = file.Finish();
            fileName = file.FileName();
        }
    }
    // The callbacks are set without a context and would outlast this one, so they are removed on
    // success and failure alike before it is destroyed.
    CDASM::SetLogCallback(nullptr);
    CDASM::SetProgressCallback(nullptr);
    CDASM::Destroy(context);
    return FinishExport(written, fileName);
}
