/*
 * Loads XML from a file or from memory into a rapidxml tree and reads values back out of it.
 * LoadFile and Parse both fill the document's text buffer and hand it to ParseText, which checks
 * size and nesting before it lets the parser work inside that buffer. Names and values of parsed
 * nodes point into the buffer, so a new load, successful or not, invalidates the nodes of the one
 * before. The Xml_ functions only read the tree and accept a null node.
 */
#include "foundation/XmlDocument.h"

#include "foundation/Log.h"
#include "foundation/VFile.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct XML_FAILURE
{
    const char *Reason = "";
    // Byte offset into the text; it stays 0 for failures that have no place, such as a document
    // over the size limit.
    qsizetype Position = 0;
};

bool StartsWith(const char *text, const char *end, const char *prefix)
{
    // The length is compared first so that memcmp does not read beyond `end`.
    size_t length = std::strlen(prefix);
    return static_cast<size_t>(end - text) >= length && std::memcmp(text, prefix, length) == 0;
}

// Position after `terminator`, or `end` when it never comes.
const char *SkipPast(const char *text, const char *end, const char *terminator)
{
    size_t length = std::strlen(terminator);
    for (; text + length <= end; ++text) {
        if (std::memcmp(text, terminator, length) == 0)
            return text + length;
    }
    return end;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Finds the first start tag nested deeper than XML_MAX_DEPTH. The scan skips
// markup exactly as rapidxml does (comments, CDATA, processing instructions,
// DOCTYPE with its brackets, other "<!" to the next ">", quoted attribute values),
// so up to the point where the parser would fail, its depth is never below the
// depth the parser recurses into. Returns the tag's offset, or -1.
qsizetype FindTooDeepElement(const char *begin, const char *end)
{
    int depth = 0;
    const char *text = begin;
    while (text < end && *text) {
        if (*text != '<') {
            ++text;
            continue;
        }
        const char *tag = text;
        if (StartsWith(text, end, "<!--")) {
            // The search starts behind the opening mark, so the dashes of "<!-->" do not close the
            // comment they open.
            text = SkipPast(text + 4, end, "-->");
        } else if (StartsWith(text, end, "<![CDATA[")) {
            text = SkipPast(text + 9, end, "]]>");
        } else if (StartsWith(text, end, "<?")) {
            text = SkipPast(text + 2, end, "?>");
        } else if (StartsWith(text, end, "<!DOCTYPE") && end - text > 9 && IsBlank(text[9])) {
            // Brackets nest and hide ">" from the end of the declaration.
            for (text += 10; text < end && *text && *text != '>';) {
                if (*text != '[') {
                    ++text;
                    continue;
                }
                int brackets = 1;
                for (++text; text < end && *text && brackets > 0; ++text) {
                    if (*text == '[')
                        ++brackets;
                    else if (*text == ']')
                        --brackets;
                }
            }
            if (text < end)
                ++text;
        } else if (StartsWith(text, end, "<!")) {
            text = SkipPast(text + 2, end, ">");
        } else if (StartsWith(text, end, "</")) {
            // A stray end tag leaves the depth at 0. Below zero, the same number of extra levels
            // would later pass the limit unnoticed.
            if (depth > 0)
                --depth;
            text = SkipPast(text + 2, end, ">");
        } else {
            char quote = 0;
            bool empty = false;
            for (++text; text < end && *text; ++text) {
                // Inside quotes only the matching quote counts: in <a b='x/>'> the first "/>" is
                // part of the value, and the tag still opens a level.
                if (quote) {
                    if (*text == quote)
                        quote = 0;
                } else if (*text == '"' || *text == '\'') {
                    quote = *text;
                } else if (*text == '>') {
                    empty = text[-1] == '/';
                    break;
                }
            }
            if (text < end)
                ++text;
            // An empty tag such as <b/> leaves the depth alone. With a limit of 128, the 129th
            // start tag open at once is the one reported.
            if (!empty && ++depth > XML_MAX_DEPTH)
                return tag - begin;
        }
    }
    return -1;
}

// Parses the document's text buffer in place; false with the reason on failure,
// and then the buffer and the tree are empty.
bool ParseText(CXmlDocument *document, XML_FAILURE *failure)
{
    rapidxml::xml_document<char> &doc = document->Doc();
    // The parser detaches old nodes by itself but keeps their pool memory; clearing here releases
    // it before each load.
    doc.clear();
    if (document->Text.size() > XML_MAX_SIZE) {
        failure->Reason = "document too large";
    } else {
        char *begin = document->Text.data(); // detaches: the parser writes into it
        qsizetype tooDeep = FindTooDeepElement(begin, begin + document->Text.size());
        if (tooDeep >= 0) {
            failure->Reason = "elements nested too deeply";
            failure->Position = tooDeep;
        } else {
            try {
                doc.parse<0>(begin);
                return true;
            } catch (const rapidxml::parse_error &error) {
                // rapidxml reports its errors as string literals, so the pointer stays valid after
                // the exception is gone.
                failure->Reason = error.what();
                const char *where = error.where<char>();
                if (where >= begin && where <= begin + document->Text.size())
                    failure->Position = where - begin;
            } catch (const std::bad_alloc &) {
                failure->Reason = "";
            }
        }
    }
    // A failed parse may leave part of a tree behind, so nodes and buffer are dropped together.
    doc.clear();
    document->Text.clear();
    return false;
}

} // namespace

CXmlDocument::CXmlDocument() : Document(std::make_unique<rapidxml::xml_document<char>>()) {}

