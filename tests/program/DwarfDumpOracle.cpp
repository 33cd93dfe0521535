/*
 * Turns llvm-dwarfdump text into linked tables of units and entries, and answers questions about
 * names, references and code ranges from them. Parse goes line by line: a unit header starts a
 * Unit, a tag line appends an Entry to the latest unit, and an attribute line adds to the latest
 * Entry. ValueScanner finds where each parenthesised value ends, and ResolveValue then derives
 * numbers, strings and lists from its text. Units and entries refer to each other by index, so the
 * links hold while the vectors grow. Load joins ToolPath, RunTool and Parse behind a locked cache,
 * and a failed run leaves its reason in Error with Ok still false.
 */
#include "DwarfDumpOracle.h"

#include "common/ChildProcess.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace DwarfOracle {

namespace {

bool StartsWith(const std::string &text, size_t at, const char *prefix)
{
    // `at` may equal text.size(), where a non-empty prefix simply does not match, but a larger
    // `at` makes compare throw std::out_of_range. Callers pass an index they have already checked
    // or one just past text they have read.
    return text.compare(at, strlen(prefix), prefix) == 0;
}

std::string Trim(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Reads a number at `at` ("0x..." hexadecimal, else decimal, maybe negative); advances `at`.
bool ReadNumber(const std::string &text, size_t *at, U64 *value)
{
    // On failure neither `at` nor `value` is changed, so a caller can go on to try another shape
    // from the same place. A negative decimal is stored as its two's complement: "-1" becomes
    // 0xFFFFFFFFFFFFFFFF.
    size_t start = *at;
    const char *begin = text.c_str() + start;
    char *end = nullptr;
    if (StartsWith(text, start, "0x") || StartsWith(text, start, "0X")) {
        // strtoull would skip blanks or accept a sign after the "0x", so a hex digit is demanded
        // first.
        if (start + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[start + 2])))
            return false;
        *value = strtoull(begin + 2, &end, 16);
    } else if (start < text.size() && (isdigit(static_cast<unsigned char>(text[start])) ||
                                       (text[start] == '-' && start + 1 < text.size() &&
                                        isdigit(static_cast<unsigned char>(text[start + 1]))))) {
        *value = text[start] == '-' ? static_cast<U64>(strtoll(begin, &end, 10)) : strtoull(begin, &end, 10);
    } else {
        return false;
    }
    *at = start + static_cast<size_t>(end - begin);
    return true;
}

// Reads a quoted string at `at` (the opening quote) and undoes llvm's escapes; advances `at`
// past the closing quote.
bool ReadQuoted(const std::string &text, size_t *at, std::string *out)
{
    size_t i = *at;
    if (i >= text.size() || text[i] != '"')
        return false;
    // From here `out` is overwritten even if the closing quote never comes. In that case the
    // result is false and `at` stays put, so callers go by the result and not by what `out` holds.
    out->clear();
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            switch (e) {
            case 'n':
                out->push_back('\n');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 'x':
                // Exactly two hex digits are taken: "\x41" gives 'A'. With fewer, the backslash is
                // dropped and the 'x' is kept as an ordinary character.
                if (i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                    isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                    i += 2;
                } else {
                    out->push_back(e);
                }
                break;
            default:
                out->push_back(e);
                break;
            }
            continue;
        }
        out->push_back(c);
    }
    return false;
}

// "[0x1, 0x2)" at the start of `line`: fills low/high and returns the index after ')'.
size_t ReadRange(const std::string &line, U64 *low, U64 *high)
{
    size_t at = 0;
    if (line.empty() || line[0] != '[')
        return std::string::npos;
    at = 1;
    if (!ReadNumber(line, &at, low))
        return std::string::npos;
    if (!StartsWith(line, at, ", "))
        return std::string::npos;
    at += 2;
    if (!ReadNumber(line, &at, high))
        return std::string::npos;
    if (at >= line.size() || line[at] != ')')
        return std::string::npos;
    // For "[0x10, 0x20): DW_OP_reg0" this is 12, the index of the colon. It may equal line.size()
    // when nothing follows the bracket.
    return at + 1;
}

