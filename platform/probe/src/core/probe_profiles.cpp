/*
 * Turns the user's XML list of servers into ServerProfile entries. profiles_loadUser finds the
 * file, reads it through a checked descriptor and passes the text to profiles_parse, which applies
 * limits, parses the XML and appends usable entries. A document that fails as a whole gives an
 * error and adds nothing, while a bad host or port costs only its own entry.
 */
#include "core/probe_profiles.h"

#include "core/xml_limits.h"

#include <rapidxml/rapidxml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorta {
namespace {

constexpr size_t kMaxFileSize = 256 * 1024;
constexpr size_t kMaxProfiles = 100;

// Accepts letters, digits, dots, hyphens and underscores; a colon is refused, so IPv6 addresses
// and "host:port" do not pass.
bool plainHost(const char *text)
{
    size_t length = strlen(text);
    if (length == 0 || length > 253 || text[0] == '-') {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool parseUnsigned(const char *text, unsigned long maxValue, unsigned long *value)
{
    // strtoul would skip leading blanks and accept a sign, turning "-1" into a huge value, so the
    // first character must be a digit.
    if (!text || !*text || !(text[0] >= '0' && text[0] <= '9')) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long parsed = strtoul(text, &end, 10);
    // The end check refuses trailing text such as "3333x", and errno catches values too large for
    // unsigned long.
    if (errno != 0 || *end != '\0' || parsed > maxValue) {
        return false;
    }
    *value = parsed;
    return true;
}

// A stable made-up serial number for a listed server: 9100xxxxx from host and port.
uint32_t madeUpSerial(const std::string &host, uint16_t port)
{
    // An FNV-1a hash depends only on the characters, so the number is the same in every run,
    // unlike std::hash, which promises no such thing. The remainder is at most 9999999, giving
    // serials from 910000000 to 919999999; two servers may collide.
    uint32_t hash = 2166136261u;
    for (char c : host + ":" + std::to_string(port)) {
        hash = (hash ^ uint8_t(c)) * 16777619u;
    }
    return 910000000u + hash % 10000000u;
}

} // namespace

int profiles_parse(const std::string &text, const std::string &origin, std::vector<ServerProfile> *profiles,
                   std::vector<std::string> *warnings, std::string *error)
{
    std::string limit;
    if (!xmlWithinLimits(text.data(), text.size(), &limit)) {
        if (error) {
            *error = origin + ": " + limit;
        }
        return -1;
    }
    // RapidXML parses in place: it modifies the text, needs the closing NUL, and its nodes point
    // into this buffer. The buffer must therefore outlive every use of the document.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_default>(buffer.data());
    } catch (const rapidxml::parse_error &failure) {
        if (error) {
            size_t offset = failure.where<char>() ? size_t(failure.where<char>() - buffer.data()) : 0;
            *error = origin + ": XML error at offset " + std::to_string(offset) + ": " + failure.what();
        }
        return -1;
    } catch (...) {
        if (error) {
            *error = origin + ": XML error";
        }
        return -1;
    }
    const rapidxml::xml_node<char> *root = document.first_node("Probes");
    if (!root) {
        if (error) {
            *error = origin + ": the root element must be <Probes>";
        }
        return -1;
    }
    int added = 0;
    for (const rapidxml::xml_node<char> *node = root->first_node("Server"); node;
         node = node->next_sibling("Server")) {
        ServerProfile profile;
        const rapidxml::xml_attribute<char> *host = node->first_attribute("host");
        const rapidxml::xml_attribute<char> *port = node->first_attribute("port");
        const rapidxml::xml_attribute<char> *name = node->first_attribute("name");
        const rapidxml::xml_attribute<char> *serial = node->first_attribute("serial");
        unsigned long number = 0;
        if (!host || !plainHost(host->value())) {
            if (warnings) {
                warnings->push_back(origin + ": a <Server> without a plain host name; skipped");
            }
            continue;
        }
        profile.host = host->value();
        // Without a port attribute the profile keeps its default of 3333; a port of 0 or above
        // 65535 drops the entry.
        if (port) {
            if (!parseUnsigned(port->value(), 65535, &number) || number == 0) {
                if (warnings) {
                    warnings->push_back(origin + ": server " + profile.host + ": bad port; skipped");
                }
                continue;
            }
            profile.port = uint16_t(number);
        }
        profile.name = name ? std::string(name->value()).substr(0, 31) : profile.host;
        // An unreadable or zero serial is replaced without a warning, since the entry remains
        // usable.
        if (serial && parseUnsigned(serial->value(), 0xFFFFFFFFul, &number) && number != 0) {
            profile.serial = uint32_t(number);
        } else {
            profile.serial = madeUpSerial(profile.host, profile.port);
        }
        // Counts what the caller's vector already held, so the limit spans several calls that
        // share one vector.
        if (profiles->size() >= kMaxProfiles) {
            break;
        }
        profiles->push_back(profile);
        ++added;
    }
    return added;
}

std::string profiles_userFile()
{
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        return std::string(config) + "/telvo/probes.xml";
    }
    const char *home = getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.config/telvo/probes.xml";
    }
    return {};
}

std::vector<ServerProfile> profiles_loadUser(std::vector<std::string> *warnings)
{
    std::vector<ServerProfile> profiles;
    std::string path = profiles_userFile();
    if (path.empty()) {
        return profiles;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // A file that cannot be opened counts as no list, without a warning.
    if (fd < 0) {
        return profiles;
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxFileSize) {
        close(fd);
        if (warnings) {
            warnings->push_back(path + ": not a regular file of at most 256 KiB");
        }
        return profiles;
    }
    std::string text(size_t(info.st_size), '\0');
    ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    // Cuts the text to the bytes actually read, so a file that shrank after fstat leaves no
    // padding NULs for the parser.
    text.resize(got > 0 ? size_t(got) : 0);
    std::string error;
    if (profiles_parse(text, path, &profiles, warnings, &error) < 0 && warnings) {
        warnings->push_back(error);
    }
    return profiles;
}

} // namespace vorta
