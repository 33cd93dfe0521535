#include "program/memmap/MemoryMapFile.h"

#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "foundation/VFile.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILEIMAGE_ALLOC_FAILURE_HANDLER allocFailureHandler = nullptr;

void ReportAllocFailure(U64 size)
{
    char text[80];
    Str_snprintf(text, sizeof text, "Failed to allocate 0x%.8X bytes of memory!", U32(size));
    if (allocFailureHandler)
        allocFailureHandler(text);
    else
        LOG_Error(text);
}

// A zero-terminated copy of at most MEMMAP_XML_MAX_TEXT characters; null when
// memory runs out. *copiedLength gets the length kept.
char *CopyText(const char *text, size_t length, I32 *copiedLength)
{
    if (length > MEMMAP_XML_MAX_TEXT)
        length = MEMMAP_XML_MAX_TEXT;
    char *copy = static_cast<char *>(FileImage_Alloc(U32(length + 1)));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    *copiedLength = I32(length);
    return copy;
}

void FreeAttribute(MEMMAP_XML_ATTRIBUTE *attribute)
{
    if (!attribute)
        return;
    FileImage_Free(attribute->Name);
    FileImage_Free(attribute->Value);
    FileImage_Free(attribute);
}

// The text of a memory-map file is parsed here rather than by a general XML
// parser: one segment with a damaged attribute must not cost the user every
// other segment. Such an element is reported with its line and left out (with
// anything inside it); text that breaks the element structure (a mismatched end
// tag, text between elements, a tag that does not close) is an error with its
// line, and the document then has no root.
class CMemMapParser
{
public:
    CMemMapParser(const char *path, const char *text, size_t size) : m_path(path), m_text(text), m_size(size)
    {}
    ~CMemMapParser() { MemMapXml_FreeElement(m_root); }

    // The root on success (the caller then owns the tree), else null.
    MEMMAP_XML_ELEMENT *Parse()
    {
        while (ParseOne()) {
        }
        if (m_failed)
            return nullptr;
        MEMMAP_XML_ELEMENT *root = m_root;
        m_root = nullptr;
        return root;
    }

private:
    enum
    {
        // Memory maps are two levels deep; a file nested deeper than this is no memory map.
        MAX_DEPTH = 256,
    };

    // An element whose end tag is still to come. Element is null for a left-out element
    // (and for everything inside one).
    struct OPEN
    {
        MEMMAP_XML_ELEMENT *Element;
        MEMMAP_XML_ELEMENT *LastChild;
        std::string Name;
    };

    bool AtEnd() const { return m_at >= m_size; }
    char Peek() const { return AtEnd() ? 0 : m_text[m_at]; }
    bool StartsWith(const char *prefix) const
    {
        const size_t length = std::strlen(prefix);
        return m_size - m_at >= length && std::memcmp(m_text + m_at, prefix, length) == 0;
    }
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool IsNameChar(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
               c == '_' || c == '-' || c == ':' || c == '.';
    }
    void SkipBlanks()
    {
        while (!AtEnd() && IsBlank(m_text[m_at]))
            ++m_at;
    }
    // Moves past the next `terminator`, or to the end of the text.
    void SkipPast(const char *terminator)
    {
        const size_t length = std::strlen(terminator);
        while (!AtEnd() && !StartsWith(terminator))
            ++m_at;
        m_at = AtEnd() ? m_size : m_at + length;
    }
    I32 LineAt(size_t position)
    {
        // Lines are counted on from the last position asked for: reports come in text order.
        if (position < m_linePosition) {
            m_linePosition = 0;
            m_line = 1;
        }
        for (; m_linePosition < position && m_linePosition < m_size; ++m_linePosition)
            if (m_text[m_linePosition] == '\n')
                ++m_line;
        return m_line;
    }
    void Say(bool error, size_t position, const char *what, const std::string &name)
    {
        char text[LOG_MAX_TEXT_LENGTH];
        Str_snprintf(text, sizeof text, "Memory map file \"%s\", line %d: %s <%s>", m_path,
                     int(LineAt(position)), what, name.c_str());
        if (error)
            LOG_Error(text);
        else
            LOG_Warning(text);
    }
    bool Fail(size_t position, const char *what, const std::string &name = std::string())
    {
        Say(true, position, what, name);
        m_failed = true;
        return false;
    }
    std::string ReadName()
    {
        const size_t start = m_at;
        while (!AtEnd() && IsNameChar(m_text[m_at]))
            ++m_at;
        return std::string(m_text + start, m_at - start);
    }

