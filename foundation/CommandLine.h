#pragma once

#include <QString>
#include <QStringList>

// The command line, parsed once at start-up into one process-wide record. Options
// start with one or more "-" and are matched without regard to case; an option that
// needs a value takes the next argument when that does not start with "-".
struct CMDLINE_OPTIONS
{
    QString Device;
    QString HostInterface; // "USB" or "IP"
    QString HostSelection; // serial number of a USB probe, or a probe's network address
    QString TargetInterface;
    QString Speed;
    QString ProgramFile; // cleaned path
    QString ProjectFile; // cleaned path
    QString LogFile;     // cleaned path
    QString LogInterval; // bytes the log collects before it writes to the log file
    QString ProbeScriptFile;
    QString JtagConfig;
    QString TraceTimestampLogFile; // cleaned path
    bool Debug = false;            // text console: messages also go to standard output
};

namespace App {

// Parses `arguments` (the program name first, like argv) into a fresh default record.
// Unknown options, options without their required value and stray words are ignored.
CMDLINE_OPTIONS ParseCommandLine(const QStringList &arguments);
// Parses the running program's arguments.
CMDLINE_OPTIONS ParseCommandLine();

// The process-wide record: all defaults until start-up assigns the parsed one.
const CMDLINE_OPTIONS &GetCmdLineOptions();
// Start-up assigns the record once; tests assign their own. Also forgets the path texts
// handed out by GetLogFilePath and GetTraceTimestampLogPath.
void SetCmdLineOptions(const CMDLINE_OPTIONS &options);

// The LogFile and TraceTimestampLogFile fields as UTF-8, or null when they are empty.
// The text stays valid until SetCmdLineOptions.
const char *GetLogFilePath();
const char *GetTraceTimestampLogPath();

} // namespace App
