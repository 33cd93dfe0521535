// Memory-map file reader and memory map: the file format, nesting, display
// addresses and lookups, and the program's regions against readelf.
#include "program/memmap/MemoryMap.h"
#include "program/memmap/MemoryMapFile.h"
#include "program/reader/elf/ElfApi.h"
#include "program/reader/elf/SymRelocation.h"

#include "ElfTestSupport.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// TELVO_TEST_DATA_DIR is a string macro set by the build. The result is a temporary, so callers
// take c_str() of it inside the same call expression, where it is still alive.
std::string DataPath(const char *name)
{
    return std::string(TELVO_TEST_DATA_DIR) + "/data/" + name;
}

// Texts received by CaptureMessage, in order of arrival. MemoryMapTest::SetUp empties it, so each
// test of that fixture compares only its own messages.
std::vector<std::string> g_messages;

// Stands in for the message display. The flags are checked on every call, so a message with the
// expected text but other flags still fails the running test. The text is copied into the vector
// and need not outlive the call.
I32 CaptureMessage(const char *text, MSG_FLAGS flags)
{
    EXPECT_EQ(flags, MSG_FLAGS(0x1A));
    g_messages.push_back(text);
    return 0;
}

// Filled only while CaptureMemoryMapLog is the console sink. No fixture empties it, so a test
// clears it before each load whose log lines it counts.
QStringList g_MemoryMapLogged;

void CaptureMemoryMapLog(const QString &text, MSG_FLAGS)
{
    g_MemoryMapLogged.append(text);
}

// Follows FirstChild and then the NextSibling chain, so it lists direct children in file order and
// leaves out anything nested deeper.
std::vector<std::string> ChildNames(const MEMMAP_XML_ELEMENT *parent)
{
    std::vector<std::string> names;
    for (const MEMMAP_XML_ELEMENT *child = parent->FirstChild; child; child = child->NextSibling)
        names.push_back(child->Name);
    return names;
}

// The tree goes first because its root is reached through the document's own memory. A document
// without a root, as malformed text gives, hands a null Root to MemMapXml_FreeElement.
void FreeDocument(MEMMAP_XML_DOCUMENT *document)
{
    if (document)
        MemMapXml_FreeElement(document->Root);
    FileImage_Free(document);
}

class MemMapXmlTest : public ::testing::Test
{
protected:
    // The file is closed, and so flushed, when the QFile goes out of scope, before the caller
    // passes the path to the reader. Opening for writing truncates, so a test can reuse one name
    // for several texts. The open is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    std::string Write(const char *name, const QByteArray &text)
    {
        const QString path = m_Dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path.toStdString();
    }
    // GoogleTest builds a new fixture object for each test, so every test has its own directory,
    // and the files in it go away with the fixture.
    QTemporaryDir m_Dir;
};

TEST_F(MemMapXmlTest, ReadsDoctypeCommentsAndSelfClosedChildren)
{
    MEMMAP_XML_DOCUMENT *document = MemMapXml_ReadFile(DataPath("memmap_example.xml").c_str());
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->Root, nullptr);
    EXPECT_STREQ(document->Root->Name, "MemoryMap");
    EXPECT_EQ(ChildNames(document->Root), (std::vector<std::string>{"MemorySegment", "MemorySegment"}));
    // The second child has a neighbour before it, so it shows the backward links (PreviousSibling,
    // Parent) as well as the forward ones.
    const MEMMAP_XML_ELEMENT *second = document->Root->FirstChild->NextSibling;
    EXPECT_EQ(second->PreviousSibling, document->Root->FirstChild);
    EXPECT_EQ(second->Parent, document->Root);
    // Values are compared as raw text in file order: the XML layer does not convert them, so the
    // size stays "65536" and the start stays "0x20000000".
    std::vector<std::string> attributes;
    for (const MEMMAP_XML_ATTRIBUTE *a = second->Attributes; a; a = a->Next)
        attributes.push_back(std::string(a->Name) + "=" + a->Value);
    EXPECT_EQ(attributes,
              (std::vector<std::string>{"name=RAM", "start=0x20000000", "size=65536", "access=Read/Write"}));
    FreeDocument(document);
}

