// The sample table offscreen: a model of evenly spaced samples (row i at i x 100 ms) in a table
// with room for a known number of rows. Selection, scrolling, Go To Time and the CSV export; the
// CSV is read back by Python's csv module in strict mode.

#include "timeline/sampling/SampleTableWidget.h"
#include "common/ChildProcess.h"
#include "common/LinkedActions.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "foundation/AppEnv.h"
#include "gui/ItemRoles.h"
#include "timeline/sampling/SampleTimeLookup.h"
#include "views/source/export/ExportDate.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

constexpr I64 kRowSpacingPs = 100000LL * 1000000LL; // 100 ms

class CEvenSamplesModel : public QAbstractTableModel, public CSampleTimeLookup
{
public:
    int m_Rows = 0;
    QStringList m_Titles = {QStringLiteral("Index"), QStringLiteral("Time"), QStringLiteral(" value")};

    void SetRows(int rows)
    {
        beginResetModel();
        m_Rows = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_Rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_Titles.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            return index.column() == 2 ? QStringLiteral("1,%1").arg(index.row(), 3, 10, QLatin1Char('0'))
                                       : QString::number(index.row());
        if (role == ROLE_EXPORT_TEXT && index.column() == 1)
            return QString::asprintf("%d.%06d", index.row() / 10, (index.row() % 10) * 100000);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_Titles.size())
            return m_Titles[section];
        return QVariant();
    }
    U64 RowAtTime(I64 picoseconds) const override
    {
        return m_Rows == 0 ? 0 : std::min<U64>(U64(picoseconds / kRowSpacingPs), U64(m_Rows - 1));
    }
    I64 FirstRowTime() const override { return 0; }
};

class SampleTableWidgetTest : public ::testing::Test
{
protected:
    static constexpr int kRoom = 20;

    void SetUp() override
    {
        m_Table.SetModel(&m_Model);
        m_Table.SetFont(QApplication::font());
        m_Table.show();
        ASSERT_TRUE(WaitForWindowExposed(&m_Table));
        // Room for exactly kRoom rows.
        const int rowHeight =
            QFontMetrics(QApplication::font()).lineSpacing() + CTableWidget::ROW_EXTRA_HEIGHT;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int missing = kRoom * rowHeight - m_Table.GetHeaderTable()->viewport()->height();
            m_Table.resize(400, m_Table.height() + missing);
            QApplication::processEvents();
        }
        ASSERT_EQ(m_Table.GetHeaderTable()->viewport()->height(), kRoom * rowHeight);
    }
    void Rows(int rows)
    {
        m_Model.SetRows(rows);
        Paint();
    }
    void Paint() { m_Table.GetHeaderTable()->viewport()->repaint(); }
    void Key(Qt::Key key)
    {
        QTest::keyClick(&m_Table, key);
        Paint();
    }
    void WheelDown()
    {
        QWidget *viewport = m_Table.GetHeaderTable()->viewport();
        const QPointF at(10, 10);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        Paint();
    }

    CEvenSamplesModel m_Model;
    CTableWidget m_Table;
};

// Selection, scrolling and follow-the-end, one case per step of a scenario.
TEST_F(SampleTableWidgetTest, SelectionAndScrolling)
{
    // 10 rows in room for 20: no scroll bar, Page Down selects the last row.
    Rows(10);
    EXPECT_FALSE(m_Table.IsScrollBarShown());
    EXPECT_EQ(m_Table.GetVisibleRowCount(), 10);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(m_Table.GetSelectedRow(), 9);

    // 100 rows: Down walks the mark to the middle, then the content scrolls under it.
    Rows(100);
    EXPECT_TRUE(m_Table.IsScrollBarShown());
    Key(Qt::Key_Home);
    EXPECT_EQ(m_Table.GetSelectedRow(), 0);
    for (int i = 0; i < 10; ++i)
        Key(Qt::Key_Down);
    EXPECT_EQ(m_Table.GetSelectedRow(), 10);
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 1) << "the content scrolls";
    EXPECT_EQ(m_Table.GetSelectedRow(), 11) << "the mark keeps its screen row";

    // At the very end the mark walks on to the last visible row and stops there.
    Key(Qt::Key_End);
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 80);
    EXPECT_EQ(m_Table.GetSelectedRow(), 99);
    Key(Qt::Key_Down);
    EXPECT_EQ(m_Table.GetSelectedRow(), 99);

    // A wheel notch down at the end of the range moves the mark to the last visible row.
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up);
    ASSERT_EQ(m_Table.GetSelectedRow(), 96);
    ASSERT_EQ(m_Table.GetFirstVisibleRow(), 80);
    WheelDown();
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 80);
    EXPECT_EQ(m_Table.GetSelectedRow(), 99);

    // Scrolled to the bottom, new rows keep the view at the bottom.
    Rows(150);
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 130);
    // Scrolled elsewhere, the view stays put.
    m_Table.GetVerticalScrollBar()->setValue(40);
    Rows(200);
    EXPECT_EQ(m_Table.GetFirstVisibleRow(), 40);
}

