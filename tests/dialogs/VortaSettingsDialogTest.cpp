// The probe settings dialog: its summaries (texts worked out by hand),
// the commands of each group, the element replacement, and OK running only the changed groups.

#include "DeviceSelectionFixture.h"

#include "commands/project/Project.h"
#include "commands/script/ScriptHost.h"
#include "common/CommandRecorder.h"
#include "common/ModalAnswers.h"
#include "common/WindowWaits.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/ProbeSettings.h"
#include "dialogs/VortaSettingsDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The baseline most tests start from: USB without a serial number, SWD at 4000 kHz, and the device
// MPS2-AN385 with core index and endianness zero. Numbers appear both as hexadecimal (0x1) and as
// decimal (4000), so reading it covers both forms.
const QString SETTINGS =
    "<VortaSettings>\n\t<HostInterface>\n\t\t<ConnectMode>0x1</ConnectMode>\n"
    "\t\t<USBSerialNo>0x0</USBSerialNo>\n\t\t<HostName/>\n\t\t<UseSerialNo>0x0</UseSerialNo>\n"
    "\t</HostInterface>\n\t<TargetDevice>\n\t\t<CoreIndex>0x0</CoreIndex>\n"
    "\t\t<Endian>0x0</Endian>\n\t\t<DeviceName>MPS2-AN385</DeviceName>\n\t</TargetDevice>\n"
    "\t<TargetInterface>\n\t\t<TargetIF>0x1</TargetIF>\n\t\t<DRPre>0x0</DRPre>\n"
    "\t\t<IRPre>0x0</IRPre>\n\t\t<MultipleTargets>0x0</MultipleTargets>\n"
    "\t\t<Speed>4000</Speed>\n\t\t<UseAdaptive>0x0</UseAdaptive>\n"
    "\t\t<UseMaxSpeed>0x0</UseMaxSpeed>\n\t</TargetInterface>\n</VortaSettings>\n";

// Wraps the given elements in one made-up group G. The tests put host, interface and device values
// in it alike, so their expectations hold only if the reader finds values by element name and not
// by the group around them.
QString Settings(const QString &children)
{
    return "<VortaSettings><G>" + children + "</G></VortaSettings>";
}

TEST(ProbeSettingsTest, SummaryExamples)
{
    // Speeds are given in kHz and shown in MHz: 4000 becomes "4 MHz" and 12500 becomes "12.5 MHz".
    // The last three rows fix the defaults for text that cannot be parsed: USB, SWD with automatic
    // speed, and an empty device summary.
    const struct
    {
        QString Settings;
        int Which; // 0 host, 1 target interface, 2 device
        const char *Summary;
    } cases[] = {
        {Settings(
             "<ConnectMode>1</ConnectMode><UseSerialNo>1</UseSerialNo><USBSerialNo>123456789</USBSerialNo>"),
         0, "USB: SN=123456789"},
        {Settings("<ConnectMode>1</ConnectMode><UseSerialNo>0</UseSerialNo>"), 0, "USB"},
        {Settings("<ConnectMode>2</ConnectMode><HostName>192.168.1.20</HostName>"), 0,
         "TCP/IP: 192.168.1.20"},
        {Settings("<TargetIF>1</TargetIF><Speed>4000</Speed>"), 1, "SWD: 4 MHz"},
        {Settings("<TargetIF>1</TargetIF><Speed>12500</Speed>"), 1, "SWD: 12.5 MHz"},
        {Settings("<TargetIF>0</TargetIF><UseMaxSpeed>1</UseMaxSpeed><MultipleTargets>1</MultipleTargets>"
                  "<DRPre>1</DRPre><IRPre>4</IRPre>"),
         1, "JTAG: auto speed, DRPre=1, IRPre=4"},
        {Settings("<TargetIF>7</TargetIF><UseAdaptive>1</UseAdaptive>"), 1, "cJTAG: adaptive speed"},
        {Settings("<DeviceName>STM32F407VG</DeviceName><CoreIndex>1</CoreIndex><Endian>1</Endian>"), 2,
         "STM32F407VG, Core #1, Big Endian"},
        {"not XML", 0, "USB"},
        {"not XML", 1, "SWD: Automatic"},
        {"not XML", 2, ""},
    };
    for (const auto &c : cases) {
        // Each row is parsed afresh, so no value of an earlier row can carry over into the next
        // summary.
        const PROBE_SETTINGS settings = ProbeSettings_Read(c.Settings);
        const QString summary = c.Which == 0   ? ProbeSettings_HostSummary(settings)
                                : c.Which == 1 ? ProbeSettings_TargetInterfaceSummary(settings)
                                               : ProbeSettings_DeviceSummary(settings);
        // The settings text is printed on failure because the rows have no names of their own.
        EXPECT_EQ(summary, QString::fromLatin1(c.Summary)) << c.Settings.toStdString();
    }
}