// The lines after the first line of a multi-line value: range-list or location-list entries.
void ReadListLines(const std::string &rest, Attribute *attribute, bool locations)
{
    std::istringstream lines(rest);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty())
            continue;
        U64 low = 0, high = 0;
        size_t after = ReadRange(line, &low, &high);
        if (locations) {
            LocationEntry entry;
            if (after != std::string::npos) {
                entry.HasRange = true;
                entry.Low = low;
                entry.High = high;
                if (StartsWith(line, after, ": "))
                    after += 2;
                else if (StartsWith(line, after, ":"))
                    after += 1;
                entry.Expression = Trim(line.substr(after));
            } else {
                // Lines without a range still matter in a location list and are kept whole,
                // whereas a range list drops lines it cannot read.
                entry.Expression = line;
            }
            attribute->Locations.push_back(entry);
        } else if (after != std::string::npos) {
            attribute->Ranges.emplace_back(low, high);
        }
    }
}

// Sorts a finished value by its shape, testing the most specific forms first. Text that fits none,
// such as "DW_ATE_signed", leaves the resolved fields at their defaults and stays readable through
// Text. Must run once per attribute, after Text is complete, because list entries are appended and
// not replaced.
void ResolveValue(Attribute *attribute)
{
    const std::string &text = attribute->Text;
    if (text == "true") {
        attribute->IsFlag = true;
        attribute->HasNumber = true;
        attribute->Number = 1;
        return;
    }
    size_t at = 0;
    if (!text.empty() && text[0] == '"') {
        attribute->HasString = ReadQuoted(text, &at, &attribute->String);
        return;
    }
    // "indexed (0x0) loclist = 0x00000010: ..." / "indexed (0x0) rangelist = 0x00000010 ..."
    bool indexed = StartsWith(text, 0, "indexed (");
    if (indexed) {
        // The number in "indexed (0x0)" is only an index; the value wanted is the offset after the
        // equals sign, so reading starts there.
        size_t equals = text.find(" = ");
        if (equals == std::string::npos)
            return;
        at = equals + 3;
    }
    U64 number = 0;
    if (!ReadNumber(text, &at, &number))
        return;
    attribute->HasNumber = true;
    attribute->Number = number;
    // A reference that also shows a name: `0x0000002a "int"` gives Number 0x2a and String "int".
    // `at` stands on the blank and moves one on, as ReadQuoted expects the quote itself.
    if (StartsWith(text, at, " \"")) {
        ++at;
        attribute->HasString = ReadQuoted(text, &at, &attribute->String);
        return;
    }
    if (StartsWith(text, at, ":")) {
        attribute->IsLocationList = true;
        size_t newline = text.find('\n', at);
        if (newline != std::string::npos)
            ReadListLines(text.substr(newline + 1), attribute, true);
        return;
    }
    // A range list has no colon after its offset, so it is recognised by a line break with only
    // blanks before it. A plain number on a single line has no break and ends here with just
    // Number set.
    size_t newline = text.find('\n', at);
    if (newline != std::string::npos && Trim(text.substr(at, newline - at)).empty())
        ReadListLines(text.substr(newline + 1), attribute, false);
}

// Whether the value that started with the outer '(' is complete. Half-open ranges "[a, b)"
// close a '[' with ')'; quoted text is skipped.
struct ValueScanner
{
    // Begins with the outer bracket already open, because the caller feeds text from just after
    // it. Open brackets and quote state carry over from one Feed to the next, which is what lets a
    // value span lines; each new value needs a fresh scanner.
    std::vector<char> Open{'('};
    bool InQuote = false;
    bool Escape = false;

