// The host and target interface dialogs: their settings elements against golden texts that
// xmllint accepts, load -> store round trips, the input checks and the probe library's lists.

#include "common/ChildProcess.h"
#include "common/EnvironmentVariable.h"
#include "common/ModalAnswers.h"
#include "common/RequiredTools.h"
#include "common/SysVarOverride.h"
#include "common/WindowWaits.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/SettingsElement.h"
#include "dialogs/TargetInterfaceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// These tests drive the two interface dialogs through their settings text and through their
// widgets. The table tests load a settings text with Configure, compare the element from
// GetConfigStr with one built by the helpers here, and load that element into a second dialog. The
// other tests set widgets directly and look at the enabled state, the lists or the resulting
// element. Settings go in wrapped in the root element, while the dialogs give back the bare
// element, so the helper below adds the root before an element is loaded again.
QString Document(const QString &element)
{
    return QStringLiteral("<VortaSettings>\n") + element + QStringLiteral("</VortaSettings>\n");
}

// The values are inserted as given, so a caller writes them in the stored form: the speed in plain
// decimal kHz, the other values in hex with 0x. Tag order, tabs and line ends count, because the
// tests compare whole strings.
QString TargetElement(const char *targetIF, const char *drPre, const char *irPre, const char *multiple,
                      const char *speed, const char *adaptive, const char *maxSpeed)
{
    return QStringLiteral(
               "<TargetInterface>\n\t<TargetIF>%1</TargetIF>\n\t<DRPre>%2</DRPre>\n\t<IRPre>%3</IRPre>\n"
               "\t<MultipleTargets>%4</MultipleTargets>\n\t<Speed>%5</Speed>\n"
               "\t<UseAdaptive>%6</UseAdaptive>\n\t<UseMaxSpeed>%7</UseMaxSpeed>\n</TargetInterface>\n")
        .arg(targetIF, drPre, irPre, multiple, speed, adaptive, maxSpeed);
}

