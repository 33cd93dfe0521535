#include "dialogs/DeviceList.h"

#include "foundation/SizeText.h"
#include "platform/probe/include/vorta_api.h"

#include <QMap>

#include <cstddef>
#include <cstring>

namespace {

struct CORE_NAME_ROW
{
    U32 CoreId;
    const char *Name;
};

// The first row of an id names it; RV32 is listed twice on purpose (the lookup takes the first).
constexpr CORE_NAME_ROW CORE_NAME_TABLE[] = {
    {0x00000000, "None"},
    {0xFFFFFFFF, "Any"},
    {0x010000FF, "Cortex-M1"},
    {0x030000FF, "Cortex-M3"},
    {0x03000010, "Cortex-M3"},
    {0x03000011, "Cortex-M3"},
    {0x03000020, "Cortex-M3"},
    {0x03000021, "Cortex-M3"},
    {0x05FFFFFF, "XScale"},
    {0x060000FF, "Cortex-M0"},
    {0x060100FF, "Cortex-M23"},
    {0x07FFFFFF, "ARM7"},
    {0x070000FF, "ARM7TDMI"},
    {0x0700003F, "ARM7TDMI"},
    {0x0700004F, "ARM7TDMI"},
    {0x070001FF, "ARM7TDMI-S"},
    {0x0700013F, "ARM7TDMI-S"},
    {0x0700014F, "ARM7TDMI-S"},
    {0x080000FF, "Cortex-A8"},
    {0x080800FF, "Cortex-A7"},
    {0x080900FF, "Cortex-A9"},
    {0x080A00FF, "Cortex-A12"},
    {0x080B00FF, "Cortex-A15"},
    {0x080C00FF, "Cortex-A17"},
    {0x09FFFFFF, "ARM9"},
    {0x090001FF, "ARM9TDMI-S"},
    {0x092000FF, "ARM920T"},
    {0x092200FF, "ARM922T"},
    {0x092601FF, "ARM926EJ-S"},
    {0x094601FF, "ARM946E-S"},
    {0x096601FF, "ARM966E-S"},
    {0x096801FF, "ARM968E-S"},
    {0x0BFFFFFF, "ARM11"},
    {0x0B36FFFF, "ARM1136"},
    {0x0B3602FF, "ARM1136J"},
    {0x0B3603FF, "ARM1136J-S"},
    {0x0B3606FF, "ARM1136JF"},
    {0x0B3607FF, "ARM1136JF-S"},
    {0x0B56FFFF, "ARM1156"},
    {0x0B76FFFF, "ARM1176"},
    {0x0B7602FF, "ARM1176J"},
    {0x0B7603FF, "ARM1176J-S"},
    {0x0B7606FF, "ARM1176JF-S"},
    {0x0B7607FF, "ARM1176JF-S"},
    {0x0C0000FF, "Cortex-R4"},
    {0x0C0100FF, "Cortex-R5"},
    {0x0C0200FF, "Cortex-R8"},
    {0x0DFFFFFF, "RX"},
    {0x0D00FFFF, "RX610"},
    {0x0D01FFFF, "RX62N"},
    {0x0D02FFFF, "RX62T"},
    {0x0D03FFFF, "RX63N"},
    {0x0D04FFFF, "RX630"},
    {0x0D05FFFF, "RX63T"},
    {0x0D06FFFF, "RX621"},
    {0x0D07FFFF, "RX62G"},
    {0x0D08FFFF, "RX631"},
    {0x0D09FFFF, "RX65N"},
    {0x0D10FFFF, "RX210"},
    {0x0D11FFFF, "RX21A"},
    {0x0D12FFFF, "RX220"},
    {0x0D13FFFF, "RX230"},
    {0x0D14FFFF, "RX231"},
    {0x0D15FFFF, "RX23T"},
    {0x0D16FFFF, "RX24T"},
    {0x0D20FFFF, "RX111"},
    {0x0D21FFFF, "RX110"},
    {0x0D22FFFF, "RX113"},
    {0x0D23FFFF, "RX130"},
    {0x0D30FFFF, "RX64M"},
    {0x0D31FFFF, "RX71M"},
    {0x0E0000FF, "Cortex-M4"},
    {0x0E0100FF, "Cortex-M7"},
    {0x0E0200FF, "Cortex-M33"},
    {0x0E0300FF, "Cortex-M55"},
    {0x0E0400FF, "STAR"},
    {0x0F0000FF, "Cortex-A5"},
    {0x1400FFFF, "Cortex-A53"},
    {0x1401FFFF, "Cortex-A57"},
    {0x1402FFFF, "Cortex-A72"},
    {0x10FFFFFF, "PowerPC"},
    {0x10FF00FF, "PowerPC (Nexus 1)"},
    {0x10FF01FF, "PowerPC (Nexus 2)"},
    {0x11FFFFFF, "MIPS"},
    {0x1100FFFF, "M4K"},
    {0x1101FFFF, "MicroAptiv"},
    {0x1102FFFF, "M14K"},
    {0x12FFFFFF, "CIP51"},
    {0x1200FFFF, "CIP51"},
    {0x13FFFFFF, "RV32"},
    {0x13FFFFFF, "RV32"},
    {0x1300FFFF, "RV64"},
    {0x1500FFFF, "BT5511"},
};
static_assert(std::size(CORE_NAME_TABLE) == 93, "core-name table rows");

// The device record is read at the probe library's fixed offsets.
static_assert(offsetof(RADAZIRU_DEVICE_INFO, sName) == 8);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, RamSize) == 36);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, sManu) == 40);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, Core) == 560);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, aFlashBank) == 568);
static_assert(sizeof(VORTA_FLASH_BANK_INFO) == 40 && offsetof(VORTA_FLASH_BANK_INFO, paBlockInfo) == 24);
static_assert(std::size(RADAZIRU_DEVICE_INFO{}.aFlashBank) == DEVICE_LIST_MAX_BANKS);