TEST(ProbeSettingsTest, GroupCommands)
{
    // With UseMaxSpeed set and no Speed element, the speed argument is the word "Automatic" and
    // not a number. The interface is selected before its speed is set.
    PROBE_SETTINGS s = ProbeSettings_Read(Settings("<TargetIF>1</TargetIF><UseMaxSpeed>1</UseMaxSpeed>"));
    EXPECT_EQ(ProbeSettings_TargetInterfaceCommands(s),
              QList<PROBE_COMMAND>(
                  {{PROBE_ACTION_SET_TARGET_IF, {"SWD"}}, {PROBE_ACTION_SET_TIF_SPEED, {"Automatic"}}}));
    s = ProbeSettings_Read(Settings("<TargetIF>1</TargetIF><UseAdaptive>1</UseAdaptive>"));
    // Index 1 is the speed command, since the interface command comes first.
    EXPECT_EQ(ProbeSettings_TargetInterfaceCommands(s)[1].Args, QStringList({"Adaptive"}));
    // DRPre without the multiple-targets flag: shown, but no scan-chain command.
    s = ProbeSettings_Read(Settings("<TargetIF>0</TargetIF><DRPre>2</DRPre><Speed>4000</Speed>"));
    EXPECT_EQ(ProbeSettings_TargetInterfaceSummary(s), "JTAG: 4 MHz, DRPre=2, IRPre=0");
    // Two commands, interface and speed. A third one would be the scan-chain command, which the
    // DRPre value alone must not bring about.
    EXPECT_EQ(ProbeSettings_TargetInterfaceCommands(s).size(), 2);
    // No TargetIF is given here, so the multiple-targets flag is what brings the scan-chain
    // command in. It comes after the others and carries DRPre and then IRPre as text.
    s = ProbeSettings_Read(Settings("<MultipleTargets>1</MultipleTargets><DRPre>2</DRPre><IRPre>8</IRPre>"));
    EXPECT_EQ(ProbeSettings_TargetInterfaceCommands(s).last(),
              (PROBE_COMMAND{PROBE_ACTION_SET_JTAG_CONFIG, {"2", "8"}}));
    s = ProbeSettings_Read(Settings("<ConnectMode>1</ConnectMode><UseSerialNo>0</UseSerialNo>"));
    // Without the use of a serial number the second argument is still passed, as an empty string.
    EXPECT_EQ(ProbeSettings_HostCommands(s), QList<PROBE_COMMAND>({{PROBE_ACTION_SET_HOST_IF, {"USB", ""}}}));
    // An empty device name gives no device command, but the endianness of the same group is still
    // sent.
    s = ProbeSettings_Read(Settings("<DeviceName></DeviceName><Endian>1</Endian>"));
    EXPECT_EQ(ProbeSettings_DeviceCommands(s), QList<PROBE_COMMAND>({{PROBE_ACTION_SET_ENDIANESS, {"1"}}}));
    // Quotes around the stored name are stripped, while the space and the parentheses inside it
    // are kept.
    s = ProbeSettings_Read(Settings("<DeviceName>\"XYZ (rev B)\"</DeviceName>"));
    EXPECT_EQ(ProbeSettings_DeviceCommands(s),
              QList<PROBE_COMMAND>({{PROBE_ACTION_SET_DEVICE, {"XYZ (rev B)"}}}));

    const PROBE_SETTINGS base = ProbeSettings_Read(SETTINGS);
    EXPECT_EQ(ProbeSettings_ChangedGroups(base, base), PROBE_GROUP_NONE);
    PROBE_SETTINGS host = base;
    // The base connects by USB, where the summary shows no host name, yet a different HostName
    // still marks the host group as changed. The comparison is of the stored values, not of the
    // summaries.
    host.HostName = "x";
    EXPECT_EQ(ProbeSettings_ChangedGroups(host, base), PROBE_GROUP_HOST_IF);
}

