/*
 * Starts a core, reads the register description file the plug-in names for it and walks the groups
 * and their registers, checking each entry against the plug-in. Names, indexes and the register
 * count collect in the caller's summary, which has to be fresh for each core because nothing here
 * clears it.
 */
#include "CpuRegisterFileCheck.h"

#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <fstream>
#include <sstream>

namespace {

rapidxml::xml_node<> *child(rapidxml::xml_node<> *node, const char *name)
{
    // A null node gives null, so lookups can be chained and tested once at the end. Names match
    // without regard to case.
    return node ? node->first_node(name, 0, false) : nullptr;
}

} // namespace

void CheckCpuRegisterFile(CoreTestHost &host, int coreId, CpuRegisterFileSummary *summary)
{
    ASSERT_EQ(host.Start(coreId), 0);
    CORE_STATIC_INFO &info = summary->info;
    ASSERT_EQ(host.Api().GetStaticInfo(&info, sizeof info), 0);
    char name[2048];
    ASSERT_EQ(host.Api().GetCpuRegFileName((uint32_t)coreId, name, sizeof name), 0);
    summary->name = name;
    std::ifstream in(CoreTestHost::PluginPath(name));
    ASSERT_TRUE(in.good()) << name << " not beside the plug-in";
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    rapidxml::xml_document<> doc;
    // rapidxml parses in place and its nodes point into text, so text has to outlive doc and stay
    // unmodified.
    ASSERT_NO_THROW(doc.parse<0>(&text[0])) << name;
    rapidxml::xml_node<> *groups = child(child(&doc, "cpu"), "groups");
    ASSERT_NE(groups, nullptr) << name;
    std::set<unsigned long> &indexes = summary->indexes;
    for (auto *g = groups->first_node("group"); g; g = g->next_sibling("group")) {
        for (auto *r = child(child(g, "registers"), "register"); r; r = r->next_sibling("register")) {
            ++summary->registers;
            std::string regName = child(r, "name") ? child(r, "name")->value() : "";
            if (auto *index = child(r, "index")) {
                // Base 0 accepts decimal and 0x-prefixed numbers alike.
                unsigned long i = std::stoul(index->value(), nullptr, 0);
                EXPECT_LT(i, info.RegCount) << name << " " << regName;
                // insert reports false for an index that is already present, which exposes a
                // duplicate.
                EXPECT_TRUE(indexes.insert(i).second) << name << " index twice: " << i;
                EXPECT_GE(host.Api().GetProbeRegIndex((uint32_t)i), 0) << name << " " << regName;
            } else {
                auto *id = child(r, "id");
                ASSERT_NE(id, nullptr) << name << " " << regName << " has neither index nor id";
                EXPECT_EQ(host.Api().WriteSysReg(id->value(), 0, nullptr), 0) << name << " " << id->value();
            }
        }
    }
}
