/*
 * Converts the probe library's device records into the fixed-size entries of the device list, and
 * supplies the text helpers for showing, filtering and storing them. A record is read in place
 * through its struct layout, which the assertions pin at compile time. The helpers keep no state
 * between calls, and the core name lookup is the one that asks the probe library.
 */
#include "dialogs/DeviceList.h"

#include "foundation/SizeText.h"
#include "platform/probe/include/vorta_api.h"

#include <QMap>

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The device record is read at the probe library's fixed offsets.
static_assert(offsetof(RADAZIRU_DEVICE_INFO, sName) == 8);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, RamSize) == 36);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, sManu) == 40);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, Core) == 560);
static_assert(offsetof(RADAZIRU_DEVICE_INFO, aFlashBank) == 568);
static_assert(sizeof(VORTA_FLASH_BANK_INFO) == 40 && offsetof(VORTA_FLASH_BANK_INFO, paBlockInfo) == 24);
// The bank loop runs to DEVICE_LIST_MAX_BANKS, so this equality keeps it inside the record's
// array.
static_assert(std::size(RADAZIRU_DEVICE_INFO{}.aFlashBank) == DEVICE_LIST_MAX_BANKS);

// Copies at most capacity - 1 bytes and terminates the result, so capacity must be at least 1; a
// longer source is cut.
void CopyText(char *destination, size_t capacity, const char *source)
{
    if (!source)
        return;
    const size_t length = strnlen(source, capacity - 1);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

} // namespace

// Returns 0 for a null argument as well as for a device without flash, so the result alone does
// not tell the two apart.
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
        // A bank without a name ends the list, while a named bank without block data is merely
        // skipped.
        if (!record.sBankName)
            break;
        if (!record.paBlockInfo)
            continue;
        U64 bankSize = 0;
        // Each pair describes a run of equal blocks, and a count of 0 ends the list. Runs of 4 x
        // 16,384, 1 x 65,536 and 7 x 131,072 bytes add up to 1,048,576.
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
    // The entry's field has 32 bits, so a total of 4 GiB or more is stored as 0xFFFFFFFF instead
    // of wrapping to a small number.
    entry->FlashSize = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : U32(total);
    return entry->FlashSize;
}

QString DeviceList_GetCoreName(U32 coreId)
{
    // The probe library names its own core ids; an id it does not know has no name.
    char name[64] = {};
    RADAZIRU_Core2CoreName(coreId, name, sizeof name);
    return name[0] ? QString::fromLatin1(name) : QStringLiteral("???");
}

QString FormatMemorySize(U32 bytes)
{
    constexpr U32 KIB = 1024;
    // The division drops the remainder: 1,536 bytes show as "1 KB", while 1,572,864 bytes reach
    // the second branch and show as "1.5 MB".
    const U32 kib = bytes / KIB;
    if (kib < KIB)
        return QString::number(kib) + QStringLiteral(" KB");
    return QString::number(double(bytes) / double(KIB * KIB), 'g', 6) + QStringLiteral(" MB");
}

bool MatchFilterText(const QString &cellText, const QString &filter, bool exact)
{
    if (filter.isEmpty())
        return true;
    // The asterisk forms are tested before `exact`, so they work as wildcards for exact columns
    // too.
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
    // The map iterates in key order, which does the sorting, and an insert under an existing key
    // replaces the earlier spelling.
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
    // The closing tag is searched from the beginning of the text, so one that stands before the
    // opening tag makes the result empty.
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