// xmllint, the independent judge of well-formedness.
void ExpectWellFormed(const QString &text)
{
    // A failed ASSERT leaves just this function, which has to return void for that; the calling
    // test goes on with its remaining checks.
    ASSERT_TOOL_INSTALLED("xmllint");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("element.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closing writes out the buffered text, so the xmllint process finds the complete file.
    file.close();
    const telvo_test::ChildResult result =
        telvo_test::runChild({"xmllint", "--noout", path.toStdString()}, 10000);
    // An exit code means something only if the program ran, so this is checked first.
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << result.err << "\n" << text.toStdString();
}

// The element of a settings text equals the golden text, is well-formed, and reads back as itself.
template <class DIALOG> void ExpectRoundTrip(const QString &settings, const QString &expected)
{
    DIALOG dialog;
    dialog.Configure(settings);
    const QString element = dialog.GetConfigStr();
    EXPECT_EQ(element, expected);
    ExpectWellFormed(element);
    // A fresh dialog starts without the first one's state, so an equal result must come from the
    // element text alone.
    DIALOG again;
    again.Configure(Document(element));
    EXPECT_EQ(again.GetConfigStr(), element);
}

QPushButton *OkButton(QDialog *dialog)
{
    // The result is null when the dialog has no button box or the box has no OK button.
    QDialogButtonBox *box = FindDialogButtonBox(dialog);
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

TEST(TargetInterfaceDialogTest, ElementsAndRoundTrips)
{
    // Missing or unreadable values come back as defaults, such as speed 4000. Numbers may be
    // decimal, hex or octal: IRPre 012 is 8 + 2 = 10 and is stored as 0xA. DRPre 0x28 alone,
    // position 40, turns MultipleTargets on. With both speed flags set, adaptive wins and
    // UseMaxSpeed is stored as 0x0.
    const struct
    {
        const char *Name;
        QString Settings;
        QString Expected;
    } cases[] = {
        {"no element", Document(""), TargetElement("0x0", "0x0", "0x0", "0x0", "4000", "0x0", "0x0")},
        {"not XML", "<<<", TargetElement("0x0", "0x0", "0x0", "0x0", "4000", "0x0", "0x0")},
        {"cJTAG at 12 MHz",
         Document("<TargetInterface><TargetIF>0x7</TargetIF><Speed>12000</Speed></TargetInterface>"),
         TargetElement("0x7", "0x0", "0x0", "0x0", "12000", "0x0", "0x0")},
        {"SWD decimal",
         Document("<TargetInterface><TargetIF>1</TargetIF><Speed>500</Speed></TargetInterface>"),
         TargetElement("0x1", "0x0", "0x0", "0x0", "500", "0x0", "0x0")},
        {"FINE is kept", Document("<TargetInterface><TargetIF>0x3</TargetIF></TargetInterface>"),
         TargetElement("0x3", "0x0", "0x0", "0x0", "4000", "0x0", "0x0")},
        {"unknown interface is kept", Document("<TargetInterface><TargetIF>0x5</TargetIF></TargetInterface>"),
         TargetElement("0x5", "0x0", "0x0", "0x0", "4000", "0x0", "0x0")},
        {"off-list speed is kept", Document("<TargetInterface><Speed>7000</Speed></TargetInterface>"),
         TargetElement("0x0", "0x0", "0x0", "0x0", "7000", "0x0", "0x0")},
        {"Automatic reads the default",
         Document(
             "<TargetInterface><Speed>Automatic</Speed><UseMaxSpeed>0x1</UseMaxSpeed></TargetInterface>"),
         TargetElement("0x0", "0x0", "0x0", "0x0", "4000", "0x0", "0x1")},
        {"adaptive",
         Document(
             "<TargetInterface><UseAdaptive>1</UseAdaptive><UseMaxSpeed>1</UseMaxSpeed></TargetInterface>"),
         TargetElement("0x0", "0x0", "0x0", "0x0", "4000", "0x1", "0x0")},
        {"position 40", Document("<TargetInterface><DRPre>0x28</DRPre></TargetInterface>"),
         TargetElement("0x0", "0x28", "0x0", "0x1", "4000", "0x0", "0x0")},
        {"scan chain",
         Document("<TargetInterface><DRPre>3</DRPre><IRPre>012</IRPre><MultipleTargets>1</MultipleTargets>"
                  "</TargetInterface>"),
         TargetElement("0x0", "0x3", "0xA", "0x1", "4000", "0x0", "0x0")},
        {"nested deeper",
         Document("<Outer><TargetInterface><TargetIF>0x1</TargetIF></TargetInterface></Outer>"),
         TargetElement("0x1", "0x0", "0x0", "0x0", "4000", "0x0", "0x0")},
    };
    for (const auto &c : cases) {
        // The case name is added to failure messages, including those from inside the template.
        SCOPED_TRACE(c.Name);
        ExpectRoundTrip<CTargetInterfaceDialog>(c.Settings, c.Expected);
    }
}

TEST(TargetInterfaceDialogTest, ListsAndControls)
{
    CTargetInterfaceDialog dialog;
    QStringList interfaces;
    for (int i = 0; i < dialog.GetInterfaceBox()->count(); ++i)
        interfaces.append(dialog.GetInterfaceBox()->itemText(i));
    // The row is not the stored code: cJTAG is second here but is stored as 0x7, and SWD, the
    // third, as 0x1.
    EXPECT_EQ(interfaces, QStringList({"JTAG", "cJTAG", "SWD"}));
    QStringList speeds;
    for (int i = 0; i < dialog.GetSpeedBox()->count(); ++i)
        speeds.append(dialog.GetSpeedBox()->itemText(i));
    // 7 MHz is not in this list, which the off-list check below relies on.
    EXPECT_EQ(speeds, QStringList({"1 kHz",   "2 kHz",   "5 kHz",  "10 kHz", "20 kHz", "50 kHz", "100 kHz",
                                   "200 kHz", "500 kHz", "1 MHz",  "2 MHz",  "3 MHz",  "4 MHz",  "5 MHz",
                                   "8 MHz",   "10 MHz",  "12 MHz", "15 MHz", "20 MHz", "25 MHz", "50 MHz"}));
    dialog.Configure(Document(""));
    EXPECT_EQ(dialog.GetSpeedBox()->currentText(), "4 MHz");
    EXPECT_TRUE(dialog.GetSpeedButton(CTargetInterfaceDialog::SPEED_MANUAL)->isChecked());
    dialog.Configure(Document("<TargetInterface><Speed>7000</Speed></TargetInterface>"));
    // 7000 kHz is shown as 7 MHz although the list has no such row, so loading does not snap to a
    // neighbouring speed.
    EXPECT_EQ(dialog.GetSpeedBox()->currentText(), "7 MHz");

    // Position 3 proposes IRPre 12; a typed value wins afterwards.
    dialog.GetScanChainGroup()->setChecked(true);
    dialog.GetPositionBox()->setCurrentIndex(3);
    EXPECT_EQ(dialog.GetIRPreEdit()->text(), "12");
    dialog.GetIRPreEdit()->setText("7");
    // The field is read as decimal and stored as hex, and the position chosen before does not
    // overwrite the typed 7.
    EXPECT_TRUE(dialog.GetConfigStr().contains("<IRPre>0x7</IRPre>"));

    // OK is disabled while the checked scan chain has no decimal IRPre.
    dialog.GetIRPreEdit()->setText("abc");
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());
    dialog.GetScanChainGroup()->setChecked(false);
    // The field still holds abc; with the chain off it no longer counts.
    EXPECT_TRUE(OkButton(&dialog)->isEnabled());

    // OK with the chain unchecked writes zeros whatever was typed.
    dialog.GetIRPreEdit()->setText("9");
    dialog.GetSpeedBox()->setCurrentText("500 kHz");
    // The automatic choice sets UseMaxSpeed to 0x1, yet the element below still carries the 500
    // kHz picked in the box.
    dialog.GetSpeedButton(CTargetInterfaceDialog::SPEED_AUTO)->setChecked(true);
    // Qt ignores a click on a disabled button, so the accepted result also shows that OK was
    // enabled.
    OkButton(&dialog)->click();
    EXPECT_EQ(dialog.Accepted, 1);
    EXPECT_EQ(dialog.GetConfigStr(), TargetElement("0x0", "0x0", "0x0", "0x0", "500", "0x0", "0x1"));

    // A connected target locks the interface and the scan chain, not the speed.
    CTargetInterfaceDialog connected;
    connected.TargetConnected = true;
    // Setting the flag alone changes no widget in this test's sequence; this call applies it to
    // the groups.
    connected.UpdateControls();
    // The group is found by its object name, so renaming it in the dialog means changing this text
    // too.
    EXPECT_FALSE(connected.findChild<QGroupBox *>("groupBoxTargetIF")->isEnabled());
    EXPECT_FALSE(connected.GetScanChainGroup()->isEnabled());
    EXPECT_TRUE(connected.findChild<QGroupBox *>("groupBoxSpeed")->isEnabled());
}

TEST(TargetInterfaceDialogTest, EscapeLeavesItNotAccepted)
{
    CTargetInterfaceDialog dialog;
    dialog.show();
    // The dialog has to be on screen before the key press; otherwise the hidden state checked
    // below would prove nothing.
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Accepted, 0);
}

