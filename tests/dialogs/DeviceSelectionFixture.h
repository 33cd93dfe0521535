#pragma once

// A small device database in the probe library's record form: names with blanks and
// parentheses, the "Unspecified" manufacturer, an unknown core id, the RV32 row, devices with two
// banks and with every bank slot of the record used, and RAM sizes at the unit edges. The records
// point into this object, which must outlive them.

#include "dialogs/DeviceList.h"
#include "platform/probe/include/vorta_api.h"

#include <array>
#include <cstring>
#include <vector>

struct DEVICE_FIXTURE_ROW
{
    const char *Manufacturer;
    const char *Name;
    U32 CoreId;
    U32 RamSize;
    std::vector<U32> BankBytes; // one block per bank
};

class CDeviceFixture
{
public:
    CDeviceFixture()
    {
        std::vector<U32> fullBanks(VORTA_DEVICE_MAX_BANKS + 1, 0x10000); // every slot, no end record
        Rows = {
            {"Unspecified", "Generic Device (rev A)", 0x030000FF, 131072, {0x80000}},
            {"ST", "STM32F407VG", 0x0E0000FF, 1024000, {0x200000, 0x100000}},
            {"ST", "stm32 l4 device", 0x0E0000FF, 1048576, {0x100000}},
            {"SiFive", "FE310 G002", 0x13FFFFFF, 0x80000000u, {}},
            {"Acme Corp", "Widget (big) ice", 0x12345678, 0, fullBanks},
            {"Unspecified", "A*B device", 0x060000FF, 65536, {0x40000}},
            {"STMicroelectronics", "STM32F103 Nice", 0x030000FF, 20480, {0x20000}},
            {"Outside Family Inc", "XYZ (rev B)", 0x1500FFFF, 8192, {0x10000}},
            {"Acme Corp", "Twin", 0x030000FF, 4096, {0x8000}},
            {"SiFive", "Twin", 0x13FFFFFF, 4096, {0x8000}},
        };
        Blocks.resize(Rows.size());
        Infos.resize(Rows.size());
        Entries.assign(Rows.size(), DEVICE_LIST_ENTRY{});
        for (size_t i = 0; i < Rows.size(); ++i) {
            RADAZIRU_DEVICE_INFO &info = Infos[i];
            memset(&info, 0, sizeof info);
            info.SizeOfStruct = VORTA_DEVICE_INFO_SIZE;
            info.sName = Rows[i].Name;
            info.sManu = Rows[i].Manufacturer;
            info.Core = Rows[i].CoreId;
            info.RamSize = Rows[i].RamSize;
            Blocks[i].resize(Rows[i].BankBytes.size());
            for (size_t bank = 0; bank < Rows[i].BankBytes.size(); ++bank) {
                Blocks[i][bank] = {{{1, Rows[i].BankBytes[bank]}, {0, 0}}};
                info.aFlashBank[bank].sBankName = "bank";
                info.aFlashBank[bank].paBlockInfo = Blocks[i][bank].data();
            }
            FillDeviceListEntry(&Entries[i], &info);
        }
    }

    int Count() const { return int(Entries.size()); }

    std::vector<DEVICE_FIXTURE_ROW> Rows;
    std::vector<std::vector<std::array<VORTA_FLASH_BLOCK_INFO, 2>>> Blocks;
    std::vector<RADAZIRU_DEVICE_INFO> Infos;
    std::vector<DEVICE_LIST_ENTRY> Entries;
};
