// Memory reads of the RSP client from a halted QEMU, byte for byte against what QEMU's own monitor
// saves of the same range (QMP pmemsave): one packet, many packets in flight from an odd address
// across pages, a megabyte, and a range that runs into unmapped memory, which ends the read with
// what lay before it and leaves the link in step for the next request.
#include "common/GdbOracle.h"
#include "common/QmpClient.h"

#include "platform/probe/src/rsp/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vorta;

namespace {

// What QEMU's backend asks of one m packet on this server.
constexpr uint32_t kQemuReadChunk = 0x800;
// The board's VGA window (unimplemented: it reads as zeros) ends here; nothing is mapped after it.
constexpr uint64_t kMappedEnd = 0x41200000;

std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of its own for the monitor's socket and the files it saves; removed with the object.
struct TempFolder
{
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/telvo-rspreads-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~TempFolder()
    {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
};

} // namespace

TEST(RspQemuReads, ReadsMatchTheMonitorAcrossPacketsAndPagesAndEndAtUnmappedMemory)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string socket = folder.path + "/qmp.sock";
    CHaltedQemu qemu(
        QStringLiteral("qemu-system-arm"),
        {QStringLiteral("-M"), QStringLiteral("mps2-an385"), QStringLiteral("-cpu"),
         QStringLiteral("cortex-m3")},
        QStringLiteral(TELVO_TARGETS_DIR "/cm3_demo.elf"),
        {QStringLiteral("-qmp"), QString::fromStdString("unix:" + socket + ",server=on,wait=off")});
    ASSERT_TRUE(qemu.WaitListening()) << "qemu-system-arm did not start";
    CQmpClient monitor(QString::fromStdString(socket));
    ASSERT_TRUE(monitor.IsReady());

    RspClient client;
    std::string error;
    ASSERT_EQ(client.transport().connectTcp("127.0.0.1", qemu.Port(), 10000, &error), 0) << error;
    client.setMaxReadChunk(kQemuReadChunk);
    // As the backend does for QEMU's stub: several requests in flight, acknowledged or not.
    client.setPipelinedReads(true);
    ASSERT_EQ(client.handshake("arm", &error), 0) << error;

    // SSRAM2 holds nothing before the program runs: a pattern written first makes every byte count.
    std::vector<uint8_t> pattern(0x6000);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = uint8_t(i * 13 + i / 251);
    ASSERT_EQ(client.writeMemory(0x20000000, uint32_t(pattern.size()), pattern.data()), int(pattern.size()));

    struct Case
    {
        const char *Name;
        uint64_t Address;
        uint32_t Size;
        uint32_t Readable; // the bytes before unmapped memory; Size when all are mapped
    };
    const Case cases[] = {
        {"one byte short of a packet", 0x0, kQemuReadChunk - 1, kQemuReadChunk - 1},
        {"a packet and one byte", 0x101, kQemuReadChunk + 1, kQemuReadChunk + 1},
        {"many packets from an odd address across pages", 0x20000ffd, 0x5003, 0x5003},
        {"a megabyte of the program's memory", 0x0, 1u << 20, 1u << 20},
        {"into unmapped memory", kMappedEnd - 4 * kQemuReadChunk, 12 * kQemuReadChunk, 4 * kQemuReadChunk},
    };
    int saved = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = folder.path + "/saved" + std::to_string(saved++) + ".bin";
        ASSERT_TRUE(monitor.SavePhysical(c.Address, c.Readable, QString::fromStdString(path)));
        const std::vector<uint8_t> expected = fileBytes(path);
        ASSERT_EQ(expected.size(), c.Readable);

        std::vector<uint8_t> data(c.Size, 0xa5);
        ASSERT_EQ(client.readMemory(c.Address, c.Size, data.data()), int(c.Readable));
        data.resize(c.Readable);
        EXPECT_TRUE(data == expected);
        // The replies to requests past the failure were all read: the next answer is the next
        // request's own.
        uint8_t word[4] = {};
        ASSERT_EQ(client.readMemory(0x20000000, 4, word), 4);
        EXPECT_EQ(std::vector<uint8_t>(word, word + 4),
                  std::vector<uint8_t>(pattern.begin(), pattern.begin() + 4));
    }
}