// The host must arrive already escaped for XML, since it is inserted unchanged. An empty host
// gives the self-closing tag instead of an open and close pair.
QString HostElement(const char *mode, const char *serial, const QString &host, const char *useSerial)
{
    const QString hostLine = host.isEmpty() ? QStringLiteral("\t<HostName/>\n")
                                            : QStringLiteral("\t<HostName>%1</HostName>\n").arg(host);
    return QStringLiteral(
               "<HostInterface>\n\t<ConnectMode>%1</ConnectMode>\n\t<USBSerialNo>%2</USBSerialNo>\n")
               .arg(mode, serial) +
           hostLine + QStringLiteral("\t<UseSerialNo>%1</UseSerialNo>\n</HostInterface>\n").arg(useSerial);
}

TEST(HostInterfaceDialogTest, ElementsAndRoundTrips)
{
    // Serial number 123456789 is stored as 0x75BCD15, and as 0x0 when UseSerialNo is 0. Unknown
    // mode 7 falls back to 0x1 and also drops the serial number 5 and its flag. In a host, the
    // ampersand and the less-than sign stay escaped, while quote and backslash are stored as they
    // are.
    const struct
    {
        const char *Name;
        QString Settings;
        QString Expected;
    } cases[] = {
        {"defaults", Document(""), HostElement("0x1", "0x0", "", "0x0")},
        {"serial number",
         Document("<HostInterface><ConnectMode>1</ConnectMode><USBSerialNo>123456789</USBSerialNo>"
                  "<UseSerialNo>1</UseSerialNo></HostInterface>"),
         HostElement("0x1", "0x75BCD15", "", "0x1")},
        {"serial number not used",
         Document("<HostInterface><USBSerialNo>0x75BCD15</USBSerialNo><UseSerialNo>0</UseSerialNo></"
                  "HostInterface>"),
         HostElement("0x1", "0x0", "", "0x0")},
        {"TCP/IP",
         Document(
             "<HostInterface><ConnectMode>2</ConnectMode><HostName>192.168.1.20</HostName></HostInterface>"),
         HostElement("0x2", "0x0", "192.168.1.20", "0x0")},
        {"host and port",
         Document("<HostInterface><ConnectMode>0x2</ConnectMode><HostName>localhost:1234</HostName></"
                  "HostInterface>"),
         HostElement("0x2", "0x0", "localhost:1234", "0x0")},
        {"quote, backslash and markup in the host",
         Document("<HostInterface><ConnectMode>2</ConnectMode><HostName>a\"b\\c&amp;&lt;d</HostName></"
                  "HostInterface>"),
         HostElement("0x2", "0x0", "a\"b\\c&amp;&lt;d", "0x0")},
        {"unknown mode",
         Document("<HostInterface><ConnectMode>7</ConnectMode><UseSerialNo>1</UseSerialNo>"
                  "<USBSerialNo>5</USBSerialNo></HostInterface>"),
         HostElement("0x1", "0x0", "", "0x0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRoundTrip<CHostInterfaceDialog>(c.Settings, c.Expected);
    }
    CHostInterfaceDialog quoted;
    quoted.Configure(
        Document("<HostInterface><ConnectMode>2</ConnectMode><HostName>a\"b\\c</HostName></HostInterface>"));
    // The table compares stored elements; this looks at the text the user sees, which must show
    // quote and backslash without added escapes.
    EXPECT_EQ(quoted.GetHostNameEdit()->text(), "a\"b\\c");
}

TEST(HostInterfaceDialogTest, InputChecks)
{
    CHostInterfaceDialog dialog;
    dialog.Configure(Document(""));
    // An empty serial number is accepted in the default USB mode.
    EXPECT_TRUE(OkButton(&dialog)->isEnabled());
    dialog.GetSerialNoEdit()->setText("12ab");
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());
    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold; the next value,
    // 4294967295, is the largest that fits.
    dialog.GetSerialNoEdit()->setText("4294967296");
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());
    dialog.GetSerialNoEdit()->setText("4294967295");
    EXPECT_TRUE(OkButton(&dialog)->isEnabled());
    dialog.GetIPButton()->click();
    // The serial number is still valid here, but in IP mode the empty host name is what counts.
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());
    // The dialog has not been shown, so isVisible would be false for its widgets in either mode.
    // isHidden tells which ones were hidden explicitly.
    EXPECT_TRUE(dialog.GetSerialNoEdit()->isHidden());
    EXPECT_TRUE(dialog.findChild<QGroupBox *>("groupBoxUSB")->isHidden());
    dialog.GetHostNameEdit()->setText("anything");
    EXPECT_TRUE(OkButton(&dialog)->isEnabled());

    // A host elsewhere is confirmed before it is taken; loopback needs no question.
    CModalAnswers answers;
    // Rejecting the question stands for the user saying no, so the OK click below must leave the
    // dialog not accepted.
    answers.OnDialog = [](QDialog *box) { box->reject(); };
    OkButton(&dialog)->click();
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(dialog.Accepted, 0);
    dialog.GetHostNameEdit()->setText("127.0.0.1:1234");
    OkButton(&dialog)->click();
    // The count is still 1 from the first click, so the loopback address raised no second
    // question.
    EXPECT_EQ(answers.DialogsShown, 1);
    EXPECT_EQ(dialog.Accepted, 1);

    EXPECT_EQ(FindDialogButtonBox(dialog.GetUSBTable()), nullptr);
}

