/*
 * Turns one line of text into a typed command, or a whole script into a list of them, and reports
 * the first failure as a short reason. A line passes a length and character check, is split into
 * keyword and value, and the keyword then selects both the command kind and the reader for the
 * value. The low-level readers move a position through the text, while the readers above them
 * decide what may stand between and after the numbers. No state survives a call, and the script
 * reader passes its remaining lines one by one to the single-line parser.
 */
#include "core/command_parser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorta {
namespace {

struct Keyword
{
    const char *name;
    CommandKind kind;
};

// Matching is exact and case-sensitive. A new kind needs an entry here and a case in the switch of
// command_parse(), which has no default: without a case the value would be accepted unread.
const Keyword kKeywords[] = {
    {"SetQLTAddr", CommandKind::SetQLTAddr},
    {"SetQLTSearchRanges", CommandKind::SetQLTSearchRanges},
    {"ReadIntoTraceCache", CommandKind::ReadIntoTraceCache},
    {"TraceSampleAdjust", CommandKind::TraceSampleAdjust},
    {"PortWidth", CommandKind::PortWidth},
    {"TRACE_SetEnableTimestamps", CommandKind::TraceSetEnableTimestamps},
    {"SelectTraceSource", CommandKind::SelectTraceSource},
    {"ScriptFile", CommandKind::ScriptFile},
    {"device", CommandKind::Device},
    {"HideDeviceSelection", CommandKind::HideDeviceSelection},
    {"SupplyPower", CommandKind::SupplyPower},
    {"DisableAutoUpdateFW", CommandKind::DisableAutoUpdateFW},
    {"SuppressControlPanel", CommandKind::SuppressControlPanel},
    {"SuppressBGThread", CommandKind::SuppressBGThread},
    {"SuppressEmuUSBDialog", CommandKind::SuppressEmuUSBDialog},
    {"QemuInstructionTrace", CommandKind::QemuInstructionTrace},
};

// Only the space counts, because command_parse() has already refused tabs and other control
// characters when these helpers run.
bool isBlank(char c)
{
    return c == ' ';
}

std::string trimmed(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// A number in C notation (decimal, 0x hexadecimal or 0 octal) at text[pos], at most maxValue.
bool readNumber(const std::string &text, size_t *pos, uint64_t maxValue, uint64_t *value)
{
    size_t start = *pos;
    // The first character must be a digit because strtoull would itself accept leading white space
    // or a sign, and would turn "-1" into a huge value.
    if (start >= text.size() || !(text[start] >= '0' && text[start] <= '9')) {
        return false;
    }
    // strtoull reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char *end = nullptr;
    unsigned long long parsed = strtoull(text.c_str() + start, &end, 0);
    if (errno != 0 || end == text.c_str() + start || parsed > maxValue) {
        return false;
    }
    *pos = size_t(end - text.c_str());
    *value = parsed;
    return true;
}

void skipBlanks(const std::string &text, size_t *pos)
{
    while (*pos < text.size() && isBlank(text[*pos])) {
        ++*pos;
    }
}

// Numbers separated by blanks, exactly `count` of them, nothing after.
bool readNumberList(const std::string &text, size_t count, uint64_t maxValue, std::vector<uint64_t> *out)
{
    // Numbers are appended as they are read, so a failure can leave some of them in *out.
    // command_parse() reads into a local result and drops it in that case.
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        skipBlanks(text, &pos);
        uint64_t value = 0;
        if (!readNumber(text, &pos, maxValue, &value)) {
            return false;
        }
        // Catches a number that ends early: "12abc" stops at 'a', and "08" is read as octal 0 and
        // stops at '8'.
        if (pos < text.size() && !isBlank(text[pos])) {
            return false;
        }
        out->push_back(value);
    }
    skipBlanks(text, &pos);
    return pos == text.size();
}

bool readFlag(const std::string &value, uint64_t maxValue, std::vector<uint64_t> *out)
{
    return readNumberList(value, 1, maxValue, out);
}

bool parseSearchRanges(const std::string &value, std::vector<uint64_t> *out)
{
    // Stores address and size alternately, so two ranges give four numbers. An empty value fails
    // at the first address, and so does a trailing comma, because after a comma the loop demands
    // another pair.
    size_t pos = 0;
    size_t pairs = 0;
    for (;;) {
        uint64_t address = 0;
        uint64_t size = 0;
        skipBlanks(value, &pos);
        if (!readNumber(value, &pos, UINT64_MAX, &address)) {
            return false;
        }
        if (pos >= value.size() || !isBlank(value[pos])) {
            return false;
        }
        skipBlanks(value, &pos);
        // An address may use all 64 bits, but a size must fit in 32 bits and may not be zero.
        if (!readNumber(value, &pos, 0xFFFFFFFFu, &size) || size == 0) {
            return false;
        }
        out->push_back(address);
        out->push_back(size);
        // The count is tested after the pair is stored, so the 50th pair passes and the 51st
        // fails.
        if (++pairs > kMaxQltSearchRanges) {
            return false;
        }
        skipBlanks(value, &pos);
        if (pos == value.size()) {
            return true;
        }
        if (value[pos] != ',') {
            return false;
        }
        ++pos;
    }
}

// "TD = 2000" or "TD0 = 2000 TD1 = 1500": names TD followed by digits.
bool parseSampleAdjust(const std::string &value, std::vector<uint64_t> *out)
{
    size_t pos = 0;
    size_t terms = 0;
    skipBlanks(value, &pos);
    while (pos < value.size()) {
        // With fewer than two characters left, compare() sees a shorter piece and reports a
        // difference, so a lone "T" is refused here.
        if (value.compare(pos, 2, "TD") != 0) {
            return false;
        }
        pos += 2;
        while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') {
            ++pos;
        }
        skipBlanks(value, &pos);
        if (pos >= value.size() || value[pos] != '=') {
            return false;
        }
        ++pos;
        skipBlanks(value, &pos);
        uint64_t number = 0;
        if (!readNumber(value, &pos, 0xFFFFFFFFu, &number)) {
            return false;
        }
        // Only the number is kept. The digits after TD are skipped, so "TD0 = 2000 TD1 = 1500"
        // gives 2000 and 1500 in text order.
        out->push_back(number);
        if (++terms > 16) {
            return false;
        }
        skipBlanks(value, &pos);
    }
    return terms > 0;
}

} // namespace