    // Skips blanks, comments, declarations and processing instructions.
    void SkipMarkup()
    {
        for (;;) {
            SkipBlanks();
            if (StartsWith("<!--"))
                SkipPast("-->");
            else if (StartsWith("<?"))
                SkipPast("?>");
            else if (StartsWith("<!"))
                SkipPast(">");
            else
                return;
        }
    }

    // Reads the attributes of a start tag up to its "/" or ">". False when one of them is
    // damaged: the tag is then passed over up to its ">" and *selfClosed says whether it
    // closed itself.
    bool ReadAttributes(MEMMAP_XML_ATTRIBUTE **first, bool *selfClosed)
    {
        MEMMAP_XML_ATTRIBUTE *last = nullptr;
        for (;;) {
            SkipBlanks();
            const char c = Peek();
            if (AtEnd() || c == '/' || c == '>')
                return true; // the caller checks that the tag closes
            const std::string name = ReadName();
            bool sound = !name.empty();
            if (sound) {
                SkipBlanks();
                sound = Peek() == '=';
            }
            char quote = 0;
            if (sound) {
                ++m_at;
                SkipBlanks();
                quote = Peek();
                sound = quote == '"' || quote == '\'';
            }
            size_t valueStart = 0;
            if (sound) {
                valueStart = ++m_at;
                while (!AtEnd() && m_text[m_at] != quote)
                    ++m_at;
                sound = !AtEnd();
            }
            if (!sound) {
                // Passed over to the tag's end; a "/" right before it closes the element.
                while (!AtEnd() && m_text[m_at] != '>')
                    ++m_at;
                *selfClosed = m_at > 0 && !AtEnd() && m_text[m_at - 1] == '/';
                if (!AtEnd())
                    ++m_at;
                return false;
            }
            const size_t valueLength = m_at - valueStart;
            ++m_at;
            auto *attribute =
                static_cast<MEMMAP_XML_ATTRIBUTE *>(FileImage_Alloc(sizeof(MEMMAP_XML_ATTRIBUTE)));
            if (attribute) {
                attribute->Name = CopyText(name.data(), name.size(), &attribute->NameLength);
                attribute->Value = CopyText(m_text + valueStart, valueLength, &attribute->ValueLength);
            }
            if (!attribute || !attribute->Name || !attribute->Value) {
                // Out of memory: the element keeps none of its attributes.
                FreeAttribute(attribute);
                MemMapXml_FreeAttributes(*first);
                *first = last = nullptr;
                m_attributesLost = true;
                continue;
            }
            if (m_attributesLost)
                FreeAttribute(attribute);
            else {
                attribute->Previous = last;
                (last ? last->Next : *first) = attribute;
                last = attribute;
            }
        }
    }

    // Links a new element below the innermost open one, or at the top level.
    void Link(MEMMAP_XML_ELEMENT *element)
    {
        MEMMAP_XML_ELEMENT **last = &m_lastTop;
        if (!m_open.empty()) {
            element->Parent = m_open.back().Element;
            last = &m_open.back().LastChild;
            if (!*last)
                element->Parent->FirstChild = element;
        } else if (!m_root)
            m_root = element;
        if (*last) {
            (*last)->NextSibling = element;
            element->PreviousSibling = *last;
        }
        *last = element;
    }

