/*
 * Loads XML from files and memory into a rapidxml tree held by a CXmlDocument, then checks what
 * the Xml_ helpers read from it. Loading a file reports a parse error through the log, while
 * parsing from memory only returns -1; the fixture captures the log so tests can tell the two
 * apart. A large part guards the nesting limit, which has to count depth the way the parser does.
 * Nodes belong to their document, so each test keeps the document alive while it uses them.
 */
#include "foundation/XmlDocument.h"
#include "common/LogCapture.h"
#include "foundation/Log.h"
#include "foundation/VFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Gives each test its own temporary directory, deleted with the fixture, and an empty captured
// log.
class XmlDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        // The captured log is global and may still hold messages from an earlier test, so it is
        // emptied before the sink is installed.
        g_CapturedLog.clear();
        LOG_SetConsoleSink(CaptureLog);
    }
    void TearDown() override { LOG_SetConsoleSink(nullptr); }

    // Writes the bytes unchanged and returns the full path. The file is closed when the QFile goes
    // out of scope, so the content is complete before a test loads it. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    std::string WriteFile(const char *name, const QByteArray &bytes)
    {
        QString path = m_Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path.toStdString();
    }

    QTemporaryDir m_Dir;
};

// Callers often pass a temporary string and read the tree after it is gone, so the tests rely on
// the document holding its own copy of the text.
I32 ParseText(CXmlDocument &document, const std::string &text)
{
    return CXmlDocument::Parse(&document, text.data(), text.size());
}

// Builds depth elements inside each other around inner: Nested(2, "x") is <e><e>x</e></e>. It
// loops instead of recursing, so millions of levels are possible, and each start tag is three
// characters, which the error position check uses.
std::string Nested(int depth, const char *inner = "")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// Uses the stored length because rapidxml strings need not end in a zero byte. A missing node
// becomes "<null>", so a failed check prints a message instead of crashing.
std::string NameOf(const XML_NODE *node)
{
    return node ? std::string(node->name(), node->name_size()) : std::string("<null>");
}

// An empty value gives an empty string, which stays distinct from the "<null>" of a missing node.
std::string ValueOf(const XML_NODE *node)
{
    return node ? std::string(node->value(), node->value_size()) : std::string("<null>");
}

} // namespace

TEST_F(XmlDocumentTest, LoadsAFileAndReadsItsTree)
{
    std::string path =
        WriteFile("regs.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<device name=\"demo\">\n"
                              "  <width>0x20</width>\n"
                              "  <peripherals><peripheral><name>GPIO &amp; AF</name></peripheral>"
                              "</peripherals>\n"
                              "</device>\n");
    CXmlDocument document;
    ASSERT_EQ(CXmlDocument::LoadFile(&document, path.c_str()), 0);
    EXPECT_TRUE(g_CapturedLog.empty());
    XML_NODE *device = document.Doc().first_node("device");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Xml_GetNumber(Xml_FindNode(device, "width"), 0), 0x20u);
    // No child element of device is called name, so the search goes down into peripherals; the
    // attribute of that name is not considered. The entity &amp; arrives decoded.
    EXPECT_EQ(ValueOf(Xml_FindNode(device, "name")), "GPIO & AF");
    EXPECT_EQ(std::string(device->first_attribute("name")->value()), "demo");
    // Elements and the texts between them all count as children.
    EXPECT_EQ(Xml_GetChildCount(device), 2);
    EXPECT_EQ(Xml_GetChildCount(Xml_FindNode(device, "width")), 1);
    EXPECT_EQ(Xml_GetChildCount(nullptr), 0);
}

TEST_F(XmlDocumentTest, MalformedFileLogsOneErrorAndLeavesNoNodes)
{
    std::string path = WriteFile("broken.xml", "<a><b></a");
    CXmlDocument document;
    // Fills the document first, so the checks after the failed load prove that the old tree and
    // text are gone, not just that nothing new was added.
    ASSERT_EQ(ParseText(document, "<ok/>"), 0);
    ASSERT_NE(document.Doc().first_node(), nullptr);

    EXPECT_EQ(CXmlDocument::LoadFile(&document, path.c_str()), -1);
    ASSERT_EQ(g_CapturedLog.size(), 1u);
    // The text is nine characters long, so position 9 is its end, where the closing tag still
    // lacks its ">".
    EXPECT_EQ(g_CapturedLog[0], "Error parsing xml document " + path + ": expected > at position 9");
    EXPECT_EQ(document.Doc().first_node(), nullptr);
    EXPECT_TRUE(document.Text.isEmpty());

    // Parsing from memory fails the same way without a message.
    g_CapturedLog.clear();
    EXPECT_EQ(ParseText(document, "<a x=1/>"), -1);
    EXPECT_EQ(document.Doc().first_node(), nullptr);
    EXPECT_TRUE(g_CapturedLog.empty());
}

