/*
 * Turns numbered catalogue rows into finished message texts, both for callers that pass a row id
 * with printf-style arguments and for library events that carry raw 64-bit argument words. The
 * first lookup builds a ready format string in each present row, once per process, so callers need
 * no explicit start-up step. Id lookups then format that string, or the bare message, with the
 * caller's arguments. Events take a separate path: their code is mapped to a row, the row's string
 * is filled one conversion at a time, and the result goes into the caller's entry while the shared
 * row stays as it was.
 */
#include "foundation/Messages.h"

#include "foundation/StrPrintf.h"

#include <cstdint>
#include <cstring>
#include <mutex>

// Indexed by message id. Not const, because preparation writes Text and ArgCount into the rows.
extern MSG_ENTRY Msg_Table[MSG_COUNT];

namespace {

bool IsRowPresent(I32 id)
{
    // Ids may have gaps: a row counts only when its stored Id equals its index. The range test
    // must come first, as it guards the array access.
    return id >= 0 && id < MSG_COUNT && Msg_Table[id].Id == id;
}

bool HasText(const char *text)
{
    return text && text[0] != '\0';
}

void EnsurePrepared()
{
    Msg_PrepareAll();
}

const char *FormatInto(const char *format, char *buffer, I32 size, va_list args)
{
    STR_SINK sink = {};
    sink.Capacity = size;
    sink.Buffer = buffer;
    Str_vsnprintf(&sink, format, args);
    return buffer;
}

} // namespace

// Counts percent signs, not conversions, so "%d%%" gives 3. Msg_FromLibraryEvent compares this
// number with the words an event can hold.
I32 Msg_CountPlaceholders(const char *text)
{
    I32 count = 0;
    for (const char *p = text; p && *p; ++p)
        count += (*p == '%');
    return count;
}

I32 Msg_PrepareEntry(I32 id)
{
    if (!IsRowPresent(id))
        return -1;
    MSG_ENTRY &row = Msg_Table[id];
    const char *message = row.Message ? row.Message : "";
    bool hasHelp = HasText(row.Description) || HasText(row.Cause) || HasText(row.Remedy);
    // Only a row that is not an info message and has some help text shows its level and number, as
    // in "warning (40): <message>."; other rows get just the message and a full stop.
    if (!(row.Flags & MSG_KIND_INFO) && hasHelp) {
        const char *level = (row.Flags & MSG_KIND_WARNING) ? "warning"
                            : (row.Flags & MSG_KIND_ERROR) ? "error"
                                                           : "info";
        // The message goes in as an argument, so its own placeholders survive unfilled and Text
        // can serve as the format string later.
        Str_snprintf(row.Text, MSG_TEXT_SIZE, "%s (%u): %s.", level, (unsigned)id, message);
    } else {
        Str_snprintf(row.Text, MSG_TEXT_SIZE, "%s.", message);
    }
    return 0;
}

void Msg_PrepareAll()
{
    // Once per process: readers on any thread may arrive before the start-up has run.
    static std::once_flag prepared;
    // Threads that arrive during the first run wait here until the whole table is ready. The
    // lambda must not call Msg_GetEntry or another function that prepares the table, since
    // re-entering the same once_flag deadlocks.
    std::call_once(prepared, [] {
        for (I32 id = 0; id < MSG_COUNT; ++id) {
            if (!IsRowPresent(id))
                continue;
            Msg_Table[id].ArgCount = Msg_CountPlaceholders(Msg_Table[id].Message);
            Msg_PrepareEntry(id);
        }
    });
}

const MSG_ENTRY *Msg_GetEntry(I32 id)
{
    EnsurePrepared();
    return IsRowPresent(id) ? &Msg_Table[id] : nullptr;
}

// The next message formatted into this buffer on the same thread overwrites the previous one, so
// copy a text that has to last.
char *Msg_SharedBuffer()
{
    // Per thread, so that a message formatted on the device thread cannot overwrite
    // one the GUI thread is still reading.
    static thread_local char buffer[MSG_TEXT_SIZE];
    return buffer;
}

const char *Msg_vGetText(I32 id, char *buffer, I32 size, va_list args)
{
    EnsurePrepared();
    if (!IsRowPresent(id))
        return "";
    if (!buffer || size <= 0) {
        buffer = Msg_SharedBuffer();
        size = MSG_TEXT_SIZE;
    }
    // The row's text is the format here, so the caller's arguments must match its placeholders in
    // number, order and type.
    return FormatInto(Msg_Table[id].Text, buffer, size, args);
}