TEST_F(MemMapXmlTest, EdgeCasesOfTheFormat)
{
    // A root written as a start and an end tag has no children; an XML prolog is read.
    MEMMAP_XML_DOCUMENT *document = MemMapXml_ReadFile(Write("empty.xml", "<Map></Map>").c_str());
    ASSERT_TRUE(document && document->Root);
    EXPECT_EQ(document->Root->FirstChild, nullptr);
    FreeDocument(document);

    document = MemMapXml_ReadFile(DataPath("memmap_prolog.xml").c_str());
    ASSERT_TRUE(document && document->Root);
    EXPECT_EQ(ChildNames(document->Root).size(), 4u);
    FreeDocument(document);

    // Names and values keep their first 127 characters.
    const std::string longValue(200, 'v');
    // Both texts are longer than the limit: 150 characters for the name, 200 for the value. The
    // length fields must count what was kept (127), not what the file holds.
    const std::string longName(150, 'N');
    document = MemMapXml_ReadFile(
        Write("long.xml", QByteArray::fromStdString("<" + longName + " a=\"" + longValue + "\"/>")).c_str());
    ASSERT_TRUE(document && document->Root);
    EXPECT_EQ(std::string(document->Root->Name), longName.substr(0, 127));
    EXPECT_EQ(document->Root->NameLength, 127);
    EXPECT_EQ(std::string(document->Root->Attributes->Value), longValue.substr(0, 127));
    EXPECT_EQ(document->Root->Attributes->ValueLength, 127);
    FreeDocument(document);

    // Nothing to read: no document. Malformed text: a document without a root.
    EXPECT_EQ(MemMapXml_ReadFile(Write("zero.xml", "").c_str()), nullptr);
    // A missing file and a null path give the same null result as the empty file, so a caller has
    // to test the document before it looks at Root.
    EXPECT_EQ(MemMapXml_ReadFile(m_Dir.filePath(QStringLiteral("missing.xml")).toUtf8().constData()),
              nullptr);
    EXPECT_EQ(MemMapXml_ReadFile(nullptr), nullptr);
    g_MemoryMapLogged.clear();
    // The sink belongs to the whole process. It stays in place for the broken files and the partly
    // readable one, and is set back to null at the end of the test.
    LOG_SetConsoleSink(CaptureMemoryMapLog);
    // Text that breaks the element structure: no root, and the line of the fault is logged.
    const struct
    {
        const char *Text;
        int Line;
    } broken[] = {
        {"<Map>\n<Seg a=\"1\"", 2},
        {"just text", 1},
        {"<Map>\n  <Seg></Seg>\n  <Seg>\n  </Segment>\n</Map>", 4},
        {"<Map></Map>\n</Map>", 2},
        {"<Map>\n<Seg/>\n text <Seg/></Map>", 3},
    };
    for (const auto &c : broken) {
        g_MemoryMapLogged.clear();
        document = MemMapXml_ReadFile(Write("bad.xml", c.Text).c_str());
        ASSERT_NE(document, nullptr) << c.Text;
        EXPECT_EQ(document->Root, nullptr) << c.Text;
        FreeDocument(document);
        // One fault gives exactly one entry: reading stops there and does not go on to report
        // errors that follow from the first.
        ASSERT_EQ(g_MemoryMapLogged.size(), 1) << c.Text;
        EXPECT_TRUE(g_MemoryMapLogged[0].contains(QStringLiteral("line %1:").arg(c.Line)))
            << g_MemoryMapLogged[0].toStdString();
    }
    // End tags match ignoring case; an element with an unreadable attribute is left out with
    // what it holds, and its line is logged.
    g_MemoryMapLogged.clear();
    document = MemMapXml_ReadFile(
        Write("partly.xml", "<Map>\n<A x=\"1\"></a>\n<B x=unquoted><C/></B>\n<D x=\"2\"/></MAP>").c_str());
    ASSERT_TRUE(document && document->Root);
    // C disappears together with B and does not move up to become a child of Map, while D, which
    // follows the bad element, is still read. </a> closes <A> and </MAP> closes <Map>.
    EXPECT_EQ(ChildNames(document->Root), (std::vector<std::string>{"A", "D"}));
    FreeDocument(document);
    ASSERT_EQ(g_MemoryMapLogged.size(), 1);
    EXPECT_TRUE(g_MemoryMapLogged[0].contains(QStringLiteral("line 3:")))
        << g_MemoryMapLogged[0].toStdString();
    EXPECT_TRUE(g_MemoryMapLogged[0].contains(QStringLiteral("<B>"))) << g_MemoryMapLogged[0].toStdString();
    LOG_SetConsoleSink(nullptr);
}

