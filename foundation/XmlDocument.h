#pragma once

#include "foundation/Types.h"

#include <rapidxml/rapidxml.hpp>

#include <QByteArray>

#include <cstddef>
#include <memory>

// A thin layer over rapidxml for every XML file read through a document tree
// (probe and target-interface settings, register descriptions, SVD files). The
// parser works in place: node names and values point into the document's text
// buffer, which therefore lives exactly as long as the nodes.

typedef rapidxml::xml_node<char> XML_NODE;
typedef rapidxml::xml_attribute<char> XML_ATTRIBUTE;
typedef rapidxml::xml_base<char> XML_BASE;

enum
{
    // Documents come from projects and downloaded description files: bound what
    // the recursive parser is given so that a crafted file cannot exhaust the
    // stack or memory.
    XML_MAX_DEPTH = 128,
    XML_MAX_SIZE = 256 * 1024 * 1024,
};

struct CXmlDocument
{
    CXmlDocument();
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument &) = delete;
    CXmlDocument &operator=(const CXmlDocument &) = delete;

    // The parsed tree; it has no nodes before a successful load.
    rapidxml::xml_document<char> &Doc() { return *Document; }

    // Reads the whole file (a virtual file too; a missing file is an empty
    // document) and parses it. On failure logs one error naming the path, the
    // reason and the byte position, and leaves the document without nodes.
    // 0, or -1 on failure.
    static I32 LoadFile(CXmlDocument *document, const char *path);
    // The same for bytes in memory, without a message.
    static I32 Parse(CXmlDocument *document, const char *data, size_t size);
    // A new element whose name and value (null: none) are copied into the
    // document's memory; null for a null name or when memory runs out.
    static XML_NODE *AllocateNode(CXmlDocument *document, const char *name, const char *value);

    // The library document (it owns its node memory) is held on the heap: its
    // built-in pool is too large for the stacks of the threads that read XML.
    std::unique_ptr<rapidxml::xml_document<char>> Document;
    QByteArray Text;
};

// The value of a node or attribute read as an unsigned number ("0x" hexadecimal,
// a leading "0" octal, else decimal; surrounding blanks allowed); `defaultValue`
// for a null node or a value that is not such a number as a whole.
U64 Xml_GetNumber(const XML_BASE *node, U64 defaultValue);
// Number of child nodes (elements and texts alike); 0 for null.
int Xml_GetChildCount(const XML_NODE *node);
// The first element named `name` below `node`, trying a node's direct children
// before anything deeper, at every level; with a null name the first child of
// `node`. Null when there is none or `node` is null.
XML_NODE *Xml_FindNode(const XML_NODE *node, const char *name, bool caseSensitive = true);
