// Hostile description files, generated at test time: huge array counts, deep and multiplying
// cluster nesting and a very large file end within the readers' caps, each with a logged reason.

#include "RegisterTestSupport.h"

#include "foundation/Log.h"
#include "views/data/RegisterReader.h"

#include <gtest/gtest.h>

namespace {

QStringList s_LogLines;

void CaptureLog(const QString &text, MSG_FLAGS)
{
    s_LogLines.append(text);
}

// The application log's console lines while the object lives.
class CLogCapture
{
public:
    CLogCapture()
    {
        s_LogLines.clear();
        LOG_SetConsoleSink(CaptureLog);
    }
    ~CLogCapture() { LOG_SetConsoleSink(nullptr); }
    int Count(const QString &part) const
    {
        int count = 0;
        for (const QString &line : s_LogLines)
            count += line.contains(part) ? 1 : 0;
        return count;
    }
};

U64 NodeCount(const QList<REGISTER_NODE *> &nodes)
{
    U64 count = 0;
    for (const REGISTER_NODE *node : nodes)
        count += 1 + NodeCount(node->Children);
    return count;
}

// Clusters nested `depth` deep, each with a register, or (`innermostOnly`) with one register
// at the innermost level.
QByteArray NestedClusters(int depth, const QByteArray &clusterHead, bool innermostOnly = false)
{
    const QByteArray reg = "<register><name>R</name><addressOffset>0</addressOffset></register>";
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "<cluster>" + clusterHead + (innermostOnly && i + 1 < depth ? QByteArray() : reg);
    for (int i = 0; i < depth; ++i)
        text += "</cluster>";
    return "<peripheral><name>P</name><baseAddress>0</baseAddress><registers>" + text +
           "</registers></peripheral>";
}

// Twenty sibling clusters, each holding two clusters derived from the next: the last one's
// register would be read 2^19 times.
QByteArray DoublingDerivedClusters()
{
    QByteArray text = "<peripheral><name>P</name><registers>";
    for (int i = 0; i < 20; ++i) {
        text += "<cluster><name>L" + QByteArray::number(i) + "</name><addressOffset>0</addressOffset>";
        if (i + 1 < 20)
            for (const char *name : {"a", "b"})
                text += "<cluster derivedFrom=\"P.L" + QByteArray::number(i + 1) + "\"><name>" + name +
                        "</name></cluster>";
        else
            text += "<register><name>R</name><addressOffset>0</addressOffset></register>";
        text += "</cluster>";
    }
    return text + "</registers></peripheral>";
}

struct HOSTILE_CASE
{
    const char *Name;
    QByteArray Peripherals;
    const char *Reason; // a part of the logged reason
};

} // namespace

TEST(HostileDescriptionFiles, EndWithinTheCapsWithALoggedReason)
{
    const HOSTILE_CASE cases[] = {
        {"register dim 4294967295",
         "<peripheral><name>P</name><registers><register><name>R%s</name><dim>4294967295</dim><dimIncrement>4"
         "</dimIncrement></register></registers></peripheral>",
         "dim 4294967295"},
        {"field dim 4294967295",
         "<peripheral><name>P</name><registers><register><name>R</name><fields><field><name>F%s</name>"
         "<bitOffset>0</bitOffset><bitWidth>1</bitWidth><dim>4294967295</dim><dimIncrement>1</dimIncrement>"
         "</field></fields></register></registers></peripheral>",
         "dim 4294967295"},
        {"cluster dim 4294967295", NestedClusters(1, "<dim>4294967295</dim><dimIncrement>4</dimIncrement>"),
         "cluster dim 4294967295"},
        {"clusters nested 100 deep", NestedClusters(100, ""), "clusters nested deeper than 32"},
        {"clusters nested 10,000 deep", NestedClusters(10000, ""), "elements nested too deeply"},
        {"cluster arrays multiplying",
         NestedClusters(8, "<dim>1000</dim><dimIncrement>4</dimIncrement><addressOffset>0</addressOffset>",
                        true),
         "more than 250000 nodes"},
        {"derived clusters doubling", DoublingDerivedClusters(), "more than 250000 nodes"},
        {"clusters deriving from the cluster that holds them",
         "<peripheral><name>P</name><registers><cluster><name>X</name><addressOffset>0</addressOffset>"
         "<register><name>R</name><addressOffset>0</addressOffset></register>"
         "<cluster derivedFrom=\"P.X\"><name>Y</name><addressOffset>0x10</addressOffset></cluster>"
         "<cluster derivedFrom=\"P.X\"><name>Z</name><addressOffset>0x20</addressOffset></cluster>"
         "</cluster></registers></peripheral>",
         "cluster \"Y\" derives from \"X\", which holds it"},
    };
    for (const HOSTILE_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CDescriptionFiles files;
        CReaderMessages messages;
        CLogCapture log;
        CRegistersDataModel model;
        model.LoadDescriptionFiles({files.WriteSvd(QStringLiteral("hostile.svd"), c.Peripherals)});
        EXPECT_GE(messages.Count(QLatin1String(c.Reason)) + log.Count(QLatin1String(c.Reason)), 1)
            << messages.Texts().join('\n').toStdString();
        EXPECT_LE(NodeCount(model.GetTopNodes()), U64(REGISTER_MAX_NODES_PER_FILE) + 2);
    }
}

// A large file of peripherals, each with a register array, that describes twenty times the
// nodes a file may create: the readers stop at the node budget and keep what they read. The
// file is generated into a temporary folder; its size (about 1 MB) is what proving the budget
// needs, and keeps the test cheap under the sanitizers.
TEST(HostileDescriptionFiles, LargeFileStopsAtTheNodeBudget)
{
    constexpr int kArraySize = 1000;
    constexpr int kPeripherals = 20 * int(REGISTER_MAX_NODES_PER_FILE) / kArraySize;
    QByteArray peripherals;
    for (int i = 0; i < kPeripherals; ++i)
        peripherals += "<peripheral><name>P" + QByteArray::number(i) +
                       "</name><baseAddress>0x40000000</baseAddress><registers><register><name>R%s</name>"
                       "<dim>" +
                       QByteArray::number(kArraySize) +
                       "</dim><dimIncrement>4</dimIncrement></register></registers></peripheral>\n";
    CDescriptionFiles files;
    const QString path = files.WriteSvd(QStringLiteral("large.svd"), peripherals);
    CReaderMessages messages;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({path});
    EXPECT_EQ(messages.Count(QStringLiteral("more than 250000 nodes")), 1)
        << messages.Texts().join('\n').toStdString();
    ASSERT_EQ(model.GetTopNodes().size(), 1);
    const U64 nodes = NodeCount(model.GetTopNodes());
    EXPECT_GT(nodes, U64(REGISTER_MAX_NODES_PER_FILE) / 2);
    EXPECT_LE(nodes, U64(REGISTER_MAX_NODES_PER_FILE) + 2);
}