TEST_F(MemMapXmlTest, HostileFilesAreBounded)
{
    // Nesting beyond the XML layer's bound is refused, not recursed into.
    QByteArray deep;
    // This makes 100,000 open levels in 300,000 bytes of text. A reader that used a stack frame
    // for each level could run out of stack here instead of returning.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    MEMMAP_XML_DOCUMENT *document = MemMapXml_ReadFile(Write("deep.xml", deep).c_str());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Root, nullptr);
    FreeDocument(document);

    // An oversized file is not read at all.
    QByteArray huge(MEMMAP_XML_MAX_FILE_SIZE + 1, ' ');
    // The buffer is one byte over the limit, the smallest size that must be refused. Replacing
    // five spaces by five characters leaves the length as it is. The null result shows that the
    // text was not parsed: an unclosed <Map> would give a document without a root.
    huge.replace(0, 5, "<Map>");
    EXPECT_EQ(MemMapXml_ReadFile(Write("huge.xml", huge).c_str()), nullptr);

    // Freeing a very deep tree needs no stack per level.
    MEMMAP_XML_ELEMENT *root = nullptr;
    MEMMAP_XML_ELEMENT *parent = nullptr;
    // The chain is built by hand because the reader refuses text nested this deeply. Each element
    // is the only child of the one before it and is linked both ways, as in a tree that was read.
    // Elements and names come from FileImage_Alloc, and the one MemMapXml_FreeElement call on the
    // root gives them all back.
    for (int i = 0; i < 200000; ++i) {
        auto *element = static_cast<MEMMAP_XML_ELEMENT *>(FileImage_Alloc(sizeof(MEMMAP_XML_ELEMENT)));
        element->Name = static_cast<char *>(FileImage_Alloc(2));
        element->Parent = parent;
        if (parent)
            parent->FirstChild = element;
        else
            root = element;
        parent = element;
    }
    MemMapXml_FreeElement(root);
}

// ---- The memory map

class MemoryMapTest : public ::testing::Test
{
protected:
    // The memory map is global state, since its functions take no handle, so each test starts from
    // an emptied one. The hook routes the map's messages into g_messages.
    void SetUp() override
    {
        MemMap_Reset();
        MemMap_SetMessageHook(CaptureMessage);
        g_messages.clear();
    }
    // GoogleTest runs this even when an ASSERT has ended the test body early, so no regions are
    // carried into the next test.
    void TearDown() override { MemMap_Free(); }

    // Returns a copy of the region. If the lookup fails, the test is marked as failed with list
    // and index, and the caller goes on with an all-zero region.
    static MEMMAP_REGION Region(int list, int index)
    {
        MEMMAP_REGION region = {};
        EXPECT_EQ(MemMap_GetRegion(list, index, &region), 0) << list << "/" << index;
        return region;
    }
    static std::string Name(const MEMMAP_REGION &region)
    {
        const char *name = nullptr;
        return MemMap_GetRegionName(&region, &name) == 0 ? name : "<none>";
    }
    // Only adds the region. Its place in the list, level and display address are settled later by
    // RefreshUserList, so call that before checking any of them. A failing ASSERT here leaves this
    // helper but not the test that called it.
    static void AddUser(U64 start, U64 size, const char *name = nullptr)
    {
        MEMMAP_REGION region = {};
        region.Start = start;
        region.Size = size;
        region.Kind = MEMMAP_KIND_USER;
        ASSERT_EQ(MemMap_AddRegion(&region, name), 0);
    }
    // Brings the map up to date after regions were added by hand. Sorting comes first, so that the
    // steps after it meet the user regions by ascending start. Tests that use MemMap_LoadFile
    // check the same values straight after the load and do not need this.
    static void RefreshUserList()
    {
        MemMap_SortList(MEMMAP_LIST_USER, MEMMAP_ORDER_START);
        MemMap_ComputeNestingLevels();
        MemMap_ComputeDisplayAddrs();
        MemMap_RenumberRegions();
        MemMap_UpdateExtents();
    }
};

