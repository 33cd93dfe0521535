#pragma once

// "Export Code Profile Data": the user picks the scope (the whole application, or files and
// functions checked in a tree), the form (text report, or a CSV table of functions, source
// lines or instructions), full file paths and the output file. The window runs Export.CodeProfile
// with the dialog's path, option word and item list; the command's exporter builds a hidden
// instance of the same class, which applies them and writes the file. GUI thread only.

#include "gui/DialogBase.h"
#include "trace/profile/export/CodeProfileExport.h"

#include <vector>

class CCodeProfileExportDataModel;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;

class CCodeProfileExportDialog : public CDialog
{
    Q_OBJECT

public:
    enum : int
    {
        VALIDATE_INTERVAL_MS = 500,
        WIDTH_IN_DIGITS = 60,
        // Deeper rows are not looked at when an item list is made or applied.
        MAX_SELECTION_DEPTH = 10,
        COVERAGE_COLUMN_WIDTH = 45,
        PROFILE_COLUMN_WIDTH = 30,
        NAME_COLUMN_MARGIN = 4,
        REPORT_PROGRESS_MAXIMUM = 100000,
    };

    explicit CCodeProfileExportDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCodeProfileExportDialog() override;

    CCodeProfileExportDataModel *GetModel() const { return m_Model; }
    QTreeView *GetTreeView() const { return treeView; }
    // The rules whose filtered figures the tree and the files show (the window's).
    void SetFilters(const CP_EXPORT_FILTERS &filters);
    void SetMakeFolders(bool makeFolders) { m_MakeFolders = makeFolders; }
    // The report's head; a null date is today.
    void SetReportHead(const QString &projectPath, const QString &programPath, const QDate &date);
    void SetFilePathText(const QString &text);

    U32 GetOptions() const;
    QString GetFilePath() const;
    QString GetDefaultFileName() const;
    QString GetDefaultFilePath() const;
    // The keys of the topmost fully checked rows; empty when everything is checked.
    QStringList GetSelectedItems() const;
    // Checks the rows the entries name, each with everything below it.
    void SelectItems(const QStringList &items);
    bool IsInputValid() const;

    // Writes the CSV table or the report; false when no complete file was written.
    bool Export(const QString &path, U32 options, const QStringList &items);
    void ApplyOptions(U32 options, const QStringList &items);
    // The scope test: whether a row (with the rows below it) is exported.
    bool IsExported(const CCodeProfileItem &item) const;
    // The name FileExported announced last.
    QString GetWrittenFileName() const { return m_WrittenName; }

public slots:
    void accept() override;
    void ExpandAll();
    void CollapseAll();
    void SelectAll();
    void UnselectAll();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void OnExportScopeChanged();
    void OnOutputFormatChanged();
    void OnButtonSelectFileClicked();
    void OnCheckboxPathsToggled();
    void OnContextMenuRequested();
    void ValidateInput();

private:
    bool WriteCsv(const QString &path, U32 options, const QStringList &items);
    bool WriteCsvFile(const QString &path, U32 options);
    bool WriteReport(const QString &path, U32 options, const QStringList &items);
    void CollectRows(CCodeProfileItem *item, U32 options);
    void CollectSelected(const CCodeProfileItem &item, int depth, QStringList *items) const;
    void SelectMatching(CCodeProfileItem &item, const QStringList &items, int depth);
    int LongestName(CCodeProfileItem &item);
    QString ReportRows(CCodeProfileItem &item, bool coverage, CP_STATS *totals, int depth);
    void BuildForm();

    QTimer *m_ValidateTimer = nullptr;
    CCodeProfileExportDataModel *m_Model = nullptr; // owned through the tree view
    std::vector<CCodeProfileItem *> m_ExportRows;   // rows of the last CSV export, in the model's tree
    CP_REPORT_TABLE m_CoverageTable;
    CP_REPORT_TABLE m_ProfileTable;
    bool m_MakeFolders = true;
    QString m_ProjectPath;
    QString m_ProgramPath;
    QDate m_ReportDate;
    QString m_WrittenName;

    QGroupBox *groupBoxScope = nullptr;
    QRadioButton *radioButtonApplication = nullptr;
    QRadioButton *radioButtonSelectedFuncs = nullptr;
    QFrame *frameTreeView = nullptr;
    QTreeView *treeView = nullptr;
    QRadioButton *radioButtonFormatText = nullptr;
    QRadioButton *radioButtonFormatCSV = nullptr;
    QGroupBox *groupBoxCSVOptions = nullptr;
    QRadioButton *radioButtonCSVFuncs = nullptr;
    QRadioButton *radioButtonCSVLines = nullptr;
    QRadioButton *radioButtonCSVInsts = nullptr;
    QCheckBox *checkBoxExportFilePaths = nullptr;
    QLineEdit *editBoxFile = nullptr;
    QToolButton *buttonSelectFile = nullptr;
    QDialogButtonBox *buttonBox = nullptr;
};
