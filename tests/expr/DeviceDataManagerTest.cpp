// The device data manager against a scripted probe: one read job per invalid run, answers
// replayed to every waiting requester, failed reads answered from the cache until the next halt,
// refusals answered, forgotten requests, and the caches alone while disconnected.

#include "DataAnswers.h"
#include "ReadRunCases.h"
#include "common/DeviceTestSupport.h"
#include "common/FakeProbe.h"

#include "device/Device.h"
#include "device/memory/MemImage.h"
#include "device/registers/RegCache.h"
#include "expr/DeviceDataManager.h"
#include "platform/core/common/core_plugin_api.h"
#include "program/links/CoreLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr U64 kRam = 0x20000000;
constexpr U64 kNoMemory = 0x30000000; // the scripted target has nothing here: reads fail

// A connected, halted target without the device thread: posted jobs wait until RunJobs.
class DataManagerFake : public ::testing::Test
{
protected:
    CFakeProbe m_Probe;
    CORE_STATIC_INFO m_Info{};
    std::unique_ptr<CDevice> m_Device;
    CDeviceDataManager *m_Manager = nullptr;

    void SetUp() override
    {
        m_Info.AddrSize = 4;
        m_Info.InstAlign = 2;
        m_Device = MakeHaltedDevice(&m_Probe, &m_Info);
        m_Manager = CDeviceDataManager::GetInstance();
        DeviceListeners_SetDataManager(m_Manager);
        m_Manager->DropAllRequests();
        MemImage_SelectLayout(Image(), 4);
        MemImage_Init(Image(), 0);
        RegCache_Free(Regs());
        m_Probe.SetMemory(kRam, Pattern(0x100));
    }
    void TearDown() override
    {
        m_Manager->DropAllRequests();
        m_Device.reset();
        DrainEvents();
    }
    MEM_IMAGE *Image() { return m_Device->GetMemory().GetImage(); }
    REG_CACHE *Regs() { return m_Device->GetRegisters().GetRegCache(); }
    int Queued(int type)
    {
        int n = 0;
        while (m_Device->FindQueuedJob(type, 4, n) >= 0)
            n++;
        return n;
    }
    void RunJobs()
    {
        m_Device->ProcessJobQueue();
        DrainEvents();
    }
    std::vector<U8> Statuses(U64 address, U32 length)
    {
        std::vector<U8> statuses(length);
        MemImage_Read(Image(), nullptr, address, length, nullptr, statuses.data());
        return statuses;
    }
    int ReadAsync(CDataAnswers &requester, U64 address, U32 length, const char *zone = nullptr)
    {
        return m_Manager->ReadMemAsync(&requester, address, length, zone, 0, 0, 0, JOB_QUEUE_AUTO);
    }
};

} // namespace

TEST_F(DataManagerFake, RequestersOfTheSameBytesShareOneRead)
{
    CDataAnswers first, second;
    EXPECT_EQ(ReadAsync(first, kRam, 16), DATA_PENDING);
    EXPECT_EQ(ReadAsync(second, kRam, 16), DATA_PENDING);
    // Asking again before the answer is queued once.
    EXPECT_EQ(ReadAsync(first, kRam, 16), DATA_PENDING);
    EXPECT_EQ(Queued(JT_READ_MEM), 1);
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 2);
    EXPECT_EQ(Statuses(kRam, 16), std::vector<U8>(16, DATA_PENDING));
    RunJobs();
    for (const CDataAnswers *answers : {&first, &second}) {
        ASSERT_EQ(answers->Memory.size(), 1u);
        EXPECT_EQ(answers->Memory[0].Address, kRam);
        EXPECT_EQ(answers->Memory[0].Data, Pattern(16));
        EXPECT_EQ(answers->Memory[0].Statuses, std::vector<U8>(16, DATA_VALID));
    }
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    // Now the cache answers at once, without a job.
    EXPECT_EQ(ReadAsync(first, kRam + 4, 8), DATA_VALID);
    EXPECT_EQ(Queued(JT_READ_MEM), 0);
    ASSERT_EQ(first.Memory.size(), 2u);
    EXPECT_EQ(first.Memory[1].Data, Pattern(8, 4));
}

