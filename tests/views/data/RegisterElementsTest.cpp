// The register elements and file layouts over their edge cases, read under a comma-decimal
// locale: numbers, bit ranges, arrays, clusters, enumerated values, derived peripherals,
// registers and clusters, files the readers refuse, and the lines of what they skip.

#include "RegisterTestSupport.h"

#include "views/data/RegisterReader.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// What a row checks of the node at its path.
enum ASPECT
{
    RESET,    // reset value, decimal
    BITS,     // "lsb/width/mask" of a field
    CHILDREN, // "name@offset" of a node's registers, or "name:mask" of a register's fields
    ENUMS,    // "value=name" entries; texts; the default's name
    FLAGS,    // write-as-read, use-enumerated-values, minimum, maximum, access, read action, write values
    TYPE,     // the C base-type code
    // The row loop answers this aspect itself, before Describe is reached, because there is no
    // node to describe.
    MISSING,  // the path does not exist
};

// Wraps content as it stands in one peripheral element, after the name and a fixed base address,
// so the content must be whole, well-formed elements. The result starts with the bare tag, which
// one row relies on when it swaps "<peripheral>" for a tag with a derivedFrom attribute.
QByteArray Peripheral(const char *name, const QByteArray &content)
{
    // The name is made a QByteArray because C++ cannot add two plain character pointers; the rest
    // of the chain then concatenates as byte arrays.
    return "<peripheral><name>" + QByteArray(name) + "</name><baseAddress>0x40000000</baseAddress>" +
           content + "</peripheral>";
}

// Puts the content into a single register of peripheral P. The content has to bring the register's
// own name, and paths to the result start with "P.".
QByteArray Register(const QByteArray &content)
{
    return Peripheral("P", "<registers><register>" + content + "</register></registers>");
}

// Builds P.R.F, with the content following the field's name. Since the wrapper closes the last
// field, content can itself close F with "</field>" and open another one, as the field array row
// does to get F and G%s into the same register.
QByteArray Field(const QByteArray &content)
{
    return Register("<name>R</name><addressOffset>0</addressOffset><fields><field><name>F</name>" + content +
                    "</field></fields>");
}

// Turns one aspect of a node into a single text, so that rows of quite different kinds can share
// one comparison and a failure prints both sides in full. The node must exist, because it is read
// without a check.
QString Describe(const REGISTER_NODE *node, ASPECT aspect)
{
    QStringList parts;
    switch (aspect) {
    case RESET:
        return QString::number(node->ResetValue);
    case BITS:
        // Position and width are decimal, the mask is hexadecimal without a prefix: bits [7:4]
        // give "4/4/f0". A field whose range is refused reads "0/0/0".
        return QStringLiteral("%1/%2/%3").arg(node->Lsb).arg(node->Width).arg(node->Mask, 0, 16);
    case CHILDREN:
        // Children are listed in the order the model holds them, so the expected texts also pin
        // down the order. Offsets and masks are hexadecimal: the fourth register of an array at
        // 0x10 with step 4 is 0x10 + 3 * 4, written "R3@1c".
        for (const REGISTER_NODE *child : node->Children)
            parts.append(child->Kind == RN_FIELD
                             ? QStringLiteral("%1:%2").arg(child->Name).arg(child->Mask, 0, 16)
                             : QStringLiteral("%1@%2").arg(child->Name).arg(child->AddressOffset, 0, 16));
        return parts.join(QLatin1Char(','));
    case ENUMS:
        // The text has three parts split by bars: the value map, the display texts and the
        // default's name. The first part has one entry per value while the second keeps one per
        // element, so two elements with value 1 show as "1=B|1 ;1 |", where the later name holds
        // the value and both texts remain.
        for (auto it = node->EnumeratedValues.begin(); it != node->EnumeratedValues.end(); ++it)
            parts.append(QStringLiteral("%1=%2").arg(it.key()).arg(it->Name));
        return parts.join(QLatin1Char(',')) + QLatin1Char('|') + node->EnumTexts.join(QLatin1Char(';')) +
               QLatin1Char('|') + (node->HasDefaultEnum ? node->DefaultEnum.Name : QString());
    case FLAGS:
        // Only the maximum is printed in hexadecimal. In "1 0 2 9 2 4 1" the register is
        // write-as-read, does not use enumerated values, accepts 2 to 9, and ends with the codes
        // for access, read action and write values.
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(node->WriteConstraint.WriteAsRead)
            .arg(node->WriteConstraint.UseEnumeratedValues)
            .arg(node->WriteConstraint.Minimum)
            .arg(node->WriteConstraint.Maximum, 0, 16)
            .arg(node->Access)
            .arg(node->ReadAction)
            .arg(node->ModifiedWriteValues);
    case TYPE:
        return QString::number(node->Type);
    case MISSING:
        break;
    }
    return QString();
}