const char *Msg_GetText(I32 id, char *buffer, I32 size, ...)
{
    va_list args;
    va_start(args, size);
    const char *text = Msg_vGetText(id, buffer, size, args);
    va_end(args);
    return text;
}

// Uses the bare message, without level, number or added full stop. Unlike Msg_vGetText it does not
// fall back to the shared buffer: a null buffer gives a null result.
const char *Msg_vGetMessage(I32 id, char *buffer, I32 size, va_list args)
{
    EnsurePrepared();
    if (!IsRowPresent(id))
        return buffer ? "" : nullptr;
    const char *message = Msg_Table[id].Message ? Msg_Table[id].Message : "";
    if (!buffer) {
        STR_SINK measure = {};
        Str_vsnprintf(&measure, message, args);
        return nullptr;
    }
    return FormatInto(message, buffer, size < 0 ? 0 : size, args);
}

const char *Msg_GetMessage(I32 id, char *buffer, I32 size, ...)
{
    va_list args;
    va_start(args, size);
    const char *text = Msg_vGetMessage(id, buffer, size, args);
    va_end(args);
    return text;
}

// Finds the row whose prepared text shares the longest beginning with the given text, so a message
// with filled-in arguments can still match up to its first placeholder. It is a best guess, not an
// exact match; -1 means that not even a first character agreed.
I32 Msg_FindByText(const char *text)
{
    if (!HasText(text))
        return -1;
    EnsurePrepared();
    I32 bestId = -1;
    size_t bestCount = 0;
    for (I32 id = 0; id < MSG_COUNT; ++id) {
        const char *rowText = Msg_Table[id].Text;
        size_t count = 0;
        while (text[count] && rowText[count] && text[count] == rowText[count])
            ++count;
        // Strictly greater, so the lowest id wins a tie.
        if (count > bestCount) {
            bestCount = count;
            bestId = id;
        }
    }
    return bestId;
}