TEST_F(DataManagerFake, InvalidRunsAreReadAsTheyAreGrouped)
{
    const std::vector<U8> reference = m_Probe.GetMemory(kRam, 16);
    for (const READ_RUN_CASE &c : ReadRunCases()) {
        SCOPED_TRACE(c.Label);
        MemImage_InvalidateAll(Image());
        ASSERT_EQ(MemImage_Write(Image(), nullptr, kRam + c.PrimeOffset, U32(c.Primed.size()),
                                 reference.data() + c.PrimeOffset, c.Primed.data()),
                  int(c.Primed.size()));
        CDataAnswers answers;
        EXPECT_EQ(ReadAsync(answers, kRam + c.Offset, c.Length), DATA_PENDING);
        EXPECT_EQ(Queued(JT_READ_MEM), c.Jobs);
        EXPECT_EQ(Statuses(kRam + c.CheckOffset, U32(c.Pending.size())), c.Pending);
        RunJobs();
        ASSERT_EQ(answers.Memory.size(), 1u);
        EXPECT_EQ(answers.Memory[0].Data,
                  std::vector<U8>(reference.begin() + c.Offset, reference.begin() + c.Offset + c.Length));
        EXPECT_EQ(answers.Memory[0].Statuses, std::vector<U8>(c.Length, DATA_VALID));
        EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    }
}

TEST_F(DataManagerFake, FailedReadIsAnsweredFromTheCacheUntilTheNextHalt)
{
    CDataAnswers answers;
    EXPECT_EQ(ReadAsync(answers, kNoMemory, 8), DATA_PENDING);
    RunJobs();
    ASSERT_EQ(answers.Memory.size(), 1u);
    EXPECT_EQ(answers.Memory[0].Statuses, std::vector<U8>(8, DATA_FAILED));
    // Asked again: answered at once with the failure, and the probe is left alone.
    EXPECT_EQ(ReadAsync(answers, kNoMemory, 8), DATA_FAILED);
    EXPECT_EQ(Queued(JT_READ_MEM), 0);
    ASSERT_EQ(answers.Memory.size(), 2u);
    EXPECT_EQ(answers.Memory[1].Statuses, std::vector<U8>(8, DATA_FAILED));
    // Synchronous reads report the failure instead of the full length over unfilled bytes.
    std::vector<U8> data(8), statuses(8);
    EXPECT_EQ(m_Manager->ReadMem(kNoMemory, nullptr, 8, 0, 0, 0, data.data(), statuses.data()), 0);
    EXPECT_EQ(statuses, std::vector<U8>(8, DATA_FAILED));
    U32 value = 0;
    EXPECT_EQ(m_Manager->ReadMemValue(kNoMemory, 4, 0, reinterpret_cast<U8 *>(&value)),
              CDeviceDataManager::READ_VALUE_FAILED);
    // The next halt makes everything unknown: the next request reads again.
    m_Manager->OnDeviceHaltDone(0, HALT_REASON_OTHER);
    EXPECT_EQ(Statuses(kNoMemory, 8), std::vector<U8>(8, DATA_INVALID));
    EXPECT_EQ(ReadAsync(answers, kNoMemory, 8), DATA_PENDING);
    EXPECT_EQ(Queued(JT_READ_MEM), 1);
}

TEST_F(DataManagerFake, DestroyedRequesterLeavesItsBytesUnknown)
{
    auto gone = std::make_unique<CDataAnswers>();
    EXPECT_EQ(ReadAsync(*gone, kRam, 16), DATA_PENDING);
    EXPECT_EQ(Queued(JT_READ_MEM), 1);
    gone.reset();
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    EXPECT_EQ(Statuses(kRam, 16), std::vector<U8>(16, DATA_INVALID));
    // Another requester's read is posted afresh and answered.
    CDataAnswers next;
    EXPECT_EQ(ReadAsync(next, kRam, 16), DATA_PENDING);
    EXPECT_EQ(Queued(JT_READ_MEM), 2);
    RunJobs();
    ASSERT_EQ(next.Memory.size(), 1u);
    EXPECT_EQ(next.Memory[0].Data, Pattern(16));
}

