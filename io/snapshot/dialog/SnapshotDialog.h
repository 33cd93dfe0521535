#pragma once

// "Save Debug Snapshot" / "Load Debug Snapshot": the modal dialog in which the user chooses what a
// debug snapshot holds and where it goes, or which snapshot to load. In save mode it shows the
// section boxes (each a save flag), the memory regions and registers to save (each chosen in a
// dialog of its own) and the output path; in load mode the path and a preview of the file's info
// text. The section choices live in the settings store, the region and register choices in the
// project's user file. It also shows the diagnostics a snapshot load collected.
//
// One process-wide instance (GetInstance), parented to the main window; the snapshot commands
// reach it through the dialog hooks of the snapshot host (SnapshotDialog_RegisterHooks).
// GUI thread only.

#include "foundation/Types.h"
#include "gui/DialogBase.h"
#include "io/snapshot/SnapshotHost.h"

#include <QList>
#include <QString>
#include <QStringList>

class CMemMapConfigDialog;
class CRegisterSelectionDialog;
class CUserFile;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QToolButton;

class CSnapshotDialog : public CDialog
{
    Q_OBJECT

public:
    // The section boxes in save-flag order: box i clears flag 1 << i.
    enum SECTION_BOXES : int
    {
        BOX_RAM = 0,
        BOX_REGS = 1,
        BOX_TRACE = 2,
        BOX_POWER_TRACE = 3,
        BOX_HSS = 4,
        BOX_TERMINAL = 5,
        BOX_CONSOLE = 6,
        SECTION_BOX_COUNT = 7,
    };
    // Size when shown, in widths of "0" and line heights of the application font.
    static constexpr int WIDTH_IN_CHARS = 70;
    static constexpr int HEIGHT_IN_LINES = 25;
    static constexpr int PREVIEW_MIN_LINES = 9; // the info text's lines

    // The dialog, created on first use with the main window as parent.
    static CSnapshotDialog *GetInstance();
    // Writes the section choices and frees the dialog (at quit, and between tests).
    static void DestroyInstance();

    explicit CSnapshotDialog(QWidget *parent = nullptr);
    // Writes the save flags to the settings store.
    ~CSnapshotDialog() override;

    // Switches the form to a mode: the save part or the preview shown, the titles set.
    void SetMode(SNAPSHOT_DIALOG_MODE mode);
    SNAPSHOT_DIALOG_MODE GetMode() const { return m_Mode; }
    // Runs the dialog modally in a mode; true when it was accepted with a path, which is then
    // stored in *path (and the save flags in *flags; either may be null). A second snapshot
    // operation is not started while one runs: false at once then.
    bool Run(SNAPSHOT_DIALOG_MODE mode, QString *path, U32 *flags);

    QString GetFilePath() const;
    void SetFilePath(const QString &path);
    // The project file's name without its extension, "_", today as YYMMDD and ".vorsnap", in the
    // default folder of file dialogs; the bare name when that path is not valid.
    static QString GetDefaultFilePath();

    // A cleared box sets its flag (SNAPSHOT_SAVE_FLAGS).
    U32 GetSaveFlags() const;
    // Checks every box whose flag is clear and clears the others, then updates Select All.
    void SetSaveFlags(U32 flags);

    // The memory regions to save (ranges that cannot be held left out), the CPU register indexes
    // and the memory-mapped registers of the register selection.
    QList<SNAPSHOT_MEMORY_REGION> GetRegions() const;
    QList<U32> GetSelectedRegisters() const;
    QList<SNAPSHOT_MEM_MAPPED_REGISTER> GetSelectedMemMappedRegisters() const;
    SNAPSHOT_SELECTION GetSelection() const;
    // Back to the default regions (the device's flash and RAM, the program file's sections) and
    // the default register selection; forgets the user-file lines of the project before.
    void ResetSelection();

    // Whether the preview of the current path showed a snapshot's info.
    bool IsPreviewValid() const { return m_PreviewValid; }
    // Adds diagnostics to those not shown yet and, when there are any, shows them once, naming
    // `path` (the file of the save or load; empty: the dialog's own path); the diagnostics
    // dialog's Open button runs File.OpenProjectInEditor.
    void ShowLoadDiagnostics(const QStringList &diagnostics, const QString &path = QString());

