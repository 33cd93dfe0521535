/*
 * Looks up host programs by walking the PATH folders in order and returning the first match.
 */
#include "core/path_search.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vorta {

std::string pathsearch_find(const std::string &program)
{
    if (program.empty() || program.find('/') != std::string::npos) {
        return {};
    }
    // The fallback serves only an unset PATH; an empty one yields no folders and thus no match.
    const char *path = getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // In "/usr/bin:/bin" the second folder ends at 13, the string's length, so start becomes 14
    // and the loop ends.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') {
            continue;
        }
        std::string candidate = folder + "/" + program;
        struct stat info
        {
        };
        // Folders can pass the X_OK test too, hence the regular file check.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool pathsearch_qemuAvailable()
{
    return !pathsearch_find("qemu-system-arm").empty() || !pathsearch_find("qemu-system-riscv32").empty() ||
           !pathsearch_find("qemu-system-riscv64").empty();
}

} // namespace vorta
