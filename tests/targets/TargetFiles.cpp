/*
 * Finds the built programs, reads the build's manifest about them, and boils readelf's text down
 * to facts that can be compared with it. Paths all start from targetsDir, and readManifest fills
 * the list that findEntry searches. parseReadelf walks the dump line by line, with the latest
 * heading deciding how a line is read. Units and line tables count just when they name one of
 * ownSourceMarkers.
 */
#include "TargetFiles.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace telvo_test {

std::string targetsDir()
{
    return TELVO_TARGETS_DIR;
}

std::string targetPath(const std::string &file)
{
    return targetsDir() + "/" + file;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool fileExists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened gives the
// same empty string as an empty one; fileExists tells them apart.
std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line holds the file and its kind; for "elf" the class, byte order, machine, unit version,
// line-table version and any number of required sections follow. "a.elf elf ELF32 little ARM 5 4
// .text" gives versions 5 and 4 and one section. The old entries are dropped first, and error is
// written just when the result is false.
bool readManifest(std::vector<ManifestEntry> *entries, std::string *error)
{
    entries->clear();
    if (targetsDir().empty()) {
        *error = "target programs are switched off in this build (TELVO_BUILD_TARGETS=OFF)";
        return false;
    }
    std::ifstream in(targetPath("manifest.txt"));
    if (!in) {
        *error = "no manifest.txt in " + targetsDir() + " (build the telvo_targets target)";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ManifestEntry entry;
        // Blank lines and lines with a single word are skipped without an error.
        if (!(words >> entry.file >> entry.kind))
            continue;
        if (entry.kind == "elf") {
            words >> entry.elfClass >> entry.endianness >> entry.machine >> entry.unitVersion >>
                entry.lineVersion;
            std::string section;
            while (words >> section)
                entry.requiredSections.push_back(section);
        }
        entries->push_back(entry);
    }
    if (entries->empty()) {
        *error = "manifest.txt lists no outputs (no cross compilers?)";
        return false;
    }
    return true;
}

// The pointer refers into the caller's vector and holds until that vector changes or goes away.
// With duplicate names the first entry wins.
const ManifestEntry *findEntry(const std::vector<ManifestEntry> &entries, const std::string &file)
{
    for (const ManifestEntry &entry : entries) {
        if (entry.file == file)
            return &entry;
    }
    return nullptr;
}

namespace {

std::string trim(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "  Key:   value" -> value, when the trimmed line starts with key.
bool headerValue(const std::string &line, const char *key, std::string *value)
{
    // value is written just on a match, so a caller can try several keys with one variable.
    std::string trimmed = trim(line);
    if (!startsWith(trimmed, key))
        return false;
    *value = trim(trimmed.substr(std::string(key).size()));
    return true;
}

// Reading stops at the first character that is not a digit, so text after the number does no harm;
// text without a number gives 0.
int toInt(const std::string &text)
{
    return std::atoi(text.c_str());
}

bool namesOwnSource(const std::string &line)
{
    for (const std::string &marker : ownSourceMarkers()) {
        if (line.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

const std::vector<std::string> &ownSourceMarkers()
{
    static const std::vector<std::string> markers{
        "targets/c-corpus", "targets/cpp-corpus", "targets/location-corpus", "targets/firmware",
        "targets/runtime", "targets/rtos-kernel", "targets/expr-program", "targets/rtos", "targets/freertos",
        // The FreeRTOS kernel is compiled with each firmware's own flags.
        "targets/third_party/FreeRTOS-Kernel", "<stdin>"};
    return markers;
}

// A unit or line table has no end mark in the dump, so it is recorded when the next one begins,
// when another section's heading comes, or at the end of the text.
ReadelfFacts parseReadelf(const std::string &text)
{
    ReadelfFacts facts;
    std::istringstream lines(text);
    std::string line;

    enum class Part
    {
        Header,
        Sections,
        Info,
        Lines,
        Other
    };
    // The file header comes first in the dump, so output of "-h" alone is parsed as well.
    Part part = Part::Header;

    // Debug-info unit being read: its version, and whether its top DIE named one of our sources.
    int unitVersion = -1;
    bool inTopDie = false;
    // A version of -1 means that none has been read, so a second call adds nothing. The caller
    // resets unitIsOwn itself.
    auto finishUnit = [&](bool own) {
        if (unitVersion >= 0 && own)
            facts.ownUnitVersions.push_back(unitVersion);
        unitVersion = -1;
        inTopDie = false;
    };
    bool unitIsOwn = false;

    // Line table being read.
    int lineVersion = -1;
    bool lineIsOwn = false;
    auto finishLineTable = [&]() {
        if (lineVersion >= 0 && lineIsOwn)
            facts.ownLineVersions.push_back(lineVersion);
        lineVersion = -1;
        lineIsOwn = false;
    };

    while (std::getline(lines, line)) {
        std::string trimmed = trim(line);
        if (startsWith(trimmed, "Section Headers:")) {
            part = Part::Sections;
            continue;
        }
        // A new section dump ends the unit or line table read so far.
        bool infoDump = startsWith(trimmed, "Contents of the .debug_info section") ||
                        startsWith(trimmed, "Contents of the .debug_types section");
        bool lineDump = startsWith(trimmed, "Raw dump of debug contents of section .debug_line");
        if (infoDump || lineDump || startsWith(trimmed, "Contents of the .")) {
            finishUnit(unitIsOwn);
            unitIsOwn = false;
            finishLineTable();
            // The info headings also start with "Contents of the .", so they must be tested before
            // falling back to Other.
            part = infoDump ? Part::Info : lineDump ? Part::Lines : Part::Other;
            continue;
        }

        switch (part) {
        // "2's complement, little endian" becomes "little", and "EXEC (Executable file)" is cut at
        // the first space to "EXEC".
        case Part::Header: {
            std::string value;
            if (headerValue(line, "Class:", &value))
                facts.elfClass = value;
            else if (headerValue(line, "Data:", &value))
                facts.endianness = value.find("big endian") != std::string::npos ? "big" : "little";
            else if (headerValue(line, "Machine:", &value))
                facts.machine = value;
            else if (headerValue(line, "Type:", &value))
                facts.type = value.substr(0, value.find(' '));
            break;
        }
        case Part::Sections: {
            if (startsWith(trimmed, "Key to Flags:")) {
                part = Part::Other;
                break;
            }
            // From "[ 1] .text PROGBITS" the first word after the bracket, ".text", is taken. The
            // title row and the nameless entry 0 pass through here too, so the list suits look-ups
            // by name, not counting.
            size_t close = trimmed.find(']');
            if (startsWith(trimmed, "[") && close != std::string::npos) {
                std::istringstream fields(trimmed.substr(close + 1));
                std::string name;
                if (fields >> name)
                    facts.sections.push_back(name);
            }
            break;
        }
        case Part::Info: {
            if (startsWith(trimmed, "Compilation Unit @") || startsWith(trimmed, "Type Unit @")) {
                finishUnit(unitIsOwn);
                unitIsOwn = false;
            } else if (startsWith(trimmed, "Version:") && unitVersion < 0) {
                unitVersion = toInt(trim(trimmed.substr(8)));
            } else if (startsWith(trimmed, "<0>")) {
                // The top DIE of a type unit has another tag, so its name is not looked at and
                // type units are not recorded as ours.
                inTopDie = trimmed.find("DW_TAG_compile_unit") != std::string::npos;
            } else if (startsWith(trimmed, "<1>")) {
                // The first child ends the top DIE; names of functions and variables further down
                // must not decide whose unit it is.
                inTopDie = false;
            } else if (inTopDie && trimmed.find("DW_AT_name") != std::string::npos) {
                unitIsOwn = namesOwnSource(trimmed);
            }
            break;
        }
        case Part::Lines: {
            if (startsWith(trimmed, "Offset:")) {
                finishLineTable();
            } else if (startsWith(trimmed, "DWARF Version:")) {
                // 14 is the length of "DWARF Version:". From here on a folder or file line with
                // one of our markers makes the table ours.
                lineVersion = toInt(trim(trimmed.substr(14)));
            } else if (lineVersion >= 0 && !lineIsOwn && namesOwnSource(trimmed)) {
                lineIsOwn = true;
            }
            break;
        }
        case Part::Other:
            break;
        }
    }
    // The last unit and line table have no heading after them to close them.
    finishUnit(unitIsOwn);
    finishLineTable();
    return facts;
}

} // namespace telvo_test