// Dropping every request, as a new session or test does, leaves no byte pending with nobody left
// to ask: a memory range and a symbol's memory piece are read afresh for the next requester
// instead of waiting for an answer that was given up.
TEST_F(DataManagerFake, DroppedRequestsLeaveTheirDataToBeReadAgain)
{
    struct DROP_CASE
    {
        const char *Label;
        U64 Address;
        int (*Read)(CDeviceDataManager &manager, CDataAnswers &requester, U64 address);
        size_t (*Answers)(const CDataAnswers &requester);
    };
    const DROP_CASE cases[] = {
        {"memory", kRam + 0x20,
         [](CDeviceDataManager &manager, CDataAnswers &requester, U64 address) {
             return manager.ReadMemAsync(&requester, address, 8, nullptr, 0, 0, 0, JOB_QUEUE_AUTO);
         },
         [](const CDataAnswers &requester) { return requester.Memory.size(); }},
        {"symbol data", kRam + 0x60,
         [](CDeviceDataManager &manager, CDataAnswers &requester, U64 address) {
             return manager.ReadSymDataAsync(&requester, ElfLoc_Memory(address), 8, 0, nullptr);
         },
         [](const CDataAnswers &requester) { return requester.SymData.size(); }},
    };
    for (const DROP_CASE &c : cases) {
        SCOPED_TRACE(c.Label);
        CDataAnswers dropped;
        EXPECT_EQ(c.Read(*m_Manager, dropped, c.Address), DATA_PENDING);
        EXPECT_EQ(Statuses(c.Address, 8), std::vector<U8>(8, DATA_PENDING));
        m_Manager->DropAllRequests();
        EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
        EXPECT_EQ(Statuses(c.Address, 8), std::vector<U8>(8, DATA_INVALID));
        // The next requester's read is posted afresh, not left waiting on the dropped one.
        CDataAnswers next;
        EXPECT_EQ(c.Read(*m_Manager, next, c.Address), DATA_PENDING);
        EXPECT_EQ(Queued(JT_READ_MEM), 2);
        RunJobs();
        EXPECT_EQ(c.Answers(dropped), 0u);
        EXPECT_EQ(c.Answers(next), 1u);
        EXPECT_EQ(Statuses(c.Address, 8), std::vector<U8>(8, DATA_VALID));
        EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    }

    // An answer that drops every request also drops those its replay had not reached yet.
    class CDropper : public CDataAnswers
    {
    public:
        CDeviceDataManager *Manager = nullptr;
        void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override
        {
            CDataAnswers::OnDeviceReadMemDone(addr, numBytes, zone, data, status);
            Manager->DropAllRequests();
        }
    };
    MemImage_InvalidateAll(Image());
    CDropper dropper;
    dropper.Manager = m_Manager;
    CDataAnswers waiting;
    EXPECT_EQ(ReadAsync(dropper, kRam, 8), DATA_PENDING);
    EXPECT_EQ(ReadAsync(waiting, kRam + 0x40, 8), DATA_PENDING);
    RunJobs();
    EXPECT_EQ(dropper.Memory.size(), 1u);
    EXPECT_TRUE(waiting.Memory.empty());
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
}

// An answer may destroy another waiting requester or ask again: the replay neither calls the
// destroyed one nor loses the new request.
TEST_F(DataManagerFake, AnswersMayDestroyRequestersAndAskAgain)
{
    class CDestroyer : public CDataAnswers
    {
    public:
        std::unique_ptr<CDataAnswers> Victim;
        CDeviceDataManager *Manager = nullptr;
        void OnDeviceReadMemDone(U64 addr, U32 numBytes, const char *zone, U8 *data, U8 *status) override
        {
            CDataAnswers::OnDeviceReadMemDone(addr, numBytes, zone, data, status);
            Victim.reset();
            if (Memory.size() == 1)
                Manager->ReadMemAsync(this, kRam + 0x40, 4, nullptr, 0, 0, 0, JOB_QUEUE_AUTO);
        }
    };
    CDestroyer destroyer;
    destroyer.Manager = m_Manager;
    destroyer.Victim = std::make_unique<CDataAnswers>();
    EXPECT_EQ(ReadAsync(destroyer, kRam, 8), DATA_PENDING);
    EXPECT_EQ(ReadAsync(*destroyer.Victim, kRam, 8), DATA_PENDING);
    RunJobs();
    EXPECT_EQ(destroyer.Victim, nullptr);
    ASSERT_EQ(destroyer.Memory.size(), 1u);
    // The request made inside the answer waits for its own read.
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 1);
    RunJobs();
    ASSERT_EQ(destroyer.Memory.size(), 2u);
    EXPECT_EQ(destroyer.Memory[1].Data, Pattern(4, 0x40));
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
}