// Go To Time: seconds as plain numbers, units, and refused inputs that leave the table alone.
TEST_F(SampleTableWidgetTest, GoToTime)
{
    Rows(100);
    struct CASE
    {
        const char *Input;
        bool Accepted;
        I64 Row; // the selection afterwards
    };
    const CASE cases[] = {
        {"1.5", true, 15}, {"200ms", true, 2}, {"250000us", true, 2}, {"1e300", false, 2},
        {"-1", false, 2},  {"abc", false, 2},  {"", false, 2},        {"99", true, 99},
    };
    QSignalSpy selected(&m_Table, &CTableWidget::RowSelected);
    for (const CASE &c : cases) {
        EXPECT_EQ(m_Table.GoToTime(QString::fromUtf8(c.Input)), c.Accepted) << c.Input;
        Paint();
        EXPECT_EQ(m_Table.GetSelectedRow(), c.Row) << c.Input;
    }
    EXPECT_FALSE(selected.isEmpty());

    // The action asks through a dialog; a cancelled dialog changes nothing.
    CModalAnswers modal;
    m_Table.GetGotoTimeAction()->trigger();
    EXPECT_EQ(modal.DialogsShown, 1);
    EXPECT_EQ(m_Table.GetSelectedRow(), 99);
}

// The CSV export read back by Python's csv module (strict): a title and cells holding "," stay in
// their columns, every row is there, the export texts win over the display texts.
TEST_F(SampleTableWidgetTest, ExportReadsBackAsStrictCsv)
{
    m_Model.m_Titles[2] = QStringLiteral(" a,b \"q\"\u2212");
    Rows(25);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("samples.csv"));
    QSignalSpy exported(&m_Table, &CTableWidget::FileExported);
    ASSERT_TRUE(m_Table.ExportCSV(path));
    EXPECT_EQ(exported.size(), 1);

    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline=''),strict=True))\n"
        "print(len(rows)); print('|'.join(rows[0])); print(set(len(r) for r in rows)); "
        "print('|'.join(rows[16]))\n";
    const telvo_test::ChildResult python =
        telvo_test::runChild({"python3", "-c", script, path.toStdString()}, 30000);
    ASSERT_EQ(python.exitCode, 0) << "python3 failed: " << python.err;
    EXPECT_EQ(python.out, "26\nIndex|Time|a,b \"q\"\xE2\x88\x92\n{3}\n15|1.500000|1,015\n");

    // An empty model writes the header line alone; a path that cannot be opened fails.
    Rows(0);
    ASSERT_TRUE(m_Table.ExportCSV(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 1);
    EXPECT_FALSE(m_Table.ExportCSV(dir.filePath(QStringLiteral("no/such/folder/x.csv"))));
}

// The Export action proposes the dated default name in the project folder (as every export does)
// and hands the chosen file to the export command of its window, which writes it; a table of no
// sampling window offers nothing.
TEST_F(SampleTableWidgetTest, ExportProposesTheDatedNameInTheProjectFolder)
{
    Rows(25);
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    // An open project in that folder, and a fixed date, for the life of the case.
    static QString s_ProjectDir;
    s_ProjectDir = project.path();
    struct PROJECT_AND_DATE
    {
        PROJECT_AND_DATE()
        {
            App::SetProjectQueries([] { return s_ProjectDir; }, nullptr);
            ExportDate_SetSource([] { return QDate(2026, 3, 7); });
        }
        ~PROJECT_AND_DATE()
        {
            ExportDate_SetSource(nullptr);
            App::SetProjectQueries(nullptr, nullptr);
        }
    } projectAndDate;
    constexpr int kExportPowerGraphsId = 238;
    constexpr int kExportDataGraphsId = 239;
    CLinkedActions actions({kExportPowerGraphsId, kExportDataGraphsId});
    CModalAnswers modal;
    const QString chosen = project.filePath(QStringLiteral("chosen.csv"));

    m_Table.setObjectName(QStringLiteral("Samples"));
    m_Table.GetExportAction()->trigger();
    EXPECT_TRUE(modal.FileDirs.isEmpty());

    struct CASE
    {
        const char *TableName;
        const char *Proposed; // in the project folder
        const char *Caption;
        int Command;
    };
    const CASE cases[] = {
        {"Data Sampling Table", "Telvo_DataSampling_260307.csv", "Export Data Sampling Data",
         kExportDataGraphsId},
        {"Power Sampling", "Telvo_PowerSampling_260307.csv", "Export Power Sampling Data",
         kExportPowerGraphsId},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.TableName);
        modal.FileDirs.clear();
        modal.FileCaptions.clear();
        modal.FileAnswers = QStringList{chosen};
        m_Table.setObjectName(QLatin1String(c.TableName));
        m_Table.GetExportAction()->trigger();
        ASSERT_EQ(modal.FileDirs.size(), 1);
        EXPECT_EQ(modal.FileDirs[0], project.filePath(QLatin1String(c.Proposed)));
        EXPECT_EQ(modal.FileCaptions.value(0), QLatin1String(c.Caption));
        EXPECT_EQ(actions.Runs(c.Command), 1);
        EXPECT_EQ(ACTION_GetArgs(c.Command), QStringList{chosen});
    }
    EXPECT_FALSE(QFile::exists(chosen));
}

} // namespace