// One table row. Peripherals is the markup placed in the SVD file, Path is the dotted path below
// the "Peripherals" node, and Expected is in the format Describe gives for the aspect. An empty
// path means the "Peripherals" node itself.
struct ELEMENT_CASE
{
    const char *Name;
    QByteArray Peripherals;
    const char *Path;
    ASPECT Aspect;
    const char *Expected;
};

// The name and offset shared by rows that test some other element of a register. Rows about arrays
// leave it out, since they need a name with %s or an offset of their own.
const QByteArray kRegR = "<name>R</name><addressOffset>0</addressOffset>";

// The 1-based line of the first line of `text` that holds `marker`, found in the test's own text.
int LineOfMarker(const QByteArray &text, const char *marker)
{
    // The line is one more than the count of newlines before the first match, so a marker on the
    // first line gives 1. A missing marker gives 0, which is never a real line. Only the first
    // match counts, so a marker must be long enough to tell its element from earlier ones that
    // begin alike.
    const qsizetype at = text.indexOf(marker);
    return at < 0 ? 0 : int(text.left(at).count('\n')) + 1;
}

} // namespace

TEST(RegisterElements, EdgeCasesUnderACommaDecimalLocale)
{
    // The locale object lives until the end of the test, so that every load and number read below
    // happens under it.
    CGermanLocale locale;
    // Without the locale the comma rows would pass without proving anything, so the test stops
    // here instead of going on under another one.
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    // Nested arrays add up their offsets: the outer cluster starts at 0x100 with step 0x10, the
    // inner one at 8 with step 4, so B lands at 0x108 and 0x10c in the first copy and at 0x118 and
    // 0x11c in the second. A field array steps in bits: width 2 with step 4 gives the masks 3, 30
    // and 300. A don't-care digit stands for both values, so 0b1x fills 2 and 3. A peripheral may
    // derive from a plain one further down, but not from a later one that is itself derived.
    const ELEMENT_CASE cases[] = {
        // Number forms.
        {"hex", Register(kRegR + "<resetValue>0x1000</resetValue>"), "P.R", RESET, "4096"},
        {"kilo", Register(kRegR + "<resetValue>4K</resetValue>"), "P.R", RESET, "4000"},
        {"binary", Register(kRegR + "<resetValue>#101</resetValue>"), "P.R", RESET, "5"},
        {"octal", Register(kRegR + "<resetValue>010</resetValue>"), "P.R", RESET, "8"},
        {"plus", Register(kRegR + "<resetValue>+32</resetValue>"), "P.R", RESET, "32"},
        {"comma is no decimal point", Register(kRegR + "<resetValue>4,5</resetValue>"), "P.R", RESET, "0"},
        {"overflowing factor", Register(kRegR + "<resetValue>99999999999999T</resetValue>"), "P.R", RESET,
         "0"},
        // Bit ranges.
        {"bitRange msb:lsb", Field("<bitRange>[7:4]</bitRange>"), "P.R.F", BITS, "4/4/f0"},
        {"bitRange one bit", Field("<bitRange>[3]</bitRange>"), "P.R.F", BITS, "3/1/8"},
        {"bitOffset and bitWidth", Field("<bitOffset>8</bitOffset><bitWidth>4</bitWidth>"), "P.R.F", BITS,
         "8/4/f00"},
        {"lsb and msb", Field("<lsb>2</lsb><msb>5</msb>"), "P.R.F", BITS, "2/4/3c"},
        {"full width", Field("<bitRange>[31:0]</bitRange>"), "P.R.F", BITS, "0/32/ffffffff"},
        {"msb below lsb", Field("<lsb>5</lsb><msb>2</msb>"), "P.R.F", BITS, "0/0/0"},
        {"no bit element", Field(""), "P.R.F", BITS, "0/0/0"},
        {"zero width", Field("<bitOffset>4</bitOffset><bitWidth>0</bitWidth>"), "P.R.F", BITS, "0/0/0"},
        {"beyond the register", Field("<bitRange>[40:33]</bitRange>"), "P.R.F", BITS, "0/0/0"},
        {"bit 64", Field("<bitOffset>64</bitOffset><bitWidth>1</bitWidth>"), "P.R.F", BITS, "0/0/0"},
        // Arrays.
        {"dim with an index range",
         Register("<name>R%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>0-3</dimIndex>"
                  "<addressOffset>0x10</addressOffset>"),
         "P", CHILDREN, "R0@10,R1@14,R2@18,R3@1c"},
        {"dim with an index list",
         Register("<name>R_%s</name><dim>3</dim><dimIncrement>4</dimIncrement><dimIndex>A,B</dimIndex>"), "P",
         CHILDREN, "R_A@0,R_B@4,R_2@8"},
        {"dim increment 0 keeps one", Register("<name>R%s</name><dim>4</dim><dimIncrement>0</dimIncrement>"),
         "P", CHILDREN, "R%s@0"},
        {"dim increment 2000 keeps one",
         Register("<name>R%s</name><dim>4</dim><dimIncrement>2000</dimIncrement>"), "P", CHILDREN, "R%s@0"},
        {"field array stride above width",
         Field("<bitOffset>0</bitOffset><bitWidth>2</bitWidth><dim>3</dim><dimIncrement>4</dimIncrement>"
               "</field><field><name>G%s</name><bitOffset>16</bitOffset><bitWidth>8</bitWidth><dim>2</dim>"
               "<dimIncrement>8</dimIncrement>"),
         "P.R", CHILDREN, "F:3,F:30,F:300,G0:ff0000,G1:ff000000"},
        {"field array leaving the register",
         Field("<bitOffset>24</bitOffset><bitWidth>8</bitWidth><dim>2</dim><dimIncrement>8</dimIncrement>"),
         "P.R", CHILDREN, "F:ff000000,F:0"},
        {"nested cluster arrays",
         Peripheral("P",
                    "<registers><cluster><dim>2</dim><dimIncrement>0x10</dimIncrement>"
                    "<addressOffset>0x100</addressOffset><register><name>A</name><addressOffset>0"
                    "</addressOffset></register><cluster><dim>2</dim><dimIncrement>4</dimIncrement>"
                    "<addressOffset>8</addressOffset><register><name>B</name><addressOffset>0</addressOffset>"
                    "</register></cluster></cluster></registers>"),
         "P", CHILDREN, "A_0@100,B_0@108,B_1@10c,A_1@110,B_0@118,B_1@11c"},
        // Enumerated values.
        {"don't-care digits and binary forms",
         Field("<bitRange>[1:0]</bitRange><enumeratedValues><enumeratedValue><name>HIGH</name><value>0b1x</"
               "value>"
               "</enumeratedValue><enumeratedValue><name>ONE</name><value>#01</value></enumeratedValue>"
               "</enumeratedValues>"),
         "P.R.F", ENUMS, "1=ONE,2=HIGH,3=HIGH|2 ;1 |"},
        {"hash binary",
         Field("<bitRange>[1:0]</bitRange><enumeratedValues><enumeratedValue><name>TWO</name>"
               "<description>two  of them</description><value>#10</value></enumeratedValue>"
               "</enumeratedValues>"),
         "P.R.F", ENUMS, "2=TWO|2 (two of them)|"},
        {"isDefault takes no neighbour's value",
         Field("<bitRange>[1:0]</bitRange><enumeratedValues><enumeratedValue><name>ONE</name><value>1</value>"
               "</enumeratedValue><enumeratedValue><name>OTHER</name><isDefault>true</isDefault>"
               "</enumeratedValue></enumeratedValues>"),
         "P.R.F", ENUMS, "1=ONE|1 |OTHER"},
        {"duplicate values",
         Field("<bitRange>[1:0]</bitRange><enumeratedValues><enumeratedValue><name>A</name><value>1</value>"
               "</enumeratedValue><enumeratedValue><name>B</name><value>1</value></enumeratedValue>"
               "</enumeratedValues>"),
         "P.R.F", ENUMS, "1=B|1 ;1 |"},
        // Write constraints, access and vocabularies.
        {"writeAsRead true is the schema's boolean",
         Register(kRegR +
                  "<access>ro</access><writeConstraint><writeAsRead>true</writeAsRead></writeConstraint>"),
         "P.R", FLAGS, "1 0 0 ffffffff 0 0 0"},
        {"writeAsRead 1 and a range",
         Register(kRegR +
                  "<readAction>modifyExternal</readAction><modifiedWriteValues>oneToClear"
                  "</modifiedWriteValues><writeConstraint><writeAsRead>1</writeAsRead><range><minimum>2"
                  "</minimum><maximum>9</maximum></range></writeConstraint>"),
         "P.R", FLAGS, "1 0 2 9 2 4 1"},
        {"type float", Register(kRegR + "<type>float</type>"), "P.R", TYPE, "11"},
        {"type unsigned short", Register(kRegR + "<type>unsigned short</type>"), "P.R", TYPE, "4"},
        {"type unknown", Register(kRegR + "<type>gadget_t</type>"), "P.R", TYPE, "0"},
        {"type absent", Register(kRegR), "P.R", TYPE, "10"},
        // Derived peripherals and groups.
        {"derivedFrom a later peripheral",
         Peripheral("B", "").replace("<peripheral>", "<peripheral derivedFrom=\"A\">") +
             Peripheral("A", "<registers><register>" + kRegR + "</register></registers>"),
         "B", CHILDREN, "R@0"},
        {"derivedFrom with own registers",
         Peripheral("A", "<registers><register>" + kRegR + "</register></registers>") +
             QByteArray("<peripheral derivedFrom=\"A\"><name>B</name><registers><register><name>S</name>"
                        "<addressOffset>4</addressOffset></register></registers></peripheral>"),
         "B", CHILDREN, "S@4"},
        {"derivedFrom chained",
         Peripheral("A", "<registers><register>" + kRegR + "</register></registers>") +
             QByteArray("<peripheral derivedFrom=\"A\"><name>B</name></peripheral>"
                        "<peripheral derivedFrom=\"B\"><name>C</name></peripheral>"),
         "C", CHILDREN, "R@0"},
        {"derivedFrom a later derived one is skipped",
         Peripheral("A", "<registers><register>" + kRegR + "</register></registers>") +
             QByteArray("<peripheral derivedFrom=\"C\"><name>D</name></peripheral>"
                        "<peripheral derivedFrom=\"A\"><name>C</name></peripheral>"),
         "D", MISSING, ""},
        {"derivedFrom unknown", QByteArray("<peripheral derivedFrom=\"NONE\"><name>X</name></peripheral>"),
         "X", MISSING, ""},
        {"equal names are all kept",
         Peripheral("Q", "<registers><register><name>ONE</name></register></registers>") +
             Peripheral("Q", "<registers><register><name>TWO</name></register></registers>"),
         "", CHILDREN, "Q@0,Q@0"},
    };
    // Each row gets its own folder of files and its own model, so no node or setting carries over
    // from the row before.
    for (const ELEMENT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        CDescriptionFiles files;
        CRegistersDataModel model;
        // The expected values assume 32-bit registers: [31:0] masks ffffffff, [40:33] lies outside
        // and reads as no bits, and a write constraint without a range has ffffffff as its
        // maximum.
        model.SetRegisterWidth(32);
        model.LoadDescriptionFiles({files.WriteSvd(QStringLiteral("case.svd"), c.Peripherals)});
        // The dot is added only for a non-empty path. The row with two peripherals named Q uses
        // the empty path to list both of them, and their "@0" shows that the offset of a
        // peripheral node does not include its base address.
        const QString path =
            QStringLiteral("Peripherals") + (*c.Path ? QLatin1Char('.') + QLatin1String(c.Path) : QString());
        const REGISTER_NODE *node = NodeAt(model, path);
        // This has to come before the null check below, because here a null node is the expected
        // result.
        if (c.Aspect == MISSING) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        // Describe reads the node unchecked, so a missing one ends the test here. The rows after
        // it are then not run.
        ASSERT_NE(node, nullptr) << path.toStdString();
        EXPECT_EQ(Describe(node, c.Aspect), QLatin1String(c.Expected));
    }
}

