/*
 * Builds the text of a new project script in memory; writing it to disk is left to the caller.
 * ProjScript_GenerateFile stores the date, puts the header first, then appends one section per
 * handler id, and finally moves a body shared by the two start-up handlers into a function of its
 * own. A section takes its body from the collected command lines, from the plug-in's service or
 * from the built-in table, and that source decides whether it is written as live or commented-out
 * script. Date, service, clock and version sit in one process-wide state that the setters change.
 */
#include "commands/script/ProjectFileGenerator.h"

#include "commands/actions/UserActions.h"
#include "commands/console/CommandText.h"
#include "commands/script/ScriptHost.h"
#include "foundation/AppEnv.h"

#include <QByteArray>

namespace {

// The widths depend on each other: a banner line is "*", 68 characters and "*", which gives the 70
// columns of the frame, so kFrameWidth and kBannerTextWidth must change together.
enum : int
{
    // Handed to ACTION_GetName, whose result is compared with the command name of each collected
    // line.
    ACTION_FILE_OPEN = 2,  // the program-file command
    kFrameWidth = 70,      // width of the comment frames
    kBannerTextWidth = 68, // a banner line's text between its two "*"
    kLabelWidth = 14,      // header labels, so that their colons stand in one column
};

// Fixed English names, so that the date in the header does not depend on the user's locale.
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Banner of the header: says what the file is, names no maker.
const char *const kBanner[3] = {
    "Telvo project file",
    "Project script run by the Telvo debugger",
    "Settings are kept as commands in OnProjectLoad",
};

// The language's evaluation rules, stated in every header so that hand-written additions do
// not trip over them.
const char *const kRules[] = {
    "Operators have no precedence: an expression is evaluated",
    "strictly from left to right (1 + 2 * 3 gives 9), so write",
    "parentheses where the order matters: 1 + (2 * 3).",
    "&& and || always evaluate both of their sides.",
    "An int reads back as an unsigned 32-bit value (-1 reads",
    "as 4294967295): test results with == or !=, not with < 0.",
};

// What the table holds for one handler. InnerLines go between "* Function description" and the
// closing star line; an empty DefaultBody leaves just the commented-out head and brace.
struct HANDLER_TEMPLATE
{
    QStringList InnerLines;
    QString DefaultBody;
};

// The shared lines of the reset and download bodies; the download body adds the error branch
// of the stack pointer.
QString StartupBody(bool withStackError)
{
    // Each line carries its own "//" because the section around a default body is commented out as
    // well; a line without it would become live script text outside any function.
    QStringList lines = {
        "//",
        "//  unsigned int SP;",
        "//  unsigned int PC;",
        "//  unsigned int VectorTableAddr;",
        "//",
        "//  VectorTableAddr = Elf.GetBaseAddr();",
        "//  //",
        "//  // Set up initial stack pointer",
        "//  //",
        "//  if (VectorTableAddr != 0xFFFFFFFF) {",
        "//    SP = Target.ReadU32(VectorTableAddr);",
        "//    Target.SetReg(\"SP\", SP);",
    };
    // Without this branch the "if" is closed directly by the "}" that follows; with it, the same
    // "}" closes the "else".
    if (withStackError) {
        lines << "//  } else {"
              << "//    Util.Error(\"Project file error: failed to set initial SP\", 1);";
    }
    lines << "//  }"
          << "//  //"
          << "//  // Set up entry point PC"
          << "//  //"
          << "//  PC = Elf.GetEntryPointPC();"
          << "//"
          << "//  if (PC != 0xFFFFFFFF) {"
          << "//    Target.SetReg(\"PC\", PC);"
          << "//  } else if (VectorTableAddr != 0xFFFFFFFF) {"
          << "//    PC = Target.ReadU32(VectorTableAddr + 4);"
          << "//    Target.SetReg(\"PC\", PC);"
          << "//  } else {"
          << "//    Util.Error(\"Project file error: failed to set entry point PC\", 1);"
          << "//  }";
    // The last line needs its line break too: ProjScript_BuildSection puts "//}" straight behind a
    // default body.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The table is indexed by handler id, so its rows must stay in the order of the SCRIPT_FUNC ids.
// There is no range check here; callers test the id with IsEventHandlerId first.
const HANDLER_TEMPLATE &Template(int id)
{
    static const QStringList kEventHandler = {"*   Event handler routine. Optional."};
    static const QStringList kInitsSpPc = {
        "*   Event handler routine. Optional.",
        "*   The default implementation initializes SP and PC to reset values."};
    static const HANDLER_TEMPLATE kTemplates[SCRIPT_FUNC_COUNT] = {
        {{"*   Project load routine. Required."}, {}},
        {{"*   Called when program execution has reached/passed",
          "*   the startup completion point. Optional."},
         {}},
        {{"*   Replaces the default target device reset routine. Optional.", "*", "* Notes",
          "*   This example demonstrates the usage when",
          "*   debugging an application in RAM on a Cortex-M target device."},
         StartupBody(false)},
        {kEventHandler, {}},
        {kInitsSpPc, {}},
        {{"*   Replaces the default debug session startup routine. Optional."}, {}},
        {{"*   Replaces the default target IF connection routine. Optional."}, {}},
        {kEventHandler, {}},
        {kEventHandler, {}},
        {{"*   Replaces the default program download routine. Optional."}, {}},
        {kEventHandler, {}},
        {kInitsSpPc, StartupBody(true)},
        {kEventHandler, {}},
        {kEventHandler, {}},
        {kEventHandler, {}},
        {kEventHandler, {}},
        {{"*   Called upon loading a snapshot. Optional.", "*", "* Additional information",
          "*   This function is used to restore the target state in cases",
          "*   where values cannot simply be written to the target.",
          "*   Typical use: GPIO clock needs to be enabled, before", "*   GPIO is configured."},
         {}},
        {{"*   Called upon saving a snapshot. Optional.", "*", "* Additional information",
          "*   This function is usually used to save values of the target",
          "*   state which can either not be trivially read,",
          "*   or need to be restored in a specific way or order.",
          "*   Typically use: Memory Mapped Registers,", "*   such as PLL and GPIO configuration."},
         {}},
        {{"*   Called when an error ocurred. Optional."}, {}},
    };
    return kTemplates[id];
}

// Survives from one generated file to the next: a service, clock or version once set applies until
// it is set again.
struct GENERATOR_STATE
{
    QDateTime GenerationDate; // invalid until the first file is generated
    PROJSCRIPT_TEMPLATE_BODY_SERVICE Service = nullptr;
    PROJSCRIPT_CLOCK Clock = nullptr;
    QString Version; // empty: the program's
};

GENERATOR_STATE &State()
{
    static GENERATOR_STATE state;
    return state;
}

QString Repeat(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

// "/" and 69 stars make 70 columns and open a block comment that the caller has to close.
QString TopFrame()
{
    return QLatin1Char('/') + Repeat('*', kFrameWidth - 1) + QLatin1Char('\n');
}

QString BottomFrame()
{
    return Repeat('*', kFrameWidth) + QLatin1Char('\n');
}

// Ends every line with a line break, the last one included, so that blocks can be joined without
// separators.
QString Lines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// Pads but does not cut: "File" gets ten blanks before its colon, while a label longer than
// kLabelWidth would push its colon out of the column.
QString Label(const char *label)
{
    return QString::fromLatin1(label).leftJustified(kLabelWidth) + QLatin1String(": ");
}

QString DateText(const QDateTime &date)
{
    const QDate day = date.date();
    const QTime time = date.time();
    // The month index is shifted by 11 modulo 12: January gives 12 % 12 = 0, December 23 % 12 =
    // 11. An invalid date has month 0 and gives 11, so a header built before the first generated
    // file still indexes inside the table. Hours and minutes are filled to two digits.
    return QString::asprintf("%d %s %d %.02d:%.02d", day.day(), kMonths[(day.month() + 11) % 12], day.year(),
                             time.hour(), time.minute());
}

bool IsEventHandlerId(int id)
{
    return id >= 0 && id < SCRIPT_FUNC_COUNT;
}

// Returns a complete, closed comment, so the function head can follow directly. The id must be
// valid, as it indexes the template table.
QString DocumentationBlock(int id)
{
    const QString name = ProjScript_GetFuncName(id);
    const int indent = (id == SCRIPT_FUNC_TARGET_RESET || id == SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD) ? 6 : 7;
    return TopFrame() +
           Lines({"*", QLatin1Char('*') + Repeat(' ', indent) + name, "*", "* Function description"}) +
           Lines(Template(id).InnerLines) +
           Lines({id == SCRIPT_FUNC_AFTER_TARGET_RESET ? QStringLiteral("**") : QStringLiteral("*")}) +
           BottomFrame() + Lines({"*/"});
}

QString SetupTargetBlock()
{
    return TopFrame() +
           Lines({"*", "*       _SetupTarget", "*", "* Function description", "*   Setup the target.",
                  "*   Called by AfterTargetReset() and AfterTargetDownload().", "*",
                  "*   Auto-generated function. May be overridden by Telvo.", "*"}) +
           BottomFrame() + Lines({"*/"});
}

// The handler's prototype opening its body: "void X (void) {".
QString FunctionHead(int id)
{
    // Takes the one character that ends the prototype off and puts the opening brace in its place.
    QString head = ProjScript_GetHandlerPrototype(id);
    head.chop(1);
    return head + QLatin1String(" {\n");
}

} // namespace

// The project patcher sorts new lines into the sections that this title and the next one open, so
// the wording and the line breaks matter beyond their looks.
QString ProjScript_GetDialogSettingsTitle()
{
    return QStringLiteral("  //\n  // Dialog-generated settings\n  //\n");
}

QString ProjScript_GetUserSettingsTitle()
{
    return QStringLiteral("  //\n  // User settings\n  //\n");
}

// Only the first match counts; a second program-file line stays among the dialog settings in
// ProjScript_BuildProjectLoadBody.
int ProjScript_FindProgramFileLine(const QStringList &cmdLines)
{
    const QString name = ACTION_GetName(ACTION_FILE_OPEN);
    for (int i = 0; i < cmdLines.size(); ++i) {
        // The command name itself, so that a path or text that mentions it is no match.
        if (ACTION_NameFromText(cmdLines.at(i)) == name)
            return i;
    }
    return -1;
}

// Moves the program-file line behind the user title and keeps the order of the others: from A,
// File.Open, B come A and B in the dialog section and File.Open in the user section.
QString ProjScript_BuildProjectLoadBody(const QStringList &cmdLines)
{
    const int programLine = ProjScript_FindProgramFileLine(cmdLines);
    QString body = ProjScript_GetDialogSettingsTitle();
    for (int i = 0; i < cmdLines.size(); ++i) {
        if (i != programLine)
            body += QLatin1String("  ") + cmdLines.at(i) + QLatin1Char('\n');
    }
    body += ProjScript_GetUserSettingsTitle();
    // No line break here, since ProjScript_BuildSection closes the body with "\n}". Without a
    // program line that same break leaves an empty line before the brace.
    if (programLine >= 0)
        body += QLatin1String("  ") + cmdLines.at(programLine);
    return body;
}

QString ProjScript_GetHandlerBody(int id, const void *coreParams, bool *fromPlugin)
{
    // Cleared before the first return, so the caller's flag is defined for an invalid id and for
    // the default body too.
    if (fromPlugin)
        *fromPlugin = false;
    if (!IsEventHandlerId(id))
        return QString();
    if (const PROJSCRIPT_TEMPLATE_BODY_SERVICE service = State().Service) {
        // Filled with zeros, so a body shorter than the buffer is terminated even if the service
        // wrote no NUL.
        QByteArray buffer(PROJSCRIPT_TEMPLATE_BODY_SIZE, '\0');
        if (service(id, coreParams, buffer.data(), int(buffer.size())) == PROJSCRIPT_TEMPLATE_BODY_OK) {
            buffer[buffer.size() - 1] = '\0'; // a plug-in that filled the whole buffer is cut
            if (fromPlugin)
                *fromPlugin = true;
            // An empty text returned with the OK status still counts as the plug-in's answer: the
            // default body is then not used.
            return QString::fromUtf8(buffer.constData());
        }
    }
    return Template(id).DefaultBody;
}

// Three outcomes: OnProjectLoad is written live from the command lines without asking the service,
// a non-empty plug-in body is written live, and everything else is commented out. An invalid id
// gives an empty section and an empty body.
QString ProjScript_BuildSection(int id, const void *coreParams, const QStringList &cmdLines, QString *body)
{
    if (body)
        body->clear();
    if (!IsEventHandlerId(id))
        return QString();
    QString section = DocumentationBlock(id);
    if (id == SCRIPT_FUNC_ON_PROJECT_LOAD) {
        const QString loadBody = ProjScript_BuildProjectLoadBody(cmdLines);
        if (body)
            *body = loadBody;
        // The leading line break ends the body's last line, which has none of its own when a
        // program file is set.
        return section + FunctionHead(id) + loadBody + QLatin1String("\n}\n");
    }
    bool fromPlugin = false;
    const QString handlerBody = ProjScript_GetHandlerBody(id, coreParams, &fromPlugin);
    if (body)
        *body = handlerBody;
    if (fromPlugin && !handlerBody.isEmpty())
        return section + FunctionHead(id) + handlerBody + QLatin1String("\n}\n");
    // Only the head and the closing brace get "//" here, because the default bodies consist of
    // comment lines. With an empty body the result is the commented head followed by "//}".
    return section + QLatin1String("//") + FunctionHead(id) + handlerBody + QLatin1String("//}\n");
}

// Reads the stored date rather than the clock, so ProjScript_GenerateFile has to set the date
// first.
QString ProjScript_BuildHeader(const QString &fileName)
{
    GENERATOR_STATE &state = State();
    QString header = TopFrame();
    for (const char *line : kBanner) {
        const QString text = QString::fromLatin1(line);
        // Centres the text: 18 characters leave 50 blanks, 25 on each side. With an odd remainder
        // the division rounds down and the extra blank goes to the right.
        const int left = (kBannerTextWidth - int(text.size())) / 2;
        header += QLatin1Char('*') + Repeat(' ', left) + text.leftJustified(kBannerTextWidth - left) +
                  QLatin1String("*\n");
    }
    header += BottomFrame() + QLatin1Char('\n');
    header += Label("File") + fileName + QLatin1Char('\n');
    header += Label("Created") + DateText(state.GenerationDate) + QLatin1Char('\n');
    header += Label("Telvo Version") + (state.Version.isEmpty() ? App::GetVersionString() : state.Version) +
              QLatin1Char('\n');
    header += QLatin1Char('\n');
    // The rules after the first are indented by the label width plus the two characters of ": ",
    // so they line up under the first. All of them still belong to the comment closed below.
    for (int i = 0; i < int(std::size(kRules)); ++i)
        header += (i == 0 ? Label("Script rules") : Repeat(' ', kLabelWidth + 2)) + QLatin1String(kRules[i]) +
                  QLatin1Char('\n');
    return header + QLatin1String("*/\n");
}

QString ProjScript_GenerateFile(const void *coreParams, const QStringList &cmdLines, const QString &fileName)
{
    GENERATOR_STATE &state = State();
    // Must come before the header is built, which prints this value. It also stays readable
    // afterwards through ProjScript_GetGenerationDate.
    state.GenerationDate = state.Clock ? state.Clock() : QDateTime::currentDateTime();
    QString text = ProjScript_BuildHeader(fileName) + QLatin1Char('\n');
    QString resetBody;
    QString downloadBody;
    for (int id = 0; id < SCRIPT_FUNC_COUNT; ++id) {
        QString body;
        text += ProjScript_BuildSection(id, coreParams, cmdLines, &body);
        // OnError's section gets no separating empty line; if the shared function follows, that
        // line is added there.
        if (id != SCRIPT_FUNC_ON_ERROR)
            text += QLatin1Char('\n');
        if (id == SCRIPT_FUNC_AFTER_TARGET_RESET)
            resetBody = body;
        else if (id == SCRIPT_FUNC_AFTER_TARGET_DOWNLOAD)
            downloadBody = body;
    }
    // One body shared by both start-up handlers is written once, as a function they call.
    if (!resetBody.isEmpty() && resetBody == downloadBody) {
        // The replacement covers the whole text, so one call exchanges both bodies, and the same
        // text in any other place would be exchanged as well. It must run before the function is
        // appended, or the function's own body would turn into a call of itself.
        text.replace(resetBody, QStringLiteral("  _SetupTarget();"));
        text += QLatin1Char('\n') + SetupTargetBlock() + QLatin1String("void _SetupTarget(void) {\n") +
                resetBody + QLatin1String("\n}");
    }
    return text;
}

QDateTime ProjScript_GetGenerationDate()
{
    return State().GenerationDate;
}

// Looked up anew for each body, so a change takes effect with the next section; null returns to
// the built-in bodies.
void ProjScript_SetTemplateBodyService(PROJSCRIPT_TEMPLATE_BODY_SERVICE service)
{
    State().Service = service;
}

void ProjScript_SetClock(PROJSCRIPT_CLOCK clock)
{
    State().Clock = clock;
}

void ProjScript_SetVersionText(const QString &version)
{
    State().Version = version;
}
