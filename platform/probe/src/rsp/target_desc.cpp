/*
 * Turns the XML target description of a GDB server into a flat register table.
 * parseTargetDescription starts a Walker at target.xml; walkFile fetches, bounds and parses one
 * annex, walkNode descends its elements, and an xi:include leads back into walkFile one level
 * deeper. One Walker serves the whole tree, so its counters run on across included files. The
 * first failure unwinds as a chain of false returns, and the caller then gets an empty
 * description, not a partial one.
 */
#include "platform/probe/src/rsp/target_desc.h"

#include "platform/probe/src/backends/backend.h"
#include "platform/probe/src/core/xml_limits.h"

#include <rapidxml/rapidxml.hpp>
#include <strings.h>

namespace vorta {

namespace {

constexpr int kMaxIncludeDepth = 8;
constexpr int kMaxFiles = 64;
constexpr size_t kMaxRegisters = 4096;

struct Walker
{
    const AnnexFetcher &fetch;
    TargetDescription *out;
    std::string *error;
    // Number for the next register that has no regnum attribute. It is not reset per file or
    // feature.
    uint32_t nextRegnum = 0;
    int files = 0;

    bool fail(const std::string &text)
    {
        if (error)
            *error = text;
        return false;
    }

    static std::string attribute(rapidxml::xml_node<> *node, const char *name)
    {
        rapidxml::xml_attribute<> *a = node->first_attribute(name);
        return a ? std::string(a->value(), a->value_size()) : std::string();
    }

    // Takes plain decimal digits only. Nine of them give at most 999999999, so v cannot overflow
    // 32 bits. On failure *value keeps its old content.
    static bool parseNumber(const std::string &text, uint32_t *value)
    {
        if (text.empty() || text.size() > 9)
            return false;
        uint32_t v = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + uint32_t(c - '0');
        }
        *value = v;
        return true;
    }

    // An annex name from the server: a plain file name, nothing that looks like a path.
    static bool saneAnnex(const std::string &name)
    {
        if (name.empty() || name.size() > 128 || name[0] == '.')
            return false;
        for (char c : name)
            if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
                return false;
        return true;
    }

    bool walkFile(const std::string &annex, int depth)
    {
        // target.xml is depth 0, so includes pass down to depth 8. This also ends a file that
        // includes itself.
        if (depth > kMaxIncludeDepth)
            return fail(annex + ": xi:include nested too deeply");
        // Bounds wide include trees, which the depth check alone would let through. The 65th file
        // fails before it is fetched.
        if (++files > kMaxFiles)
            return fail(annex + ": too many included files");
        std::string text;
        int rc = fetch(annex, &text);
        if (rc < 0)
            return fail("cannot read " + annex + " from the target");
        std::string limit;
        if (!xmlWithinLimits(text.data(), text.size(), &limit))
            return fail(annex + ": " + limit);
        // rapidxml parses in place and its nodes point into this buffer, so it must be writable,
        // NUL-terminated and outlive doc.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        rapidxml::xml_document<> doc;
        try {
            doc.parse<0>(buffer.data());
        } catch (const rapidxml::parse_error &e) {
            return fail(annex + ": XML error: " + e.what());
        }
        rapidxml::xml_node<> *root = doc.first_node();
        if (!root)
            return fail(annex + ": empty document");
        return walkNode(annex, root, depth, std::string());
    }

    // feature is passed by value: a <feature> element changes it for its own subtree, while its
    // siblings keep the outer name. An included file starts with an empty one.
    bool walkNode(const std::string &annex, rapidxml::xml_node<> *node, int depth, std::string feature)
    {
        std::string tag(node->name(), node->name_size());
        if (tag == "architecture") {
            out->architecture.assign(node->value(), node->value_size());
            return true;
        }
        if (tag == "feature")
            feature = attribute(node, "name");
        if (tag == "xi:include") {
            std::string href = attribute(node, "href");
            if (!saneAnnex(href))
                return fail(annex + ": refusing xi:include href \"" + href.substr(0, 64) + "\"");
            // Walked right here, before the next sibling, so that implicit register numbers follow
            // document order.
            return walkFile(href, depth + 1);
        }
        if (tag == "reg") {
            RspRegister reg;
            reg.name = attribute(node, "name");
            if (reg.name.empty())
                return fail(annex + ": <reg> without a name");
            if (!parseNumber(attribute(node, "bitsize"), &reg.bitSize) || reg.bitSize == 0 ||
                reg.bitSize > 4096)
                return fail(annex + ": register " + reg.name + " has a bad bitsize");
            std::string regnum = attribute(node, "regnum");
            if (!regnum.empty()) {
                if (!parseNumber(regnum, &reg.regnum) || reg.regnum > 0xffff)
                    return fail(annex + ": register " + reg.name + " has a bad regnum");
                nextRegnum = reg.regnum;
            }
            // Both cases draw from the counter: regnum="25" gives 25 here and leaves 26 for a
            // following register without the attribute.
            reg.regnum = nextRegnum++;
            reg.feature = feature;
            if (out->registers.size() >= kMaxRegisters)
                return fail(annex + ": too many registers");
            out->registers.push_back(reg);
            return true;
        }
        for (rapidxml::xml_node<> *child = node->first_node(); child; child = child->next_sibling())
            if (child->type() == rapidxml::node_element && !walkNode(annex, child, depth, feature))
                return false;
        return true;
    }
};

} // namespace

const RspRegister *TargetDescription::find(const std::string &name) const
{
    // With duplicate names the first register in document order wins.
    for (const RspRegister &r : registers)
        if (strcasecmp(r.name.c_str(), name.c_str()) == 0)
            return &r;
    return nullptr;
}

bool TargetDescription::hasFeature(const std::string &feature) const
{
    // A feature is known only through its registers, so one that declares none is reported as
    // absent. The comparison is case-sensitive, unlike find.
    for (const RspRegister &r : registers)
        if (r.feature == feature)
            return true;
    return false;
}

int parseTargetDescription(const AnnexFetcher &fetch, TargetDescription *out, std::string *error)
{
    *out = TargetDescription{};
    Walker walker{fetch, out, error};
    if (!walker.walkFile("target.xml", 0)) {
        *out = TargetDescription{};
        return kErrTransport;
    }
    return kBackendOk;
}

} // namespace vorta
