/*
 * Loads an XML memory map into a tree of plain linked records. MemMapXml_ReadFile checks the file,
 * has it parsed, and lets CopyTree copy the element nodes; only names, attributes and nesting
 * survive, not text content. Records and strings come from FileImage_Alloc, whose zero fill leaves
 * unset links null, so a half-built tree can be released like a full one. Allocation failures go
 * to one file-wide handler, or to the log while none is set.
 */
#include "program/MemoryMapFile.h"

#include "foundation/Log.h"
#include "foundation/StrPrintf.h"
#include "foundation/VFile.h"
#include "foundation/XmlDocument.h"

#include <QString>

#include <cstdlib>
#include <cstring>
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
    // The extra byte holds the terminator, so an empty text still gets a block of its own and null
    // means only that memory ran out.
    char *copy = static_cast<char *>(FileImage_Alloc(U32(length + 1)));
    if (!copy)
        return nullptr;
    // memcpy must not be given a null source, even for zero bytes.
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = 0;
    *copiedLength = I32(length);
    return copy;
}

// The attribute list of one element; null when there are none or memory runs
// out (an element then has no attributes at all, never half of them).
MEMMAP_XML_ATTRIBUTE *CopyAttributes(const XML_NODE *node)
{
    MEMMAP_XML_ATTRIBUTE *first = nullptr;
    MEMMAP_XML_ATTRIBUTE *last = nullptr;
    for (const XML_ATTRIBUTE *source = node->first_attribute(); source; source = source->next_attribute()) {
        auto *attribute = static_cast<MEMMAP_XML_ATTRIBUTE *>(FileImage_Alloc(sizeof(MEMMAP_XML_ATTRIBUTE)));
        if (attribute) {
            attribute->Name = CopyText(source->name(), source->name_size(), &attribute->NameLength);
            attribute->Value = CopyText(source->value(), source->value_size(), &attribute->ValueLength);
        }
        // The record starts zeroed, so whichever text failed is null here and freeing it does
        // nothing.
        if (!attribute || !attribute->Name || !attribute->Value) {
            if (attribute) {
                FileImage_Free(attribute->Name);
                FileImage_Free(attribute->Value);
                FileImage_Free(attribute);
            }
            // The current attribute was not linked yet, which is why it is freed apart from the
            // list.
            MemMapXml_FreeAttributes(first);
            return nullptr;
        }
        attribute->Previous = last;
        if (last)
            last->Next = attribute;
        else
            first = attribute;
        last = attribute;
    }
    return first;
}

MEMMAP_XML_ELEMENT *NewElement(const XML_NODE *node, MEMMAP_XML_ELEMENT *parent)
{
    auto *element = static_cast<MEMMAP_XML_ELEMENT *>(FileImage_Alloc(sizeof(MEMMAP_XML_ELEMENT)));
    if (!element)
        return nullptr;
    element->Name = CopyText(node->name(), node->name_size(), &element->NameLength);
    if (!element->Name) {
        FileImage_Free(element);
        return nullptr;
    }
    // A null list is not treated as a failure: the element is kept and the copy goes on.
    element->Attributes = CopyAttributes(node);
    element->Parent = parent;
    return element;
}

// Copies the element nodes of the parsed document into records, without
// recursion. False when memory ran out; what was copied stays linked from
// *root for the caller to free.
bool CopyTree(const XML_NODE *documentNode, MEMMAP_XML_ELEMENT **root)
{
    struct PENDING
    {
        const XML_NODE *Source;     // the node whose element children are copied
        MEMMAP_XML_ELEMENT *Parent; // their parent (null at the top level)
    };
    // Work list in place of recursion. For <a><b/><c><d/></c></a> the document links a as root, a
    // links b and c, and only c is queued, which then links d. One pass links all the children of
    // a node, so taking the newest entry first does not disturb sibling order.
    std::vector<PENDING> pending{{documentNode, nullptr}};
    while (!pending.empty()) {
        PENDING next = pending.back();
        pending.pop_back();
        MEMMAP_XML_ELEMENT *previous = nullptr;
        for (const XML_NODE *child = next.Source->first_node(); child; child = child->next_sibling()) {
            // Skipped nodes leave previous alone, so the elements on either side become direct
            // siblings.
            if (child->type() != rapidxml::node_element)
                continue;
            MEMMAP_XML_ELEMENT *element = NewElement(child, next.Parent);
            if (!element)
                return false;
            element->PreviousSibling = previous;
            // Linking happens before the next allocation, so a later failure leaves this element
            // reachable from *root.
            if (previous)
                previous->NextSibling = element;
            else if (next.Parent)
                next.Parent->FirstChild = element;
            else
                *root = element;
            previous = element;
            if (child->first_node())
                pending.push_back({child, element});
        }
    }
    return true;
}

} // namespace

void *FileImage_Alloc(U32 size)
{
    // calloc may return null for zero bytes, which would look like a failure, so one byte is
    // requested.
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

// Also frees the siblings after the element. Links held by its parent or previous sibling are not
// updated; the caller must clear them.
void MemMapXml_FreeElement(MEMMAP_XML_ELEMENT *element)
{
    // Children are spliced in front of the remaining siblings, so one loop walks
    // the whole tree with constant stack.
    while (element) {
        // With children b and c and a next sibling d, element a is followed by b, c, d before it
        // is freed.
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

// The caller owns the result. Null means no usable file or no memory for the document; a document
// with a null Root means that parsing or copying failed.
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
    CXmlDocument xml;
    if (CXmlDocument::LoadFile(&xml, path) != 0)
        return document; // logged by the XML layer; no root
    // A partial tree is dropped whole, and Root is cleared so that it does not point at freed
    // records.
    if (!CopyTree(&xml.Doc(), &document->Root)) {
        MemMapXml_FreeElement(document->Root);
        document->Root = nullptr;
    }
    return document;
}
