// RADAZIRU_ExecCommand: commands of the fixed grammar, and script files made of them.
#include "api/api_common.h"
#include "core/command_parser.h"
#include "devicedb/device_db.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorta {
namespace {

// At 64 * 1024 = 65536 bytes, a file of exactly that size still passes the check in
// readScriptFile.
constexpr size_t kMaxScriptSize = 64 * 1024;

// A script is data: a regular file (not a symbolic link) of at most 64 KiB, given by absolute path,
// that only its owner (this user or root) can write.
int readScriptFile(const std::string &path, std::string *text, std::string *error)
{
    if (path.empty() || path[0] != '/') {
        *error = "script file path must be absolute";
        return -1;
    }
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link. O_NONBLOCK keeps
    // the call from waiting on a FIFO that has no writer; such a file then fails the S_ISREG test
    // below.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot open script file: " + std::string(strerror(errno));
        return -1;
    }
    struct stat info
    {
    };
    // The tests run on the open descriptor, so they describe the same file that is read
    // afterwards, even if the path is renamed meanwhile. fstat has to come first because the other
    // conditions use the fields it fills.
    bool acceptable =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxScriptSize &&
        (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!acceptable) {
        close(fd);
        *error = "script file must be a regular file of at most 64 KiB that only its owner can write";
        return -1;
    }
    text->assign(size_t(info.st_size), '\0');
    size_t done = 0;
    // read may deliver less than asked, so the loop goes on from the last byte received. A call
    // interrupted by a signal is repeated.
    while (done < text->size()) {
        ssize_t got = read(fd, text->data() + done, text->size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += size_t(got);
    }
    close(fd);
    // The file may have become shorter since fstat. Cutting the string to the bytes received keeps
    // the '\0' filler out of the parser.
    text->resize(done);
    return 0;
}

int selectDevice(Session &s, const std::string &name, std::string *error)
{
    int index = devicedb_findIndex(session_deviceDb(), name.c_str());
    if (index < 0) {
        *error = "unknown device \"" + name.substr(0, 127) + "\"";
        return -1;
    }
    // Naming the device that is already selected is accepted while QEMU runs, since nothing
    // changes. The index is stored only after both checks, so a refused command leaves the
    // previous selection in place.
    if (index != s.deviceIndex && s.backendOpen && s.selection.kind == ProbeKind::Qemu) {
        *error = "the device cannot be changed while QEMU runs; close the probe first";
        return -1;
    }
    s.deviceIndex = index;
    return 0;
}

// Declared ahead because runScript and executeParsed call each other.
int executeParsed(Session &s, const ProbeCommand &command, bool fromScript, std::string *error);

// Parses the whole text before it runs the first command, so a syntax error on the last line still
// leaves the session untouched.
int runScript(Session &s, const std::string &path, std::string *error)
{
    std::string text;
    if (readScriptFile(path, &text, error) < 0) {
        return -1;
    }
    std::vector<ProbeCommand> commands;
    if (command_parseScript(text, &commands, error) < 0) {
        *error = "script file: " + *error;
        return -1;
    }
    // A command that fails stops the script here, but the commands before it stay in effect.
    for (const ProbeCommand &command : commands) {
        if (executeParsed(s, command, true, error) < 0) {
            *error = "script file: " + *error;
            return -1;
        }
    }
    return 0;
}

// The cases read numbers[0] without looking at the count, so the command must come from the parser
// with its arguments filled in.
int executeParsed(Session &s, const ProbeCommand &command, bool fromScript, std::string *error)
{
    switch (command.kind) {
    case CommandKind::SetQLTAddr:
        s.qlt.haveAddress = true;
        s.qlt.controlBlock = command.numbers[0];
        return 0;
    case CommandKind::SetQLTSearchRanges:
        s.qlt.searchRanges.clear();
        // Numbers are taken in pairs: {0x20000000, 0x1000, 0x20010000, 0x800} gives two ranges.
        // The new list replaces the old one.
        for (size_t i = 0; i + 1 < command.numbers.size(); i += 2) {
            s.qlt.searchRanges.emplace_back(command.numbers[i], uint32_t(command.numbers[i + 1]));
        }
        return 0;
    case CommandKind::PortWidth:
        s.strPortWidth = uint32_t(command.numbers[0]);
        return 0;
    case CommandKind::HideDeviceSelection:
        s.hideDeviceSelection = command.numbers[0] != 0;
        return 0;
    case CommandKind::QemuInstructionTrace:
        // QEMU gets its time base when it starts, at Connect.
        if (s.backendOpen && s.qemuInstructionTrace != (command.numbers[0] != 0)) {
            *error = "QemuInstructionTrace takes effect at the next Connect";
        }
        // The value is stored even while a backend is open. The text set above is then only a
        // notice, because the command still returns 0.
        s.qemuInstructionTrace = command.numbers[0] != 0;
        return 0;
    case CommandKind::Device:
        return selectDevice(s, command.text, error);
    case CommandKind::ScriptFile:
        // Refusing the command here limits the recursion between runScript and executeParsed to
        // one level.
        if (fromScript) {
            *error = "a script may not run another script";
            return -1;
        }
        return runScript(s, command.text, error);
    case CommandKind::SupplyPower:
        // No backend here switches target power; QEMU and plain servers have nothing to switch.
        return 0;
    // These commands are accepted without changing the session, so a script that contains them
    // carries on.
    case CommandKind::ReadIntoTraceCache:
    case CommandKind::TraceSampleAdjust:
    case CommandKind::TraceSetEnableTimestamps:
    case CommandKind::SelectTraceSource:
    case CommandKind::DisableAutoUpdateFW:
    case CommandKind::SuppressControlPanel:
    case CommandKind::SuppressBGThread:
    case CommandKind::SuppressEmuUSBDialog:
        return 0;
    }
    *error = "unsupported command";
    return -1;
}

} // namespace

// Runs one line. Passing false for fromScript is what lets a ScriptFile command start a script
// from here.
int commands_execute(Session &s, const std::string &line, std::string *error)
{
    ProbeCommand command;
    if (command_parse(line, &command, error) < 0) {
        return -1;
    }
    return executeParsed(s, command, false, error);
}

} // namespace vorta