    // Feeds `text`; returns the index of the closing outer ')' or npos when the value goes on.
    size_t Feed(const std::string &text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (InQuote) {
                if (Escape)
                    Escape = false;
                else if (c == '\\')
                    Escape = true;
                else if (c == '"')
                    InQuote = false;
                continue;
            }
            if (c == '"') {
                InQuote = true;
            } else if (c == '(' || c == '[') {
                Open.push_back(c);
            } else if (c == ')' || c == ']') {
                // The kind of bracket is not compared, so a ')' can close a '['. In "[0x1, 0x2))"
                // the depth goes from 1 to 2, back to 1 at index 9 and to 0 at index 10, which is
                // returned.
                if (!Open.empty())
                    Open.pop_back();
                if (Open.empty())
                    return i;
            }
        }
        return std::string::npos;
    }
};

// "0x0000000c: Compile Unit: length = ..., version = 0x0005, ... (next unit at 0x...)"
void ParseUnitHeader(const std::string &line, U64 offset, Section section, Unit *unit)
{
    unit->Offset = offset;
    unit->In = section;
    size_t colon = line.find(": ");
    size_t kindEnd = line.find(" Unit:");
    if (colon != std::string::npos && kindEnd != std::string::npos && kindEnd > colon)
        unit->Kind = line.substr(colon + 2, kindEnd - colon - 2);
    // Fields are found by their label, not their position, so a header that lacks one leaves that
    // field at its default.
    auto number = [&](const char *key, U64 *value) {
        size_t at = line.find(key);
        if (at == std::string::npos)
            return;
        at += strlen(key);
        ReadNumber(line, &at, value);
    };
    U64 version = 0;
    number("version = ", &version);
    unit->Version = static_cast<U32>(version);
    number("length = ", &unit->Length);
    number("type_signature = ", &unit->TypeSignature);
    number("type_offset = ", &unit->TypeOffset);
    number("(next unit at ", &unit->NextOffset);
    size_t type = line.find("unit_type = ");
    if (type != std::string::npos) {
        type += strlen("unit_type = ");
        // find_first_of stops at either a comma or a blank, so "DW_UT_compile, abbr_offset" yields
        // "DW_UT_compile".
        size_t end = line.find_first_of(", ", type);
        unit->UnitType = line.substr(type, end == std::string::npos ? std::string::npos : end - type);
    }
}

} // namespace

// Linear search; with duplicate names the first in output order wins. The pointer goes into
// Attributes and lasts only while that vector is unchanged.
const Attribute *Entry::Find(const std::string &name) const
{
    for (const Attribute &attribute : Attributes)
        if (attribute.Name == name)
            return &attribute;
    return nullptr;
}

std::string Entry::StringOf(const std::string &name) const
{
    const Attribute *attribute = Find(name);
    return attribute && attribute->HasString ? attribute->String : std::string();
}

U64 Entry::NumberOf(const std::string &name, U64 otherwise) const
{
    const Attribute *attribute = Find(name);
    return attribute && attribute->HasNumber ? attribute->Number : otherwise;
}

// If one section lists the same offset twice, the later entry is found, as Parse overwrites the
// index.
const Entry *Dump::At(Section section, U64 offset) const
{
    const auto &map = section == Section::Info ? InfoByOffset : TypesByOffset;
    auto found = map.find(offset);
    return found == map.end() ? nullptr : &Entries[static_cast<size_t>(found->second)];
}

const Entry *Dump::Parent(const Entry &entry) const
{
    return entry.Parent < 0 ? nullptr : &Entries[static_cast<size_t>(entry.Parent)];
}

const Entry *Dump::Target(const Entry &from, const std::string &name) const
{
    const Attribute *attribute = from.Find(name);
    if (!attribute || !attribute->HasNumber)
        return nullptr;
    // A type signature prints as 16 hex digits with no name; section offsets as 8 with a name.
    bool signature = attribute->Form == "DW_FORM_ref_sig8" || name == "DW_AT_signature" ||
                     (!attribute->HasString && attribute->Text.size() == 18);
    // "0x" plus 16 digits makes the 18 characters tested above, against 10 for an eight-digit
    // offset. An unknown signature falls through to the plain offset lookup below.
    if (signature) {
        auto unit = TypeUnitBySignature.find(attribute->Number);
        if (unit != TypeUnitBySignature.end()) {
            const Unit &typeUnit = Units[static_cast<size_t>(unit->second)];
            // The type's offset counts from its unit's start: a unit at 0x100 with type_offset
            // 0x1d means the entry at 0x11d. The lookup uses the type unit's own section, which
            // may differ from that of `from`.
            return At(typeUnit.In, typeUnit.Offset + typeUnit.TypeOffset);
        }
    }
    return At(from.In, attribute->Number);
}