TEST(ProbeSettingsTest, ElementsAreReplacedInTheDocument)
{
    QString text = SETTINGS;
    // Whitespace of the fragment and of the text need not match.
    ASSERT_TRUE(ProbeSettings_ReplaceElement(
        &text,
        "<HostInterface><ConnectMode>0x2</ConnectMode><HostName>a&amp;b\\c</HostName></HostInterface>"));
    // Reading the text back shows that the entity &amp; is decoded to a plain & and that the
    // single backslash is kept. The device name and TargetIF come from the groups that were not
    // replaced.
    PROBE_SETTINGS s = ProbeSettings_Read(text);
    EXPECT_EQ(s.ConnectMode, 2);
    EXPECT_EQ(s.HostName, "a&b\\c");
    EXPECT_EQ(s.DeviceName, "MPS2-AN385");
    EXPECT_EQ(s.TargetIF, 1);
    // The numbers after the name are the core index and the endianness, so Endian reads back as 1.
    // ConnectMode must still be 2 afterwards, which shows that a second replacement keeps the
    // first.
    ASSERT_TRUE(ProbeSettings_ReplaceElement(&text, ProbeSettings_DeviceElement("XYZ (rev B)", 0, 1)));
    s = ProbeSettings_Read(text);
    EXPECT_EQ(s.DeviceName, "XYZ (rev B)");
    EXPECT_EQ(s.Endian, 1);
    EXPECT_EQ(s.ConnectMode, 2);
    // The root element is not closed, so the replacement must fail and leave the caller's text
    // exactly as it was.
    QString broken = "<VortaSettings>";
    EXPECT_FALSE(ProbeSettings_ReplaceElement(&broken, "<HostInterface/>"));
    EXPECT_EQ(broken, "<VortaSettings>");
    // There is no TargetInterface element to replace here, so the fragment has to be added inside
    // the self-closed root. 0x7 then reads back as 7.
    QString empty = "<VortaSettings/>";
    ASSERT_TRUE(
        ProbeSettings_ReplaceElement(&empty, "<TargetInterface><TargetIF>0x7</TargetIF></TargetInterface>"));
    EXPECT_EQ(ProbeSettings_Read(empty).TargetIF, 7);
}