void CopyText(char *destination, size_t capacity, const char *source)
{
    if (!source)
        return;
    const size_t length = strnlen(source, capacity - 1);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

} // namespace

U32 FillDeviceListEntry(DEVICE_LIST_ENTRY *entry, const void *deviceInfo)
{
    if (!entry || !deviceInfo)
        return 0;
    const auto *info = static_cast<const RADAZIRU_DEVICE_INFO *>(deviceInfo);
    CopyText(entry->Name, sizeof entry->Name, info->sName);
    CopyText(entry->Manufacturer, sizeof entry->Manufacturer, info->sManu);
    entry->CoreId = info->Core;
    entry->RamSize = info->RamSize;
    // Bank sizes are summed in 64 bits, so that a large device neither wraps its text nor its key.
    QByteArray text;
    U64 total = 0;
    for (int bank = 0; bank < DEVICE_LIST_MAX_BANKS; ++bank) {
        const VORTA_FLASH_BANK_INFO &record = info->aFlashBank[bank];
        if (!record.sBankName)
            break;
        if (!record.paBlockInfo)
            continue;
        U64 bankSize = 0;
        for (int block = 0; block < DEVICE_LIST_MAX_BLOCKS && record.paBlockInfo[block].NumBlocks != 0;
             ++block)
            bankSize += U64(record.paBlockInfo[block].NumBlocks) * record.paBlockInfo[block].BlockSize;
        total += bankSize;
        char sizeText[64];
        Str_FormatSize(I64(bankSize), sizeText);
        if (!text.isEmpty())
            text += " + ";
        text += sizeText;
    }
    if (text.isEmpty())
        text = "-";
    CopyText(entry->FlashSizeText, sizeof entry->FlashSizeText, text.constData());
    entry->FlashSize = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(total);
    return entry->FlashSize;
}

QString DeviceList_GetCoreName(U32 coreId)
{
    for (const CORE_NAME_ROW &row : CORE_NAME_TABLE) {
        if (row.CoreId == coreId)
            return QString::fromLatin1(row.Name);
    }
    return QStringLiteral("???");
}

int DeviceList_GetCoreNameCount()
{
    return int(std::size(CORE_NAME_TABLE));
}

QString FormatMemorySize(U32 bytes)
{
    constexpr U32 KIB = 1024;
    const U32 kib = bytes / KIB;
    if (kib < KIB)
        return QString::number(kib) + QStringLiteral(" KB");
    return QString::number(double(bytes) / double(KIB * KIB), 'g', 6) + QStringLiteral(" MB");
}

bool MatchFilterText(const QString &cellText, const QString &filter, bool exact)
{
    if (filter.isEmpty())
        return true;
    if (filter.startsWith(QLatin1Char('*')))
        return cellText.endsWith(filter.mid(1), Qt::CaseInsensitive);
    if (filter.endsWith(QLatin1Char('*')))
        return cellText.startsWith(filter.left(filter.size() - 1), Qt::CaseInsensitive);
    if (exact)
        return cellText.compare(filter, Qt::CaseInsensitive) == 0;
    return cellText.contains(filter, Qt::CaseInsensitive);
}

QStringList SortCaseInsensitive(const QStringList &list)
{
    QMap<QString, QString> byLowerCase;
    for (const QString &entry : list)
        byLowerCase.insert(entry.toLower(), entry);
    return byLowerCase.values();
}

QString GetTagText(const QString &text, const QString &tag)
{
    const QString opening = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString closing = QStringLiteral("</") + tag + QLatin1Char('>');
    const qsizetype openAt = text.indexOf(opening);
    if (openAt < 0)
        return QString();
    const qsizetype start = openAt + opening.size();
    const qsizetype end = text.indexOf(closing);
    if (end < 0 || start >= end)
        return QString();
    return text.mid(start, end - start);
}

void AppendTagText(QString &text, const QString &tag, const QString &value, bool opening)
{
    QString element;
    if (!value.isEmpty())
        element =
            QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
    else if (opening)
        element = QLatin1Char('<') + tag + QLatin1Char('>');
    else
        element = QStringLiteral("</") + tag + QLatin1Char('>');
    if (text.isEmpty())
        text = element;
    else
        text += QLatin1Char('\n') + element;
}