TEST_F(MemoryMapTest, LoadsTheExampleFile)
{
    ASSERT_EQ(MemMap_LoadFile(DataPath("memmap_example.xml").c_str()), 2);
    MEMMAP_REGION flash = Region(MEMMAP_LIST_USER, 0);
    MEMMAP_REGION ram = Region(MEMMAP_LIST_USER, 1);
    EXPECT_EQ(Name(flash), "FLASH");
    EXPECT_EQ(flash.Start, 0u);
    EXPECT_EQ(flash.Size, 0x40000u);
    EXPECT_EQ(flash.Access, MEMMAP_ACCESS_READ_ONLY);
    EXPECT_EQ(Name(ram), "RAM");
    EXPECT_EQ(ram.Start, 0x20000000u);
    EXPECT_EQ(ram.Size, 65536u);
    EXPECT_EQ(ram.Access, MEMMAP_ACCESS_READ_WRITE);
    // The gap between flash and RAM is gone from the display space.
    EXPECT_EQ(ram.DisplayAddr, 0x40000u);
    // GapBefore marks the place where addresses were taken out. Flash is the first region and has
    // nothing before it to be cut off from, so it carries no mark.
    EXPECT_EQ(ram.GapBefore, 1);
    EXPECT_EQ(flash.GapBefore, 0);
    EXPECT_EQ(ram.Position, 1);
    EXPECT_TRUE(g_messages.empty());

    // A prolog no longer empties the map; access texts ignore case.
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    ASSERT_EQ(MemMap_LoadFile(DataPath("memmap_prolog.xml").c_str()), 4);
    const int expectedAccess[] = {MEMMAP_ACCESS_READ_ONLY, MEMMAP_ACCESS_READ_WRITE, MEMMAP_ACCESS_WRITE_ONLY,
                                  MEMMAP_ACCESS_OTHER};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Region(MEMMAP_LIST_USER, i).Access, expectedAccess[i]) << i;
    }
    // Regions below the first one are removed too, without a gap mark.
    EXPECT_EQ(Region(MEMMAP_LIST_USER, 0).DisplayAddr, 0u);
    EXPECT_EQ(Region(MEMMAP_LIST_USER, 0).GapBefore, 0);
    // A null path is refused with -1, which cannot be mistaken for a number of loaded regions.
    EXPECT_EQ(MemMap_LoadFile(nullptr), -1);
}

TEST_F(MemoryMapTest, ReportsBadSegmentsAndReadsTheRest)
{
    // The result counts the regions left in the list. Three segments of this file are usable
    // (AFTER, DUP and DUP2), but two of them have equal bounds and are merged, which leaves 2.
    ASSERT_EQ(MemMap_LoadFile(DataPath("memmap_errors.xml").c_str()), 2);
    // The vectors are compared as a whole, so number and order of the messages count too.
    // 0x100000000 is exactly 4 GB and so the first value out of range; 0xFFFFFFFF would be the
    // last one within it. Text that is no number at all gets the same message as a number that is
    // too large.
    const std::vector<std::string> expected = {
        "Cannot parse segment description. 'size' attribute expected but missing.",
        "Cannot parse segment description. 'start' value \"0x100000000\" is not a number below 4 GB.",
        "Cannot parse segment description. 'size' value \"0x1FFFFFFFF\" is not a number below 4 GB.",
        "Cannot parse segment description. 'start' value \"flash\" is not a number below 4 GB.",
        "Cannot parse segment description. 'name' attribute expected but missing.",
        "Cannot parse segment description. 'access' attribute expected but missing.",
        "Cannot parse segment description. 'start' attribute expected but missing.",
    };
    EXPECT_EQ(g_messages, expected);
    // AFTER and one of the two equal DUP segments; the survivor names the removed one.
    MEMMAP_REGION after = Region(MEMMAP_LIST_USER, 0);
    MEMMAP_REGION dup = Region(MEMMAP_LIST_USER, 1);
    EXPECT_EQ(Name(after), "AFTER");
    EXPECT_EQ(Name(dup), "DUP2");
    EXPECT_EQ(dup.Size, 256u);
    // The removed region is no longer in the list, but its name can still be found. DupIndex of
    // the survivor holds the removed one's Index, so a copy of the survivor with that Index put in
    // leads MemMap_GetRegionName to "DUP".
    MEMMAP_REGION removed = dup;
    removed.Index = dup.DupIndex;
    EXPECT_EQ(Name(removed), "DUP");

    // Segments with an unreadable attribute are left out with their lines logged; the others load.
    MemMap_ClearRegions(MEMMAP_LIST_USER);
    g_MemoryMapLogged.clear();
    LOG_SetConsoleSink(CaptureMemoryMapLog);
    EXPECT_EQ(MemMap_LoadFile(DataPath("memmap_unquoted.xml").c_str()), 2);
    LOG_SetConsoleSink(nullptr);
    EXPECT_EQ(Name(Region(MEMMAP_LIST_USER, 0)), "BEFORE");
    EXPECT_EQ(Name(Region(MEMMAP_LIST_USER, 1)), "AFTER");
    ASSERT_EQ(g_MemoryMapLogged.size(), 2);
    EXPECT_TRUE(g_MemoryMapLogged[0].contains(QStringLiteral("line 3:")))
        << g_MemoryMapLogged[0].toStdString();
    EXPECT_TRUE(g_MemoryMapLogged[1].contains(QStringLiteral("line 4:")))
        << g_MemoryMapLogged[1].toStdString();
}

