#pragma once

// The painter of the Data and Power panes: the pane's curves as sample-and-hold step lines (one
// min-max bar per pixel column where samples are dense) or as points, the value grid with its
// labels and the zero line, and one hover label per curve with the value under the mouse. The
// base draws the time axis, markers, info boxes and selection into the same image.

#include "timeline/plot/PlotPainter.h"

#include <QList>
#include <QRect>

class CGraphPainter : public CPlotPainter
{
public:
    // pane: PLOT_PANE_DATA or PLOT_PANE_POWER; -1 takes the next graph-painter instance number.
    explicit CGraphPainter(QWidget *parent = nullptr, int pane = -1);
    ~CGraphPainter() override;

    int Pane() const { return m_Pane; }
    int LabelColumnWidth() const { return m_LabelColumnWidth; }

    // The pane's curve table (see GraphCurves.h); adding takes the pane's common unit and repaints.
    int AddGraph(const QString &name, I32 formatWord, I32 valueType, I32 valueSize, bool isSigned,
                 const QString &unit);
    QColor GraphColor(int curve) const;
    void ResetColors();
    void ResetStatistics();
    void UpdateStatistics(int curve, U64 first, U64 count);
    double GetGraphStatistic(int curve, int statistic) const;
    void GetValueRange(I64 from, I64 to, double *min, double *max) const;

    // The horizontal grid of the last paint: values and pixel rows.
    static const QList<double> &GridValues();
    static const QList<I64> &GridRows();
    // The text of a y-axis label.
    QString YLabelText(double value) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    I64 SourceOrigin() const;
    QPointF ToPixel(double time, double value) const;
    void PrepareHoverTexts();
    void PrepareHoverPositions();
    void PrepareGrid();
    void DrawGrid(QPainter &painter);
    void DrawCurveLines(QPainter &painter, int curve);
    void DrawCurvePoints(QPainter &painter, int curve);
    void DrawYLabels(QPainter &painter);
    void DrawHoverLabels(QPainter &painter);

    int m_LabelColumnWidth = 5;
    int m_Pane = 0;
    bool m_CountsInstance = false;
};

// A label box and the curve it belongs to.
struct GRAPH_LABEL_BOX
{
    QRect Rect;
    int Curve;
};

// Keeps a column of label boxes apart vertically within [top, bottom], `gap` pixels between them.
QList<GRAPH_LABEL_BOX> Graph_SpreadLabels(const QList<GRAPH_LABEL_BOX> &boxes, int top, int bottom, int gap);
