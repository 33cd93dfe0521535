/*
 * Turns a tool run into a hash key and keeps its answer as one file, named by that key, in the
 * cache folder. A caller first gets the key, tries to load with it, and on a miss runs the tool
 * and stores the result under the same key. An empty key means "do not cache", and both loading
 * and storing accept it and do nothing. The files are the only shared state, and a failure shows
 * up as a miss or an unstored entry, not as an error.
 */
#include "common/ToolOutputCache.h"

#include <QCryptographicHash>
#include <QFile>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvo_test {
namespace {

// An entry starts with this line, so that a file of another layout is never read as an answer.
constexpr char kEntryMagic[] = "telvo-tool-output 1\n";

// Unset and set-but-empty both give an empty text, which switches caching off in toolCacheKey.
std::string cacheFolder()
{
    const char *folder = std::getenv("TELVO_TOOL_CACHE");
    return folder != nullptr ? std::string(folder) : std::string();
}

std::string baseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// `end`.
bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

enum class ToolKind
{
    NotCached,
    Reader,  // reads the files it is given and prints
    Objdump, // a reader, except that -S prints source files no argument names
    Gdb,     // a reader only while it neither connects to a target nor lists source text
};

ToolKind kindOf(const std::string &program)
{
    const std::string name = baseName(program);
    if (name == "gdb-multiarch" || name == "gdb")
        return ToolKind::Gdb;
    // Matching the end of the name admits cross tools such as arm-none-eabi-objdump, whereas gdb
    // must match one of its two names exactly.
    if (endsWith(name, "objdump"))
        return ToolKind::Objdump;
    for (const char *reader : {"readelf", "nm", "addr2line", "dwarfdump"})
        if (endsWith(name, reader))
            return ToolKind::Reader;
    return ToolKind::NotCached;
}

bool printsSourceText(const std::string &argument)
{
    if (argument.rfind("--source", 0) == 0)
        return true;
    // Short options may be combined ("-dS").
    return argument.size() > 1 && argument[0] == '-' && argument[1] != '-' &&
           argument.find('S') != std::string::npos;
}

// A plain substring search, so `print os_tcb_list->name` counts as "list"; such a false hit only
// costs the caching of that run.
bool gdbReachesOut(const std::string &text)
{
    return text.find("target") != std::string::npos || text.find("list") != std::string::npos ||
           text.find("shell") != std::string::npos || text.find("run") != std::string::npos;
}

bool readWhole(const std::string &path, std::string *content)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    content->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// The length goes in before the bytes, so the fields "ab", "c" and "a", "bc" hash differently.
void addField(QCryptographicHash *hash, const std::string &field)
{
    const quint64 size = field.size();
    hash->addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof(size)));
    hash->addData(QByteArrayView(field.data(), static_cast<qsizetype>(field.size())));
}

} // namespace

std::string toolCacheKey(const std::string &program, const std::vector<std::string> &argv,
                         const std::string &workingDir)
{
    if (cacheFolder().empty())
        return {};
    const ToolKind kind = kindOf(program);
    if (kind == ToolKind::NotCached)
        return {};

    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The tool itself: a new version may print differently.
    struct stat tool
    {
    };
    // stat does not search PATH, hence the need for a full path in `program`.
    if (stat(program.c_str(), &tool) != 0)
        return {};
    addField(&hash, program);
    // Size and modification time stand in for the tool's content, which is not read.
    addField(&hash, std::to_string(tool.st_size) + ":" + std::to_string(tool.st_mtim.tv_sec) + "." +
                        std::to_string(tool.st_mtim.tv_nsec));
    addField(&hash, workingDir);

    // argv[0] is skipped; `program` is already in the hash.
    for (size_t i = 1; i < argv.size(); i++) {
        const std::string &argument = argv[i];
        if (kind == ToolKind::Objdump && printsSourceText(argument))
            return {};
        addField(&hash, argument);
        // A relative name is looked up from the child's folder: "a.elf" with "/tmp/x" becomes
        // "/tmp/x/a.elf".
        const std::string path = argument.empty() || argument[0] == '/' || workingDir.empty()
                                     ? argument
                                     : workingDir + "/" + argument;
        struct stat named
        {
        };
        if (argument.empty() || stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
            // A command line of gdb's own ("-ex ...") may reach out; a file's path never does.
            if (kind == ToolKind::Gdb && gdbReachesOut(argument))
                return {};
            continue;
        }
        // The ELF magic below is split into two literals because E is a hex digit and would
        // otherwise be read as part of \x7f.
        std::string content;
        if (!readWhole(path, &content))
            return {};
        // A gdb script may reach out as well; a program file is only read.
        if (kind == ToolKind::Gdb &&
            content.rfind("\x7f"
                          "ELF",
                          0) != 0 &&
            gdbReachesOut(content))
            return {};
        addField(&hash, content);
    }
    return hash.result().toHex().toStdString();
}

