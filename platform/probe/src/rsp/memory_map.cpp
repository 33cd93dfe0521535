/*
 * Turns the XML memory map sent by a debug server into a list of address ranges, flash ones marked
 * with their erase block size. The text passes the shared XML limits, then an in-place parser,
 * then a walk that checks each memory element. A failure at any stage leaves the list empty, so
 * callers never see half a map.
 */
#include "platform/probe/src/rsp/memory_map.h"

#include "platform/probe/src/core/xml_limits.h"

#include <cerrno>
#include <cstdlib>
#include <rapidxml/rapidxml.hpp>

namespace vorta {

namespace {

// "0x20000000" or "536870912", the whole text.
bool parseNumber(const std::string &text, uint64_t *value)
{
    // Twenty characters hold the largest 64-bit decimal, 18446744073709551615. Signs and leading
    // blanks are refused here because strtoull accepts them and would turn "-1" into that value.
    if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+' || isspace(text[0]))
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // look like a failure.
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

std::string attribute(rapidxml::xml_node<> *node, const char *name)
{
    rapidxml::xml_attribute<> *a = node->first_attribute(name);
    return a ? std::string(a->value(), a->value_size()) : std::string();
}

} // namespace

int parseMemoryMap(const std::string &xml, std::vector<MemoryRegion> *regions, std::string *error)
{
    regions->clear();
    std::string limit;
    if (!xmlWithinLimits(xml.data(), xml.size(), &limit)) {
        if (error)
            *error = "memory map: " + limit;
        return kErrTransport;
    }
    // rapidxml modifies the text it parses and needs a closing zero. Its nodes point into this
    // buffer, which must therefore outlive their use.
    std::vector<char> buffer(xml.begin(), xml.end());
    buffer.push_back('\0');
    rapidxml::xml_document<> doc;
    try {
        doc.parse<0>(buffer.data());
    } catch (const rapidxml::parse_error &e) {
        if (error)
            *error = std::string("memory map: XML error: ") + e.what();
        return kErrTransport;
    }
    rapidxml::xml_node<> *root = doc.first_node("memory-map");
    if (!root) {
        if (error)
            *error = "memory map: no <memory-map> element";
        return kErrTransport;
    }
    for (rapidxml::xml_node<> *m = root->first_node("memory"); m; m = m->next_sibling("memory")) {
        MemoryRegion region;
        std::string type = attribute(m, "type");
        // The last address must not wrap: start 0xfffffffffffff000 with length 0x1000 ends at
        // 0xffffffffffffffff and passes, while length 0x1001 ends at 0 and fails.
        if (!parseNumber(attribute(m, "start"), &region.start) ||
            !parseNumber(attribute(m, "length"), &region.length) || region.length == 0 ||
            region.start + region.length - 1 < region.start) {
            if (error)
                *error = "memory map: bad start or length in a <memory> element";
            regions->clear();
            return kErrTransport;
        }
        region.flash = type == "flash";
        for (rapidxml::xml_node<> *p = m->first_node("property"); p; p = p->next_sibling("property")) {
            // A block size that is unreadable or wider than 32 bits is skipped without failing the
            // map; the region is still added.
            uint64_t block = 0;
            if (attribute(p, "name") == "blocksize" &&
                parseNumber(std::string(p->value(), p->value_size()), &block) && block <= 0xffffffffu)
                region.flashBlockSize = uint32_t(block);
        }
        regions->push_back(region);
    }
    return kBackendOk;
}

} // namespace vorta
