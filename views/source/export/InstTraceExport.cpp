/*
 * Writes the registered trace as a CSV table and provides the dialog that collects its limit and
 * path. RunExport warms the instruction cache and hands over to ExportCSV, which opens the file,
 * writes the header, the PC row and the instructions line by line, and announces the file once it
 * is complete. The sizes come from SetTraceCounts, not from the trace, so that call must come
 * before an export. One row state runs through the whole table, so labels and source lines are
 * compared across display lines too.
 */
#include "views/source/export/InstTraceExport.h"

#include "device/Device.h"
#include "device/plugins/CorePluginHost.h"
#include "device/plugins/InstCache.h"
#include "foundation/AppEnv.h"
#include "foundation/FileFinder.h"
#include "foundation/FileKinds.h"
#include "foundation/Log.h"
#include "foundation/Messages.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/VFile.h"
#include "gui/CsvCell.h"
#include "gui/DialogHelpers.h"
#include "gui/Fonts.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusBar.h"
#include "program/model/queries/ScopeQueries.h"
#include "program/model/queries/SymAttributes.h"
#include "views/source/export/ExportDialogParts.h"
#include "views/source/export/ExportFile.h"
#include "views/source/export/ExportRows.h"

#include <QApplication>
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr I32 MSG_TRACE_EXPORT_INVALID_PATH = 19;
constexpr I32 MSG_EXPORTING_TRACE = 169;
constexpr int TRACE_PROGRESS_PERCENT = 100;
constexpr I64 TRACE_PC_ROW_INDEX = -1;
// Stands for "no device, no PC". The row writer tests for it and then asks for no instruction at
// that address.
constexpr U64 kTraceNoPc = ~U64(0);

// Borrowed, not owned: whoever registers a trace must register null before destroying it.
IInstTraceLines *g_Trace = nullptr;

QString TraceExportMessage(I32 id)
{
    char text[256] = {};
    Msg_GetMessage(id, text, I32(sizeof text));
    return QString::fromUtf8(text);
}

U64 TraceExportPc()
{
    const CDevice *device = CDevice::GetExisting();
    return device ? device->GetCurrentPC() : kTraceNoPc;
}

} // namespace

void InstTraceExport_SetTrace(IInstTraceLines *trace)
{
    g_Trace = trace;
}

IInstTraceLines *InstTraceExport_GetTrace()
{
    return g_Trace;
}

QString InstTraceExport_Header(int timestampFormat)
{
    // Stays empty for the off format and for unknown values, which gives the column title
    // "Timestamp[]".
    QString unit;
    switch (timestampFormat) {
    case TIMESTAMP_FORMAT_INSTS:
        unit = QStringLiteral("#Insts");
        break;
    case TIMESTAMP_FORMAT_CYCLES:
        unit = QStringLiteral("Cycles");
        break;
    case TIMESTAMP_FORMAT_TIME:
        unit = QStringLiteral("s");
        break;
    default:
        break;
    }
    return QStringLiteral("Timestamp[") + unit +
           QStringLiteral("],Address,Encoding,Length,Type,Opcode,Operands,Label,Source");
}

CInstTraceExportDialog::CInstTraceExportDialog(QWidget *parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("InstTraceExportDialog"));
    setWindowTitle(QStringLiteral("Export Instruction Trace Data"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    resize(328, 198);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 10);

    auto *groupCount = new QGroupBox(QStringLiteral("Maximum Instruction Count"), this);
    groupCount->setObjectName(QStringLiteral("groupBoxInstCnt"));
    auto *countLayout = new QVBoxLayout(groupCount);
    countLayout->setSpacing(3);
    editBoxInstCnt = new QLineEdit(QStringLiteral("1.2M"), groupCount);
    editBoxInstCnt->setObjectName(QStringLiteral("editBoxInstCnt"));
    auto *hint = new QLabel(QStringLiteral("    e.g:   4M,     2.2G,..."), groupCount);
    hint->setObjectName(QStringLiteral("labelInstCnt"));
    countLayout->addWidget(editBoxInstCnt);
    countLayout->addWidget(hint);
    layout->addWidget(groupCount);

    const EXPORT_FILE_ROW fileRow = ExportDialog_AddFileAndButtons(this, layout, 10);
    editBoxFile = fileRow.Edit;
    buttonSelectFile = fileRow.Button;
    buttonBox = fileRow.Buttons;
    GUI_InitDialogStyle(this);

    m_ValidateTimer = new QTimer(this);
    // Single shot, because the timeout handler starts it again itself, and only while the dialog
    // is visible.
    m_ValidateTimer->setSingleShot(true);
    m_ValidateTimer->setInterval(VALIDATE_INTERVAL_MS);
    connect(m_ValidateTimer, &QTimer::timeout, this, &CInstTraceExportDialog::OnValidateTimerTimeout);
    connect(buttonSelectFile, &QToolButton::clicked, this,
            &CInstTraceExportDialog::OnButtonSelectFileClicked);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CInstTraceExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CInstTraceExportDialog::reject);
    // Typing in the path box updates OK at once; the timer catches changes that come without an
    // edit, such as a variable in the path expanding differently.
    connect(editBoxFile, &QLineEdit::textChanged, this, &CInstTraceExportDialog::Validate);
}