const Attribute *Dump::FindThroughOrigins(const Entry &entry, const std::string &name) const
{
    // The entry's own attribute wins over an inherited one, and the abstract origin is tried
    // before the specification. The starting entry counts as the first of the 16, so a chain that
    // loops back on itself ends with null.
    const Entry *at = &entry;
    for (int step = 0; at && step < 16; ++step) {
        if (const Attribute *attribute = at->Find(name))
            return attribute;
        const Entry *next = Target(*at, "DW_AT_abstract_origin");
        if (!next)
            next = Target(*at, "DW_AT_specification");
        at = next;
    }
    return nullptr;
}

std::string Dump::UnitName(const Entry &entry) const
{
    if (entry.Unit < 0)
        return "";
    const Unit &unit = Units[static_cast<size_t>(entry.Unit)];
    if (unit.Root < 0)
        return "";
    return Entries[static_cast<size_t>(unit.Root)].StringOf("DW_AT_name");
}

std::vector<std::pair<U64, U64>> Dump::CodeRangesOf(const Entry &entry) const
{
    std::vector<std::pair<U64, U64>> ranges;
    // A DW_AT_ranges attribute decides alone: if its list came out empty, the result is empty and
    // low_pc/high_pc are not consulted.
    if (const Attribute *list = entry.Find("DW_AT_ranges")) {
        for (const auto &[low, high] : list->Ranges)
            ranges.emplace_back(CodeAddress(low), CodeAddress(high));
    } else if (entry.Has("DW_AT_low_pc") && entry.Has("DW_AT_high_pc")) {
        ranges.emplace_back(CodeAddress(entry.NumberOf("DW_AT_low_pc")),
                            CodeAddress(entry.NumberOf("DW_AT_high_pc")));
    }
    return ranges;
}

