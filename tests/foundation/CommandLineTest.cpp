/*
 * Checks how App::ParseCommandLine turns an argument list into a CMDLINE_OPTIONS record, and how
 * the process-wide copy of that record is set and read back. Each table case goes from Args
 * through the parser to ExpectOptions, which compares field by field. The last test works on
 * global state: it expects no log path when it starts, so options set earlier in the same process
 * would make it fail, and it puts default options back at its end.
 */
#include "foundation/CommandLine.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QStringList Args(std::initializer_list<const char *> words)
{
    // The list starts with a program name, as a process's own argument list does, so a case spells
    // out just the words after it.
    QStringList list{QStringLiteral("telvo")};
    for (const char *word : words)
        list << QString::fromUtf8(word);
    return list;
}

// The fields a case checks; the others must keep their defaults.
struct Expected
{
    // Cases fill these by designated initializers, which must follow the declaration order here. A
    // field that a case leaves out stays an empty string and is still compared, so an option that
    // sets a field too many is caught.
    QString Device, HostInterface, HostSelection, TargetInterface, Speed, ProgramFile, ProjectFile, LogFile,
        LogInterval, ProbeScriptFile, JtagConfig, TraceTimestampLogFile;
    bool Debug = false;
};

void ExpectOptions(const CMDLINE_OPTIONS &o, const Expected &e)
{
    EXPECT_EQ(o.Device, e.Device);
    EXPECT_EQ(o.HostInterface, e.HostInterface);
    EXPECT_EQ(o.HostSelection, e.HostSelection);
    EXPECT_EQ(o.TargetInterface, e.TargetInterface);
    EXPECT_EQ(o.Speed, e.Speed);
    EXPECT_EQ(o.ProgramFile, e.ProgramFile);
    EXPECT_EQ(o.ProjectFile, e.ProjectFile);
    EXPECT_EQ(o.LogFile, e.LogFile);
    EXPECT_EQ(o.LogInterval, e.LogInterval);
    EXPECT_EQ(o.ProbeScriptFile, e.ProbeScriptFile);
    EXPECT_EQ(o.JtagConfig, e.JtagConfig);
    EXPECT_EQ(o.TraceTimestampLogFile, e.TraceTimestampLogFile);
    EXPECT_EQ(o.Debug, e.Debug);
}