// *command is written only on success, since the parse fills a local result first. *error is set
// only on failure.
int command_parse(const std::string &line, ProbeCommand *command, std::string *error)
{
    if (line.size() > kMaxCommandLength) {
        *error = "command longer than 1023 characters";
        return -1;
    }
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            *error = "command holds a control or non-ASCII character";
            return -1;
        }
    }
    std::string text = trimmed(line);
    if (text.empty()) {
        *error = "empty command";
        return -1;
    }
    // The keyword runs to the first blank or '='.
    size_t keywordEnd = 0;
    while (keywordEnd < text.size() && text[keywordEnd] != ' ' && text[keywordEnd] != '=') {
        ++keywordEnd;
    }
    std::string keyword = text.substr(0, keywordEnd);
    const Keyword *found = nullptr;
    for (const Keyword &candidate : kKeywords) {
        if (keyword == candidate.name) {
            found = &candidate;
            break;
        }
    }
    // An unknown keyword can be nearly as long as the line, so the message quotes at most 64
    // characters of it.
    if (!found) {
        *error = "unknown command \"" + keyword.substr(0, 64) + "\"";
        return -1;
    }
    // The value follows a blank or an '=' (blanks around the '=' allowed).
    std::string value;
    // For "PortWidth = 4" the keyword ends at 9, the blank is skipped, the '=' is consumed and "
    // 4" is trimmed to "4". Only one '=' is consumed: "PortWidth==4" fails as a number, while
    // "ScriptFile=a=b" keeps "a=b".
    size_t pos = keywordEnd;
    skipBlanks(text, &pos);
    bool hadEquals = pos < text.size() && text[pos] == '=';
    if (hadEquals) {
        ++pos;
    }
    value = pos < text.size() ? text.substr(pos) : std::string();
    std::string valueTrimmed = trimmed(value);

    ProbeCommand result;
    result.kind = found->kind;
    bool ok = true;
    switch (found->kind) {
    case CommandKind::SetQLTAddr:
        ok = readNumberList(valueTrimmed, 1, UINT64_MAX, &result.numbers);
        break;
    case CommandKind::SetQLTSearchRanges:
        ok = parseSearchRanges(valueTrimmed, &result.numbers);
        break;
    case CommandKind::ReadIntoTraceCache:
        ok = readNumberList(valueTrimmed, 2, UINT64_MAX, &result.numbers);
        break;
    case CommandKind::TraceSampleAdjust:
        ok = parseSampleAdjust(valueTrimmed, &result.numbers);
        break;
    case CommandKind::PortWidth:
        // numbers[0] exists only if the read succeeded, so the && order matters. Of the values up
        // to 32, just 1, 2 and 4 pass.
        ok = readFlag(valueTrimmed, 32, &result.numbers) &&
             (result.numbers[0] == 1 || result.numbers[0] == 2 || result.numbers[0] == 4);
        break;
    case CommandKind::TraceSetEnableTimestamps:
    case CommandKind::HideDeviceSelection:
    case CommandKind::SupplyPower:
    case CommandKind::QemuInstructionTrace:
        ok = readFlag(valueTrimmed, 1, &result.numbers);
        break;
    case CommandKind::SelectTraceSource:
        ok = readFlag(valueTrimmed, 15, &result.numbers);
        break;
    case CommandKind::ScriptFile:
    case CommandKind::Device:
        // Taken literally to the end of the line; only outer blanks are dropped.
        ok = hadEquals && !valueTrimmed.empty();
        result.text = valueTrimmed;
        break;
    case CommandKind::DisableAutoUpdateFW:
    case CommandKind::SuppressControlPanel:
    case CommandKind::SuppressBGThread:
    case CommandKind::SuppressEmuUSBDialog:
        // These commands take no value, and even a lone '=' after the keyword is an error.
        ok = valueTrimmed.empty() && !hadEquals;
        break;
    }
    if (!ok) {
        *error = "syntax error in command \"" + keyword + "\"";
        return -1;
    }
    *command = std::move(result);
    return 0;
}

int command_parseScript(const std::string &text, std::vector<ProbeCommand> *commands, std::string *error)
{
    // On failure the list still holds the commands before the bad line, so check the return value
    // before running them.
    commands->clear();
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '<') {
        return 0; // a settings document, not a script
    }
    size_t start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in the file.
        ++lineNumber;
        start = end + 1;
        // A '\r' left over from a CRLF line end would fail the control character check in
        // command_parse().
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Leading tabs are dropped here, but a tab later in a command line still makes
        // command_parse() refuse it.
        size_t content = line.find_first_not_of(" \t");
        if (content == std::string::npos || line[content] == '#') {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        ProbeCommand command;
        std::string reason;
        if (command_parse(line.substr(content), &command, &reason) != 0) {
            *error = "line " + std::to_string(lineNumber) + ": " + reason;
            return -1;
        }
        if (command.kind == CommandKind::ScriptFile) {
            *error = "line " + std::to_string(lineNumber) + ": a script may not run another script";
            return -1;
        }
        commands->push_back(std::move(command));
        if (end == text.size()) {
            break;
        }
    }
    return 0;
}

} // namespace vorta
