// Register paths and derivations: every path of a bundled description file names one node,
// registers and clusters follow derivedFrom, and every element a reader skips or cannot follow
// is logged with its line.

#include "RegisterTestSupport.h"

#include "views/data/RegisterReader.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace {

// Every description file the repository ships: the SVD files of the tests and the CPU register
// files of the core plug-ins.
QStringList BundledDescriptionFiles()
{
    QStringList files;
    // The macro must expand to a string literal, since it is joined to the literal after it at
    // compile time. A directory that does not exist gives an empty list and no error, so a wrong
    // path shows up just as too few files.
    const QDir svd(QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd"));
    // entryList gives bare file names, sorted by name for a stable order; filePath puts the
    // directory back in front.
    for (const QString &name : svd.entryList({QStringLiteral("*.svd")}, QDir::Files, QDir::Name))
        files.append(svd.filePath(name));
    const QDir cpu(QStringLiteral(TELVO_SOURCE_DIR "/platform/core/cpu_xml"));
    for (const QString &name : cpu.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name))
        files.append(cpu.filePath(name));
    return files;
}

// The path of every node above the fields, with how often it occurs.
void CountPaths(const CRegistersDataModel &model, const REGISTER_NODE *node, QHash<QString, int> *counts)
{
    // Fields end the walk: neither they nor anything below them is counted.
    if (node->Kind == RN_FIELD)
        return;
    // A path met for the first time is inserted with 0 and raised to 1, so a value above 1 means
    // that two nodes share it.
    ++(*counts)[model.GetNodePath(node)];
    for (const REGISTER_NODE *child : node->Children)
        CountPaths(model, child, counts);
}

// The 1-based line of the first line of `text` that holds `marker`, found in the test's own text.
int LineOfMarker(const QByteArray &text, const char *marker)
{
    // The first occurrence counts, so a marker has to be long enough to be unique up to the
    // element it stands for.
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? 0 : int(text.left(at).count('\n')) + 1;
}

// "name@offset" of a node's registers, "name:mask" of a register's fields.
QString ChildrenOf(const REGISTER_NODE *node)
{
    // A null node gives an empty string. Children keep the tree's order, so a comparison with the
    // result checks the order as well. Numbers are hexadecimal without a prefix: bits [7:4] of a
    // field G read "G:f0", and a register A at offset 32 reads "A@20".
    QStringList parts;
    if (node)
        for (const REGISTER_NODE *child : node->Children)
            parts.append(child->Kind == RN_FIELD
                             ? QStringLiteral("%1:%2").arg(child->Name).arg(child->Mask, 0, 16)
                             : QStringLiteral("%1@%2").arg(child->Name).arg(child->AddressOffset, 0, 16));
    return parts.join(QLatin1Char(','));
}

} // namespace

// A path is what the look-ups and the saved expectations in these tests go by, so two nodes with
// one path could not be told apart. A file added to either directory is picked up without a change
// here.
TEST(RegisterPaths, NoDuplicatePathOrSkippedElementInAnyBundledDescriptionFile)
{
    const QStringList files = BundledDescriptionFiles();
    // Without this floor an empty list would let the loop run zero times and the test pass without
    // having read a file.
    ASSERT_GE(files.size(), 5);
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // Made anew for a file and before its load, so the texts checked at the end belong to this
        // file.
        CReaderMessages messages;
        CRegistersDataModel model;
        model.SetRegisterWidth(32);
        model.LoadDescriptionFiles({file});
        // An empty tree has no duplicates either, so it has to be ruled out first. A failure here
        // ends the whole test, and the files after this one are not looked at.
        ASSERT_FALSE(model.GetTopNodes().isEmpty());
        QHash<QString, int> counts;
        for (const REGISTER_NODE *top : model.GetTopNodes())
            CountPaths(model, top, &counts);
        QStringList duplicates;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > 1)
                duplicates.append(it.key());
        // QHash iterates in no fixed order; sorting makes the five paths shown in the message the
        // same from run to run.
        duplicates.sort();
        EXPECT_TRUE(duplicates.isEmpty()) << duplicates.size() << " paths occur more than once, first "
                                          << duplicates.mid(0, 5).join(QLatin1String(", ")).toStdString();
        // Nothing of a shipped file is skipped or ambiguous.
        EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();
    }
}