TEST(VortaSettingsDialogTest, OkRunsOnlyTheChangedGroups)
{
    // The list names the commands of all three groups, so a command from a group that did not
    // change would show up in Calls. The recorder lives across the blocks below and its calls add
    // up.
    CCommandRecorder recorder({"Project.SetDevice", "Project.SetHostIF", "Project.SetTargetIF",
                               "Project.SetTIFSpeed", "Project.SetJTAGConfig", "Target.SetEndianess"});
    {
        CVortaSettingsDialog dialog;
        // Text set before show() is the state that later edits are compared with, and the one that
        // Cancel returns to. Text set after show() counts as an edit.
        dialog.SetSettingsText(SETTINGS);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.GetHostSummary()->text(), "USB");
        EXPECT_EQ(dialog.GetTargetInterfaceSummary()->text(), "SWD: 4 MHz");
        EXPECT_EQ(dialog.GetDeviceSummary()->text(), "MPS2-AN385");
        // Nothing was edited, so OK must not send any command. The empty list also lets the next
        // block compare Calls exactly.
        dialog.accept();
        EXPECT_TRUE(recorder.Calls.isEmpty());
    }
    {
        CVortaSettingsDialog dialog;
        dialog.SetSettingsText(SETTINGS);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        // The answers must be in place before the button is clicked, because the click opens a
        // modal dialog and does not return until that dialog closes.
        CModalAnswers answers;
        answers.OnDialog = [](QDialog *shown) {
            auto *host = qobject_cast<CHostInterfaceDialog *>(shown);
            if (!host) {
                // An unexpected dialog is closed instead of being left open, so the test fails at
                // the summary check and does not hang.
                shown->reject();
                return;
            }
            host->GetIPButton()->click();
            host->GetHostNameEdit()->setText("localhost:1234");
            // Accepting closes the inner dialog, which lets the click() that opened it return.
            host->OnAcceptButtonClicked();
        };
        dialog.findChild<QToolButton *>("buttonSelectHostIF")->click();
        // The summary already shows the new host here, before OK: the inner dialog changes the
        // edited settings, and commands run only on accept().
        EXPECT_EQ(dialog.GetHostSummary()->text(), "TCP/IP: localhost:1234");
        dialog.accept();
        // One entry for the whole test: the device and target interface groups equal the baseline,
        // so they are left out.
        EXPECT_EQ(recorder.Calls, QStringList({"Project.SetHostIF(IP, localhost:1234)"}));
    }
    {
        // Cancel forgets the edits.
        CVortaSettingsDialog dialog;
        dialog.SetSettingsText(SETTINGS);
        dialog.show();
        ASSERT_TRUE(WaitForWindowExposed(&dialog));
        // This text has neither a device nor a target interface, so a Cancel that kept any part of
        // it would show in the comparison below.
        dialog.SetSettingsText(Settings("<ConnectMode>2</ConnectMode>"));
        dialog.reject();
        EXPECT_EQ(dialog.GetSettingsText(), SETTINGS);
    }
}

TEST(VortaSettingsDialogTest, ProjectLines)
{
    // Present only to prove that building the lines runs none of these commands.
    CCommandRecorder recorder({"Project.SetDevice", "Project.SetHostIF", "Project.SetTargetIF",
                               "Project.SetTIFSpeed", "Project.SetJTAGConfig", "Target.SetEndianess"});
    CVortaSettingsDialog dialog;
    dialog.SetSettingsText(SETTINGS);
    QStringList lines;
    QString error;
    // The lines describe the whole settings, not just the changes: nothing was edited, yet device,
    // host, interface and speed are all written. There is no endianness line for the value 0 and
    // no scan-chain line without multiple targets.
    ASSERT_TRUE(dialog.BuildProjectLines(&lines, &error)) << error.toStdString();
    EXPECT_EQ(lines, QStringList({"Project.SetDevice (\"MPS2-AN385\");", "Project.SetHostIF (\"USB\", \"\");",
                                  "Project.SetTargetIF (\"SWD\");", "Project.SetTIFSpeed (\"4 MHz\");"}));
    EXPECT_TRUE(recorder.Calls.isEmpty());

    // A host name that would end the string in the project script is refused, not written.
    QString text = SETTINGS;
    ASSERT_TRUE(ProbeSettings_ReplaceElement(
        &text, "<HostInterface><ConnectMode>2</ConnectMode><HostName>x\");Exec.Reset(\"</HostName></"
               "HostInterface>"));
    dialog.SetSettingsText(text);
    EXPECT_FALSE(dialog.BuildProjectLines(&lines, &error));
    // A refusal comes with a message for the user, and still no command has run.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(recorder.Calls.isEmpty());

    // A backslash is kept as it is.
    text = SETTINGS;
    ASSERT_TRUE(ProbeSettings_ReplaceElement(
        &text, "<HostInterface><ConnectMode>2</ConnectMode><HostName>srv\\lab</HostName></HostInterface>"));
    dialog.SetSettingsText(text);
    ASSERT_TRUE(dialog.BuildProjectLines(&lines, &error));
    // Index 1 is the host line, after the device line. The C++ literals double the backslash, so
    // both the input and the expected line hold a single one.
    EXPECT_EQ(lines[1], "Project.SetHostIF (\"IP\", \"srv\\lab\");");
}