    // The region and register choices from the project's user file; malformed lines are logged
    // as warnings and skipped.
    void ConfigureUser(CUserFile &userFile) override;
    // The same from the user file's lines (all of them: warnings name their index).
    void ApplyUserLines(const QStringList &lines);
    // Whether a user-file line is one of the dialog's.
    static bool IsUserLine(const QString &line);
    // The "SnapshotMemoryRegion" and "SnapshotRegister" lines: the choices saved with the child
    // dialogs' Save to Project, else the lines the user file held.
    QString GetUserConfigStr() override;
    // The register lines' form: SnapshotRegister="<path>", '"' and '\' escaped.
    static QString FormatRegisterLine(const QString &path);

    CMemMapConfigDialog *GetMemoryRegionDialog() const { return m_RegionDialog; }
    CRegisterSelectionDialog *GetRegisterDialog() const { return m_RegisterDialog; }
    QCheckBox *GetSectionBox(int box) const { return m_SectionBoxes[box]; }
    QCheckBox *GetSelectAllBox() const { return m_SelectAll; }
    QLineEdit *GetFileEdit() const { return m_FileEdit; }
    QPushButton *GetOkButton() const;
    QLabel *GetPropertyLabel() const { return m_PropertyLabel; }
    QLabel *GetValueLabel() const { return m_ValueLabel; }
    QFrame *GetSaveFrame() const { return m_SaveFrame; }
    QGroupBox *GetFileGroup() const { return m_FileGroup; }
    QGroupBox *GetInfoGroup() const { return m_InfoGroup; }

public slots:
    // Refreshes the preview (load mode) and whether OK may be pressed.
    void OnFilePathInputChanged();
    void OnCheckboxSelectAllToggled();
    void OnButtonSelectFileClicked();
    void OnButtonSelectRegionsClicked();
    void OnButtonSelectRegsClicked();
    void OnButtonOkClicked();
    void OnButtonCancelClicked();
    void UpdateCheckboxSelectAll();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void ApplyAppFont();
    void ReadRegionLines(const QStringList &lines);
    void ReadRegisterLines(const QStringList &lines);

    SNAPSHOT_DIALOG_MODE m_Mode = SNAPSHOT_DIALOG_SAVE;
    // Children of this dialog.
    CMemMapConfigDialog *m_RegionDialog = nullptr;
    CRegisterSelectionDialog *m_RegisterDialog = nullptr;
    QFrame *m_SaveFrame = nullptr;
    QCheckBox *m_SectionBoxes[SECTION_BOX_COUNT] = {};
    QCheckBox *m_SelectAll = nullptr;
    QPushButton *m_SelectRegionsButton = nullptr;
    QPushButton *m_SelectRegistersButton = nullptr;
    QGroupBox *m_FileGroup = nullptr;
    QLineEdit *m_FileEdit = nullptr;
    QToolButton *m_SelectFileButton = nullptr;
    QGroupBox *m_InfoGroup = nullptr;
    QLabel *m_PropertyLabel = nullptr;
    QLabel *m_ValueLabel = nullptr;
    QDialogButtonBox *m_ButtonBox = nullptr;
    // The user-file lines of the current project, written back as they are until a child dialog
    // is closed with Save to Project (then they are the current choices).
    QStringList m_RegionLines;
    QStringList m_RegisterLines;
    // Diagnostics of the snapshot operations not shown yet; emptied at OK and when shown.
    QStringList m_Diagnostics;
    int m_SelectAllState = 0; // Qt::CheckState after the box's last change
    bool m_PreviewValid = false;
    bool m_SettingSelectAll = false; // set while the dialog sets Select All itself
};

// The main window's side of the user file, also before the dialog was first used. A project was
// opened or created (`lines`: its user file's lines, empty without one): the selections go back to
// their defaults and the file's choices are applied, at once or when the dialog is created.
void SnapshotDialog_ApplyProjectUserLines(const QStringList &lines);
// The dialog's lines for the project's user file (those of the file read when it was not used).
QStringList SnapshotDialog_GetProjectUserLines();

// Registers the dialog with the snapshot host: the commands open it, the save takes its regions
// and registers from it, and the load's diagnostics are shown by it. Called at start-up.
void SnapshotDialog_RegisterHooks();
