// Fuzzing with a fixed seed and count: damaged settings and selection texts into the element
// readers, and random device records into the list-entry converter. Meant for the address
// sanitizer build, where a read past a buffer fails the run; elsewhere it checks that nothing
// crashes and every result stays within its bounds.

#include "dialogs/DeviceList.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/HostInterfaceDialog.h"
#include "dialogs/ProbeSettings.h"
#include "dialogs/SettingsElement.h"
#include "dialogs/TargetInterfaceDialog.h"
#include "platform/probe/include/vorta_api.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Two tests feed generated input to the dialogs' code. Each starts its own generator from this
// seed, so neither depends on the other having run. The text test damages a seed text and hands it
// to the readers and to three dialogs that live through the whole loop, so state left by one text
// meets the next. The record test fills a device record with noise, then points its names and bank
// lists at buffers it owns before converting it.
constexpr unsigned FUZZ_SEED = 20261217;
constexpr int FUZZ_TEXTS = 1500;
constexpr int FUZZ_RECORDS = 400;

// The first text has the settings root and three elements, the second a bare device element with
// decimal numbers. Both device names are in the text test's list, so a lightly damaged text can
// still match.
const char *const SEED_TEXTS[] = {
    "<VortaSettings>\n\t<HostInterface>\n\t\t<ConnectMode>0x2</ConnectMode>\n\t\t<USBSerialNo>0x0</"
    "USBSerialNo>\n"
    "\t\t<HostName>127.0.0.1:1234</HostName>\n\t\t<UseSerialNo>0x0</UseSerialNo>\n\t</HostInterface>\n"
    "\t<TargetDevice>\n\t\t<CoreIndex>0x0</CoreIndex>\n\t\t<Endian>0x0</Endian>\n"
    "\t\t<DeviceName>\"XYZ (rev B)\"</DeviceName>\n\t</TargetDevice>\n\t<TargetInterface>\n"
    "\t\t<TargetIF>0x1</TargetIF>\n\t\t<DRPre>0x28</DRPre>\n\t\t<IRPre>0xA</IRPre>\n"
    "\t\t<MultipleTargets>0x1</MultipleTargets>\n\t\t<Speed>7000</Speed>\n\t\t<UseAdaptive>0x0</"
    "UseAdaptive>\n"
    "\t\t<UseMaxSpeed>0x0</UseMaxSpeed>\n\t</TargetInterface>\n</VortaSettings>\n",
    "<TargetDevice>\n<CoreIndex>0</CoreIndex>\n<Endian>1</Endian>\n<DeviceName>\"Twin\"</DeviceName>\n</"
    "TargetDevice>",
};
const char SPECIALS[] = "<>/&;\"'\\\n\t 0x*?!-=[]";

QByteArray Mutate(std::mt19937 &random, QByteArray text)
{
    const int edits = int(random() % 8) + 1;
    // An edit can empty the text, for example a truncation at 0, and the position below would then
    // be a remainder by zero.
    for (int i = 0; i < edits && !text.isEmpty(); ++i) {
        const qsizetype at = qsizetype(random() % quint32(text.size()));
        switch (random() % 5) {
        case 0:
            text[at] = char(random() % 256);
            break;
        case 1:
            text.insert(at, SPECIALS[random() % (sizeof SPECIALS - 1)]);
            break;
        case 2:
            text.remove(at, qsizetype(random() % 16));
            break;
        case 3:
            text.truncate(at);
            break;
        default:
            text.insert(at, QByteArray(int(random() % 2000), char('a' + random() % 26)));
            break;
        }
    }
    return text;
}