// Calls the number reader directly, which reports whether the text was a number. The reset value
// rows above cannot show that, since a refused text and a real zero both end up as 0 there.
TEST(RegisterElements, NumberTextsReadLocaleIndependently)
{
    CGermanLocale locale;
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    // Factor letters work in either case and are decimal, so 2m is 2000000 and 1g is 1000000000.
    // Blanks around the number are ignored. Refused are a prefix with no digits after it, a binary
    // number with the digit 2, a minus sign and a comma.
    const struct
    {
        const char *Text;
        bool Parsed;
        U64 Value;
    } cases[] = {{"0x1000", true, 4096}, {"4K", true, 4000},    {"#101", true, 5}, {"010", true, 8},
                 {"+32", true, 32},      {"2m", true, 2000000}, {"1,5", false, 0}, {"0x", false, 0},
                 {"#12", false, 0},      {"-1", false, 0},      {" 7 ", true, 7},  {"1g", true, 1000000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // The start value 99 is not expected by any row. Refused texts expect 0, so the reader
        // must also write its result when it fails; leaving the variable alone would show up as
        // 99.
        U64 value = 99;
        EXPECT_EQ(RegisterReader_ParseNumber(QLatin1String(c.Text), &value), c.Parsed);
        EXPECT_EQ(value, c.Value);
    }
}

TEST(RegisterFiles, RootsSizesAndFoldersAreChecked)
{
    CGermanLocale locale;
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/setup generates it)";
    CDescriptionFiles files;
    // A group with a name element and one register is enough for the readers to make a CPU node.
    // The same text is used below a CPU root and inside a device, while the row with a cpu element
    // that holds no groups shows that the element alone is not enough.
    const QString cpuGroups =
        QStringLiteral("<groups><group><name>G</name><registers><register><name>R0"
                       "</name><index>0</index></register></registers></group></groups>");
    // The nine-byte row is valid XML padded with blanks, so only its size can be the reason for
    // refusing it. Root tags depend on case for Device, which is refused, whereas CPU in capitals
    // is accepted. A refused file logs its message twice for one load, and a count of 0 means the
    // message must not appear.
    const struct
    {
        const char *Name;
        QByteArray Content;
        const char *TopNodes; // names of the top-level nodes
        const char *Message;  // a text the readers log ...
        int MessageCount;     // ... this many times
    } cases[] = {
        {"nine bytes", "<cpu/>   ", "", "not an SVD file: file size too small", 2},
        {"root Device", "<Device><peripherals/></Device>", "", "Unsupported root node tag in SVD file", 2},
        {"not XML", "this is not a description file", "", "Unsupported root node tag in SVD file", 2},
        {"root CPU", "<CPU>" + cpuGroups.toUtf8() + "</CPU>", "CPU", "Unsupported root node tag", 0},
        {"device with cpu and peripherals",
         "<device><cpu>" + cpuGroups.toUtf8() + "</cpu><peripherals>" + Peripheral("P", "") +
             "</peripherals></device>",
         "CPU,Peripherals", "Unsupported root node tag", 0},
        {"an SVD's own cpu element makes no CPU node",
         "<device><cpu><name>CM3</name></cpu><peripherals>" + Peripheral("P", "") + "</peripherals></device>",
         "Peripherals", "Unsupported root node tag", 0},
        {"cpu group named Peripherals",
         "<cpu><groups><group><name>Peripherals</name><peripherals>" + Peripheral("P", "") +
             "</peripherals></group></groups></cpu>",
         "CPU", "Unsupported root node tag", 0},
    };
    // Every row writes the same file name again, but loads it into a new model with a new message
    // collector, so the counts belong to that row alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        CReaderMessages messages;
        CRegistersDataModel model;
        model.LoadDescriptionFiles({files.Write(QStringLiteral("case.xml"), c.Content)});
        // A refused file leaves no top-level nodes, and the empty list joins to the empty text
        // those rows expect. For the others the order counts too: CPU comes before Peripherals.
        QStringList top;
        for (const REGISTER_NODE *node : model.GetTopNodes())
            top.append(node->Name);
        EXPECT_EQ(top.join(QLatin1Char(',')), QLatin1String(c.TopNodes));
        EXPECT_EQ(messages.Count(QLatin1String(c.Message)), c.MessageCount)
            << messages.Texts().join('\n').toStdString();
    }

    // A file in a folder whose name is not ASCII loads.
    CReaderMessages messages;
    // The names hide nothing needed later: the rows' own model and messages ended with the loop,
    // so an empty message list here speaks for this one file.
    CRegistersDataModel model;
    model.LoadDescriptionFiles({files.WriteSvd(QStringLiteral("ü/chip.svd"), Register(kRegR))});
    EXPECT_NE(NodeAt(model, QStringLiteral("Peripherals.P")), nullptr);
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();

    // The first SVD file's device-level size stays the default of later files' peripherals.
    CRegistersDataModel twoFiles;
    // Register R in the second file gives no size. It reads as 16 bits although its own file says
    // 8, so the order of the list decides the result and must not be changed.
    twoFiles.LoadDescriptionFiles(
        {files.Write(QStringLiteral("a.svd"), "<device><size>16</size><peripherals>" + Peripheral("A", "") +
                                                  "</peripherals></device>"),
         files.Write(QStringLiteral("b.svd"),
                     "<device><size>8</size><peripherals>" + Register(kRegR) + "</peripherals></device>")});
    const REGISTER_NODE *second = NodeAt(twoFiles, QStringLiteral("Peripherals.P.R"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Size, 16u);
    // The second file adds to the model; the peripherals of the first are still there.
    EXPECT_NE(NodeAt(twoFiles, QStringLiteral("Peripherals.A")), nullptr);

    // A CPU group named "Peripherals" shows the peripherals inside it.
    CRegistersDataModel inGroup;
    // The table row with this content looks only at the top level, where the group must not appear
    // as a second "Peripherals" node. This load follows the path down inside CPU.
    inGroup.LoadDescriptionFiles({files.Write(
        QStringLiteral("group.xml"), "<cpu><groups><group><name>Peripherals</name><peripherals>" +
                                         Peripheral("P", "") + "</peripherals></group></groups></cpu>")});
    EXPECT_NE(NodeAt(inGroup, QStringLiteral("CPU.Peripherals.P")), nullptr);
}