Dump Parse(const std::string &text)
{
    Dump dump;
    Section section = Section::Info;
    bool inUnitSection = false;
    std::vector<int> lastAtDepth;
    // Points into the Attributes of the last entry. That is sound only because nothing is appended
    // to Entries or Attributes while it is set: each following line either extends the value or
    // closes it first.
    Attribute *open = nullptr; // an attribute whose value goes on over more lines
    ValueScanner scanner;

    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (open) {
            // llvm leaves brackets open after "<decoding error>": an empty line or the next
            // attribute or entry ends the value all the same.
            std::string trimmed = Trim(line);
            // The line that ends the value this way is not part of it, so it is not added to Text
            // but goes on to be parsed below as a line of its own.
            if (trimmed.empty() || StartsWith(trimmed, 0, "DW_AT_") || StartsWith(line, 0, "0x")) {
                open->Text = Trim(open->Text);
                ResolveValue(open);
                open = nullptr;
            }
        }
        if (open) {
            size_t close = scanner.Feed(line);
            open->Text += '\n';
            open->Text += close == std::string::npos ? line : line.substr(0, close);
            if (close != std::string::npos) {
                open->Text = Trim(open->Text);
                ResolveValue(open);
                open = nullptr;
            }
            continue;
        }
        // "<path>:\tfile format elf32-littlearm" heads the output.
        const size_t format = line.find("file format elf");
        // Only looked for outside the unit sections, so that a string value containing the same
        // words cannot change Arm.
        if (format != std::string::npos && !inUnitSection) {
            const std::string name = line.substr(format);
            dump.Arm = name.size() > 3 && (name.compare(name.size() - 3, 3, "arm") == 0);
            continue;
        }
        if (line.size() > 10 && line[0] == '.' && line.find(" contents:") != std::string::npos) {
            // The blank after the name keeps longer names such as ".debug_info.dwo" out. Any other
            // section heading switches inUnitSection off, and its lines are skipped.
            inUnitSection = StartsWith(line, 0, ".debug_info ") || StartsWith(line, 0, ".debug_types ");
            section = StartsWith(line, 0, ".debug_types ") ? Section::Types : Section::Info;
            continue;
        }
        if (!inUnitSection)
            continue;
        if (StartsWith(line, 0, "0x")) {
            size_t at = 0;
            U64 offset = 0;
            if (!ReadNumber(line, &at, &offset) || !StartsWith(line, at, ":"))
                continue;
            ++at;
            // A tag line can hold the text " Unit:" too, so the second test makes sure that such a
            // line stays an entry.
            if (line.find(" Unit:", at) != std::string::npos &&
                line.find("DW_TAG_", at) == std::string::npos) {
                Unit unit;
                ParseUnitHeader(line, offset, section, &unit);
                dump.Units.push_back(unit);
                if (unit.Kind == "Type")
                    dump.TypeUnitBySignature[unit.TypeSignature] = static_cast<int>(dump.Units.size() - 1);
                // Depths start afresh in each unit; without this, an indented first entry could be
                // given a parent from the unit before.
                lastAtDepth.clear();
                continue;
            }
            size_t tagAt = line.find_first_not_of(' ', at);
            if (tagAt == std::string::npos || dump.Units.empty())
                continue;
            std::string tag = Trim(line.substr(tagAt));
            if (tag == "NULL")
                continue;
            // One blank follows the colon and each level adds two more. With `at` at 11, a tag at
            // column 12 has depth 0 and one at column 14 has depth 1. As nesting comes from the
            // indent, the NULL lines can be ignored.
            int depth = static_cast<int>((tagAt - at - 1) / 2);
            Entry entry;
            entry.Offset = offset;
            entry.In = section;
            entry.Tag = tag;
            entry.Depth = depth;
            entry.Unit = static_cast<int>(dump.Units.size() - 1);
            int index = static_cast<int>(dump.Entries.size());
            if (depth > 0 && static_cast<size_t>(depth) <= lastAtDepth.size())
                entry.Parent = lastAtDepth[static_cast<size_t>(depth - 1)];
            // Cuts off everything deeper than this entry. After depths 0, 1, 2 and then 1, the old
            // depth 2 slot is gone, so later children attach to the new branch.
            lastAtDepth.resize(static_cast<size_t>(depth) + 1);
            lastAtDepth[static_cast<size_t>(depth)] = index;
            // The parent is already in Entries, while this entry is added only at the end of the
            // block; `index` was taken beforehand as the place it will get.
            if (entry.Parent >= 0)
                dump.Entries[static_cast<size_t>(entry.Parent)].Children.push_back(index);
            Unit &unit = dump.Units.back();
            if (depth == 0 && unit.Root < 0)
                unit.Root = index;
            (section == Section::Info ? dump.InfoByOffset : dump.TypesByOffset)[offset] = index;
            dump.Entries.push_back(std::move(entry));
            continue;
        }
        size_t nameAt = line.find_first_not_of(" \t");
        if (nameAt == std::string::npos || nameAt == 0 || !StartsWith(line, nameAt, "DW_AT_") ||
            dump.Entries.empty())
            continue;
        Attribute attribute;
        size_t nameEnd = line.find_first_of(" \t[(", nameAt);
        attribute.Name =
            line.substr(nameAt, nameEnd == std::string::npos ? std::string::npos : nameEnd - nameAt);
        size_t at = nameEnd == std::string::npos ? line.size() : line.find_first_not_of(" \t", nameEnd);
        if (at != std::string::npos && at < line.size() && line[at] == '[') {
            size_t close = line.find(']', at);
            if (close != std::string::npos) {
                attribute.Form = line.substr(at + 1, close - at - 1);
                at = line.find_first_not_of(" \t", close + 1);
            }
        }
        Entry &entry = dump.Entries.back();
        // An attribute printed without a value is still stored, so Has() reports it although no
        // value field is set.
        if (at == std::string::npos || at >= line.size() || line[at] != '(') {
            entry.Attributes.push_back(attribute);
            continue;
        }
        scanner = ValueScanner();
        std::string value = line.substr(at + 1);
        size_t close = scanner.Feed(value);
        entry.Attributes.push_back(attribute);
        // Taken after push_back, since the local `attribute` was copied; ResolveValue and `open`
        // must work on the stored copy.
        Attribute &stored = entry.Attributes.back();
        if (close == std::string::npos) {
            stored.Text = value;
            open = &stored;
        } else {
            stored.Text = Trim(value.substr(0, close));
            ResolveValue(&stored);
        }
    }
    // The text may end inside a value, with no later line to close it, so what has been gathered
    // is resolved here.
    if (open) {
        open->Text = Trim(open->Text);
        ResolveValue(open);
    }
    // Set for whatever text was given, even an empty one: it means that the text was gone through,
    // not that units were found.
    dump.Ok = true;
    return dump;
}