TEST_F(MemoryMapTest, NestingAndDisplayAddresses)
{
    ASSERT_EQ(MemMap_LoadFile(DataPath("memmap_nested.xml").c_str()), 5);
    struct EXPECTED
    {
        const char *Name;
        // Display addresses close the gaps but keep offsets inside a region. OUTER covers 0x0 to
        // 0x100 with INNER at 0x80 in it; A follows at 0x100, B at 0x200 and C at 0x300.
        U64 Display;
        // Level counts the regions around this one, DepthBelow the levels nested inside it. OUTER
        // has 0 and 1, INNER has 1 and 0.
        int Level, DepthBelow, GapBefore;
    };
    // OUTER and INNER nest; A, B touch (no nesting); the gap before C is removed,
    // and so is the one between OUTER and A.
    const EXPECTED expected[] = {{"OUTER", 0x0, 0, 1, 0},
                                 {"INNER", 0x80, 1, 0, 0},
                                 {"A", 0x100, 0, 0, 1},
                                 {"B", 0x200, 0, 0, 0},
                                 {"C", 0x300, 0, 0, 1}};
    for (int i = 0; i < 5; ++i) {
        MEMMAP_REGION region = Region(MEMMAP_LIST_USER, i);
        EXPECT_EQ(Name(region), expected[i].Name);
        EXPECT_EQ(region.DisplayAddr, expected[i].Display) << expected[i].Name;
        EXPECT_EQ(region.Level, expected[i].Level) << expected[i].Name;
        EXPECT_EQ(region.DepthBelow, expected[i].DepthBelow) << expected[i].Name;
        EXPECT_EQ(region.GapBefore, expected[i].GapBefore) << expected[i].Name;
    }
    MEMMAP_EXTENTS extents;
    MemMap_GetExtents(&extents);
    EXPECT_EQ(extents.RegionCount, 5);
    EXPECT_EQ(extents.LowestStart, 0u);
    // Lowest and highest start are real addresses, the length is one of the display space: C
    // starts at 0x3000 but is shown at 0x300 to 0x400, so the whole map is only 0x400 long.
    EXPECT_EQ(extents.HighestStart, 0x3000u);
    EXPECT_EQ(extents.DisplayLength, 0x400u);
    EXPECT_EQ(extents.DeepestLevel[MEMMAP_LIST_USER], 1);

    // The top-level region that holds INNER, and the regions nested in OUTER.
    int found[4] = {-1, -1, -1, -1};
    // The arguments are list, index of the region to start from, wanted level, room in the array,
    // and the array. From INNER (index 1) level 0 leads out to OUTER, index 0.
    EXPECT_EQ(MemMap_FindRegionsAtLevel(MEMMAP_LIST_USER, 1, 0, 1, found), 1);
    EXPECT_EQ(found[0], 0);
    // The same search inwards: from OUTER, level 1 finds the one region nested in it, INNER at
    // index 1.
    EXPECT_EQ(MemMap_FindRegionsAtLevel(MEMMAP_LIST_USER, 0, 1, 4, found), 1);
    EXPECT_EQ(found[0], 1);
    // B is already at level 0 and so finds itself. Index 9, tried next, lies outside the list of
    // five and finds nothing.
    EXPECT_EQ(MemMap_FindRegionsAtLevel(MEMMAP_LIST_USER, 3, 0, 4, found), 1);
    EXPECT_EQ(found[0], 3);
    EXPECT_EQ(MemMap_FindRegionsAtLevel(MEMMAP_LIST_USER, 9, 0, 4, found), 0);
}

