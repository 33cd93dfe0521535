// Running GDB servers the user listed in ~/.config/telvo/probes.xml: the "TCP/IP" probe list, and the
// port to use when the debugger selects a listed host without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorta {

struct ServerProfile
{
    std::string name;
    std::string host;
    uint16_t port = 3333;
    uint32_t serial = 0;
};

// Parses a probes document; bad entries are skipped with a warning. -1 with *error when the document
// does not parse.
int profiles_parse(const std::string &text, const std::string &origin, std::vector<ServerProfile> *profiles,
                   std::vector<std::string> *warnings, std::string *error);
// Reads the user's probes.xml (regular file, no link, at most 256 KiB); empty when there is none.
std::vector<ServerProfile> profiles_loadUser(std::vector<std::string> *warnings);
// $XDG_CONFIG_HOME/telvo/probes.xml or ~/.config/telvo/probes.xml.
std::string profiles_userFile();

} // namespace vorta
