#pragma once

// The two tables of the data-sampling window: the setup (one row per sampled expression with its
// type and running statistics, then an entry row) and the samples (one row per stored sample:
// number, time, one column per expression). Both read the data sample store; the setup model
// owns the expressions the store evaluates. GUI thread only.

#include "gui/TableModel.h"
#include "timeline/sampling/DataSampleStore.h"
#include "timeline/sampling/SampleTimeLookup.h"

#include <QColor>

class CSymbol;

// Whether an expression can be sampled: a scalar of at most 8 bytes at a fixed memory location
// that no pointer value decides. False with the reason in *errorText.
bool DataSampling_CheckGraphable(const QString &text, QString *errorText);

class CDataSamplingSetupModel : public CTableModel
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_EXPRESSION = 0,
        COL_TYPE,
        COL_VALUE,
        COL_MIN,
        COL_MAX,
        COL_AVERAGE,
        COL_CHANGES,
        COL_MIN_CHANGE,
        COL_MAX_CHANGE,
        COLUMN_COUNT,
    };

    static constexpr const char *WINDOW_NAME = "Data Sampling";

    explicit CDataSamplingSetupModel(QAbstractItemView *view);
    ~CDataSamplingSetupModel() override;

    int ExpressionCount() const { return int(m_Setup.Expressions.size()); }
    bool IsUniformSampleSpacing() const { return m_Setup.UniformSampleSpacing; }
    void SetUniformSampleSpacing(bool on) { m_Setup.UniformSampleSpacing = on; }
    const CExpression &GetExpression(int row) const;
    CSymbol GetResultSymbol(int row) const;
    int GetDisplayFormat(int row) const;
    int FindExpression(const QString &text) const;
    // Appends the expression when it can be sampled, else logs why; no model notification:
    // callers wrap it in a reset. Whether it was added.
    bool AddExpression(const QString &text);
    void RemoveExpression(int row);
    void UpdateSampledRanges();
    QString FormatValue(int row, double value, bool forDisplay, bool isAverage) const;
    // The colours the user file gave the rows, in row order; invalid (automatic) beyond them.
    void SetColors(const QList<QColor> &colors) { m_Colors = colors; }
    QColor GetColor(int row) const { return row >= 0 && row < m_Colors.size() ? m_Colors[row] : QColor(); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Typing into the entry row adds the expression, editing an expression's text replaces it; both
    // go through the Window.Add and Window.Remove actions, which rebuild the rows.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void Clear() override;

private:
    bool IsEntryRow(const QModelIndex &index) const { return index.row() == ExpressionCount(); }

    DATA_SAMPLING_SETUP m_Setup; // handed to the store for this model's lifetime
    QList<QColor> m_Colors;      // per expression row, as far as the user file supplied them
};

class CDataSamplingModel : public CTableModel, public CSampleTimeLookup
{
    Q_OBJECT

public:
    enum COLUMNS : int
    {
        COL_INDEX = 0,
        COL_TIME = 1,
        FIRST_EXPRESSION_COLUMN = 2,
    };

    CDataSamplingModel(QAbstractItemView *view, CDataSamplingSetupModel *setup);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // CSampleTimeLookup
    U64 RowAtTime(I64 picoseconds) const override;
    I64 FirstRowTime() const override;

private:
    CDataSamplingSetupModel *m_Setup;
};