TEST_F(DataManagerFake, RefusedAndUnpostableRequestsAreAnswered)
{
    CDataAnswers answers;
    // Memory access is not allowed before the session's start-up has completed.
    m_Device->SetStartupComplete(false);
    EXPECT_EQ(ReadAsync(answers, kRam, 4), DATA_FAILED);
    EXPECT_EQ(answers.MemoryFailed, 1);
    EXPECT_EQ(Queued(JT_READ_MEM), 0);
    m_Device->SetStartupComplete(true);

    // While the target runs, registers and system registers cannot be read.
    ASSERT_EQ(RegCache_Init(Regs(), 16), 0);
    m_Device->SetStopped(false);
    CDeviceDataManager::GetRegRequestList()[0] = 1;
    EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, 1), DATA_FAILED);
    EXPECT_EQ(answers.RegistersFailed, 1);
    EXPECT_EQ(m_Manager->ReadSysRegAsync(&answers, "CONTROL"), DATA_FAILED);
    EXPECT_EQ(answers.SysRegsFailed.size(), 1u);
    m_Device->SetStopped(true);

    // Without a core plug-in no register read can be posted: the registers fail at once.
    EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, 1), DATA_FAILED);
    ASSERT_EQ(answers.Registers.size(), 1u);
    EXPECT_EQ(answers.Registers[0].Statuses, std::vector<U8>{DATA_FAILED});

    // A system-register read that fails answers its requesters instead of leaving them waiting.
    EXPECT_EQ(m_Manager->ReadSysRegAsync(&answers, "CONTROL"), DATA_PENDING);
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 1);
    RunJobs();
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
    EXPECT_GE(answers.SysRegsFailed.size(), 2u);

    // A zone the image holds nothing of yet is read whole, not left pending.
    EXPECT_FALSE(MemImage_HasSpace(Image(), "Flash"));
    EXPECT_EQ(ReadAsync(answers, kRam, 4, "Flash"), DATA_PENDING);
    EXPECT_EQ(Queued(JT_READ_MEM), 1);
    RunJobs();
    ASSERT_EQ(answers.Memory.size(), 1u);
    EXPECT_EQ(answers.Memory[0].Zone, "Flash");
    EXPECT_EQ(answers.Memory[0].Data, Pattern(4));
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 0);
}

TEST_F(DataManagerFake, RegisterRequestsHoldMoreThan255Registers)
{
    std::vector<U32> indexes(300);
    std::iota(indexes.begin(), indexes.end(), 0u);
    CDeviceDataRequest request;
    request.Type = CDeviceDataRequest::TYPE_REGISTERS;
    request.Payload = CDeviceDataRequest::RegistersPayload(300, indexes.data());
    std::vector<U32> decoded;
    ASSERT_TRUE(request.DecodeRegisters(&decoded));
    EXPECT_EQ(decoded, indexes);
    // A truncated payload is malformed, not a shorter list.
    request.Payload.chop(4);
    EXPECT_FALSE(request.DecodeRegisters(&decoded));

    // While disconnected the cache answers a 300-register request whole.
    m_Device->SetConnected(false);
    ASSERT_EQ(RegCache_Init(Regs(), 400), 0);
    for (U32 i = 0; i < 300; ++i) {
        ASSERT_EQ(RegCache_StoreReg(Regs(), i, 0x1000 + i), 0);
        CDeviceDataManager::GetRegRequestList()[i] = i;
    }
    CDataAnswers answers;
    EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, 300), DATA_VALID);
    ASSERT_EQ(answers.Registers.size(), 1u);
    EXPECT_EQ(answers.Registers[0].Indexes, indexes);
    EXPECT_EQ(answers.Registers[0].Values[299], 0x1000u + 299);
    EXPECT_EQ(m_Manager->ReadRegsAsync(&answers, CDeviceDataManager::REG_REQUEST_MAX + 1), DATA_FAILED);
}