TEST(DialogsFuzz, SettingsAndSelectionTexts)
{
    std::mt19937 random(FUZZ_SEED);
    CTargetInterfaceDialog target;
    CHostInterfaceDialog host;
    // The third entry stays zeroed, so the list also holds a device with an empty name.
    std::vector<DEVICE_LIST_ENTRY> entries(3, DEVICE_LIST_ENTRY{});
    strcpy(entries[0].Name, "Twin");
    strcpy(entries[1].Name, "XYZ (rev B)");
    CDeviceSelectionDialog devices(nullptr, entries.data(), int(entries.size()), QString());
    for (int i = 0; i < FUZZ_TEXTS; ++i) {
        const QByteArray bytes = Mutate(random, QByteArray(SEED_TEXTS[i % 2]));
        const QString text = QString::fromLatin1(bytes);
        const PROBE_SETTINGS settings = ProbeSettings_Read(text);
        ProbeSettings_HostSummary(settings);
        ProbeSettings_TargetInterfaceSummary(settings);
        ProbeSettings_DeviceSummary(settings);
        // A new copy for each text, so one replacement does not change the target of the next.
        QString copy = QString::fromLatin1(SEED_TEXTS[0]);
        ProbeSettings_ReplaceElement(&copy, text);
        target.Configure(text);
        EXPECT_LT(target.GetConfigStr().size(), SETTINGS_ELEMENT_CAPACITY);
        host.Configure(text);
        EXPECT_LT(host.GetConfigStr().size(), SETTINGS_ELEMENT_CAPACITY);
        devices.ApplySelectionText(text);
        // Qt gives -1 for a box without a selection; a damaged endian value must not lead there.
        EXPECT_GE(devices.GetEndianBox()->currentIndex(), 0);
        GetTagText(text, QStringLiteral("DeviceName"));
    }
}

TEST(DialogsFuzz, RandomDeviceRecords)
{
    std::mt19937 random(FUZZ_SEED);
    std::vector<QByteArray> texts;
    std::vector<std::vector<VORTA_FLASH_BLOCK_INFO>> blocks;
    for (int i = 0; i < FUZZ_RECORDS; ++i) {
        RADAZIRU_DEVICE_INFO info;
        // The noise covers pointers too. The names and bank pointers are overwritten below, before
        // the converter can follow them.
        for (size_t b = 0; b < sizeof info; ++b)
            reinterpret_cast<unsigned char *>(&info)[b] = static_cast<unsigned char>(random());
        texts.clear();
        blocks.clear();
        texts.reserve(2 + VORTA_DEVICE_MAX_BANKS + 1);
        blocks.reserve(VORTA_DEVICE_MAX_BANKS + 1);
        auto randomText = [&]() -> const char * {
            if (random() % 4 == 0)
                return nullptr;
            QByteArray text(int(random() % 400), 'x');
            for (char &c : text)
                c = char(1 + random() % 255);
            // The record keeps a bare pointer, so the text must outlive this lambda; it stays in
            // texts until the next record.
            texts.push_back(text);
            return texts.back().constData();
        };
        info.sName = randomText();
        info.sManu = randomText();
        for (VORTA_FLASH_BANK_INFO &bank : info.aFlashBank) {
            bank.sBankName = random() % 8 == 0 ? nullptr : "bank";
            // Some lists end early, some run to the reader's bound without an end.
            const bool ended = random() % 2 == 0;
            // An open list holds exactly as many blocks as the reader's bound, so reading one more
            // leaves the heap buffer, which the address sanitizer reports.
            std::vector<VORTA_FLASH_BLOCK_INFO> list(ended ? random() % 6 : DEVICE_LIST_MAX_BLOCKS);
            // Setting the low bit keeps the first member from being 0, so a random block cannot
            // pass for the end record {0, 0}.
            for (VORTA_FLASH_BLOCK_INFO &block : list)
                block = {U32(random()) | 1u, U32(random())};
            if (ended)
                list.push_back({0, 0});
            blocks.push_back(std::move(list));
            bank.paBlockInfo = random() % 8 == 0 ? nullptr : blocks.back().data();
        }
        DEVICE_LIST_ENTRY entry{};
        const U32 total = FillDeviceListEntry(&entry, &info);
        EXPECT_EQ(total, entry.FlashSize);
        // strnlen returns the full array size when it finds no NUL, so a smaller result proves
        // that the text ends inside its array.
        EXPECT_LT(strnlen(entry.Name, sizeof entry.Name), sizeof entry.Name);
        EXPECT_LT(strnlen(entry.Manufacturer, sizeof entry.Manufacturer), sizeof entry.Manufacturer);
        EXPECT_LT(strnlen(entry.FlashSizeText, sizeof entry.FlashSizeText), sizeof entry.FlashSizeText);
    }
}

} // namespace