TEST_F(XmlDocumentTest, MissingFileIsAnEmptyDocument)
{
    CXmlDocument document;
    std::string missing = m_Dir.filePath("missing.xml").toStdString();
    // A missing file or a null path counts as success with no nodes and no log message; callers
    // cannot tell it from an empty file by the result.
    EXPECT_EQ(CXmlDocument::LoadFile(&document, missing.c_str()), 0);
    EXPECT_EQ(CXmlDocument::LoadFile(&document, nullptr), 0);
    EXPECT_EQ(document.Doc().first_node(), nullptr);
    EXPECT_TRUE(g_CapturedLog.empty());
    EXPECT_EQ(CXmlDocument::Parse(&document, nullptr, 0), 0);
    // Null is accepted only with length zero; with a length it is an error.
    EXPECT_EQ(CXmlDocument::Parse(&document, nullptr, 5), -1);
}

TEST_F(XmlDocumentTest, DeepNestingIsAnErrorNotAStackOverflow)
{
    CXmlDocument document;
    // The limit itself is allowed; one level more is not.
    EXPECT_EQ(ParseText(document, Nested(XML_MAX_DEPTH)), 0);
    EXPECT_EQ(ParseText(document, Nested(XML_MAX_DEPTH + 1)), -1);

    // A bomb far deeper than any stack holds, from a file.
    std::string path = WriteFile("bomb.xml", QByteArray::fromStdString(Nested(2000000)));
    EXPECT_EQ(CXmlDocument::LoadFile(&document, path.c_str()), -1);
    ASSERT_EQ(g_CapturedLog.size(), 1u);
    // The position is that of the first start tag over the limit: XML_MAX_DEPTH tags of three
    // characters come before it.
    EXPECT_EQ(g_CapturedLog[0], "Error parsing xml document " + path +
                                    ": elements nested too deeply at position " +
                                    std::to_string(3 * XML_MAX_DEPTH));
    EXPECT_EQ(document.Doc().first_node(), nullptr);

    // Unclosed start tags nest too.
    std::string unclosed;
    for (int i = 0; i < 100000; ++i)
        unclosed += "<a x='1'>";
    EXPECT_EQ(ParseText(document, unclosed), -1);
}

TEST_F(XmlDocumentTest, DepthCountsOnlyRealElements)
{
    // Markup that looks like tags inside comments, CDATA, instructions, DOCTYPE and
    // attribute values, and empty elements, adds no depth.
    std::string noise = "<!-- <x><x><x> --><![CDATA[<y><y>]]><?pi <z> ?><empty/><q a='/>' b=\"<\"/>";
    std::string inner;
    for (int i = 0; i < 50; ++i)
        inner += noise;
    // Only one level is left free, so if any piece of the noise left a level behind, the 50
    // repetitions would soon pass the limit.
    std::string text = "<!DOCTYPE r [<!ELEMENT e ANY>]>" + Nested(XML_MAX_DEPTH - 1, inner.c_str());
    CXmlDocument document;
    EXPECT_EQ(ParseText(document, text), 0);
    // A ">" inside the DOCTYPE's brackets does not end it.
    EXPECT_EQ(ParseText(document, "<!DOCTYPE r [<!ENTITY x '>'>]>" + Nested(XML_MAX_DEPTH)), 0);
    // One level more fails, which proves that counting resumes after the DOCTYPE ends.
    EXPECT_EQ(ParseText(document, "<!DOCTYPE r [<!ENTITY x '>'>]>" + Nested(XML_MAX_DEPTH + 1)), -1);
    // Other "<!" markup ends at the first ">", brackets or not, as the parser reads it:
    // hiding a bomb behind brackets the parser does not count must not work.
    EXPECT_EQ(ParseText(document, "<r><!x[>" + Nested(100000) + "</r>"), -1);
    // Near misses of the comment, CDATA and DOCTYPE openings must not get the special treatment of
    // the real ones, or the elements after them would go uncounted.
    EXPECT_EQ(ParseText(document, "<r><!-x[>" + Nested(100000) + "</r>"), -1);
    EXPECT_EQ(ParseText(document, "<r><![CDAT[>" + Nested(100000) + "</r>"), -1);
    EXPECT_EQ(ParseText(document, "<!DOCTYPEx [>" + Nested(100000)), -1);
    // Closing tags bring the depth back down: many siblings at the limit are fine.
    std::string siblings = "<r>";
    // Each group reaches exactly the limit, since the enclosing r takes one level and Nested takes
    // the rest.
    for (int i = 0; i < 1000; ++i)
        siblings += Nested(XML_MAX_DEPTH - 1);
    siblings += "</r>";
    EXPECT_EQ(ParseText(document, siblings), 0);
}