ToolRun RunTool(const std::vector<std::string> &argv, int timeoutSeconds)
{
    // The child runner takes milliseconds. With a 32-bit int the product fits up to 2,147,483
    // seconds; Load's 120 becomes 120000.
    telvo_test::ChildResult child = telvo_test::runChild(argv, timeoutSeconds * 1000);
    ToolRun run;
    run.Started = child.started;
    run.TimedOut = child.timedOut;
    run.ExitCode = child.exitCode;
    run.Out = std::move(child.out);
    return run;
}

std::string ToolPath()
{
    // The search runs once per process and its outcome is kept, even when nothing was found. The
    // plain name is preferred over the versioned one.
    static const std::string path = [] {
        std::string found = telvo_test::findProgram("llvm-dwarfdump");
        return found.empty() ? telvo_test::findProgram("llvm-dwarfdump-14") : found;
    }();
    return path;
}

const Dump *Load(const std::string &path, const DumpOptions &options)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Dump>> cache;
    // Held during the tool run and the parse as well, so two threads asking for the same file
    // cannot both start the tool; other loads wait meanwhile.
    std::lock_guard<std::mutex> lock(mutex);
    // The option is part of the key because the same file gives a different tree with forms:
    // Attribute::Form is filled in only for the "|form" variant.
    std::string key = path + (options.ShowForm ? "|form" : "|plain");
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();

    auto dump = std::make_unique<Dump>();
    std::string tool = ToolPath();
    if (tool.empty()) {
        dump->Error = "llvm-dwarfdump is not installed";
    } else {
        std::vector<std::string> argv = {tool, "--debug-info", "--debug-types"};
        if (options.ShowForm)
            argv.push_back("--show-form");
        argv.push_back(path);
        // A non-zero exit code counts as a failure only if there was no output; a partial dump is
        // still parsed.
        ToolRun result = RunTool(argv, 120);
        if (!result.Started)
            dump->Error = "could not run " + tool;
        else if (result.TimedOut)
            dump->Error = tool + " timed out on " + path;
        else if (result.ExitCode != 0 && result.Out.empty())
            dump->Error = tool + " failed on " + path;
        else
            *dump = Parse(result.Out);
    }
    // Failures are cached too, so a later call returns the same Error without running the tool
    // again.
    return cache.emplace(key, std::move(dump)).first->second.get();
}

std::vector<std::pair<U64, U64>> Dump::DiscardedFunctionRanges(bool liveCodeAtZero) const
{
    std::vector<std::pair<U64, U64>> discarded;
    if (liveCodeAtZero)
        return discarded;
    for (const Entry &entry : Entries) {
        if (entry.Tag != "DW_TAG_subprogram")
            continue;
        const std::vector<std::pair<U64, U64>> ranges = CodeRangesOf(entry);
        // Tested after CodeAddress, so in an ARM program a Thumb function listed at 1 counts as
        // starting at 0. Only the first range is compared, but all of the function's ranges are
        // then taken as discarded.
        if (!ranges.empty() && ranges.front().first == 0)
            discarded.insert(discarded.end(), ranges.begin(), ranges.end());
    }
    return discarded;
}

} // namespace DwarfOracle