CXmlDocument::~CXmlDocument()
{
    // Nodes taken from Doc() or AllocateNode must not be used after this, since their text and
    // their pool go with the document.
    Text.clear();
    Document->clear();
}

I32 CXmlDocument::LoadFile(CXmlDocument *document, const char *path)
{
    if (!document)
        return -1;
    QString filePath = QString::fromUtf8(path ? path : "");
    XML_FAILURE failure;
    bool parsed = false;
    // The size is asked for before reading, so that an oversized file is not brought into memory.
    // ParseText checks again what was really read.
    if (VFile::GetFileSize(filePath) > static_cast<U64>(XML_MAX_SIZE)) {
        failure.Reason = "document too large";
        document->Doc().clear();
        document->Text.clear();
    } else {
        // Nodes of an earlier load lose their text here and are cleared at the start of ParseText;
        // nothing between the two steps may read them.
        document->Text = VFile::ReadData(filePath);
        parsed = ParseText(document, &failure);
    }
    if (parsed)
        return 0;
    LOG_Error(QStringLiteral("Error parsing xml document %1: %2 at position %3")
                  .arg(filePath, QString::fromUtf8(failure.Reason))
                  .arg(failure.Position));
    return -1;
}

I32 CXmlDocument::Parse(CXmlDocument *document, const char *data, size_t size)
{
    if (!document)
        return -1;
    XML_FAILURE failure;
    // Null data with size 0 is accepted as an empty document. The limit is tested while the size
    // is still unsigned, because QByteArray takes a negative length as a request to measure the
    // string.
    if ((!data && size) || size > static_cast<size_t>(XML_MAX_SIZE)) {
        document->Doc().clear();
        document->Text.clear();
        return -1;
    }
    // This is a deep copy: the parser writes into the text, and the caller's bytes stay unchanged
    // and may be freed afterwards.
    document->Text = QByteArray(data ? data : "", static_cast<qsizetype>(size));
    return ParseText(document, &failure) ? 0 : -1;
}

// The node belongs to the document's pool but is not linked into the tree; the caller has to
// append it. The next load or the end of the document frees it.
XML_NODE *CXmlDocument::AllocateNode(CXmlDocument *document, const char *name, const char *value)
{
    if (!document || !name)
        return nullptr;
    try {
        rapidxml::xml_document<char> &doc = document->Doc();
        // The extra byte copies the terminating zero, which allocate_node needs to measure the
        // strings, as it is given no lengths.
        char *nameCopy = doc.allocate_string(name, std::strlen(name) + 1);
        char *valueCopy = value ? doc.allocate_string(value, std::strlen(value) + 1) : nullptr;
        return doc.allocate_node(rapidxml::node_element, nameCopy, valueCopy);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Trims blanks, picks the base from the prefix and converts the rest: " 0x1F " gives 31, "017"
// gives 15 and "25" gives 25.
U64 Xml_GetNumber(const XML_BASE *node, U64 defaultValue)
{
    if (!node)
        return defaultValue;
    const char *begin = node->value();
    const char *end = begin + node->value_size();
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    if (begin == end)
        return defaultValue;
    int base = 10;
    // More than one character is required for a prefix, so a lone "0" stays decimal and yields 0
    // instead of losing its only digit.
    if (end - begin > 1 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        base = 16;
        begin += 2;
    } else if (end - begin > 1 && begin[0] == '0') {
        base = 8;
        ++begin;
    }
    U64 value = 0;
    std::from_chars_result result = std::from_chars(begin, end, value, base);
    // Rejects a bare "0x", a number too large for 64 bits, and leftovers: "12ab" stops at the "a",
    // and "08" fails because 8 is no octal digit.
    if (begin == end || result.ec != std::errc() || result.ptr != end)
        return defaultValue;
    return value;
}

int Xml_GetChildCount(const XML_NODE *node)
{
    int count = 0;
    for (const XML_NODE *child = node ? node->first_node() : nullptr; child; child = child->next_sibling())
        ++count;
    return count;
}

XML_NODE *Xml_FindNode(const XML_NODE *node, const char *name, bool caseSensitive)
{
    if (!node)
        return nullptr;
    // This child may be a text node, as the element test below is not applied to it.
    if (!name)
        return node->first_node();
    size_t nameSize = std::strlen(name);
    // Each node on the stack has its direct children tried before any of them is
    // searched in turn, in document order; a stack in place of recursion keeps
    // trees built by hand, which have no depth limit, off the call stack.
    std::vector<const XML_NODE *> pending{node};
    while (!pending.empty()) {
        const XML_NODE *current = pending.back();
        pending.pop_back();
        for (XML_NODE *child = current->first_node(); child; child = child->next_sibling()) {
            // Text nodes have empty names; the type test keeps them from matching an empty search
            // name.
            if (child->type() == rapidxml::node_element &&
                rapidxml::internal::compare(child->name(), child->name_size(), name, nameSize, caseSensitive))
                return child;
        }
        // Marks where this node's children begin, so that the reversal leaves the entries waiting
        // below them in order. It is an index because push_back may move the storage.
        qsizetype firstChild = static_cast<qsizetype>(pending.size());
        for (XML_NODE *child = current->first_node(); child; child = child->next_sibling())
            pending.push_back(child);
        // Children a, b, c become c, b, a, so a is popped next. All of a's subtree is searched
        // before b's, so a deep match in a wins over a shallow one in b.
        std::reverse(pending.begin() + firstChild, pending.end());
    }
    return nullptr;
}