    // Parses the next tag; false at the end of the text or on an error.
    bool ParseOne()
    {
        SkipMarkup();
        if (AtEnd())
            return false; // elements still open are accepted as they are
        const size_t tagStart = m_at;
        if (Peek() != '<')
            return Fail(tagStart, "text outside of a tag before", m_open.empty() ? "" : m_open.back().Name);
        ++m_at;
        SkipBlanks();
        const bool endTag = Peek() == '/';
        if (endTag) {
            ++m_at;
            SkipBlanks();
        }
        const std::string name = ReadName();
        if (name.empty())
            return Fail(tagStart, "a tag without a name after", m_open.empty() ? "" : m_open.back().Name);
        if (endTag) {
            if (m_open.empty())
                return Fail(tagStart, "an end tag without a start tag:", "/" + name);
            if (QString::fromStdString(name).compare(QString::fromStdString(m_open.back().Name),
                                                     Qt::CaseInsensitive) != 0)
                return Fail(tagStart, ("an end tag </" + name + "> does not match").c_str(),
                            m_open.back().Name);
            SkipBlanks();
            if (Peek() != '>')
                return Fail(tagStart, "an end tag does not close:", "/" + name);
            ++m_at;
            m_open.pop_back();
            return true;
        }

        MEMMAP_XML_ATTRIBUTE *attributes = nullptr;
        m_attributesLost = false;
        bool selfClosed = false;
        const bool sound = ReadAttributes(&attributes, &selfClosed);
        if (sound) {
            SkipBlanks();
            selfClosed = Peek() == '/';
            if (selfClosed) {
                ++m_at;
                SkipBlanks();
            }
            if (Peek() != '>') {
                MemMapXml_FreeAttributes(attributes);
                return Fail(tagStart, "a tag does not close:", name);
            }
            ++m_at;
        } else
            Say(false, tagStart, "an attribute cannot be read; left out:", name);

        // Below a left-out element everything is left out.
        const bool keep = sound && (m_open.empty() || m_open.back().Element);
        MEMMAP_XML_ELEMENT *element = nullptr;
        if (keep) {
            element = static_cast<MEMMAP_XML_ELEMENT *>(FileImage_Alloc(sizeof(MEMMAP_XML_ELEMENT)));
            if (element)
                element->Name = CopyText(name.data(), name.size(), &element->NameLength);
            if (!element || !element->Name) {
                FileImage_Free(element);
                MemMapXml_FreeAttributes(attributes);
                m_failed = true;
                return false;
            }
            element->Attributes = attributes;
            Link(element);
        } else
            MemMapXml_FreeAttributes(attributes);
        if (!selfClosed) {
            if (m_open.size() >= MAX_DEPTH)
                return Fail(tagStart, "elements nest too deeply at", name);
            m_open.push_back({element, nullptr, name});
        }
        return true;
    }

    const char *m_path;
    const char *m_text;
    size_t m_size;
    size_t m_at = 0;
    size_t m_linePosition = 0; // the line count is that of the text before this position
    I32 m_line = 1;
    bool m_failed = false;
    bool m_attributesLost = false;           // of the tag being read, to memory
    MEMMAP_XML_ELEMENT *m_root = nullptr;    // the first top-level element; owns every linked element
    MEMMAP_XML_ELEMENT *m_lastTop = nullptr; // the last top-level element
    std::vector<OPEN> m_open;
};

} // namespace

void *FileImage_Alloc(U32 size)
{
    void *memory = std::calloc(1, size ? size : 1);
    if (!memory)
        ReportAllocFailure(size);
    return memory;
}

void FileImage_Free(void *memory)
{
    std::free(memory);
}

void FileImage_SetAllocFailureHandler(FILEIMAGE_ALLOC_FAILURE_HANDLER handler)
{
    allocFailureHandler = handler;
}

void MemMapXml_FreeAttributes(MEMMAP_XML_ATTRIBUTE *attribute)
{
    while (attribute) {
        MEMMAP_XML_ATTRIBUTE *next = attribute->Next;
        FileImage_Free(attribute->Name);
        FileImage_Free(attribute->Value);
        FileImage_Free(attribute);
        attribute = next;
    }
}

void MemMapXml_FreeElement(MEMMAP_XML_ELEMENT *element)
{
    // Children are spliced in front of the remaining siblings, so one loop walks
    // the whole tree with constant stack.
    while (element) {
        if (element->FirstChild) {
            MEMMAP_XML_ELEMENT *lastChild = element->FirstChild;
            while (lastChild->NextSibling)
                lastChild = lastChild->NextSibling;
            lastChild->NextSibling = element->NextSibling;
            element->NextSibling = element->FirstChild;
            element->FirstChild = nullptr;
        }
        MEMMAP_XML_ELEMENT *next = element->NextSibling;
        MemMapXml_FreeAttributes(element->Attributes);
        FileImage_Free(element->Name);
        FileImage_Free(element);
        element = next;
    }
}

MEMMAP_XML_DOCUMENT *MemMapXml_ReadFile(const char *path)
{
    if (!path)
        return nullptr;
    const QString filePath = QString::fromUtf8(path);
    if (!VFile::FileExists(filePath))
        return nullptr;
    const U64 size = VFile::GetFileSize(filePath);
    if (size == 0)
        return nullptr;
    if (size > MEMMAP_XML_MAX_FILE_SIZE) {
        char text[LOG_MAX_TEXT_LENGTH];
        Str_snprintf(text, sizeof text, "Memory map file \"%s\" is too large (%llu bytes)", path,
                     (unsigned long long)size);
        LOG_Error(text);
        return nullptr;
    }
    auto *document = static_cast<MEMMAP_XML_DOCUMENT *>(FileImage_Alloc(sizeof(MEMMAP_XML_DOCUMENT)));
    if (!document)
        return nullptr;
    const QByteArray text = VFile::ReadData(filePath);
    CMemMapParser parser(path, text.constData(), size_t(text.size()));
    document->Root = parser.Parse();
    return document;
}