// Derivation works for a source before or after its user, through chains and by a dotted path. Own
// fields replace the source's fields as a whole, while a derived cluster keeps the source's
// registers and replaces only those of the same name.
TEST(RegisterDerivation, RegistersAndClustersStartFromWhatTheyName)
{
    // Registers in named clusters are listed directly under P, with the cluster names joined in
    // front and the offsets added. Cluster B at 0x40 takes X from A at 0x40, has its own Y at 0x40
    // + 8 = 0x48 and adds Z at 0x4c. An array name with %s gets the index in its place, as in
    // CH[1]; without %s the index is appended in brackets, as in G[A]. A derived register without
    // an offset shares its source's, so A and B both stand at 0x20.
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
        CDescriptionFiles files;
        CReaderMessages messages;
        CRegistersDataModel model;
        // The peripheral is written out here because a row may hold several registers and
        // clusters, and the Register helper wraps its content in just one register.
        model.LoadDescriptionFiles(
            {files.WriteSvd(QStringLiteral("derived.svd"),
                            "<peripheral><name>P</name><baseAddress>0x40000000</baseAddress><registers>" +
                                c.Registers + "</registers></peripheral>")});
        const REGISTER_NODE *node = NodeAt(model, QStringLiteral("Peripherals.") + QLatin1String(c.Path));
        ASSERT_NE(node, nullptr);
        // The same aspect serves both kinds of row: a path to a register lists its fields with
        // masks, a path to P lists registers with offsets.
        EXPECT_EQ(Describe(node, CHILDREN), QLatin1String(c.Children));
        // All of these derivations can be followed, so even a forward reference or a chain must
        // not log anything.
        EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();
    }
}