TEST_F(DataManagerFake, WhileConnectedWritesBecomeJobs)
{
    // A symbol's memory piece, a value and a block list each go to the target as one write job.
    const U32 word = 0xA1B2C3D4;
    EXPECT_EQ(m_Manager->WriteSymDataAsync(ElfLoc_Memory(kRam + 0x80), 4, nullptr, 0,
                                           reinterpret_cast<const U8 *>(&word)),
              0);
    const U16 half = 0x5A6B;
    EXPECT_EQ(m_Manager->WriteMemValue(kRam + 0x84, 2, reinterpret_cast<const U8 *>(&half), 0), 0);
    EXPECT_EQ(Queued(JT_WRITE_MEM), 2);
    CMemBlock first, second;
    first.Address = kRam + 0x90;
    first.Data = QByteArray("\x01\x02", 2);
    second.Address = kRam + 0xA0;
    second.Data = QByteArray("\x03\x04\x05", 3);
    EXPECT_EQ(m_Manager->WriteMemBlocks({first, second}, 0, 0, nullptr), 0);
    EXPECT_EQ(Queued(JT_WRITE_MEM_MULTIPLE), 1);
    // Nothing is cached as written before the target has it.
    EXPECT_EQ(MemImage_GetStatus(Image(), nullptr, kRam + 0x80, 6), DATA_INVALID);
    RunJobs();
    EXPECT_EQ(m_Probe.GetMemory(kRam + 0x80, 6), (std::vector<U8>{0xD4, 0xC3, 0xB2, 0xA1, 0x6B, 0x5A}));
    EXPECT_EQ(m_Probe.GetMemory(kRam + 0x90, 2), (std::vector<U8>{1, 2}));
    EXPECT_EQ(m_Probe.GetMemory(kRam + 0xA0, 3), (std::vector<U8>{3, 4, 5}));

    // Symbol writes refuse what they cannot place.
    ELF_SYM_LOC unevaluated = ElfLoc_Memory(kRam);
    unevaluated.Pieces[0].Kind = ELF_LOC_FRAME_BASE_OFFSET;
    EXPECT_EQ(m_Manager->WriteSymDataAsync(unevaluated, 4, nullptr, 0, reinterpret_cast<const U8 *>(&word)),
              -1);
    const U64 wide[3] = {}; // one byte more than a value may have (a 16-byte long double)
    EXPECT_EQ(
        m_Manager->WriteSymDataAsync(ElfLoc_Memory(kRam), 17, nullptr, 0, reinterpret_cast<const U8 *>(wide)),
        -1);
    EXPECT_EQ(Queued(JT_ANY), 0);
}

TEST_F(DataManagerFake, WhileDisconnectedWritesChangeOnlyTheCaches)
{
    m_Device->SetConnected(false);
    ASSERT_EQ(RegCache_Init(Regs(), 16), 0);
    const std::vector<U8> bytes = {0xDE, 0xAD, 0xBE, 0xEF};
    m_Manager->WriteMem(kRam, 4, bytes.data(), 0, 0, 0, nullptr);
    m_Manager->WriteReg(3, 0x55);
    const U16 half = 0x1234;
    EXPECT_EQ(m_Manager->WriteMemValue(kRam + 8, 2, reinterpret_cast<const U8 *>(&half), 0), 0);
    const U32 word = 0x11223344;
    EXPECT_EQ(m_Manager->WriteMemValue(kRam + 12, 3, reinterpret_cast<const U8 *>(&word), 0), -1);
    EXPECT_EQ(Queued(JT_ANY), 0);
    EXPECT_EQ(m_Probe.GetMemory(kRam, 4), Pattern(4));

    std::vector<U8> data(4);
    EXPECT_EQ(m_Manager->ReadMem(kRam, nullptr, 4, 0, 0, 0, data.data()), 4);
    EXPECT_EQ(data, bytes);
    U16 back = 0;
    EXPECT_EQ(m_Manager->ReadMemValue(kRam + 8, 2, 0, reinterpret_cast<U8 *>(&back)), 2);
    EXPECT_EQ(back, half);
    U64 value = 0;
    EXPECT_EQ(m_Manager->ReadReg(3, &value), 0);
    EXPECT_EQ(value, 0x55u);
    EXPECT_EQ(m_Manager->WriteMemValue(kRam, 3, bytes.data(), 0), -1);
}

