// The demo firmware and the call-graph fixture boot on the QEMU boards the probe tests use and print
// their banners on the UART.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"
#include "targets/TargetFiles.h"

using namespace telvo_test;

namespace {

// One row of the table below. machineArgs picks the board and goes right after the emulator's
// name, ahead of the arguments shared by the rows.
struct Boot
{
    const char *program;
    const char *emulator;
    std::vector<std::string> machineArgs;
    const char *banner;
};

class QemuBoot : public ::testing::TestWithParam<Boot>
{
};

// Boots one program and waits for its banner. An unreadable manifest or a program that was not
// built fails the test instead of skipping it.
TEST_P(QemuBoot, PrintsTheBanner)
{
    const Boot &boot = GetParam();
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!readManifest(&entries, &error))
        GTEST_FAIL() << error;
    if (!findEntry(entries, boot.program))
        GTEST_FAIL() << boot.program << " is not built (no cross compiler)";
    ASSERT_TOOL_INSTALLED(boot.emulator);

    // The first row gives: qemu-system-arm -M mps2-an385 -nographic -kernel, then the path of
    // cm3_demo.elf. With -nographic QEMU puts the serial port on its standard output, the stream
    // runChild searches for the banner.
    std::vector<std::string> argv{boot.emulator};
    argv.insert(argv.end(), boot.machineArgs.begin(), boot.machineArgs.end());
    argv.insert(argv.end(), {"-nographic", "-kernel", targetPath(boot.program)});
    // Killed as soon as the banner is out; the firmware loops for ever otherwise.
    ChildResult run = runChild(argv, 15000, boot.banner);
    ASSERT_TRUE(run.started);
    // stoppedEarly is set just when the banner was seen. An emulator that exits by itself or runs
    // into the 15 seconds leaves it false, and both streams are printed to show why.
    EXPECT_TRUE(run.stoppedEarly) << "stdout: " << run.out << "\nstderr: " << run.err;
    EXPECT_NE(run.out.find(boot.banner), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, QemuBoot,
    ::testing::Values(
        Boot{"cm3_demo.elf", "qemu-system-arm", {"-M", "mps2-an385"}, "telvo-fw: hello from mps2-an385"},
        Boot{"cm3_demo-O2.elf", "qemu-system-arm", {"-M", "mps2-an385"}, "telvo-fw: hello from mps2-an385"},
        Boot{
            "cm3_demo-clang.elf", "qemu-system-arm", {"-M", "mps2-an385"}, "telvo-fw: hello from mps2-an385"},
        Boot{"rv32_demo.elf",
             "qemu-system-riscv32",
             {"-M", "sifive_e", "-bios", "none"},
             "telvo-fw: hello from sifive_e"},
        Boot{"rv32_demo-O2.elf",
             "qemu-system-riscv32",
             {"-M", "sifive_e", "-bios", "none"},
             "telvo-fw: hello from sifive_e"},
        Boot{"rv32_virt_demo.elf",
             "qemu-system-riscv32",
             {"-M", "virt", "-bios", "none"},
             "telvo-fw: hello from riscv32 virt"},
        Boot{"callgraph-cm3-O0.elf", "qemu-system-arm", {"-M", "mps2-an385"}, "telvo-callgraph: running"},
        Boot{"callgraph-cm3-O2.elf", "qemu-system-arm", {"-M", "mps2-an385"}, "telvo-callgraph: running"},
        Boot{"callgraph-rv32-O0.elf",
             "qemu-system-riscv32",
             {"-M", "sifive_e", "-bios", "none"},
             "telvo-callgraph: running"}),
    [](const ::testing::TestParamInfo<Boot> &info) {
        // Test names may hold letters, digits and underscores, and must differ within the suite:
        // "cm3_demo-O2.elf" becomes "cm3_demo_O2_elf". The cast is needed because isalnum is
        // undefined for negative values.
        std::string name = info.param.program;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

} // namespace