QByteArray ReadFile(const QString &path)
{
    // The file is opened without text mode, so line endings are compared as they are stored. A
    // file that cannot be opened gives an empty array.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VortaSettingsDialogTest, SaveToProjectRewritesOnlyTheProbeLines)
{
    CCommandRecorder recorder({"Project.SetDevice", "Project.SetHostIF", "Project.SetTargetIF",
                               "Project.SetTIFSpeed", "Project.SetJTAGConfig", "Target.SetEndianess"});
    // The save rewrites the project file, so the test works on a copy in a directory that is
    // removed at the end, and the test data stays unchanged.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("board.vorproj");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TELVO_DIALOGS_TEST_DATA "/probe_project.vorproj"), path));
    // QFile::copy also copies the permissions. If the test data is read-only, the copy would be
    // too, and the save could not write it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The dialog is not given a path, so the copy has to be loaded as the current project before
    // the button is used.
    ASSERT_EQ(ProjScript_Load(path), PROJSCRIPT_OK) << ProjScript_GetLastError().toStdString();

    CVortaSettingsDialog dialog;
    dialog.SetSettingsText(SETTINGS);
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    // All three groups are replaced in a local text first and handed over after show(), so they
    // count as edits against SETTINGS.
    QString text = SETTINGS;
    ASSERT_TRUE(ProbeSettings_ReplaceElement(&text, ProbeSettings_DeviceElement("XYZ (rev B)", 0, 1)));
    ASSERT_TRUE(ProbeSettings_ReplaceElement(
        &text,
        "<HostInterface><ConnectMode>2</ConnectMode><HostName>localhost:1234</HostName></HostInterface>"));
    ASSERT_TRUE(ProbeSettings_ReplaceElement(
        &text, "<TargetInterface><TargetIF>1</TargetIF><Speed>12000</Speed></TargetInterface>"));
    dialog.SetSettingsText(text);
    dialog.OnButtonSaveToProjectClicked();

    // Comparing the whole file also checks that the lines that have nothing to do with the probe
    // are unchanged.
    EXPECT_EQ(ReadFile(path).toStdString(),
              ReadFile(QStringLiteral(TELVO_DIALOGS_TEST_DATA "/probe_project.expected")).toStdString());
    // Then applied as OK: every group changed.
    EXPECT_EQ(recorder.Calls, QStringList({"Project.SetDevice(XYZ (rev B))", "Target.SetEndianess(1)",
                                           "Project.SetTargetIF(SWD)", "Project.SetTIFSpeed(12 MHz)",
                                           "Project.SetHostIF(IP, localhost:1234)"}));
    // The project and its script are shared by the whole process, so they are released here to
    // keep the loaded copy out of later tests.
    CProject::GetInstance()->Close();
    ProjScript_Free();
}

TEST(VortaSettingsDialogTest, SelectableDevicesOfTheProbeLibrary)
{
    std::vector<DEVICE_LIST_ENTRY> entries(512);
    // The caller owns the array and passes its room. The result is the number of entries filled
    // in, so only those below count may be read.
    const int count = GetSelectableDevices(entries.data(), int(entries.size()));
    ASSERT_GT(count, 0);
    bool found = false;
    for (int i = 0; i < count; ++i) {
        // The family is the top byte of the core id: 0x030000FF shifted right by 24 bits gives 3,
        // which is in the accepted list.
        const U32 family = entries[size_t(i)].CoreId >> 24;
        EXPECT_TRUE(family == 3 || family == 6 || family == 14 || family == 19 || family == 1 ||
                    family == 7 || family == 8 || family == 9 || family == 10 || family == 11 ||
                    family == 12 || family == 15)
            << entries[size_t(i)].Name;
        // Wrapping the name in a QByteArray compares the characters, not the pointers.
        if (QByteArray(entries[size_t(i)].Name) == "MPS2-AN385") {
            found = true;
            EXPECT_STREQ(entries[size_t(i)].Manufacturer, "Arm");
            EXPECT_EQ(entries[size_t(i)].CoreId, 0x030000FFu);
            EXPECT_STREQ(entries[size_t(i)].FlashSizeText, "4 MB");
        }
    }
    EXPECT_TRUE(found);
    // The array is never filled beyond its room.
    EXPECT_EQ(GetSelectableDevices(entries.data(), 1), 1);
}

} // namespace
