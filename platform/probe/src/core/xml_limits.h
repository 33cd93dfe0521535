// Bounds for XML from outside the library (a GDB server's target description and memory map, the
// device database, the user's probe list): rapidxml recurses once per nesting level, so a deeply
// nested document would exhaust the stack. Checked on the text before it is parsed, and on a
// document that arrives in pieces while it arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorta {

enum XmlLimit : size_t
{
    kXmlMaxDepth = 64,
    kXmlMaxBytes = 16u << 20,
};

// Counts element nesting over a document fed in pieces of any size. Markup is skipped the way
// rapidxml skips it (comments, CDATA, processing instructions, DOCTYPE with nested brackets, other
// "<!" up to ">", quoted attribute values), so the depth counted here is never below the depth the
// parser recurses into before it fails. Text after a NUL byte is ignored, as the parser ignores it.
class XmlDepthScanner
{
public:
    explicit XmlDepthScanner(size_t maxDepth = kXmlMaxDepth) : maxDepth_(maxDepth) {}

    // Empty while the document so far nests no deeper than maxDepth; otherwise the reason, naming the
    // offset of the first element too deep (and the same reason for every later piece).
    std::string feed(const char *text, size_t size);

private:
    enum class State : uint8_t
    {
        Text,     // between tags
        Opening,  // after '<', not yet known what kind of markup
        StartTag, // inside a start tag
        EndTag,   // inside "</...>"
        Comment,  // "<!-- ... -->"
        CData,    // "<![CDATA[ ... ]]>"
        Pi,       // "<? ... ?>"
        Bang,     // any other "<! ... >"
        Doctype,  // "<!DOCTYPE ..." up to '>' outside brackets
        Stopped,  // a NUL byte, or the limit passed
    };

    void step(char c);
    void classify();
    void enter(State state, const char *terminator);

    size_t maxDepth_;
    size_t depth_ = 0;
    uint64_t offset_ = 0;    // of the next byte fed
    uint64_t tagOffset_ = 0; // of the '<' that opened the present markup
    State state_ = State::Text;
    std::string opening_;         // the bytes of an opening seen so far ("<!-", "<![CD")
    const char *terminator_ = ""; // what ends a comment, CDATA or processing instruction
    std::string recent_;          // the last bytes, to find the terminator across pieces
    char quote_ = 0;              // inside a start tag's quoted attribute value
    char previous_ = 0;           // the byte before the present one in a start tag
    int brackets_ = 0;            // open '[' inside a DOCTYPE
    std::string error_;
};

// True when text is small enough and nests no element deeper than kXmlMaxDepth; otherwise false with
// a reason that names the offset of the first element too deep.
bool xmlWithinLimits(const char *text, size_t size, std::string *error);

} // namespace vorta