namespace {

// Output of one library-event text, cut to MSG_TEXT_SIZE - 1 characters.
struct EventText
{
    char Text[MSG_TEXT_SIZE];
    // Stays at most MSG_TEXT_SIZE - 1, and Text[Length] is the terminating zero.
    size_t Length;
};

void AppendChars(EventText *out, const char *text, size_t count)
{
    // Also stops at the end of the text, so callers may pass a count larger than its length.
    for (size_t i = 0; i < count && text[i] && out->Length < MSG_TEXT_SIZE - 1; ++i)
        out->Text[out->Length++] = text[i];
    out->Text[out->Length] = '\0';
}

// Formats one conversion with a single argument of the type it reads.
template <typename T> void AppendConversion(EventText *out, const char *directive, T value)
{
    char formatted[MSG_TEXT_SIZE];
    Str_snprintf(formatted, MSG_TEXT_SIZE, directive, value);
    AppendChars(out, formatted, MSG_TEXT_SIZE);
}

// A text argument is shown by its file name: the reader passes full paths.
const char *EventTextArgument(const char *text)
{
    if (!text)
        return "?";
    // Both separators count on any platform: "C:\out\app.elf" and "/out/app.elf" both give
    // "app.elf".
    const char *name = text;
    for (const char *p = text; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// Formats the conversion directive[0..length) (it starts with "%" and ends with the
// conversion character) with argument `word`, choosing the argument type from the
// conversion so that a number never stands where a text is read, or the reverse.
void AppendEventConversion(EventText *out, const char *directive, size_t length, bool present, U64 word)
{
    char format[32];
    // A directive that does not fit with its terminating zero is shown unformatted.
    if (length >= sizeof format) {
        AppendChars(out, directive, length);
        return;
    }
    std::memcpy(format, directive, length);
    format[length] = '\0';
    char conversion = directive[length - 1];
    if (conversion == 's') {
        const char *text = present ? reinterpret_cast<const char *>(static_cast<uintptr_t>(word)) : nullptr;
        AppendConversion(out, format, EventTextArgument(text));
        return;
    }
    if (!present) {
        AppendChars(out, "?", 1);
        return;
    }
    bool wide = std::strstr(format, "ll") || std::strchr(format, 'j');
    bool isLong = !wide && std::strchr(format, 'l');
    switch (conversion) {
    case 'd':
    case 'i':
        if (wide)
            AppendConversion(out, format, static_cast<long long>(word));
        else if (isLong)
            AppendConversion(out, format, static_cast<long>(word));
        else
            AppendConversion(out, format, static_cast<int>(word));
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (wide)
            AppendConversion(out, format, static_cast<unsigned long long>(word));
        else if (isLong)
            AppendConversion(out, format, static_cast<unsigned long>(word));
        else
            AppendConversion(out, format, static_cast<unsigned int>(word));
        break;
    case 'c':
        AppendConversion(out, format, static_cast<int>(word & 0xFF));
        break;
    case 'p':
        AppendConversion(out, format, reinterpret_cast<void *>(static_cast<uintptr_t>(word)));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
        double value;
        // The word holds the bit pattern of a double, so it is copied, not converted:
        // 0x3FF0000000000000 prints as 1, where a cast would give a huge number.
        std::memcpy(&value, &word, sizeof value);
        AppendConversion(out, format, value);
        break;
    }
    default:
        break; // not a conversion: prints nothing, like the engine
    }
}

// Fills the row's prepared text from the event's argument words, one conversion at a time.
void FormatEventText(const char *format, const MSG_LIBRARY_EVENT *record, EventText *out)
{
    out->Length = 0;
    out->Text[0] = '\0';
    int present = record->ArgCount < 0 ? 0 : record->ArgCount;
    if (present > MSG_MAX_LIBRARY_ARGS)
        present = MSG_MAX_LIBRARY_ARGS;
    int next = 0;
    const char *p = format;
    while (*p) {
        const char *percent = std::strchr(p, '%');
        if (!percent) {
            AppendChars(out, p, std::strlen(p));
            break;
        }
        AppendChars(out, p, static_cast<size_t>(percent - p));
        const char *q = percent + 1;
        if (*q == '%') {
            AppendChars(out, "%", 1);
            p = q + 1;
            continue;
        }
        // Flags, width, precision and length; "*" would read an extra argument and is shown as is.
        q += std::strspn(q, "-+ #0'^");
        q += std::strspn(q, "0123456789");
        if (*q == '.') {
            ++q;
            q += std::strspn(q, "0123456789");
        }
        q += std::strspn(q, "hljztL");
        if (*q == '\0' || *q == '*') {
            AppendChars(out, percent, std::strlen(percent));
            break;
        }
        if (*q == 'n') { // never lets a message write to memory
            p = q + 1;
            continue;
        }
        // Counts from the percent sign through the conversion character: 4 for "%04x".
        size_t length = static_cast<size_t>(q - percent) + 1;
        // The end of the format was ruled out above; strchr would otherwise find its own
        // terminating zero and report a match.
        bool isArgument = std::strchr("diuxXocpeEfFgGs", *q) != nullptr;
        if (isArgument) {
            AppendEventConversion(out, percent, length, next < present,
                                  next < MSG_MAX_LIBRARY_ARGS ? record->Args[next] : 0);
            // Advances even when the event had no word left: "%d of %d" with the single word 3
            // gives "3 of ?".
            ++next;
        }
        p = q + 1;
    }
}

} // namespace

I32 Msg_FromLibraryEvent(const MSG_LIBRARY_EVENT *record, MSG_ENTRY *entry)
{
    if (!record || !entry)
        return -1;
    I32 id = Msg_IdFromLibraryCode(record->Code);
    const MSG_ENTRY *row = Msg_GetEntry(id);
    // On -1 the entry is untouched, and LOG_OnProgramFileMessage keeps the event's own text and
    // flags.
    if (!row || row->ArgCount > MSG_MAX_LIBRARY_ARGS)
        return -1;

    EventText text;
    FormatEventText(row->Text, record, &text);
    // A libdwarf error without a row of its own keeps the library's explanation.
    if (record->Code == MSG_DWARF_GENERIC && HasText(record->Text)) {
        // The full stop moves behind the explanation: "Bad data." with "no unit" becomes "Bad
        // data: no unit."
        if (text.Length > 0 && text.Text[text.Length - 1] == '.')
            text.Text[--text.Length] = '\0';
        AppendChars(&text, ": ", 2);
        AppendChars(&text, record->Text, MSG_TEXT_SIZE);
        if (text.Length > 0 && text.Text[text.Length - 1] != '.')
            AppendChars(&text, ".", 1);
    }

    *entry = *row;
    std::memcpy(entry->Text, text.Text, text.Length + 1);
    // The arguments are already part of the text, so nothing is left to fill in.
    entry->ArgCount = 0;
    return 0;
}