TEST_F(MemoryMapTest, TheDocumentedThreeRegionExample)
{
    // The regions are added out of order on purpose: sorting must give 0x1000, 0x1100, 0x3000. The
    // first two touch at 0x1100, so no gap lies between them. The addresses from 0x1200 to 0x3000
    // are taken out, which moves the third to display address 0x200 and gives it the only gap
    // mark.
    AddUser(0x1000, 0x100);
    AddUser(0x3000, 0x100);
    AddUser(0x1100, 0x100);
    RefreshUserList();
    const U64 display[] = {0, 0x100, 0x200};
    const int gap[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Region(MEMMAP_LIST_USER, i).DisplayAddr, display[i]) << i;
        EXPECT_EQ(Region(MEMMAP_LIST_USER, i).Level, 0) << i;
        EXPECT_EQ(Region(MEMMAP_LIST_USER, i).GapBefore, gap[i]) << i;
    }
    struct LOOKUP
    {
        int List, Order;
        // Read according to Order: a real address for start and end order, a display address for
        // display order.
        U64 Address;
        int Index;
    };
    // An address below all regions gives the first one (0x10 gives 0) and one above them all the
    // last (0xFFFFFFFF gives 2). 0x1100 is the end of region 0 and the start of region 1: start
    // order gives it to region 1. In end order 0x1200 still finds region 1, which ends there.
    // Display address 0x250 lies in the third region, shown at 0x200 to 0x300. An empty list, an
    // unknown order (3) and an unknown list (7) give -1.
    const LOOKUP lookups[] = {
        {MEMMAP_LIST_USER, MEMMAP_ORDER_START, 0x1080, 0},
        {MEMMAP_LIST_USER, MEMMAP_ORDER_START, 0x10, 0},
        {MEMMAP_LIST_USER, MEMMAP_ORDER_START, 0x1100, 1},
        {MEMMAP_LIST_USER, MEMMAP_ORDER_START, 0xFFFFFFFF, 2},
        {MEMMAP_LIST_USER, MEMMAP_ORDER_DISPLAY, 0x250, 2},
        {MEMMAP_LIST_USER, MEMMAP_ORDER_END, 0x1200, 1},
        {MEMMAP_LIST_SECTIONS, MEMMAP_ORDER_START, 0x1000, -1},
        {MEMMAP_LIST_USER, 3, 0x1000, -1},
        {MEMMAP_LIST_ALL, MEMMAP_ORDER_START, 0x1180, 1},
        {7, MEMMAP_ORDER_START, 0x1000, -1},
    };
    for (const LOOKUP &lookup : lookups)
        EXPECT_EQ(MemMap_FindRegionIndex(lookup.List, lookup.Order, lookup.Address), lookup.Index)
            << lookup.List << "/" << lookup.Order << "/" << lookup.Address;
}

TEST_F(MemoryMapTest, LevelsArePerListAndDisplayCoversAllLists)
{
    MEMMAP_REGION section = {};
    section.Start = 0xA000;
    section.Size = 0x1000;
    section.Kind = MEMMAP_KIND_SECTION;
    ASSERT_EQ(MemMap_AddRegion(&section, nullptr), 0);
    MEMMAP_REGION symbol = section;
    // The symbol lies inside the section, 0x100 bytes from its start. Both still have level 0,
    // because nesting is counted only among regions of the same list.
    symbol.Start = 0xA100;
    symbol.Size = 0x20;
    symbol.Kind = MEMMAP_KIND_SYMBOL;
    ASSERT_EQ(MemMap_AddRegion(&symbol, nullptr), 0);
    AddUser(0x0, 0x100, "LOW");
    // This sorts the user list only. The section and symbol lists hold one region each and are in
    // order already.
    RefreshUserList();
    EXPECT_EQ(Region(MEMMAP_LIST_SECTIONS, 0).Level, 0);
    EXPECT_EQ(Region(MEMMAP_LIST_SYMBOLS, 0).Level, 0);
    // One display space: the section follows the user region, the symbol moves with it.
    EXPECT_EQ(Region(MEMMAP_LIST_SECTIONS, 0).DisplayAddr, 0x100u);
    // The section is shown at 0x100, straight after LOW, and the symbol keeps its offset in the
    // section: 0x100 + (0xA100 - 0xA000) = 0x200.
    EXPECT_EQ(Region(MEMMAP_LIST_SYMBOLS, 0).DisplayAddr, 0x200u);
    EXPECT_EQ(Region(MEMMAP_LIST_SECTIONS, 0).GapBefore, 1);
    // The symbol is the first region of its own list but still has a mark: the gap is judged over
    // all lists, and the addresses between LOW and 0xA000 were taken out below it.
    EXPECT_EQ(Region(MEMMAP_LIST_SYMBOLS, 0).GapBefore, 1);
    // The combined index space: symbols, sections, user regions.
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_ALL), 3);
    EXPECT_EQ(Region(MEMMAP_LIST_ALL, 0).Kind, MEMMAP_KIND_SYMBOL);
    EXPECT_EQ(Region(MEMMAP_LIST_ALL, 2).Kind, MEMMAP_KIND_USER);
    MEMMAP_REGION none;
    // With three regions the last index is 2, so 3 is the first one refused. The region passed in
    // is never read afterwards and may stay uninitialised.
    EXPECT_EQ(MemMap_GetRegion(MEMMAP_LIST_ALL, 3, &none), -1);
    EXPECT_EQ(MemMap_GetRegion(MEMMAP_LIST_USER, -1, &none), -1);

    // Refused regions.
    MEMMAP_REGION bad = section;
    bad.Kind = 3;
    // The message expected below ends in the middle of a word because the cut at 63 characters
    // falls there. The region's name counts towards the 63, so a longer name would leave less of
    // the reason.
    EXPECT_EQ(MemMap_AddRegion(&bad, "STRANGE"), -1);
    // The message keeps its first 63 characters.
    EXPECT_EQ(g_messages,
              std::vector<std::string>{"cannot add region STRANGE to the memory map: unknown region typ"});
    bad.Kind = MEMMAP_KIND_USER;
    bad.Size = 0;
    EXPECT_EQ(MemMap_AddRegion(&bad, "EMPTY"), -1);
    EXPECT_EQ(MemMap_AddRegion(nullptr, "NULL"), -1);
    // Only LOW is left in the user list: none of the refused regions was added.
    EXPECT_EQ(MemMap_GetRegionCount(MEMMAP_LIST_USER), 1);
}

