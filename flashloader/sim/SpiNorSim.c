/*
 * Models a serial NOR flash in memory, with SpiNorSim_Exec carrying out one command per call on
 * the caller's SPI_NOR_SIM and array. SpiNorSim_Init comes first; after that, a program, erase or
 * status write needs a preceding 0x06, which sets WEL, and uses it up. Such a change takes effect
 * at once but leaves the flash busy for Config.BusyPolls status reads, so time advances only when
 * the caller polls with 0x05 or 0x70. Exec returns nothing: refusals show in NumRejected,
 * NumIgnoredBytes, the status bits and the log.
 */
#include "flashloader/sim/SpiNorSim.h"

/* Values of Config.Format with a behaviour of their own. The same number indexes _aBlockProtect
   unchecked, so it must stay within 0 to 10. */
enum
{
    _FORMAT_FLAG_STATUS = 0,
    _FORMAT_ERROR_IN_SR1 = 2,
    _FORMAT_CMP = 3,
    _FORMAT_GLOBAL_LOCK = 10
};

/* Block-protect bits of SR1 per format; quad-enable and complement-protect bits. */
static const U8 _aBlockProtect[11] = {0x5C, 0x5C, 0x1C, 0x1C, 0x3C, 0x1C, 0x7C, 0x1C, 0x3C, 0x0C, 0x10};

/* The three mask helpers return 0 for a format without the bit, so callers can OR the masks
   together or test them without a separate format check. */
static U32 _QEBitSR1(U32 Format)
{
    return Format == 4 ? 0x40 : 0;
}
static U32 _QEBitSR2(U32 Format)
{
    return Format == 6 ? 0x02 : 0;
}
static U32 _CMPBitSR2(U32 Format)
{
    return Format == _FORMAT_CMP ? 0x40 : 0;
}

void SpiNorSim_ClearLog(SPI_NOR_SIM *pSim)
{
    pSim->NumLog = 0;
}

/* Copies the configuration but keeps only the pointer to pArray, which must outlive the model and
   hold DevSize bytes. The array's contents are left as they are, so a blank flash has to be filled
   with 0xFF by the caller. InjectError is cleared here, so set it afterwards. */
void SpiNorSim_Init(SPI_NOR_SIM *pSim, const SPI_NOR_SIM_CONFIG *pConfig, U8 *pArray)
{
    pSim->Config = *pConfig;
    pSim->pArray = pArray;
    pSim->SR1 = pConfig->SR1 & 0xFC; /* not busy, no write enable */
    pSim->SR2 = pConfig->SR2;
    pSim->FlagStatus = 0x80;
    pSim->WEL = 0;
    pSim->Is4BMode = 0;
    pSim->BankReg = (U8)pConfig->BankReg;
    pSim->IsGloballyLocked = pConfig->Format == _FORMAT_GLOBAL_LOCK;
    pSim->InjectError = 0;
    pSim->BusyLeft = 0;
    pSim->NumRejected = 0;
    pSim->NumIgnoredBytes = 0;
    pSim->NumLog = 0;
}

int SpiNorSim_IsProtected(const SPI_NOR_SIM *pSim, U32 Addr)
{
    U32 Format = pSim->Config.Format;
    int InUpperHalf = Addr >= pSim->Config.DevSize / 2;
    int HasBP = (pSim->SR1 & _aBlockProtect[Format]) != 0;
    /* Any block-protect bit protects the upper half; the complement bit protects the other part. */
    int IsProtected = HasBP && InUpperHalf;
    /* With the complement bit set, block-protect bits leave the upper half writable and lock the
       lower one; without block-protect bits the whole device is locked. In format 3, SR1 0x04 with
       SR2 0x40 protects only the lower half. */
    if (_CMPBitSR2(Format) && (pSim->SR2 & _CMPBitSR2(Format))) {
        IsProtected = HasBP ? !InUpperHalf : 1;
    }
    return IsProtected || pSim->IsGloballyLocked;
}

static void _Log(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, U32 NumData)
{
    if (pSim->NumLog < SPI_NOR_SIM_LOG_CAPACITY) {
        SPI_NOR_SIM_LOG_ENTRY *p = &pSim->aLog[pSim->NumLog];
        p->Cmd = (U8)Cmd;
        p->NumAddrBytes = (U8)NumAddrBytes;
        p->Reserved = 0;
        p->Addr = Addr;
        p->NumData = NumData;
    }
    /* Counts on past the capacity, so a NumLog above SPI_NOR_SIM_LOG_CAPACITY tells that later
       entries were dropped. */
    pSim->NumLog++;
}

static void _StartBusy(SPI_NOR_SIM *pSim)
{
    pSim->WEL = 0;
    pSim->BusyLeft = pSim->Config.BusyPolls;
}

static U8 _StatusSR1(const SPI_NOR_SIM *pSim)
{
    /* Bits 0 and 1 are computed from BusyLeft and WEL at each read; the stored SR1 never supplies
       them. */
    return (U8)((pSim->SR1 & 0xFC) | (pSim->WEL ? 0x02 : 0) | (pSim->BusyLeft ? 0x01 : 0));
}

