#pragma once

// The Call Graph window: the program's static call tree, one node per function and its callees
// below it, with the stack and code figures of the function alone and of its deepest call chain,
// the call depth and the call sites. The call-graph analysis of the program model does the work;
// the window starts it, copies its rows into nodes and builds the tree lazily, one level ahead of
// what is expanded. GUI thread only.

#include "foundation/SrcLoc.h"
#include "gui/ModelViewWindow.h"
#include "gui/TableModel.h"
#include "program/reader/handles/SymHandle.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QMenu;
struct CALL_GRAPH_ROW;

// The figures of one analysis row a node shows, copied out of the analysis (which the next
// build frees). Callees are analysis rows, CALL_GRAPH_NO_ROW for a call whose target is unknown.
struct CALL_GRAPH_FIGURES
{
    I32 Row = -1; // the analysis row; -1 for a node without a function of its own
    bool IsRoot = false;
    U64 Start = 0;
    U64 End = 0;
    U8 Depth = 0;
    I32 StackLocal = -1; // negative: not determined
    I32 StackTotal = 0;
    U64 CodeTotal = 0;
    U32 Flags = 0; // CALL_GRAPH_FLAG_ bits
    QList<I32> Callees;
    QList<U64> CallSites; // whole addresses, parallel to Callees
};

// What makes a figure a lower bound: the call tree holds recursion, a call through a pointer or
// a call the analysis could not follow to its end.
enum CALL_GRAPH_FLAGS : U32
{
    CALL_GRAPH_FLAG_RECURSION = 0x1,
    CALL_GRAPH_FLAG_POINTER_CALL = 0x2,
    CALL_GRAPH_FLAG_UNRESOLVED = 0x4,
    CALL_GRAPH_FLAGS_SHOWN = 0x7,
};

struct CCallGraphNode
{
    int RowInParent = 0;
    int Depth = 0; // 0 for a top-level node
    bool ChildrenBuilt = false;
    ELF_SYM_HANDLE Func = 0; // the innermost function at the start address
    QList<CSrcLoc> CallSiteSrcLocs;
    CSrcLoc FuncSrcLoc;
    QList<U64> CallSitePCs;
    QString NameSuffix;
    CALL_GRAPH_FIGURES Figures;
    std::vector<std::unique_ptr<CCallGraphNode>> Children; // owned
    CCallGraphNode *Parent = nullptr;                      // null for a top-level node
};

class CCallGraphDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_NAME = 0,
        COL_STACK_TOTAL = 1,
        COL_STACK_LOCAL = 2,
        COL_CODE_TOTAL = 3,
        COL_CODE_LOCAL = 4,
        COL_DEPTH = 5,
        COL_CALLED_FROM = 6,
        COL_CALL_SITE_PC = 7,
        COLUMN_COUNT = 8,
    };
    explicit CCallGraphDataModel(QAbstractItemView *view);

    // The top-level nodes; a reset of the model surrounds every change of the list.
    const std::vector<std::unique_ptr<CCallGraphNode>> &GetRoots() const { return m_Roots; }
    void SetRoots(std::vector<std::unique_ptr<CCallGraphNode>> roots);
    CCallGraphNode *GetNode(const QModelIndex &index) const;
    QModelIndex IndexOf(const CCallGraphNode *node, int column = 0) const;
    // Gives a node its children (once), announced as inserted rows.
    void BuildChildren(CCallGraphNode *node, bool groupCallees);
    void Clear() override;

    // A node for an analysis row, without children.
    static std::unique_ptr<CCallGraphNode> MakeNode(I32 row);
    // Whether the function's code may not be where it runs yet: code the start-up copies into
    // RAM, before the memory image holds valid bytes there.
    static bool IsCodeUninitialized(const CCallGraphNode &node);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString CellText(const CCallGraphNode &node, int column, bool withPrefix) const;
    QVariant SortValue(const CCallGraphNode &node, int column) const;

    std::vector<std::unique_ptr<CCallGraphNode>> m_Roots;
};

class CCallGraphWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    enum : int
    {
        MAX_PATH_LENGTH = 32, // call paths shown and expansions kept, in functions
    };

    explicit CCallGraphWindow(QWidget *parent);
    ~CCallGraphWindow() override;

    // Resets the call-graph analysis and builds it for the program model's open file with the
    // core layer's decoder; the analysis' messages go to the log as warnings. 0, or -1 when no
    // program file is open.
    static int StartAnalysis();
    // Frees the analysis (its rows refer to the program file it was built for).
    static void StopAnalysis();

    CCallGraphDataModel *GetGraphModel() const { return m_Model; }
    bool IsGroupingCallees() const { return m_GroupCallees; }

    // Shows the function holding an address of the program: the call path from a top-level
    // node down to it is expanded and its node made current. False when no top-level node
    // reaches a function there (nothing changes then).
    bool ShowFunctionAt(U64 address);
    // The same for a function expression (a name, an address, a source location).
    bool ShowFunction(const QString &expression);
    // Expands and selects the path of maximum stack use below the current node.
    void ShowStackUsagePath();
    // The analysis rows from the top-level node down to a node.
    static QList<I32> PathOf(const CCallGraphNode *node);
    // Shows a path of analysis rows from a top-level node; false when it leads nowhere.
    bool ShowPath(const QList<I32> &rows, bool select);

    void Init() override;
    void Clear() override;
    bool IsEmpty() const override;
    QString GetEmptyWindowText(DEBUG_STATES) const override { return QStringLiteral("no symbols"); }
    void SetPreference(int sysVarId, I64 value) override;
    void BackupState() override;
    void RestoreState(int doNotRestoreFlags = VIEW_STATE_ELEM_ALL) override;
    void UpdateActions() override;
    void OnInstCacheUpdated() override;
    void OnContextMenuRequested(const QPoint &pos) override;
    void OnGuiInitComplete() override;
    // The entries of the context menu, in order.
    void BuildContextMenu(QMenu *menu);

    QAction *GetActionShowCallSite() const { return m_ActionShowCallSite; }
    QAction *GetActionShowImpl() const { return m_ActionShowImpl; }
    QAction *GetActionGroupCallees() const { return m_ActionGroupCallees; }
    QAction *GetActionShowMaxPath() const { return m_ActionShowMaxPath; }
    QAction *GetActionGroupByRootFuncs() const { return m_ActionGroupByRootFuncs; }

public slots:
    void OnActionShowCallSiteTriggered();
    void OnActionShowImplementationTriggered();
    void OnActionShowStackUsagePathTriggered();
    void OnActionGroupCalleesTriggered();
    void OnActionViewModeTriggered();

protected:
    void OnItemExpanded(const QModelIndex &viewIndex) override;
    void OnItemClicked(const QModelIndex &modelIndex) override;
    void OnItemActivated(const QModelIndex &modelIndex) override;
    // Runs a user action with one argument (tests watch what the window runs).
    virtual void RunAction(const QString &name, const QString &argument);

private:
    // Rebuilds the tree with the expansion kept (a new analysis, another grouping).
    void Rebuild();
    CCallGraphNode *CurrentNode() const;
    void CollectExpanded(const QModelIndex &viewIndex, int depth);

    CTreeView *m_View = nullptr;
    CCallGraphDataModel *m_Model = nullptr;
    QAction *m_ActionShowCallSite = nullptr;
    QAction *m_ActionShowImpl = nullptr;
    QAction *m_ActionGroupCallees = nullptr;
    QAction *m_ActionShowMaxPath = nullptr;
    QAction *m_ActionGroupByRootFuncs = nullptr;
    bool m_GroupCallees = true;
    I64 m_AppliedGroupByRoots = 1;     // PREF_CG_GROUP_BY_ROOT_FUNCS as last built
    QList<QList<I32>> m_ExpandedPaths; // BackupState's paths of expanded nodes
};