// The derived register takes the source's reset value, access and size where it says nothing.
TEST(RegisterDerivation, DerivedRegisterKeepsTheSourcesProperties)
{
    CDescriptionFiles files;
    CRegistersDataModel model;
    // Register A states every property, B only its offset and reset value. That separates what is
    // taken over from what B sets itself.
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
    EXPECT_EQ(b->Size, 16u);
    // Compared with the source instead of a fixed code, so the check does not depend on how access
    // values are numbered.
    EXPECT_EQ(b->Access, a->Access);
    // B's own reset value wins over the 0x1234 it would otherwise take from A.
    EXPECT_EQ(b->ResetValue, 5u);
    EXPECT_EQ(b->AddressOffset, 4u);
}

// Each element that is skipped, whose derivedFrom cannot be followed or whose path another
// register holds already is logged once, with the line the element starts on.
TEST(RegisterDerivation, SkippedElementsAreLoggedWithTheirLine)
{
    // The line breaks are part of the test: faulty elements start on lines of their own, so that
    // each message can be tied to one place. The break just before the BAD value puts it on a
    // later line than its register, which shows that the line logged is that of the enumerated
    // value and not of the element around it.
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
    // The file is read back because WriteSvd puts the peripherals into a complete SVD file. Lines
    // must be counted in what was written, not in the string above.
    const QString path = files.WriteSvd(QStringLiteral("faults.svd"), peripherals);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // Created before the load, so that it collects everything the readers log, and after the file
    // is written.
    CReaderMessages messages;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({path});

    // Each reason must follow directly after the line prefix in the message. Both members of a
    // cycle have a row, since each is logged at its own line. The marker for the second OK
    // includes its offset, because the name alone would match the first OK, which is not at fault.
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
        ASSERT_GT(line, 1);
        EXPECT_EQ(messages.Count(QStringLiteral("faults.svd line %1: ").arg(line) + QLatin1String(c.Reason)),
                  1)
            << messages.Texts().join('\n').toStdString();
    }
    // Together with the checks above, which find every expected message exactly once, an equal
    // total proves that nothing else was logged.
    EXPECT_EQ(messages.Texts().size(), qsizetype(std::size(cases)))
        << messages.Texts().join('\n').toStdString();

    // What could be read is there: the cycle's registers as written, nothing of the skipped arrays.
    EXPECT_EQ(Describe(NodeAt(model, QStringLiteral("Peripherals.P")), CHILDREN),
              QStringLiteral("OK@0,CYC_A@4,CYC_B@8,LOST@c,E@18,OK@1c,CSELF.R@40"));
    // Peripherals are treated differently from registers: one in a cycle or with an unknown source
    // is left out entirely, whereas the registers CYC_A, CYC_B and LOST stay in the list above
    // with their own offsets.
    EXPECT_EQ(NodeAt(model, QStringLiteral("Peripherals.Q1")), nullptr);
    EXPECT_EQ(NodeAt(model, QStringLiteral("Peripherals.Q3")), nullptr);
}

// A CPU register group written with a name attribute is not read, and says so at its line.
TEST(RegisterDerivation, CpuGroupWithANameAttributeIsLoggedWithItsLine)
{
    // The second group has both a name attribute and a name element, and the message quotes the
    // element's text. The sound group before it must still load, so one refused group does not
    // cost the others.
    const QByteArray text = "<cpu><groups>\n"
                            "<group><name>Core</name><registers><register><name>R0</name><index>0</index>"
                            "</register></registers></group>\n"
                            "<group name=\"x\"><name>Other</name></group>\n"
                            "</groups></cpu>\n";
    CDescriptionFiles files;
    CReaderMessages messages;
    CRegistersDataModel model;
    model.LoadDescriptionFiles({files.Write(QStringLiteral("core.xml"), text)});
    EXPECT_NE(NodeAt(model, QStringLiteral("CPU.Core.R0")), nullptr);
    EXPECT_EQ(NodeAt(model, QStringLiteral("CPU.Other")), nullptr);
    EXPECT_EQ(
        messages.Count(QStringLiteral("core.xml line %1: CPU register group \"Other\" has a name attribute")
                           .arg(LineOfMarker(text, "<group name="))),
        1)
        << messages.Texts().join('\n').toStdString();
}