// `result` is written only after every check has passed, so a miss leaves it untouched.
bool loadToolOutput(const std::string &key, ChildResult *result)
{
    std::string entry;
    if (key.empty() || !readWhole(cacheFolder() + "/" + key, &entry))
        return false;
    const size_t magic = std::strlen(kEntryMagic);
    if (entry.compare(0, magic, kEntryMagic) != 0)
        return false;
    int exitCode = 0;
    size_t outSize = 0, errSize = 0;
    int header = 0;
    if (std::sscanf(entry.c_str() + magic, "%d %zu %zu\n%n", &exitCode, &outSize, &errSize, &header) != 3 ||
        header <= 0)
        return false;
    const size_t body = magic + static_cast<size_t>(header);
    // A truncated entry, or one with extra bytes, counts as a miss.
    if (entry.size() != body + outSize + errSize)
        return false;
    // These flags are not in the entry: storeToolOutput accepts only runs for which they hold.
    result->started = true;
    result->timedOut = false;
    result->stoppedEarly = false;
    result->exitCode = exitCode;
    result->out = entry.substr(body, outSize);
    result->err = entry.substr(body + outSize, errSize);
    return true;
}

// A run that failed with a positive exit code is stored too, since that is also a repeatable
// answer.
void storeToolOutput(const std::string &key, const ChildResult &result)
{
    if (key.empty() || !result.started || result.timedOut || result.stoppedEarly || result.exitCode < 0)
        return;
    const std::string folder = cacheFolder();
    // The result is ignored because the folder usually exists; if it could not be made, mkstemp
    // fails and nothing is stored.
    mkdir(folder.c_str(), 0755);
    // The temporary file lies in the cache folder itself, since rename cannot cross file systems;
    // its leading dot keeps it distinct from any key.
    std::string temporary = folder + "/." + key + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return;
    // Exit code 0 with "hello" on out and nothing on err gives "0 5 0"; the sizes let the loader
    // separate out from err.
    const std::string header = std::string(kEntryMagic) + std::to_string(result.exitCode) + " " +
                               std::to_string(result.out.size()) + " " + std::to_string(result.err.size()) +
                               "\n";
    bool written = true;
    for (const std::string *part : {&header, &result.out, &result.err}) {
        size_t done = 0;
        // write may take fewer bytes than asked, so the loop continues from `done`; after a
        // failure the remaining parts are skipped.
        while (written && done < part->size()) {
            const ssize_t n = write(fd, part->data() + done, part->size() - done);
            if (n <= 0)
                written = false;
            else
                done += static_cast<size_t>(n);
        }
    }
    // close stands first so that the descriptor is released even when a write has failed.
    written = close(fd) == 0 && written;
    // rename replaces an entry another process wrote meanwhile as a whole, never half of it.
    if (!written || rename(temporary.c_str(), (folder + "/" + key).c_str()) != 0)
        unlink(temporary.c_str());
}

} // namespace telvo_test