/* The offset a command addresses, or -1 when its address length does not fit the flash's mode. */
static I32 _Offset(const SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes)
{
    int Wants4 = Cmd == 0x12 || Cmd == 0xDC || Cmd == 0x13 || pSim->Is4BMode || (pSim->BankReg & 0x80) ||
                 pSim->Config.Only4ByteAddress;
    if ((Cmd == 0x12 || Cmd == 0xDC) && !pSim->Config.Has4BCommands) {
        return -1;
    }
    if (NumAddrBytes != (Wants4 ? 4u : 3u)) {
        return -1;
    }
    if (NumAddrBytes == 3) {
        Addr &= 0xFFFFFF;
    }
    /* The mask wraps addresses beyond the device and needs DevSize to be a power of two: with
       0x400000, address 0x412345 becomes 0x012345. */
    return (I32)(Addr & (pSim->Config.DevSize - 1));
}

static int _CanModify(SPI_NOR_SIM *pSim)
{
    if (!pSim->WEL || pSim->BusyLeft) {
        pSim->NumRejected++;
        return 0;
    }
    return 1;
}

/* The injected failure of a program or erase: the format's error bits, no change to the array. */
static int _FailIfInjected(SPI_NOR_SIM *pSim, int IsErase)
{
    if (!pSim->InjectError) {
        return 0;
    }
    pSim->InjectError = 0;
    if (pSim->Config.Format == _FORMAT_FLAG_STATUS) {
        pSim->FlagStatus |= IsErase ? 0x20 : 0x10;
    } else if (pSim->Config.Format == _FORMAT_ERROR_IN_SR1) {
        pSim->SR1 |= IsErase ? 0x20 : 0x40;
    }
    _StartBusy(pSim);
    return 1;
}

/* The offset a program or erase changes, or -1 when the flash ignores it (bad address length, no
   write enable, busy) or fails it by injection. */
static I32 _StartChange(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, int IsErase)
{
    I32 Offset = _Offset(pSim, Cmd, Addr, NumAddrBytes);
    if (Offset < 0) {
        pSim->NumRejected++;
        return -1;
    }
    /* The order matters: an injected failure is consumed only by a command that had a valid
       address, write enable and an idle flash. */
    if (!_CanModify(pSim) || _FailIfInjected(pSim, IsErase)) {
        return -1;
    }
    return Offset;
}

static void _Program(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, const U8 *pData, U32 NumData)
{
    I32 Offset = _StartChange(pSim, Cmd, Addr, NumAddrBytes, 0);
    U32 PageStart;
    U32 i;
    if (Offset < 0) {
        return;
    }
    /* With 256-byte pages, four bytes at 0x1FE land at 0x1FE, 0x1FF, 0x100 and 0x101. */
    PageStart = (U32)Offset & ~(pSim->Config.PageSize - 1);
    for (i = 0; i < NumData; i++) {
        /* Like a real page buffer: bytes past the page's end wrap to its start. */
        U32 a = PageStart + (((U32)Offset - PageStart + i) & (pSim->Config.PageSize - 1));
        if (SpiNorSim_IsProtected(pSim, a)) {
            pSim->NumIgnoredBytes++;
            continue;
        }
        /* Programming can only clear bits: 0xF0 programmed with 0x3C becomes 0x30. Getting ones
           back takes an erase. */
        pSim->pArray[a] &= pData[i];
    }
    _StartBusy(pSim);
}

static void _Erase(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, U32 Size)
{
    I32 Offset = _StartChange(pSim, Cmd, Addr, NumAddrBytes, 1);
    U32 Start;
    U32 i;
    if (Offset < 0) {
        return;
    }
    Start = (U32)Offset & ~(Size - 1);
    /* Testing both ends is enough, since protection changes only at the middle of the device. A
       refused erase still clears WEL and goes busy, but sets no error bit. */
    if (SpiNorSim_IsProtected(pSim, Start) || SpiNorSim_IsProtected(pSim, Start + Size - 1)) {
        pSim->NumRejected++;
        _StartBusy(pSim);
        return;
    }
    for (i = 0; i < Size; i++) {
        pSim->pArray[Start + i] = 0xFF;
    }
    _StartBusy(pSim);
}

static void _WriteStatus(SPI_NOR_SIM *pSim, int IsSR2, const U8 *pData, U32 NumData)
{
    U32 Format = pSim->Config.Format;
    /* An empty write returns before _CanModify, so it is not counted as rejected and keeps WEL. */
    if (NumData == 0 || !_CanModify(pSim)) {
        return;
    }
    if (IsSR2) {
        U32 Writable = _QEBitSR2(Format) | _CMPBitSR2(Format);
        pSim->SR2 = (U8)((pSim->SR2 & ~Writable) | (pData[0] & Writable));
    } else {
        /* Bits outside the mask keep their value. In format 3 the mask is 0x9C, so writing 0xFF
           over 0x00 stores 0x9C. */
        U32 Writable = _aBlockProtect[Format] | _QEBitSR1(Format) | 0x80;
        pSim->SR1 = (U8)((pSim->SR1 & ~Writable) | (pData[0] & Writable));
        if (NumData > 1 && (_QEBitSR2(Format) | _CMPBitSR2(Format))) {
            U32 Writable2 = _QEBitSR2(Format) | _CMPBitSR2(Format);
            pSim->SR2 = (U8)((pSim->SR2 & ~Writable2) | (pData[1] & Writable2));
        }
    }
    _StartBusy(pSim);
}

