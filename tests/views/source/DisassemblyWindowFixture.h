/*
 * SetUp saves the colours and preferences it overrides, opens the program and reads its function
 * table before it creates the device and then the window, so the test values are in place before
 * anything is painted. TearDown destroys the window first and puts the saved values back last.
 * Tests move the PC with FakeHalt, wait with WaitFilled and compare what the window shows with
 * InstOf and ObjdumpMnemonic. Both of these draw on the one listing that Listing keeps.
 */
#pragma once

// The disassembly window offscreen on cm3_demo, its core plug-in loaded, with a fake halted
// device; colour-table entries get distinct test values, so a pixel names its role. The helpers
// read objdump's and readelf's view of the same program. RAII through SetUp and TearDown.
#include "device/Device.h"
#include "foundation/SysVars.h"
#include "gui/Colors.h"
#include "views/source/DisassemblyWindow.h"

#include "common/DeviceTestSupport.h"
#include "common/FakeHaltedDevice.h"
#include "common/ObjdumpListing.h"
#include "common/ProgramWithCore.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <memory>

namespace dasm_fixture {

const QColor kPcActive(0x12, 0x9a, 0x34);
const QColor kPcInactive(0x56, 0x78, 0x9a);
const QColor kAsmBack(0xf0, 0xf1, 0xf2);
const QColor kCallSiteActive(0xaa, 0x10, 0x20);

constexpr int kFillLimitMs = 60000;

inline QString DemoPath()
{
    return QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf");
}

// Keyed by name: of several symbols that share a name, the last one listed stays. Without readelf
// output the map is empty, which SetUp detects by looking for main.
inline std::map<std::string, READELF_FUNCTION> DemoFunctions()
{
    std::map<std::string, READELF_FUNCTION> byName;
    for (const READELF_FUNCTION &function :
         ReadElfFunctions(RunTool(QStringLiteral("readelf"), {QStringLiteral("-sW"), DemoPath()})))
        byName[function.Name] = function;
    return byName;
}

class CDisassemblyWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must run before the setters below, or TearDown would restore the test colours.
        for (int id : {COLOR_PC_ACTIVE, COLOR_PC_INACTIVE, COLOR_ASM_BACKG, COLOR_CALL_SITE_ACTIVE})
            m_SavedColors[id] = GUI_GetColor(id);
        GUI_SetColor(COLOR_PC_ACTIVE, kPcActive, false);
        GUI_SetColor(COLOR_PC_INACTIVE, kPcInactive, false);
        GUI_SetColor(COLOR_ASM_BACKG, kAsmBack, false);
        GUI_SetColor(COLOR_CALL_SITE_ACTIVE, kCallSiteActive, false);
        for (int id : {PREF_SHOW_ASM_LABELS, PREF_SHOW_ASM_SOURCE, PREF_HIDE_MAPPING_SYMBOL_LABELS,
                       PREF_SHOW_BP_BAR_ASM})
            m_SavedPrefs[id] = SysVar_GetValue(SysVar_GetRow(id));
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_BP_BAR_ASM), 1, false);
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ASM_LABELS), 1, false);
        SysVar_SetValue(SysVar_GetRow(PREF_SHOW_ASM_SOURCE), 1, false);
        SysVar_SetValue(SysVar_GetRow(PREF_HIDE_MAPPING_SYMBOL_LABELS), 1, false);

        // A fatal assertion leaves SetUp and skips the test body, but gtest still calls TearDown.
        ASSERT_EQ(m_Program.Open(DemoPath(), CProgramWithCore::ARM_CORTEX_M3), CProgramWithCore::OPENED);
        m_Functions = DemoFunctions();
        ASSERT_TRUE(m_Functions.count("main")) << "readelf is missing or failed";

        m_Device = std::make_unique<CFakeHaltedDevice>();

        m_Window = new CDisassemblyWindow(nullptr);
        m_Window->GetShowSourceAction()->setChecked(true);
        m_Window->GetShowLabelsAction()->setChecked(true);
        // Sized in line heights, so the number of rows in view does not depend on the font.
        m_Window->resize(900, 30 * m_Window->GetLineHeight());
        m_Window->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Window));
        // The PC band has kPcActive only in an active window; a test for kPcInactive deactivates
        // it itself.
        m_Window->SetActive(true);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes while the device and program it shows still exist. After a failed SetUp
        // both pointers may still be null, which delete and reset accept.
        delete m_Window;
        m_Device.reset();
        m_Program.Close();
        // Both maps are filled before SetUp's first assertion, so they are complete even when
        // SetUp failed.
        for (const auto &[id, color] : m_SavedColors)
            GUI_SetColor(id, color, false);
        for (const auto &[id, value] : m_SavedPrefs)
            SysVar_SetValue(SysVar_GetRow(id), value, false);
    }

    // The device stops at `pc` and tells the window, as the event worker does.
    void FakeHalt(U64 pc)
    {
        m_Device->HaltAt(pc, m_Window);
        QCoreApplication::processEvents();
    }
    // The colour in the middle of a visible row's band, right of any text.
    QColor RowBand(int row)
    {
        // The row must be in view, or y lies outside the image. With top row 10 and a line height
        // of 16, row 12 is sampled at y = 2 * 16 + 8 = 40.
        const QImage image = m_Window->GetCanvas()->grab().toImage();
        const int y =
            (row - m_Window->GetTopRow()) * m_Window->GetLineHeight() + m_Window->GetLineHeight() / 2;
        return QColor(image.pixel(image.width() - 3, y));
    }
    // An instruction start of a function, `index` instructions in, as objdump lists it.
    U64 InstOf(const std::string &name, size_t index)
    {
        // An unknown name throws from at().
        const READELF_FUNCTION &function = m_Functions.at(name);
        std::vector<U64> starts;
        for (const OBJDUMP_LISTING_LINE &line : Listing()) {
            if (line.Address >= function.Start && line.Address < function.Start + function.Size &&
                !line.IsData)
                starts.push_back(line.Address);
        }
        // An index past the end gives the last instruction: index 3 in a function of two gives the
        // second. The function needs at least one instruction in the listing.
        return index < starts.size() ? starts[index] : starts.back();
    }
    const std::vector<OBJDUMP_LISTING_LINE> &Listing()
    {
        // objdump runs on the first call; later calls in the same test reuse the result. An empty
        // result is not remembered, so the next call runs it again.
        if (m_Listing.empty())
            m_Listing = ParseObjdumpListing(
                RunTool(QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump")),
                        {QStringLiteral("-d"), DemoPath()}));
        return m_Listing;
    }
    // objdump's mnemonic at an address, without its width suffix.
    QString ObjdumpMnemonic(U64 address)
    {
        // The mnemonic is the text before the first tab: "ldr.w", a tab and the operands give
        // "ldr".
        for (const OBJDUMP_LISTING_LINE &line : Listing()) {
            if (line.Address == address)
                return line.Text.section(QLatin1Char('\t'), 0, 0)
                    .trimmed()
                    .remove(QRegularExpression(QStringLiteral("\\.[nw]$")));
        }
        // Not an empty string, because every row text contains that and a contains() check would
        // pass.
        return QStringLiteral("<none>");
    }
    bool WaitFilled()
    {
        // With 30 visible rows, a top row of -20 fails the first test, and a top row of 90 out of
        // 100 rows fails the second, as 120 > 100. Pending work counts as unfilled even when the
        // rows suffice.
        return WaitUntil(
            [this] {
                return m_Window->GetTopRow() >= 0 &&
                       m_Window->GetTopRow() + m_Window->GetVisibleRowCount() <= m_Window->GetRowCount() &&
                       !m_Window->IsWorkPending();
            },
            kFillLimitMs);
    }

    CProgramWithCore m_Program;
    std::unique_ptr<CFakeHaltedDevice> m_Device;
    CDisassemblyWindow *m_Window = nullptr;
    std::map<std::string, READELF_FUNCTION> m_Functions;
    std::vector<OBJDUMP_LISTING_LINE> m_Listing;
    std::map<int, QColor> m_SavedColors;
    std::map<int, U64> m_SavedPrefs;
};

} // namespace dasm_fixture
