// The FreeRTOS port the diagnostics' fix-up names, decided from what a program file says about
// its processor: objects compiled here by the cross compilers for each core the kernel has a
// port for, their build attributes as objcopy extracts them and their symbols as nm lists them.
// readelf -A confirms that each object says what its compiler options asked for. Fails when a
// cross compiler or binutils tool is missing.
#include "commands/project/FreeRTOSPort.h"

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int EM_ARM_MACHINE = 40;
constexpr int EM_RISCV_MACHINE = 243;
constexpr int ELF_CLASS_32 = 1;

// The FPU ports define this function; the others do not.
constexpr char kFpuPortSource[] = "void vPortEnableVFP(void) {}\nint main(void) { return 0; }\n";
constexpr char kPlainSource[] = "int main(void) { return 0; }\n";

struct PORT_CASE
{
    const char *Name;
    std::vector<std::string> Flags;
    const char *Source;
    const char *ReadelfSays; // a line readelf -A prints for such an object
    FREERTOS_PORTS Expected;
    const char *Plugin;
};

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FreeRTOSPort, EachCortexMCoreNamesTheLibraryOfItsKernelPort)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-gcc");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-readelf");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-nm");
    const PORT_CASE cases[] = {
        {"m0",
         {"-mcpu=cortex-m0"},
         kPlainSource,
         "Tag_CPU_arch: v6S-M",
         FREERTOS_PORT_CM0,
         "FreeRTOSPlugin_CM0"},
        {"m3",
         {"-mcpu=cortex-m3"},
         kPlainSource,
         "Tag_CPU_arch: v7",
         FREERTOS_PORT_CM3,
         "FreeRTOSPlugin_CM3"},
        // A Cortex-M4 without the FPU port runs the kernel's Cortex-M3 port.
        {"m4-soft",
         {"-mcpu=cortex-m4"},
         kPlainSource,
         "Tag_CPU_arch: v7E-M",
         FREERTOS_PORT_CM3,
         "FreeRTOSPlugin_CM3"},
        {"m4f",
         {"-mcpu=cortex-m4", "-mfpu=fpv4-sp-d16", "-mfloat-abi=hard"},
         kFpuPortSource,
         "Tag_FP_arch: VFPv4-D16",
         FREERTOS_PORT_CM4F,
         "FreeRTOSPlugin_CM4F"},
        {"m7",
         {"-mcpu=cortex-m7", "-mfpu=fpv5-d16", "-mfloat-abi=hard"},
         kFpuPortSource,
         "Tag_FP_arch: FPv5/FP-D16 for ARMv8",
         FREERTOS_PORT_CM7,
         "FreeRTOSPlugin_CM7"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const PORT_CASE &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string source =
            dir.filePath(QStringLiteral("%1.c").arg(QLatin1String(c.Name))).toStdString();
        const std::string object =
            dir.filePath(QStringLiteral("%1.o").arg(QLatin1String(c.Name))).toStdString();
        const std::string attributes =
            dir.filePath(QStringLiteral("%1.attr").arg(QLatin1String(c.Name))).toStdString();
        {
            QFile file(QString::fromStdString(source));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.Source);
        }
        std::vector<std::string> compile = {"arm-none-eabi-gcc", "-mthumb", "-c", "-o", object, source};
        compile.insert(compile.begin() + 1, c.Flags.begin(), c.Flags.end());
        const telvo_test::ChildResult built = telvo_test::runChild(compile, 60000);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const telvo_test::ChildResult readelf =
            telvo_test::runChild({"arm-none-eabi-readelf", "-A", object}, 30000);
        ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
        const telvo_test::ChildResult copied =
            telvo_test::runChild({"arm-none-eabi-objcopy", "--dump-section", ".ARM.attributes=" + attributes,
                                  object, object + ".copy"},
                                 30000);
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        const telvo_test::ChildResult nm = telvo_test::runChild({"arm-none-eabi-nm", object}, 30000);
        ASSERT_EQ(nm.exitCode, 0) << nm.err;

        FREERTOS_PROGRAM_FACTS facts;
        facts.Machine = EM_ARM_MACHINE;
        facts.ElfClass = ELF_CLASS_32;
        facts.ArmAttributes = ReadAll(QString::fromStdString(attributes));
        facts.HasFpuPortCode = nm.out.find(" vPortEnableVFP") != std::string::npos;
        ASSERT_FALSE(facts.ArmAttributes.isEmpty());
        EXPECT_NE(readelf.out.find(c.ReadelfSays), std::string::npos) << readelf.out;
        EXPECT_EQ(FreeRTOSPort_Classify(facts), c.Expected) << readelf.out;
        EXPECT_EQ(FreeRTOSPort_PluginName(FreeRTOSPort_Classify(facts)), QLatin1String(c.Plugin));
    }
}

TEST(FreeRTOSPort, OtherProcessorsAndBrokenAttributes)
{
    FREERTOS_PROGRAM_FACTS riscv;
    riscv.Machine = EM_RISCV_MACHINE;
    riscv.ElfClass = ELF_CLASS_32;
    EXPECT_EQ(FreeRTOSPort_PluginName(FreeRTOSPort_Classify(riscv)), QStringLiteral("FreeRTOSPlugin_RV32"));
    riscv.ElfClass = 2;
    EXPECT_EQ(FreeRTOSPort_Classify(riscv), FREERTOS_PORT_UNKNOWN);
    EXPECT_EQ(FreeRTOSPort_PluginName(FREERTOS_PORT_UNKNOWN), QStringLiteral("FreeRTOSPlugin"));
    EXPECT_EQ(FreeRTOSPort_Classify(FREERTOS_PROGRAM_FACTS{}), FREERTOS_PORT_UNKNOWN);

    // Attributes cut short or with a length past their end: read as far as they go, never past.
    const QByteArray broken[] = {QByteArray("A"),
                                 QByteArray("A\xff\xff\xff\x7f"
                                            "aeabi",
                                            10),
                                 QByteArray("A\x10\x00\x00\x00"
                                            "aeabi\x00\x01\xff\xff\xff\x7f\x06",
                                            17),
                                 QByteArray("A\x0c\x00\x00\x00"
                                            "aeab",
                                            9)};
    for (const QByteArray &bytes : broken) {
        FREERTOS_PROGRAM_FACTS arm;
        arm.Machine = EM_ARM_MACHINE;
        arm.ElfClass = ELF_CLASS_32;
        arm.ArmAttributes = bytes;
        EXPECT_EQ(FreeRTOSPort_Classify(arm), FREERTOS_PORT_CM3) << bytes.toHex().constData();
    }
}

} // namespace
