#pragma once

#include "foundation/Types.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstddef>

class CFilterHeaderView;
class CRegisterProxyModel;
class CRegistersDataModel;
class CTreeView;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSplitter;

// The record the core support plug-in fills about the exception the target stopped in, zeroed by
// the caller first; the plug-in's own record has the same layout. A text that fills its field
// without a terminating 0 is read up to the field's end.
struct TARGET_EXCEPTION_INFO
{
    U8 Valid;               // not 0: there is an exception to show
    char Title[100];        // the window title; empty: "Target Exception"
    char Description[2048]; // plain text
    char Registers[1024];   // register names or dotted paths, separated by ","
};
static_assert(offsetof(TARGET_EXCEPTION_INFO, Valid) == 0, "TARGET_EXCEPTION_INFO.Valid");
static_assert(offsetof(TARGET_EXCEPTION_INFO, Title) == 1, "TARGET_EXCEPTION_INFO.Title");
static_assert(offsetof(TARGET_EXCEPTION_INFO, Description) == 101, "TARGET_EXCEPTION_INFO.Description");
static_assert(offsetof(TARGET_EXCEPTION_INFO, Registers) == 2149, "TARGET_EXCEPTION_INFO.Registers");
static_assert(sizeof(TARGET_EXCEPTION_INFO) == 3173, "TARGET_EXCEPTION_INFO size");

// What the core support plug-in says about the exception the target stopped in: its title, the
// explanation and the registers it names, shown with their current values in a read-only tree
// taken from the first register window's register set (only the named registers, their fields
// and the groups above them), with the choice not to be told again in this debug session. One
// dialog for the whole run, shown non-modally by the main window after a halt or a step that
// ended in an exception and refilled for each later one. GUI thread only.
class CTargetExceptionDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int
    {
        DESCRIPTION_MARGIN = 8, // pixels around the explanation
        DESCRIPTION_EXTRA = 40, // pixels the text part gets beyond the explanation's height
        DESCRIPTION_MAX_HEIGHT = 1000,
        NARROW_COLUMN = 27, // a first column narrower than this is given the widths below
        NAME_COLUMN_WIDTH = 200,
        OTHER_COLUMN_WIDTH = 100,
        INITIAL_WIDTH = 800,
        INITIAL_HEIGHT = 600,
    };

    // The one dialog, made on first use with the main window as its parent and deleted with it
    // (a later call then makes a new one).
    static CTargetExceptionDialog *GetInstance();
    // The one dialog when it has been made, else nullptr.
    static CTargetExceptionDialog *GetExisting();

    // A stand-alone dialog (GetInstance makes the shared one). `registers`: the names (or
    // dotted paths) of the registers to show, as the plug-in gave them; a name the register set
    // does not have shows no row.
    explicit CTargetExceptionDialog(QWidget *parent, const QString &title = QString(),
                                    const QString &description = QString(),
                                    const QStringList &registers = QStringList());
    ~CTargetExceptionDialog() override;

    // Shows a record in place of what the dialog showed: title, text and registers.
    void SetExceptionInfo(const TARGET_EXCEPTION_INFO *info);
    QString GetDescription() const;
    // "Do not show again for this session".
    bool IsMutedForSession() const;
    QCheckBox *GetMuteCheckBox() const { return m_Mute; }
    // The register tree (proxy model) and the dotted paths of the registers shown.
    CTreeView *GetRegisterView() const { return m_View; }
    QStringList GetShownRegisterPaths() const { return m_ShownPaths; }

    // Asks the register model for the value of every shown row, top to bottom.
    void RefreshRegisterValues();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitRegisterView();
    // Puts the first register window's register set (or an empty one) under the proxy; the
    // window may have been opened or closed since the last exception.
    void TakeRegisterSet();
    void ShowRegisters(const QStringList &registers);
    void SizeParts(const QString &description);
    void LoadSettings();
    void SaveSettings() const;

    QSplitter *m_Splitter = nullptr;
    QPlainTextEdit *m_Description = nullptr;
    QLabel *m_RegistersLabel = nullptr;
    CFilterHeaderView *m_FilterHeader = nullptr;
    CTreeView *m_View = nullptr;
    CRegistersDataModel *m_Model = nullptr; // child of the view; shares the first register window's tree
    QPointer<CRegistersDataModel> m_Source; // the register window's model m_Model shares the tree of
    TARGET_EXCEPTION_INFO m_Info = {};      // the last record shown
    QStringList m_Requested;                // the register names last asked for
    CRegisterProxyModel *m_Proxy = nullptr; // child of the view
    QCheckBox *m_Mute = nullptr;
    QStringList m_ShownPaths;
};
