// Where the built target programs are, what the build says each one is, and the readelf facts the
// tests compare against.
#pragma once

#include <string>
#include <vector>

namespace telvo_test {

struct ManifestEntry
{
    std::string file; // relative to the targets folder
    std::string kind; // elf, ihex, srec, binary, rel, dyn, malformed
    // ELF files only:
    std::string elfClass;   // ELF32 or ELF64
    std::string endianness; // little or big
    std::string machine;    // as readelf names it: ARM, RISC-V
    int unitVersion = 0;
    int lineVersion = 0;
    std::vector<std::string> requiredSections;
};

std::string targetsDir();
std::string targetPath(const std::string &file);
bool fileExists(const std::string &path);
std::string readWholeFile(const std::string &path);

// Reads manifest.txt; false when the target programs were not built.
bool readManifest(std::vector<ManifestEntry> *entries, std::string *error);
const ManifestEntry *findEntry(const std::vector<ManifestEntry> &entries, const std::string &file);

struct ReadelfFacts
{
    std::string elfClass;
    std::string endianness;
    std::string machine;
    std::string type; // EXEC, REL, DYN
    std::vector<std::string> sections;
    // Versions of the units and line tables built from our own sources (the linked-in libgcc
    // brings units of its own, which are left out).
    std::vector<int> ownUnitVersions;
    std::vector<int> ownLineVersions;
};

// Parts of our source paths; a unit or line table naming one of them is ours. (clang's DWARF 4 line
// tables split the path at the common prefix, so the full source folder does not always appear.)
const std::vector<std::string> &ownSourceMarkers();

// Splits `readelf -hSW --debug-dump=info --debug-dump=rawline` output into the facts above.
ReadelfFacts parseReadelf(const std::string &text);

} // namespace telvo_test