TEST(XmlNumbers, ValuesWithBaseFromPrefix)
{
    // The number 7 is the fallback passed below, and no valid case has that value. A leading 0
    // means octal, so 017 is 15 and 08 is invalid. Surrounding white space is allowed, but signs,
    // inner spaces and trailing letters are not.
    const std::pair<const char *, U64> cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"017", 15},
        {"0", 0},
        {"42", 42},
        {" 42\n", 42},
        {"18446744073709551615", 0xFFFFFFFFFFFFFFFFull},
        {"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
        {"18446744073709551616", 7}, // too large
        {"12abc", 7},
        {"", 7},
        {"0x", 7},
        {"08", 7},
        {"-1", 7},
        {"+1", 7},
        {"1 2", 7},
    };
    for (const auto &[value, expected] : cases) {
        // Puts the same text in an attribute and in the element, so both forms of Xml_GetNumber
        // must agree.
        std::string text = "<v a=\"" + std::string(value) + "\">" + value + "</v>";
        CXmlDocument document;
        ASSERT_EQ(ParseText(document, text), 0) << value;
        XML_NODE *node = document.Doc().first_node();
        EXPECT_EQ(Xml_GetNumber(node, 7), expected) << value;
        EXPECT_EQ(Xml_GetNumber(node->first_attribute("a"), 7), expected) << value;
    }
    EXPECT_EQ(Xml_GetNumber(nullptr, 99), 99u);
}

TEST(XmlFindNode, DirectChildrenWinAtEveryLevel)
{
    // An empty found means that no node is expected, because a null result is turned into an empty
    // id below.
    struct Case
    {
        const char *text, *name;
        bool caseSensitive;
        const char *found; // value of the found node's "id"
    };
    // The search looks through all direct children before going deeper. In the first case b comes
    // first and contains a c, yet the later c directly under a wins.
    const Case cases[] = {
        {"<a><b><c id='deep'/></b><c id='direct'/></a>", "c", true, "direct"},
        {"<a><b><c id='deep'/></b></a>", "c", true, "deep"},
        // The first child's subtree is searched whole before the second child's.
        {"<a><b><x><c id='b2'/></x></b><d><c id='d1'/></d></a>", "c", true, "b2"},
        // But within the first child, its direct children come first.
        {"<a><b><x><c id='b2'/></x><c id='b1'/></b></a>", "c", true, "b1"},
        {"<a><b><C id='upper'/></b></a>", "c", true, ""},
        {"<a><b><C id='upper'/></b></a>", "c", false, "upper"},
        {"<a>c<b/></a>", "c", true, ""}, // texts are not elements
        {"<a/>", "c", true, ""},
    };
    for (const Case &c : cases) {
        CXmlDocument document;
        std::string text = c.text;
        ASSERT_EQ(ParseText(document, text), 0) << c.text;
        XML_NODE *found = Xml_FindNode(document.Doc().first_node(), c.name, c.caseSensitive);
        std::string id = found ? found->first_attribute("id")->value() : "";
        EXPECT_EQ(id, c.found) << c.text;
    }

    CXmlDocument document;
    ASSERT_EQ(ParseText(document, "<a>text<b/></a><e/>"), 0);
    XML_NODE *a = document.Doc().first_node();
    // A null name asks for the first child of any kind, here the text node; an element without
    // children gives null.
    EXPECT_EQ(ValueOf(Xml_FindNode(a, nullptr)), "text");
    EXPECT_EQ(Xml_FindNode(document.Doc().last_node(), nullptr), nullptr);
    EXPECT_EQ(Xml_FindNode(nullptr, "a"), nullptr);
    EXPECT_EQ(Xml_FindNode(nullptr, nullptr), nullptr);
}

TEST(XmlAllocateNode, NodesLiveInTheDocument)
{
    CXmlDocument document;
    // A node needs a name; null is refused. A null value is fine and leaves the value empty, as
    // checked below.
    EXPECT_EQ(CXmlDocument::AllocateNode(&document, nullptr, "v"), nullptr);
    char name[] = "speed";
    char value[] = "4000";
    XML_NODE *node = CXmlDocument::AllocateNode(&document, name, value);
    ASSERT_NE(node, nullptr);
    // The texts are copies: the caller's buffers may change.
    std::strcpy(name, "xxxxx");
    // The new digits have the same length, so a node still pointing at this buffer would read as 0
    // instead of 4000.
    std::strcpy(value, "0000");
    EXPECT_EQ(node->type(), rapidxml::node_element);
    EXPECT_EQ(NameOf(node), "speed");
    EXPECT_EQ(Xml_GetNumber(node, 0), 4000u);
    XML_NODE *bare = CXmlDocument::AllocateNode(&document, "flag", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->value_size(), 0u);

    // A hand-built chain deeper than the parser allows is still searched.
    document.Doc().append_node(node);
    // Builds the chain directly under the document, bypassing the parser's depth limit. A search
    // using one stack frame per level could run out of stack on 100000 levels.
    XML_NODE *parent = node;
    for (int i = 0; i < 100000; ++i) {
        XML_NODE *child = CXmlDocument::AllocateNode(&document, "level", nullptr);
        parent->append_node(child);
        parent = child;
    }
    // The only node called flag sits at the very bottom, so finding it means the whole chain was
    // walked.
    parent->append_node(bare);
    EXPECT_EQ(Xml_FindNode(&document.Doc(), "flag"), bare);
}