// Registers of the same name in two clusters (nRF52840's I2S has PTR and MAXCNT in RXD and in
// TXD) are told apart by the cluster's name; the addresses come from the file as Python reads it.
TEST(RegisterPaths, ClusterRegistersAreFoundByTheirClusterPath)
{
    CRegistersDataModel model;
    model.SetRegisterWidth(32);
    model.LoadDescriptionFiles({RegisterTestSvdFile("nrf52840.svd")});
    // The expected values also show the array stride: CH[1].EEP lies 8 bytes above CH[0].EEP,
    // 0x4001f518 against 0x4001f510. The index in brackets is part of the path and has to be
    // written in the look-up text.
    const struct
    {
        const char *Path;
        U64 Address;
    } cases[] = {
        {"Peripherals.I2S.RXD.PTR", 0x40025538},        {"Peripherals.I2S.TXD.PTR", 0x40025540},
        {"Peripherals.PPI.CH[0].EEP", 0x4001f510},      {"Peripherals.PPI.CH[1].EEP", 0x4001f518},
        {"Peripherals.POWER.RAM[8].POWER", 0x40000980},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path);
        const REGISTER_NODE *reg = model.FindRegisterByName(QLatin1String(c.Path), 1);
        ASSERT_NE(reg, nullptr);
        // The path must come back exactly as it was asked for, so a path taken from a node can be
        // used to find that node again.
        EXPECT_EQ(model.GetNodePath(reg), QLatin1String(c.Path));
        // Reset for each row, so that a true left over from the row before cannot satisfy the
        // check below.
        bool valid = false;
        EXPECT_EQ(model.GetNodeAddress(reg, &valid), c.Address);
        EXPECT_TRUE(valid);
    }
    // A cluster register's own name still finds it where no other register has that name; a
    // name that several have finds none (as a plain name held by two peripherals).
    const REGISTER_NODE *part = model.FindRegisterByName(QStringLiteral("PART"), 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(model.GetNodePath(part), QStringLiteral("Peripherals.FICR.INFO.PART"));
    // Null here means ambiguous, not absent: PTR was reached above through its RXD and TXD paths.
    EXPECT_EQ(model.FindRegisterByName(QStringLiteral("A0"), 0), nullptr);
    EXPECT_EQ(model.FindRegisterByName(QStringLiteral("PTR"), 0), nullptr);
}