QString CInstTraceExportDialog::GetFilePath() const
{
    return CFileFinder::ExpandPath(editBoxFile->text());
}

U64 CInstTraceExportDialog::GetMaxInstCount() const
{
    bool ok = false;
    const double value = Util::ParseNumberWithUnit(editBoxInstCnt->text(), Util::UNIT_COUNT, &ok);
    // Testing for a positive value keeps a negative one out of the unsigned conversion. The result
    // is tested for 0 again because fractions are cut: 0.5 is positive but becomes 0, and so falls
    // back to the system variable.
    const U64 count = ok && value > 0 ? U64(value) : 0;
    return count != 0 ? count : SysVar_GetValue(SysVar_GetRow(VAR_TRACE_MAX_INST_CNT));
}

void CInstTraceExportDialog::SetMaxInstCountText(const QString &text)
{
    editBoxInstCnt->setText(text);
}

void CInstTraceExportDialog::SetFilePathText(const QString &text)
{
    editBoxFile->setText(text);
}

void CInstTraceExportDialog::SetTraceCounts(U64 instCount, U64 lineCount)
{
    m_TraceInstCount = instCount;
    m_TraceLineCount = lineCount;
}

bool CInstTraceExportDialog::IsInputValid() const
{
    const QString path = GetFilePath();
    // An empty path is valid input: the export then goes to a new virtual file.
    return path.isEmpty() || VFile::IsValidPath(path);
}

void CInstTraceExportDialog::Validate()
{
    if (QPushButton *ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsInputValid());
}

void CInstTraceExportDialog::OnValidateTimerTimeout()
{
    Validate();
    if (isVisible())
        m_ValidateTimer->start();
}

void CInstTraceExportDialog::OnButtonSelectFileClicked()
{
    const QString chosen =
        GUI_GetSaveFileName(GUI_GetMainWindow(), GUI_GetMainWindow(),
                            QStringLiteral("Export Instruction Trace Data"), GetFilePath(),
                            // The file dialog's filters match case-sensitively: both cases of the extension.
                            QStringLiteral("CSV Files (*.csv *.CSV);;") + VFile::GetAllFilesFilter(), true);
    // An empty result means that nothing was chosen, so the path already in the box stays.
    if (!chosen.isEmpty())
        editBoxFile->setText(chosen);
    Validate();
}

void CInstTraceExportDialog::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    // Each showing puts the default path in the box, replacing earlier text, including any set
    // through SetFilePathText before the dialog was shown.
    editBoxFile->setText(
        ExportDialog_DefaultPath(QStringLiteral("Telvo_Instruction_Trace_"), QStringLiteral("csv")));
    Validate();
    resize(WIDTH_IN_DIGITS * GUI_GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
    GUI_CenterOnParent(this);
    m_ValidateTimer->start();
}

void CInstTraceExportDialog::hideEvent(QHideEvent *event)
{
    m_ValidateTimer->stop();
    CDialog::hideEvent(event);
}

void CInstTraceExportDialog::accept()
{
    // Not replacing an existing file keeps the dialog open for another name.
    if (ExportDialog_MayWrite(GetFilePath()))
        CDialog::accept();
}

bool CInstTraceExportDialog::RunExport(const QString &path)
{
    // Override cursors stack in Qt. ExportCSV pushes and pops its own, so the wait cursor set here
    // lasts until the matching restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Every function's code in the instruction cache before the rows ask for their texts.
    QAddrRanges ranges;
    for (ELF_SYM_HANDLE function : ELF_GetFunctions()) {
        const CAddrRange range = ELF_GetSymAddrRange(function);
        // Symbols without a size or with an all-ones start address have no code range to analyse.
        if (range.size != 0 && range.start != ~U64(0))
            ranges.append(range);
    }
    if (!ranges.isEmpty())
        InstCache_AnalyzeRanges(ranges);
    const bool written = ExportCSV(path);
    QApplication::restoreOverrideCursor();
    return written;
}