// The section regions of every program fixture are readelf's allocated sections.
TEST(MemoryMapProgramTest, SectionsEqualReadelf)
{
    const std::vector<std::string> fixtures = ElfTest::ProgramFixtures();
    if (fixtures.empty())
        GTEST_FAIL() << "no target programs were built";
    // Captures are 1 number, 2 name, 3 address, 4 size and 5 flags. The flags may be empty, and
    // the pattern is tied to the end of the line, so readelf's headings and its key to the flags
    // do not match.
    const QRegularExpression line(QStringLiteral(
        R"(^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+([0-9a-fA-F]+)\s+[0-9a-fA-F]+\s+([A-Za-z]*)\s+\d+\s+\d+\s+\d+\s*$)"));
    int checked = 0;
    for (const std::string &path : fixtures) {
        if (checked == 6)
            break;
        const std::string output =
            ElfTest::RunCommand(ElfTest::ToolFor(path, "readelf") + " -SW " + ElfTest::ShellQuote(path));
        ASSERT_FALSE(output.empty()) << path;
        // (start, size) -> section names with those bounds.
        std::map<std::pair<U64, U64>, std::set<std::string>> expected;
        for (const QString &text : QString::fromStdString(output).split(QLatin1Char('\n'))) {
            QRegularExpressionMatch match = line.match(text);
            if (!match.hasMatch())
                continue;
            const QString flags = match.captured(5);
            const U64 size = match.captured(4).toULongLong(nullptr, 16);
            // Mirrors what the map takes in: sections that occupy memory or hold code, and have a
            // size. An empty section could not become a region, as MemMap_AddRegion refuses size
            // 0.
            if ((!flags.contains(QLatin1Char('A')) && !flags.contains(QLatin1Char('X'))) || size == 0)
                continue;
            // Sections with equal bounds share one entry, with all their names in its set. The map
            // keeps only one region for such bounds, and either name is accepted for it below.
            expected[{match.captured(3).toULongLong(nullptr, 16), size}].insert(
                match.captured(2).toStdString());
        }
        ASSERT_FALSE(expected.empty()) << path;

        ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
        ASSERT_NE(file, nullptr) << path;
        // These tests use no fixture, so they reset and free the global map themselves, once for
        // each program.
        MemMap_Reset();
        ASSERT_EQ(MemMap_InitFromProgram(file), 0);
        std::map<std::pair<U64, U64>, std::set<std::string>> actual;
        for (int i = 0; i < MemMap_GetRegionCount(MEMMAP_LIST_SECTIONS); ++i) {
            MEMMAP_REGION region = {};
            ASSERT_EQ(MemMap_GetRegion(MEMMAP_LIST_SECTIONS, i, &region), 0);
            const char *name = nullptr;
            ASSERT_EQ(MemMap_GetRegionName(&region, &name), 0);
            EXPECT_EQ(actual.count({region.Start, region.Size}), 0u) << "duplicate left in " << path;
            actual[{region.Start, region.Size}].insert(name);
        }
        // Equal counts here, together with each actual entry being found in the expected ones
        // below, mean that neither side has bounds the other lacks.
        ASSERT_EQ(actual.size(), expected.size()) << path;
        for (const auto &[bounds, names] : actual) {
            ASSERT_EQ(expected.count(bounds), 1u) << path << " " << *names.begin();
            EXPECT_EQ(expected[bounds].count(*names.begin()), 1u) << path << " " << *names.begin();
        }
        // Symbols: sized objects and functions only, never mapping symbols.
        for (int i = 0; i < MemMap_GetRegionCount(MEMMAP_LIST_SYMBOLS); ++i) {
            MEMMAP_REGION region = {};
            ASSERT_EQ(MemMap_GetRegion(MEMMAP_LIST_SYMBOLS, i, &region), 0);
            const char *name = nullptr;
            ASSERT_EQ(MemMap_GetRegionName(&region, &name), 0);
            // Mapping symbols, such as $t and $d on ARM, mark where code and data begin and have
            // names starting with '$'.
            EXPECT_NE(name[0], '$') << path;
            EXPECT_GT(region.Size, 0u);
            // For a symbol region, Index is the symbol's number in the program's symbol table.
            const U32 type = ELFAPI_GetSymType(file, U32(region.Index));
            // STT_LOPROC is the value ARM uses for Thumb functions (STT_ARM_TFUNC), so it counts
            // as a function here.
            EXPECT_TRUE(type == STT_OBJECT || type == STT_FUNC || type == STT_LOPROC) << name;
        }
        EXPECT_GT(MemMap_GetRegionCount(MEMMAP_LIST_SYMBOLS), 0) << path;
        // The map is freed while the program it was built from is still open; only then is the
        // file closed.
        MemMap_Free();
        ELFAPI_Close(file);
        // Names of a closed program are gone, not dangling.
        EXPECT_EQ(MemMap_GetSectionName(1), nullptr);
        ++checked;
    }
}

