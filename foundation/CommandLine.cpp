/*
 * Turns an argument list into a CMDLINE_OPTIONS record through a table of option rules, and holds
 * the process-wide copy. ParseCommandLine only returns a record; the getters see nothing of it
 * until SetCmdLineOptions stores it. The path getters convert their field to UTF-8 on first use
 * and keep the bytes here, so that callers can hold a plain pointer.
 */
#include "foundation/CommandLine.h"

#include "foundation/AppEnv.h"
#include "foundation/TextUtil.h"
#include "foundation/VFile.h"

#include <QByteArray>
#include <QCoreApplication>

namespace {

CMDLINE_OPTIONS cmdLineOptions;
QByteArray logFilePath;
QByteArray traceTimestampLogPath;

QString PrepareValue(const QString &value)
{
    // Trimming comes after Util::Unquote, so blanks at the ends of its result are dropped as well.
    return Util::Unquote(value).trimmed();
}

// Paths are only ever normalised as text: they reach the file functions as they are and
// never pass through a shell.
QString PreparePath(const QString &value)
{
    return VFile::CleanPath(PrepareValue(value));
}

// Decides what happens when no value follows: a Required option is then skipped, while the other
// two kinds are applied anyway. A None option gets an empty value even if a word follows it.
enum class ValueNeed
{
    None,
    Optional,
    Required,
};

struct OptionRule
{
    const char *Name;
    ValueNeed Need;
    void (*Apply)(CMDLINE_OPTIONS &options, const QString &value, bool hasValue);
};

// Reads "kind=selection": "usb=123" sets HostInterface to "USB" and HostSelection to "123".
// Another kind leaves the interface unchanged, yet its selection is still stored. Without "=" the
// selection keeps its earlier value.
void ApplySelect(CMDLINE_OPTIONS &options, const QString &value, bool)
{
    const QStringList parts = PrepareValue(value).split(QLatin1Char('='));
    const QString kind = parts.at(0).trimmed();
    if (kind.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0)
        options.HostInterface = QStringLiteral("USB");
    else if (kind.compare(QLatin1String("IP"), Qt::CaseInsensitive) == 0)
        options.HostInterface = QStringLiteral("IP");
    if (parts.size() > 1)
        options.HostSelection = PrepareValue(parts.at(1));
}

// Names are written without dashes. Rules write straight into the record, so when two options set
// the same field, such as datafile and programfile, the later one on the command line wins.
const OptionRule optionRules[] = {
    {"device", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.Device = PrepareValue(v); }},
    {"select", ValueNeed::Required, ApplySelect},
    {"usb", ValueNeed::Optional,
     [](CMDLINE_OPTIONS &o, const QString &v, bool has) {
         o.HostInterface = QStringLiteral("USB");
         // Without a value an earlier selection survives: "-select usb=123 -usb" keeps "123".
         if (has)
             o.HostSelection = PrepareValue(v);
     }},
    {"ip", ValueNeed::Optional,
     [](CMDLINE_OPTIONS &o, const QString &v, bool has) {
         o.HostInterface = QStringLiteral("IP");
         if (has)
             o.HostSelection = PrepareValue(v);
     }},
    {"if", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.TargetInterface = PrepareValue(v); }},
    {"speed", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.Speed = PrepareValue(v); }},
    {"datafile", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.ProgramFile = PreparePath(v); }},
    {"programfile", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.ProgramFile = PreparePath(v); }},
    {"project", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.ProjectFile = PreparePath(v); }},
    // The evaluation board's settings in one word.
    {"brantel", ValueNeed::None,
     [](CMDLINE_OPTIONS &o, const QString &, bool) {
         // These fields follow command-line order too: a speed option after this one replaces the
         // 2000, one before it is overwritten.
         o.Device = QStringLiteral("MK66FN2M0XXX18");
         o.TargetInterface = QStringLiteral("SWD");
         o.Speed = QStringLiteral("2000");
     }},
    {"logfile", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.LogFile = PreparePath(v); }},
    {"loginterval", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.LogInterval = PrepareValue(v); }},
    {"logtimestamps", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.TraceTimestampLogFile = PreparePath(v); }},
    {"debug", ValueNeed::None, [](CMDLINE_OPTIONS &o, const QString &, bool) { o.Debug = true; }},
    {"vortascriptfile", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.ProbeScriptFile = PrepareValue(v); }},
    {"jtagconfig", ValueNeed::Required,
     [](CMDLINE_OPTIONS &o, const QString &v, bool) { o.JtagConfig = PrepareValue(v); }},
};

// Fills the buffer once and then returns the same pointer on later calls. An empty field leaves
// the buffer empty, which gives null.
const char *PathText(QByteArray &buffer, const QString &field)
{
    if (buffer.isEmpty())
        buffer = field.toUtf8();
    return buffer.isEmpty() ? nullptr : buffer.constData();
}

} // namespace

namespace App {

CMDLINE_OPTIONS ParseCommandLine(const QStringList &arguments)
{
    CMDLINE_OPTIONS options;
    // The program name needs no special case, as it is passed over like other words that do not
    // start with "-".
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        // The value is not consumed: the next pass skips it since it does not start with "-".
        const bool hasValue = i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'));
        // A value that itself starts with "-", such as a negative number, is not taken; it is read
        // as the next option.
        const QString value = hasValue ? arguments.at(i + 1) : QString();
        qsizetype nameStart = 0;
        while (nameStart < argument.size() && argument.at(nameStart) == QLatin1Char('-'))
            ++nameStart;
        const QString name = argument.mid(nameStart);
        for (const OptionRule &rule : optionRules) {
            if (name.compare(QLatin1String(rule.Name), Qt::CaseInsensitive) != 0)
                continue;
            if (rule.Need != ValueNeed::Required || hasValue)
                rule.Apply(options, rule.Need == ValueNeed::None ? QString() : value, hasValue);
            break;
        }
    }
    return options;
}

// The QCoreApplication object must exist before this call, since the arguments come from it.
CMDLINE_OPTIONS ParseCommandLine()
{
    return ParseCommandLine(QCoreApplication::arguments());
}

const CMDLINE_OPTIONS &GetCmdLineOptions()
{
    return cmdLineOptions;
}

// Replaces the record and empties both path buffers. Without the clearing, PathText would go on
// returning the previous record's paths. Pointers handed out earlier must not be used after this
// call.
void SetCmdLineOptions(const CMDLINE_OPTIONS &options)
{
    cmdLineOptions = options;
    logFilePath.clear();
    traceTimestampLogPath.clear();
}

const char *GetLogFilePath()
{
    // The whole path: a cut path would name another file.
    return PathText(logFilePath, cmdLineOptions.LogFile);
}

const char *GetTraceTimestampLogPath()
{
    return PathText(traceTimestampLogPath, cmdLineOptions.TraceTimestampLogFile);
}

} // namespace App