TEST(HostInterfaceDialogTest, ListsTheProbeLibrarysProbes)
{
    // The user's server list, in a configuration folder of the test's own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Opening a file for writing does not create its folder, so the folder has to exist first.
    ASSERT_TRUE(QDir(home.path()).mkpath("telvo"));
    QFile servers(home.filePath("telvo/probes.xml"));
    ASSERT_TRUE(servers.open(QIODevice::WriteOnly));
    servers.write("<Probes version=\"1\"><Server name=\"Board server\" host=\"127.0.0.1\" port=\"1234\" "
                  "serial=\"4711\"/></Probes>");
    // The server list must be completely on disk before the dialog is built and looks for it.
    servers.close();
    // This has to be set before the dialog is built, so that the list is looked up in the
    // temporary folder and not in the user's own.
    CEnvironmentVariable config("XDG_CONFIG_HOME", home.path().toUtf8());
    ASSERT_TOOL_INSTALLED("qemu-system-arm");
    CSysVarOverride listing(VAR_ALLOW_ENUMERATE_EMUS, 1);

    CHostInterfaceDialog dialog;
    dialog.Configure(Document(""));
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    QTableWidget *usb = dialog.GetUSBTable();
    // An empty table has no item at 0, 0, so the test must stop here instead of following a null
    // pointer. More than one row is allowed.
    ASSERT_GE(usb->rowCount(), 1);
    EXPECT_EQ(usb->item(0, 0)->text(), "Telvo QEMU bridge");
    // The serial number is taken from the row itself, so the test does not depend on a fixed
    // value.
    const QString serial = usb->item(0, 2)->text();
    dialog.GetSerialNoEdit()->setText(serial);
    // Typing a listed serial number selects its row; text that matches no row clears the
    // selection, which Qt reports as -1.
    EXPECT_EQ(usb->currentRow(), 0);
    dialog.GetSerialNoEdit()->setText("12ab");
    EXPECT_EQ(usb->currentRow(), -1);
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());

    dialog.GetIPButton()->click();
    QTableWidget *ip = dialog.GetIPTable();
    // The list written above has one server, so exactly one row is expected here. Its host and
    // port attributes appear joined in the last column checked.
    ASSERT_EQ(ip->rowCount(), 1);
    EXPECT_EQ(ip->item(0, 1)->text(), "Board server");
    EXPECT_EQ(ip->item(0, 2)->text(), "4711");
    EXPECT_EQ(ip->item(0, 3)->text(), "127.0.0.1:1234");
    // Making a row current copies its address into the host field, and GetConfigStr picks it up
    // without a click on OK.
    ip->setCurrentCell(0, 0);
    EXPECT_EQ(dialog.GetHostNameEdit()->text(), "127.0.0.1:1234");
    EXPECT_TRUE(dialog.GetConfigStr().contains("<HostName>127.0.0.1:1234</HostName>"));
}

TEST(HostInterfaceDialogTest, NoListingWhenEnumerationIsOff)
{
    // This is the counterpart of the value 1 in the test above: with 0, both tables must stay
    // empty even after the dialog is shown.
    CSysVarOverride listing(VAR_ALLOW_ENUMERATE_EMUS, 0);
    CHostInterfaceDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForWindowExposed(&dialog));
    // Switching to the IP page gives its table the chance to fill, so its zero rows below are a
    // real result.
    dialog.GetIPButton()->click();
    EXPECT_EQ(dialog.GetUSBTable()->rowCount(), 0);
    EXPECT_EQ(dialog.GetIPTable()->rowCount(), 0);
}

} // namespace
