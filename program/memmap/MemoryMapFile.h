#pragma once

#include "foundation/Types.h"

// Memory-map files: a small XML file whose root holds one element per memory
// segment, described by attributes only. An "<?xml ...?>" prolog, DOCTYPE and
// comments are passed over. An element with an attribute that cannot be read
// (no "=", no quotes, no closing quote) is logged with its line and left out,
// with everything inside it, so the other segments still load; a mismatched end
// tag, text between elements, a tag that does not close or nesting deeper than
// a memory map ever does is an error logged with its line, and the document has
// no root. End tags match their start tags ignoring case. Names and values keep
// at most MEMMAP_XML_MAX_TEXT characters.

enum
{
    MEMMAP_XML_MAX_TEXT = 127,
    // A memory map lists a few dozen segments; anything this large is not one.
    MEMMAP_XML_MAX_FILE_SIZE = 4 * 1024 * 1024,
};

struct MEMMAP_XML_ATTRIBUTE
{
    char *Name;
    char *Value;
    I32 NameLength;
    I32 ValueLength;
    MEMMAP_XML_ATTRIBUTE *Previous;
    MEMMAP_XML_ATTRIBUTE *Next;
};

struct MEMMAP_XML_ELEMENT
{
    char *Name;
    I32 NameLength;
    MEMMAP_XML_ATTRIBUTE *Attributes; // first attribute in document order, or null
    MEMMAP_XML_ELEMENT *Parent;
    MEMMAP_XML_ELEMENT *PreviousSibling;
    MEMMAP_XML_ELEMENT *NextSibling;
    MEMMAP_XML_ELEMENT *FirstChild;
};

// Root is the first top-level element; null when the text did not parse.
struct MEMMAP_XML_DOCUMENT
{
    MEMMAP_XML_ELEMENT *Root;
};

// Reads and parses a memory-map file (a virtual file too). Null when the file is
// missing, empty, larger than MEMMAP_XML_MAX_FILE_SIZE (logged) or memory runs
// out; a document without a root when the text breaks the element structure (logged).
// The caller frees the root with MemMapXml_FreeElement, then the document with
// FileImage_Free.
MEMMAP_XML_DOCUMENT *MemMapXml_ReadFile(const char *path);

// Frees the element, its following siblings and everything below them. Works
// without recursion, so a deep tree cannot exhaust the stack.
void MemMapXml_FreeElement(MEMMAP_XML_ELEMENT *element);
// Frees an attribute list from its first record on.
void MemMapXml_FreeAttributes(MEMMAP_XML_ATTRIBUTE *attribute);

// Allocation with a report: a failure passes "Failed to allocate 0x%.8X bytes of
// memory!" to the allocation-failure handler (by default the error log) and gives
// null. Memory is zero-filled. FileImage_Free ignores null.
void *FileImage_Alloc(U32 size);
void FileImage_Free(void *memory);

// The GUI registers a handler that shows the text in an "Error" message box; the
// program layer has no widgets of its own. Null restores the error log.
typedef void (*FILEIMAGE_ALLOC_FAILURE_HANDLER)(const char *text);
void FileImage_SetAllocFailureHandler(FILEIMAGE_ALLOC_FAILURE_HANDLER handler);