bool CInstTraceExportDialog::ExportCSV(const QString &path)
{
    if (!path.isEmpty() && !VFile::IsValidPath(path)) {
        LOG_Error(TraceExportMessage(MSG_TRACE_EXPORT_INVALID_PATH));
        return false;
    }
    IInstTraceLines *trace = g_Trace;
    CExportFile file(QStringLiteral("Export.Trace"), path, m_MakeFolders);
    // Nothing has been changed yet at this point, so returning needs no cursor or progress bar to
    // be restored.
    if (!file.Open())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusBarProgressStart(0, TRACE_PROGRESS_PERCENT, TraceExportMessage(MSG_EXPORTING_TRACE));
    StatusBarProgressSetValue(1);

    // The smaller of the limit and the trace size. Without SetTraceCounts the size is 0 and only
    // the header is written.
    const U64 count = std::min(GetMaxInstCount(), m_TraceInstCount);
    const int format = int(SysVar_GetValue(SysVar_GetRow(PREF_TIMESTAMP_FORMAT)));
    file.Write((InstTraceExport_Header(format) + QLatin1Char('\n')).toLatin1());
    const int addrDigits = int(2 * (Core::IsInitialized() ? Core::GetStaticInfo().AddrSize : 4));
    // With 8 digits this is (1 << 32) - 1, or FFFFFFFF. Sixteen digits would shift a 64-bit value
    // by 64, which C++ leaves undefined, so that case takes all ones directly.
    const U64 addrMask = addrDigits >= 16 ? ~U64(0) : (U64(1) << (4 * addrDigits)) - 1;

    // Exactly `count` rows, the PC row first, then the trace's instructions in their display
    // lines (an empty line between lines); a count of 0 writes the header only.
    U64 written = 0;
    // Matches the value already shown by the progress bar, so the first rows of a long export
    // don't set it again.
    int lastPercent = 1;
    EXPORT_ROW_STATE state;
    const auto writeRow = [&](I64 index, U64 address, bool firstOfLine) {
        QString row =
            CsvCell_Text(trace ? trace->GetTimestampText(index) : QStringLiteral("PC")) + QLatin1Char(',');
        // Without a PC the row shows the highest address of the target's width and leaves the
        // cells after it empty.
        if (address == kTraceNoPc)
            row += QStringLiteral("%1,,,,,,,").arg(addrMask, addrDigits, 16).toUpper();
        else
            row += ExportRow_Cells(address, ExportRow_GetLength(address), firstOfLine, &state);
        file.Write((row + QLatin1Char('\n')).toLatin1());
        ++written;
        // The division is sound because rows are written only when count is above 0. With 200
        // rows, row 1 gives 1 and row 2 gives 2, so the bar moves on every second row rather than
        // on each.
        const int percent = int(TRACE_PROGRESS_PERCENT * written / count) + 1;
        if (percent != lastPercent) {
            lastPercent = percent;
            StatusBarProgressSetValue(percent);
            // Lets the window repaint during a long export while clicks and keys are held back, so
            // the user can't start another action in the middle of it.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    // The PC row uses up one of the count: with a count of 3, the table holds the PC row and
    // instructions 0 and 1.
    if (count > 0)
        writeRow(TRACE_PC_ROW_INDEX, TraceExportPc(), true);
    // Runs on across display lines and is not reset: after a first line of 2 instructions, the
    // second line starts at index 2.
    U64 index = 0;
    for (U64 line = 0; trace && written < count && line < m_TraceLineCount; ++line) {
        const U64 width = trace->GetLineInstCount(line);
        // An empty display line is passed over before the separator is written, so it leaves no
        // extra blank line.
        if (width == 0)
            continue;
        file.Write(QByteArray("\n"));
        // The limit is tested here too, since it may be reached inside a line. The first row of a
        // line asks for its enclosing function as label, because a line may start in the middle of
        // one.
        for (U64 k = 0; k < width && written < count; ++k, ++index)
            writeRow(I64(index), trace->GetInstAddr(index), k == 0);
    }
    const bool complete = file.Finish();
    StatusBarProgressEnd();
    QApplication::restoreOverrideCursor();
    // Listeners hear only of complete files; a failed export is reported through the return value
    // and the log.
    if (complete)
        emit FileExported(file.FileName());
    return complete;
}
