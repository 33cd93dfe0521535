#include "core/xml_limits.h"

#include <cstring>

namespace vorta {

namespace {

bool startsWith(const char *at, const char *end, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return size_t(end - at) >= n && std::memcmp(at, prefix, n) == 0;
}

// Just past the first occurrence of marker at or after at, or end.
const char *skipPast(const char *at, const char *end, const char *marker)
{
    size_t n = std::strlen(marker);
    for (; size_t(end - at) >= n; ++at)
        if (std::memcmp(at, marker, n) == 0)
            return at + n;
    return end;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Offset of the first start tag nested deeper than kXmlMaxDepth, or -1. Markup is skipped the way
// rapidxml skips it (comments, CDATA, processing instructions, DOCTYPE with nested brackets, other
// "<!" up to ">", quoted attribute values), so the depth counted here is never below the depth the
// parser recurses into before it fails.
long firstTooDeepElement(const char *begin, const char *end)
{
    size_t depth = 0;
    const char *text = begin;
    while (text < end && *text) {
        if (*text != '<') {
            ++text;
            continue;
        }
        const char *tag = text;
        if (startsWith(text, end, "<!--")) {
            text = skipPast(text + 4, end, "-->");
        } else if (startsWith(text, end, "<![CDATA[")) {
            text = skipPast(text + 9, end, "]]>");
        } else if (startsWith(text, end, "<?")) {
            text = skipPast(text + 2, end, "?>");
        } else if (startsWith(text, end, "<!DOCTYPE") && end - text > 9 && isBlank(text[9])) {
            for (text += 10; text < end && *text && *text != '>';) {
                if (*text != '[') {
                    ++text;
                    continue;
                }
                int brackets = 1;
                for (++text; text < end && *text && brackets > 0; ++text)
                    brackets += *text == '[' ? 1 : *text == ']' ? -1 : 0;
            }
            if (text < end)
                ++text;
        } else if (startsWith(text, end, "<!")) {
            text = skipPast(text + 2, end, ">");
        } else if (startsWith(text, end, "</")) {
            if (depth > 0)
                --depth;
            text = skipPast(text + 2, end, ">");
        } else {
            char quote = 0;
            bool empty = false;
            for (++text; text < end && *text; ++text) {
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
            if (!empty && ++depth > kXmlMaxDepth)
                return long(tag - begin);
        }
    }
    return -1;
}

} // namespace

bool xmlWithinLimits(const char *text, size_t size, std::string *error)
{
    if (size > kXmlMaxBytes) {
        if (error)
            *error = "document larger than " + std::to_string(kXmlMaxBytes >> 20) + " MiB";
        return false;
    }
    long at = firstTooDeepElement(text, text + size);
    if (at >= 0) {
        if (error)
            *error = "elements nested deeper than " + std::to_string(kXmlMaxDepth) + " levels at offset " +
                     std::to_string(at);
        return false;
    }
    return true;
}

} // namespace vorta
