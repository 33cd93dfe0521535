#pragma once

// The instruction-trace export: the recorded instructions as a CSV table (time stamp, address,
// encoding, length, type, opcode, operands, label, source), grouped by the display lines of the
// trace's line layout. CInstTraceExportDialog is the dialog in which the user picks the maximum
// count and the file, and the object that runs the export; Export.Trace builds one without
// showing it. The trace itself is read through IInstTraceLines, which the owner of the trace
// store registers. GUI thread only.

#include "foundation/Types.h"
#include "gui/DialogBase.h"

#include <QString>

class QDialogButtonBox;
class QLineEdit;
class QTimer;
class QToolButton;

// What the export reads of a trace: its instructions by index and its display lines.
class IInstTraceLines
{
public:
    virtual ~IInstTraceLines() = default;
    virtual U64 GetNumInsts() const = 0;
    virtual U64 GetNumLines() const = 0;
    // Instructions of display line `line`; 0 when none.
    virtual U64 GetLineInstCount(U64 line) const = 0;
    // The address of instruction `index` (0 and up).
    virtual U64 GetInstAddr(U64 index) const = 0;
    // "PC" for index -1, "** REF **" for the time reference, else the time stamp in the format
    // PREF_TIMESTAMP_FORMAT selects.
    virtual QString GetTimestampText(I64 index) const = 0;
};

// The trace the export reads; null when there is none. The store's owner registers it.
void InstTraceExport_SetTrace(IInstTraceLines *trace);
IInstTraceLines *InstTraceExport_GetTrace();

// Time-stamp formats (PREF_TIMESTAMP_FORMAT).
enum INST_TRACE_TIMESTAMP_FORMATS : int
{
    TIMESTAMP_FORMAT_OFF = 0,
    TIMESTAMP_FORMAT_INSTS = 1,
    TIMESTAMP_FORMAT_CYCLES = 2,
    TIMESTAMP_FORMAT_TIME = 3,
};

// The header line (without its LF) for a time-stamp format.
QString InstTraceExport_Header(int timestampFormat);

class CInstTraceExportDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        VALIDATE_INTERVAL_MS = 100,
        WIDTH_IN_DIGITS = 55,
    };

    explicit CInstTraceExportDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString GetFilePath() const;
    // The count typed, with k/M/G/T/P suffixes; VAR_TRACE_MAX_INST_CNT when unreadable or 0.
    U64 GetMaxInstCount() const;
    void SetMaxInstCountText(const QString &text);
    void SetFilePathText(const QString &text);
    // The trace's sizes at export time.
    void SetTraceCounts(U64 instCount, U64 lineCount);
    // A missing folder is made only for a path the user typed or chose.
    void SetMakeFolders(bool makeFolders) { m_MakeFolders = makeFolders; }
    bool IsInputValid() const;

    // Analyses the code and writes the file; false, reported, when no complete file was written.
    bool RunExport(const QString &path);
    bool ExportCSV(const QString &path);

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void OnButtonSelectFileClicked();
    void OnValidateTimerTimeout();

private:
    void Validate();

    QTimer *m_ValidateTimer = nullptr;
    U64 m_TraceInstCount = 0;
    U64 m_TraceLineCount = 0;
    bool m_MakeFolders = true;
    QLineEdit *editBoxInstCnt = nullptr;
    QLineEdit *editBoxFile = nullptr;
    QToolButton *buttonSelectFile = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