static void _Read(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, U8 *pData, U32 NumData)
{
    I32 Offset = _Offset(pSim, Cmd, Addr, NumAddrBytes);
    U32 i;
    if (Offset < 0) {
        pSim->NumRejected++;
        return;
    }
    for (i = 0; i < NumData; i++) {
        pData[i] = pSim->pArray[((U32)Offset + i) & (pSim->Config.DevSize - 1)];
    }
}

static void _Fill(U8 *pData, U32 NumData, U8 Value)
{
    U32 i;
    for (i = 0; i < NumData; i++) {
        pData[i] = Value;
    }
}

void SpiNorSim_Exec(SPI_NOR_SIM *pSim, U32 Cmd, U32 Addr, U32 NumAddrBytes, U8 *pData, U32 NumData,
                    int IsWrite)
{
    U32 i;
    /* Logged before any check, so rejected commands appear too. */
    _Log(pSim, Cmd, Addr, NumAddrBytes, NumData);
    if (pSim->BusyLeft && Cmd != 0x05 && Cmd != 0x70) {
        pSim->NumRejected++; /* a busy flash ignores everything but status reads */
        if (!IsWrite) {
            _Fill(pData, NumData, 0xFF);
        }
        return;
    }
    switch (Cmd) {
    case 0x9F:
        for (i = 0; i < NumData; i++) {
            pData[i] =
                i < pSim->Config.NumIdBytes && i < SPI_NOR_SIM_MAX_ID_BYTES ? pSim->Config.aId[i] : 0xFF;
        }
        break;
    case 0x05:
        /* The reply is built before the count drops: with BusyPolls 1, the first read after a
           change shows busy and the second ready. */
        _Fill(pData, NumData, _StatusSR1(pSim));
        if (pSim->BusyLeft) {
            pSim->BusyLeft--;
        }
        break;
    case 0x70:
        /* Bit 7 is the inverse of busy here, set when ready; the error bits below it stay until
           0x50. */
        _Fill(pData, NumData, (U8)((pSim->FlagStatus & 0x7F) | (pSim->BusyLeft ? 0 : 0x80)));
        if (pSim->BusyLeft) {
            pSim->BusyLeft--;
        }
        break;
    case 0x35:
        _Fill(pData, NumData, pSim->SR2);
        break;
    case 0x16:
        _Fill(pData, NumData, pSim->Config.HasBankReg ? pSim->BankReg : 0xFF);
        break;
    case 0x01:
        _WriteStatus(pSim, 0, pData, NumData);
        break;
    case 0x31:
        _WriteStatus(pSim, 1, pData, NumData);
        break;
    case 0x06:
        pSim->WEL = 1;
        break;
    case 0x04:
        pSim->WEL = 0;
        break;
    case 0x50:
        pSim->FlagStatus &= 0x80;
        break;
    case 0x30:
        /* Clears the error bits of format 2, which a status write cannot reach because they lie
           outside its mask. */
        pSim->SR1 &= (U8)~0x60;
        break;
    case 0xB7:
    case 0xE9:
        if (!pSim->Config.HasModeSwitch) {
            pSim->NumRejected++;
        } else {
            /* The mode persists and changes the address length _Offset demands from 0x02, 0xD8,
               0x20 and 0x03. */
            pSim->Is4BMode = Cmd == 0xB7;
        }
        break;
    case 0x98:
        if (_CanModify(pSim)) {
            pSim->IsGloballyLocked = 0;
            /* Unlocking uses up WEL but, unlike the other changes, starts no busy phase. */
            pSim->WEL = 0;
        }
        break;
    case 0x02:
    case 0x12:
        _Program(pSim, Cmd, Addr, NumAddrBytes, pData, NumData);
        break;
    case 0xD8:
    case 0xDC:
        _Erase(pSim, Cmd, Addr, NumAddrBytes, pSim->Config.SectorSize);
        break;
    case 0x20:
        _Erase(pSim, Cmd, Addr, NumAddrBytes, 0x1000);
        break;
    case 0x03:
    case 0x13:
        _Read(pSim, Cmd, Addr, NumAddrBytes, pData, NumData);
        break;
    case 0xFF:
        break; /* mode reset: leaves continuous-read mode, which the model does not have */
    default:
        pSim->NumRejected++;
        if (!IsWrite) {
            _Fill(pData, NumData, 0xFF);
        }
        break;
    }
}