TEST_F(DataManagerFake, WhileDisconnectedReadsAnswerFromTheProgramBytes)
{
    m_Device->SetConnected(false);
    const std::vector<U8> program = {1, 2, 3, 4, 5, 6, 7, 8};
    VFile::DATA_SEGMENT_RECORD region{};
    region.Address = 0x1000;
    region.VirtualAddress = 0x1000;
    region.Size = 8;
    region.MemSize = 8;
    region.DataLength = 8;
    region.Data = program.data();
    ASSERT_EQ(Core::SetMemRegions(1, &region), 0);

    CDataAnswers answers;
    EXPECT_EQ(ReadAsync(answers, 0xFFC, 16), DATA_INVALID);
    ASSERT_EQ(answers.Memory.size(), 1u);
    const std::vector<U8> expectData = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    const std::vector<U8> expectStatus = {3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3};
    EXPECT_EQ(answers.Memory[0].Data, expectData);
    EXPECT_EQ(answers.Memory[0].Statuses, expectStatus);
    EXPECT_EQ(Queued(JT_ANY), 0);
    std::vector<U8> data(8);
    EXPECT_EQ(m_Manager->ReadMem(0x1000, nullptr, 8, 0, 0, 0, data.data()), 8);
    EXPECT_EQ(data, program);
    EXPECT_EQ(m_Manager->ReadMem(0xFFC, nullptr, 8, 0, 0, 0, data.data()), 0);
    // A memory symbol of the program's bytes reads too.
    ELF_SYM_LOC location = ElfLoc_Memory(0x1004);
    U8 symbol[4] = {};
    EXPECT_EQ(m_Manager->ReadSymData(location, 4, symbol), 0);
    EXPECT_EQ(std::vector<U8>(symbol, symbol + 4), (std::vector<U8>{5, 6, 7, 8}));
    Core::FreeMemRegions();
}

TEST_F(DataManagerFake, SymbolDataFromConstantsCacheAndTarget)
{
    // A constant location answers from its bytes without any cache.
    ELF_SYM_LOC constant = ElfLoc_Const(0x0102030405060708ull);
    constant.Pieces[0].Size = 8;
    U8 value[8] = {};
    EXPECT_EQ(m_Manager->ReadSymData(constant, 4, value), 0);
    EXPECT_EQ(std::vector<U8>(value, value + 4), (std::vector<U8>{8, 7, 6, 5}));
    CDataAnswers answers;
    EXPECT_EQ(m_Manager->ReadSymDataAsync(&answers, constant, 2, 0, nullptr), DATA_VALID);
    ASSERT_EQ(answers.SymData.size(), 1u);
    EXPECT_EQ(answers.SymData[0], (std::vector<U8>{8, 7}));
    EXPECT_EQ(m_Manager->ReadSymData(constant, 17, value), -1);

    // A memory location is read through a job and answered; the synchronous read then hits the
    // cache.
    ELF_SYM_LOC memory = ElfLoc_Memory(kRam + 0x10);
    EXPECT_EQ(m_Manager->ReadSymDataAsync(&answers, memory, 4, 0, nullptr), DATA_PENDING);
    // Asked again while the read waits, whatever the location's padding holds: queued once.
    ELF_SYM_LOC again;
    std::memset(&again, 0xAB, sizeof(again));
    again.Count = memory.Count;
    again.Pieces[0] = memory.Pieces[0];
    again.Pieces[1] = memory.Pieces[1];
    EXPECT_EQ(m_Manager->ReadSymDataAsync(&answers, again, 4, 0, nullptr), DATA_PENDING);
    EXPECT_EQ(m_Manager->GetPendingRequestCount(), 1);
    EXPECT_EQ(Queued(JT_READ_MEM), 1);
    RunJobs();
    ASSERT_EQ(answers.SymData.size(), 2u);
    EXPECT_EQ(answers.SymData[1], Pattern(4, 0x10));
    EXPECT_EQ(m_Manager->ReadSymData(memory, 4, value), 0);
    EXPECT_EQ(std::vector<U8>(value, value + 4), Pattern(4, 0x10));
    // Where the target has nothing the read fails, and so does the answer.
    ELF_SYM_LOC missing = ElfLoc_Memory(kNoMemory);
    EXPECT_EQ(m_Manager->ReadSymData(missing, 4, value), -1);
    EXPECT_EQ(m_Manager->ReadSymDataAsync(&answers, missing, 4, 0, nullptr), DATA_FAILED);
    EXPECT_EQ(answers.SymDataFailed, 1);
}
