// Bounds for XML from outside the library (a GDB server's target description and memory map, the
// device database, the user's probe list): rapidxml recurses once per nesting level, so a deeply
// nested document would exhaust the stack. Checked on the text before it is parsed.
#pragma once

#include <cstddef>
#include <string>

namespace vorta {

enum XmlLimit : size_t
{
    kXmlMaxDepth = 128,
    kXmlMaxBytes = 16u << 20,
};

// True when text is small enough and nests no element deeper than kXmlMaxDepth; otherwise false with
// a reason that names the offset of the first element too deep.
bool xmlWithinLimits(const char *text, size_t size, std::string *error);

} // namespace vorta