TEST(CommandLine, ParsesOptionsAndValues)
{
    // Some rows pin down an interplay of options. With "-usb -select foo=1" the unknown kind
    // leaves the interface at USB, yet "1" still becomes the selection. With "-project -debug" the
    // project stays empty and "-debug" still counts as an option of its own.
    struct Case
    {
        const char *Name;
        QStringList Arguments;
        Expected Result;
    } cases[] = {
        {"dashes and case do not matter; -usb without value",
         Args({"-device", "STM32F407VG", "--SPEED", "4000", "-usb"}),
         {.Device = "STM32F407VG", .HostInterface = "USB", .Speed = "4000"}},
        {"select ip with an address",
         Args({"-select", "ip=192.168.1.20"}),
         {.HostInterface = "IP", .HostSelection = "192.168.1.20"}},
        {"select with an unknown kind keeps the interface",
         Args({"-usb", "-select", "foo=1"}),
         {.HostInterface = "USB", .HostSelection = "1"}},
        {"select of a quoted whole",
         Args({"-select", "\"usb=123456\""}),
         {.HostInterface = "USB", .HostSelection = "123456"}},
        {"select without a second part", Args({"-select", "IP"}), {.HostInterface = "IP"}},
        {"a value that starts with a dash is none", Args({"-project", "-debug"}), {.Debug = true}},
        {"quoted value keeps inner spaces", Args({"-device", "\"  My Device  \""}), {.Device = "My Device"}},
        {"the later option wins",
         Args({"-brantel", "-speed", "4000"}),
         {.Device = "MK66FN2M0XXX18", .TargetInterface = "SWD", .Speed = "4000"}},
        {"the preset alone",
         Args({"---BRANTEL"}),
         {.Device = "MK66FN2M0XXX18", .TargetInterface = "SWD", .Speed = "2000"}},
        {"paths are cleaned",
         Args({"-programfile", "C:\\work\\.\\app\\..\\bin\\app.elf", "-project", "/a//b/./p.jdebug"}),
         {.ProgramFile = "C:/work/bin/app.elf", .ProjectFile = "/a/b/p.jdebug"}},
        {"datafile sets the program file", Args({"-datafile", "image.hex"}), {.ProgramFile = "image.hex"}},
        {"log options",
         Args({"-logfile", "/tmp/x/../t.log", "-loginterval", "0", "-logtimestamps", "ts.txt"}),
         {.LogFile = "/tmp/t.log", .LogInterval = "0", .TraceTimestampLogFile = "ts.txt"}},
        {"probe options",
         Args({"-if", "JTAG", "-vortascriptfile", "a b.txt", "-jtagconfig", "2,8", "-ip"}),
         {.HostInterface = "IP",
          .TargetInterface = "JTAG",
          .ProbeScriptFile = "a b.txt",
          .JtagConfig = "2,8"}},
        {"unknown options, stray words and a missing value are ignored",
         Args({"stray", "-nosuchoption", "x", "-device"}),
         {}},
        {"a path with shell characters is taken as text",
         Args({"-logfile", "/tmp/$(rm -rf x); `id`|cat.log"}),
         {.LogFile = "/tmp/$(rm -rf x); `id`|cat.log"}},
    };
    for (const Case &c : cases) {
        // The checks sit in ExpectOptions, so a failure would point there for every row; the trace
        // adds the name of the row.
        SCOPED_TRACE(c.Name);
        ExpectOptions(App::ParseCommandLine(c.Arguments), c.Result);
    }
}

TEST(CommandLine, ValueIsNotConsumed)
{
    // "-speed" follows "-debug" and is parsed in its own pass; "-device" at the end has
    // no value and changes nothing.
    CMDLINE_OPTIONS o = App::ParseCommandLine(Args({"-debug", "-speed", "100", "-device"}));
    EXPECT_TRUE(o.Debug);
    EXPECT_EQ(o.Speed, QStringLiteral("100"));
    EXPECT_TRUE(o.Device.isEmpty());
}

TEST(CommandLine, GlobalRecordAndLogPaths)
{
    // Without a log file the getter gives a null pointer, not an empty string.
    EXPECT_EQ(App::GetLogFilePath(), nullptr);
    CMDLINE_OPTIONS options = App::ParseCommandLine(Args({"-logfile", "/tmp/\xC3\xA4/t.log", "-debug"}));
    App::SetCmdLineOptions(options);
    EXPECT_TRUE(App::GetCmdLineOptions().Debug);
    ASSERT_NE(App::GetLogFilePath(), nullptr);
    // The path comes back as UTF-8: the two bytes C3 A4 are one character in the QString and two
    // bytes again here.
    EXPECT_STREQ(App::GetLogFilePath(), "/tmp/\xC3\xA4/t.log");
    EXPECT_EQ(App::GetTraceTimestampLogPath(), nullptr);
    // A long path is handed out whole: a cut path would name another file.
    options.LogFile = QStringLiteral("/tmp/") + QString(3000, QLatin1Char('d')) + QStringLiteral("/t.log");
    App::SetCmdLineOptions(options);
    // "/tmp/" has 5 characters and "/t.log" has 6, hence the 11 on top of the 3000. All are ASCII,
    // so bytes and characters agree.
    EXPECT_EQ(std::strlen(App::GetLogFilePath()), 3000u + 11u);
    // Default options clear the global record, so the long path does not leak into tests that run
    // later in this process.
    App::SetCmdLineOptions(CMDLINE_OPTIONS());
    EXPECT_EQ(App::GetLogFilePath(), nullptr);
    EXPECT_FALSE(App::GetCmdLineOptions().Debug);
}

} // namespace