// A derived element starts as a copy of its source and its own entries go on top. In the replacing
// cluster row, B sits at 0x40: X is inherited at 0 and lands at 40, B's own Y at 8 replaces the
// inherited one at 4 and lands at 48, and the new Z at 0xC lands at 4c. For registers the fields
// are replaced as a set: B with its own G no longer has F from A.
TEST(RegisterDerivation, RegistersAndClustersStartFromWhatTheyName)
{
    // Clusters make no node of their own in these expectations: their registers are direct
    // children of P, with the cluster's name in front and its offset added. TXD at 0x20 with
    // MAXCNT at 4 gives "TXD.MAXCNT@24". Array elements add the index times the increment, so
    // CH[1] is at 0x100 + 1*8 = 108. An array name without %s gets the index in brackets, as in
    // G[A] and G[B]; nested clusters add up, so IN1 in OUT is at 0x10 + 4 = 14.
    const struct
    {
        const char *Name;
        QByteArray Registers; // the content of peripheral P's registers element
        const char *Path;     // the node whose children are compared
        const char *Children; // "name@offset", or "name:mask" of a register's fields
    } cases[] = {
        {"register from a sibling",
         "<register><name>A</name><addressOffset>0</addressOffset><resetValue>7</resetValue><fields><field>"
         "<name>F</name><bitRange>[3:0]</bitRange></field></fields></register>"
         "<register derivedFrom=\"A\"><name>B</name><addressOffset>8</addressOffset></register>",
         "P.B", "F:f"},
        {"register from a later sibling, own fields replace",
         "<register derivedFrom=\"A\"><name>B</name><addressOffset>8</addressOffset><fields><field><name>G"
         "</name><bitRange>[7:4]</bitRange></field></fields></register>"
         "<register><name>A</name><addressOffset>0</addressOffset><fields><field><name>F</name>"
         "<bitRange>[3:0]</bitRange></field></fields></register>",
         "P.B", "G:f0"},
        {"register through a chain keeps the source's offset when it has none",
         "<register><name>A</name><addressOffset>0x20</addressOffset></register>"
         "<register derivedFrom=\"A\"><name>B</name></register>"
         "<register derivedFrom=\"B\"><name>C</name><addressOffset>0x30</addressOffset></register>",
         "P", "A@20,B@20,C@30"},
        {"register by a dotted path into a cluster",
         "<cluster><name>CL</name><addressOffset>0x100</addressOffset><register><name>R</"
         "name><addressOffset>4"
         "</addressOffset><fields><field><name>F</name><bitRange>[1:0]</bitRange></field></fields></register>"
         "</cluster><register "
         "derivedFrom=\"P.CL.R\"><name>S</name><addressOffset>0</addressOffset></register>",
         "P.S", "F:3"},
        {"cluster from a sibling, at its own offset and name",
         "<cluster><name>RXD</name><addressOffset>0x10</addressOffset><register><name>PTR</name>"
         "<addressOffset>0</addressOffset></register><register><name>MAXCNT</name><addressOffset>4"
         "</addressOffset></register></cluster>"
         "<cluster derivedFrom=\"RXD\"><name>TXD</name><addressOffset>0x20</addressOffset></cluster>",
         "P", "RXD.PTR@10,RXD.MAXCNT@14,TXD.PTR@20,TXD.MAXCNT@24"},
        {"cluster adds a register and replaces one",
         "<cluster><name>A</name><addressOffset>0</addressOffset><register><name>X</name><addressOffset>0"
         "</addressOffset></register><register><name>Y</name><addressOffset>4</addressOffset></register>"
         "</cluster><cluster derivedFrom=\"A\"><name>B</name><addressOffset>0x40</addressOffset><register>"
         "<name>Y</name><addressOffset>8</addressOffset></register><register><name>Z</name><addressOffset>"
         "0xC</addressOffset></register></cluster>",
         "P", "A.X@0,A.Y@4,B.X@40,B.Y@48,B.Z@4c"},
        {"cluster array named with its index",
         "<cluster><name>CH[%s]</name><dim>2</dim><dimIncrement>8</dimIncrement><addressOffset>0x100"
         "</addressOffset><register><name>EN</name><addressOffset>0</addressOffset></register></cluster>"
         "<cluster><name>G</name><dim>2</dim><dimIncrement>4</dimIncrement><dimIndex>A,B</dimIndex>"
         "<addressOffset>0x200</addressOffset><register><name>EN</name><addressOffset>0</addressOffset>"
         "</register></cluster>",
         "P", "CH[0].EN@100,CH[1].EN@108,G[A].EN@200,G[B].EN@204"},
        {"nested clusters keep both names",
         "<cluster><name>OUT</name><addressOffset>0x10</addressOffset><cluster><name>IN%s</name><dim>2</dim>"
         "<dimIncrement>4</dimIncrement><addressOffset>0</addressOffset><register><name>R</name>"
         "<addressOffset>0</addressOffset></register></cluster></cluster>",
         "P", "OUT.IN0.R@10,OUT.IN1.R@14"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Files, messages and model are new for each row, so neither nodes nor log texts of an
        // earlier row can leak into this one although the file name repeats.
        CDescriptionFiles files;
        CReaderMessages messages;
        CRegistersDataModel model;
        // The row's registers are wrapped in a peripheral named P, which the dotted derivedFrom
        // "P.CL.R" relies on: renaming it breaks that row. Registers is a QByteArray, which is
        // what lets the string literals around it be joined with +.
        model.LoadDescriptionFiles(
            {files.WriteSvd(QStringLiteral("derived.svd"),
                            "<peripheral><name>P</name><baseAddress>0x40000000</baseAddress><registers>" +
                                c.Registers + "</registers></peripheral>")});
        // Some rows compare the peripheral's children and others a register's, so the node is
        // fetched by path and not through the register look-up, which finds registers and no
        // groups.
        const REGISTER_NODE *node = NodeAt(model, QStringLiteral("Peripherals.") + QLatin1String(c.Path));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(ChildrenOf(node), QLatin1String(c.Children));
        // A derivation that can be followed, also one naming a later sibling, has to stay silent
        // in the log.
        EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();
    }
}

// The derived register takes the source's reset value, access and size where it says nothing.
TEST(RegisterDerivation, DerivedRegisterKeepsTheSourcesProperties)
{
    CDescriptionFiles files;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({files.WriteSvd(
        QStringLiteral("derived.svd"),
        "<peripheral><name>P</name><baseAddress>0x40000000</baseAddress><registers><register><name>A</name>"
        "<addressOffset>0</addressOffset><size>16</size><access>read-only</access><resetValue>0x1234"
        "</resetValue></register><register derivedFrom=\"A\"><name>B</name><addressOffset>4</addressOffset>"
        "<resetValue>5</resetValue></register></registers></peripheral>")});
    const REGISTER_NODE *a = NodeAt(model, QStringLiteral("Peripherals.P.A"));
    const REGISTER_NODE *b = NodeAt(model, QStringLiteral("Peripherals.P.B"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // B has no size element, so the 16 can come from A alone.
    EXPECT_EQ(b->Size, 16u);
    EXPECT_EQ(b->Access, a->Access);
    // B's own value wins over the 0x1234 it would otherwise take from A.
    EXPECT_EQ(b->ResetValue, 5u);
    EXPECT_EQ(b->AddressOffset, 4u);
}

// Each element that is skipped, whose derivedFrom cannot be followed or whose path another
// register holds already is logged once, with the line the element starts on.
TEST(RegisterDerivation, SkippedElementsAreLoggedWithTheirLine)
{
    // Line breaks matter in this text, because the messages are matched by line. Pieces without \n
    // continue the line before, so an element split over several literals still starts and ends on
    // one line. The break inside register E puts its enumerated value on a line of its own: the
    // message has to name that line and not the one where the register starts.
    const QByteArray peripherals =
        "<peripheral><name>P</name><baseAddress>0x40000000</baseAddress><registers>\n"
        "<register><name>OK</name><addressOffset>0</addressOffset></register>\n"
        "<register derivedFrom=\"CYC_B\"><name>CYC_A</name><addressOffset>4</addressOffset></register>\n"
        "<register derivedFrom=\"CYC_A\"><name>CYC_B</name><addressOffset>8</addressOffset></register>\n"
        "<register derivedFrom=\"NOWHERE\"><name>LOST</name><addressOffset>0xC</addressOffset></register>\n"
        "<register><name>NEG%s</name><dim>-1</dim><dimIncrement>4</dimIncrement>"
        "<addressOffset>0x10</addressOffset></register>\n"
        "<register><name>ZERO%s</name><dim>0</dim><dimIncrement>4</dimIncrement>"
        "<addressOffset>0x14</addressOffset></register>\n"
        "<register><name>E</name><addressOffset>0x18</addressOffset><fields><field><name>F</name><bitRange>"
        "[1:0]</bitRange><enumeratedValues>\n<enumeratedValue><name>BAD</name><value>two</value>"
        "</enumeratedValue></enumeratedValues></field></fields></register>\n"
        "<register><name>OK</name><addressOffset>0x1C</addressOffset></register>\n"
        "<cluster><name>CNEG[%s]</name><dim>-1</dim><dimIncrement>4</dimIncrement><addressOffset>0x20"
        "</addressOffset><register><name>R</name><addressOffset>0</addressOffset></register></cluster>\n"
        "<cluster "
        "derivedFrom=\"CSELF\"><name>CSELF</name><addressOffset>0x40</addressOffset><register><name>R"
        "</name><addressOffset>0</addressOffset></register></cluster>\n"
        "</registers></peripheral>\n"
        "<peripheral derivedFrom=\"Q2\"><name>Q1</name><baseAddress>0x50000000</baseAddress></peripheral>\n"
        "<peripheral derivedFrom=\"Q1\"><name>Q2</name><baseAddress>0x50001000</baseAddress></peripheral>\n"
        "<peripheral "
        "derivedFrom=\"MISSING\"><name>Q3</name><baseAddress>0x50002000</baseAddress></peripheral>\n";
    CDescriptionFiles files;
    const QString path = files.WriteSvd(QStringLiteral("faults.svd"), peripherals);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // WriteSvd gets just the peripherals and puts them into a complete file, so lines are counted
    // in the file as written and not in the text above.
    const QByteArray text = written.readAll();
    // Has to exist before the load, as the texts are gathered while the file is read.
    CReaderMessages messages;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({path});

    // One row stands for one expected message. Markers are chosen to match first at the faulty
    // element: the second OK is told from the first by its offset 0x1C. Both members of a cycle
    // have a row, since the message is given for each element and not once for the cycle. A row
    // added here needs its fault in the text, as the total is compared with the number of rows
    // below.
    const struct
    {
        const char *Marker; // where the element starts in the file
        const char *Reason; // a part of its message
    } cases[] = {
        {"<register derivedFrom=\"CYC_B\">",
         "register \"CYC_A\" derives from \"CYC_B\", in a derivedFrom cycle"},
        {"<register derivedFrom=\"CYC_A\">",
         "register \"CYC_B\" derives from \"CYC_A\", in a derivedFrom cycle"},
        {"<register derivedFrom=\"NOWHERE\">",
         "register \"LOST\" derives from \"NOWHERE\", which is not found"},
        {"<name>NEG%s", "dim \"-1\" of \"NEG%s\" is no count of 1 or more, the element is skipped"},
        {"<name>ZERO%s", "dim \"0\" of \"ZERO%s\" is no count of 1 or more"},
        {"<enumeratedValue><name>BAD", "enumerated value \"BAD\" has the value \"two\""},
        {"<cluster><name>CNEG", "cluster dim \"-1\" of \"CNEG[%s]\" is no count of 1 or more"},
        {"<cluster derivedFrom=\"CSELF\">",
         "cluster \"CSELF\" derives from \"CSELF\", in a derivedFrom cycle"},
        {"<peripheral derivedFrom=\"Q2\">", "peripheral \"Q1\" derives from \"Q2\", in a derivedFrom cycle"},
        {"<peripheral derivedFrom=\"Q1\">", "peripheral \"Q2\" derives from \"Q1\", in a derivedFrom cycle"},
        {"<name>OK</name><addressOffset>0x1C", "register \"OK\" is named like one before it in \"P\""},
        {"<peripheral derivedFrom=\"MISSING\">",
         "peripheral \"Q3\" derives from \"MISSING\", which is not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Marker);
        const int line = LineOfMarker(text, c.Marker);
        // Rules out 0, the result for a marker that is not in the file; none of the elements
        // starts on the first line.
        ASSERT_GT(line, 1);
        // The line prefix and the reason are matched together, so the right reason at a wrong line
        // fails, and so does a message given twice.
        EXPECT_EQ(messages.Count(QStringLiteral("faults.svd line %1: ").arg(line) + QLatin1String(c.Reason)),
                  1)
            << messages.Texts().join('\n').toStdString();
    }
    // With each row matched once, an equal total means there is no message beyond the expected
    // ones.
    EXPECT_EQ(messages.Texts().size(), qsizetype(std::size(cases)))
        << messages.Texts().join('\n').toStdString();

    // What could be read is there: the cycle's registers as written, nothing of the skipped arrays.
    EXPECT_EQ(ChildrenOf(NodeAt(model, QStringLiteral("Peripherals.P"))),
              QStringLiteral("OK@0,CYC_A@4,CYC_B@8,LOST@c,E@18,OK@1c,CSELF.R@40"));
    // Peripherals differ from registers and clusters here: a register whose source cannot be
    // followed stays with its own content, as LOST does at offset c, while such a peripheral is
    // left out of the tree.
    EXPECT_EQ(NodeAt(model, QStringLiteral("Peripherals.Q1")), nullptr);
    EXPECT_EQ(NodeAt(model, QStringLiteral("Peripherals.Q3")), nullptr);
}

// A CPU register group written with a name attribute is not read, and says so at its line.
TEST(RegisterDerivation, CpuGroupWithANameAttributeIsLoggedWithItsLine)
{
    const QByteArray text = "<cpu><groups>\n"
                            "<group><name>Core</name><registers><register><name>R0</name><index>0</index>"
                            "</register></registers></group>\n"
                            "<group name=\"x\"><name>Other</name></group>\n"
                            "</groups></cpu>\n";
    CDescriptionFiles files;
    CReaderMessages messages;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({files.Write(QStringLiteral("core.xml"), text)});
    // Skipping one group must not cost its neighbour: Core stands before it in the same file and
    // is still read.
    EXPECT_NE(NodeAt(model, QStringLiteral("CPU.Core.R0")), nullptr);
    EXPECT_EQ(NodeAt(model, QStringLiteral("CPU.Other")), nullptr);
    // The message quotes "Other", the text of the name element, and not the attribute's value "x".
    EXPECT_EQ(
        messages.Count(QStringLiteral("core.xml line %1: CPU register group \"Other\" has a name attribute")
                           .arg(LineOfMarker(text, "<group name="))),
        1)
        << messages.Texts().join('\n').toStdString();
}