// Section regions lie where the program runs: a relocated section moves, the others stay.
TEST(MemoryMapProgramTest, SectionRegionsFollowSymbolRelocation)
{
    const std::string path = ElfTest::TargetPath("c-corpus-cm4-O0-dwarf5.elf");
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path))) << path << " was not built";
    // Needs only the name (capture 2) and the address (capture 3), so the pattern ends there and
    // leaves the rest of the row unchecked.
    const QRegularExpression line(QStringLiteral(R"(^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+([0-9a-fA-F]+)\s)"));
    std::map<std::string, U64> readelf; // section name -> address
    const std::string output =
        ElfTest::RunCommand(ElfTest::ToolFor(path, "readelf") + " -SW " + ElfTest::ShellQuote(path));
    for (const QString &text : QString::fromStdString(output).split(QLatin1Char('\n'))) {
        QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            readelf[match.captured(2).toStdString()] = match.captured(3).toULongLong(nullptr, 16);
    }
    // Without this check a missing name would go unnoticed: operator[] on the map would add it
    // with address 0 and the comparisons below would use that 0.
    ASSERT_TRUE(readelf.count(".text") && readelf.count(".data")) << output;

    // Relocation ranges are global and name a section, not a file. Clearing them first keeps
    // ranges set earlier in the process from moving sections here.
    ELFAPI_FreeRelocRanges();
    ELF_FILE *file = ELFAPI_Open(path.c_str(), false);
    ASSERT_NE(file, nullptr);
    const I64 delta = 0x100000;
    // The range has to be in place before MemMap_InitFromProgram, which works out the region
    // starts. With this delta a .text at 0x1000 would appear at 0x101000.
    ASSERT_EQ(ELFAPI_AddRelocRange(".text", delta), 0);
    MemMap_Reset();
    ASSERT_EQ(MemMap_InitFromProgram(file), 0);
    std::map<std::string, U64> starts;
    for (int i = 0; i < MemMap_GetRegionCount(MEMMAP_LIST_SECTIONS); ++i) {
        MEMMAP_REGION region = {};
        ASSERT_EQ(MemMap_GetRegion(MEMMAP_LIST_SECTIONS, i, &region), 0);
        const char *name = nullptr;
        ASSERT_EQ(MemMap_GetRegionName(&region, &name), 0);
        starts[name] = region.Start;
    }
    EXPECT_EQ(starts[".text"], readelf[".text"] + U64(delta));
    // Only .text was given a range, so .data must stay at the address readelf prints.
    EXPECT_EQ(starts[".data"], readelf[".data"]);
    EXPECT_EQ(ELFAPI_GetSectionLoadAddr(file, U32(ELFAPI_FindSectionByName(file, ".text"))),
              readelf[".text"] + U64(delta));
    // An index that belongs to no section gives all bits set and not 0, since 0 can be a real load
    // address.
    EXPECT_EQ(ELFAPI_GetSectionLoadAddr(file, 0xFFFF), ~0ull);
    MemMap_Free();
    // Removes the range again, so that programs opened by later tests in this process are not
    // moved.
    ELFAPI_FreeRelocRanges();
    ELFAPI_Close(file);
}

} // namespace
