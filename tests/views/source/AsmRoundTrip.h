#pragma once

// The assembler round trip of the assembly-code export: the exported text assembled by
// arm-none-eabi-as and linked by arm-none-eabi-ld with the program's own linker script gives
// back the original image byte for byte, and objdump reads the same instructions in both.

#include "common/ChildProcess.h"
#include "common/RequiredTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace asm_export_test {

using telvo_test::runChild;

constexpr int TOOL_TIMEOUT_MS = 60000;

inline std::string TargetPath(const std::string &file)
{
    return std::string(TELVO_TARGETS_DIR "/") + file;
}

inline std::string FirmwareScript()
{
    return std::string(TELVO_SOURCE_DIR "/targets/firmware/mps2_an385.ld");
}

inline std::string VectorsScript()
{
    return std::string(TELVO_SOURCE_DIR "/targets/codeview/export/export-vectors.ld");
}

inline telvo_test::ChildResult RunTool(const std::vector<std::string> &argv,
                                       const std::string &dir = std::string())
{
    telvo_test::ChildResult result = runChild(argv, TOOL_TIMEOUT_MS, std::string(), dir);
    EXPECT_TRUE(result.started) << argv[0];
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

// objdump -d of a target program.
inline telvo_test::ChildResult Disassembly(const std::string &file)
{
    return RunTool({"arm-none-eabi-objdump", "-d", TargetPath(file)});
}

// Writes an exported text where the assembler reads it.
inline bool WriteText(const QString &path, const std::string &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

inline std::string ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

// objdump's instruction lines of a file: bytes and instruction, with symbol names ("<main+0x4>")
// and comments left out, which differ between names of one address.
inline std::vector<std::string> ObjdumpInstructions(const std::string &elf)
{
    const telvo_test::ChildResult dump =
        RunTool({"arm-none-eabi-objdump", "-d", "--no-addresses", "-z", elf});
    static const QRegularExpression symbol(QStringLiteral("\\s*<[^>]*>"));
    static const QRegularExpression comment(QStringLiteral("\\s*[@;].*$"));
    std::vector<std::string> lines;
    for (const QString &line : QString::fromStdString(dump.out).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1Char('\t')) && !line.startsWith(QLatin1Char(' ')))
            continue;
        // Instructions only: data shows as words or as a raw dump depending on the mapping
        // symbols of the object it came from; the byte comparison covers it.
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        if (fields.size() < 2 || fields.at(1).startsWith(QLatin1Char('.')))
            continue;
        QString plain = line;
        plain.remove(comment).remove(symbol);
        lines.push_back(plain.simplified().toStdString());
    }
    return lines;
}

// Assembles and links the text; the binary image of both and objdump's reading must agree.
inline void ExpectRoundTrip(const std::string &file, const std::string &script, const std::string &text)
{
    ASSERT_TOOL_INSTALLED("arm-none-eabi-as");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-ld");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objcopy");
    ASSERT_TOOL_INSTALLED("arm-none-eabi-objdump");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    ASSERT_TRUE(WriteText(dir.filePath(QStringLiteral("export.s")), text));
    const telvo_test::ChildResult as = RunTool(
        {"arm-none-eabi-as", "-mcpu=cortex-m3", "-mthumb", "-o", base + "/export.o", base + "/export.s"});
    ASSERT_EQ(as.exitCode, 0) << file << ": " << as.err;
    const telvo_test::ChildResult ld =
        RunTool({"arm-none-eabi-ld", "-T", script, "-o", base + "/export.elf", base + "/export.o"});
    ASSERT_EQ(ld.exitCode, 0) << file << ": " << ld.err;
    const std::string original = TargetPath(file);
    ASSERT_EQ(RunTool({"arm-none-eabi-objcopy", "-O", "binary", original, base + "/original.bin"}).exitCode,
              0);
    ASSERT_EQ(RunTool({"arm-none-eabi-objcopy", "-O", "binary", base + "/export.elf", base + "/export.bin"})
                  .exitCode,
              0);
    const std::string want = ReadFile(dir.filePath(QStringLiteral("original.bin")));
    const std::string got = ReadFile(dir.filePath(QStringLiteral("export.bin")));
    ASSERT_FALSE(want.empty());
    size_t differ = 0;
    while (differ < want.size() && differ < got.size() && want[differ] == got[differ])
        ++differ;
    EXPECT_TRUE(want == got) << file << ": the images differ from offset 0x" << std::hex << differ
                             << " (sizes 0x" << want.size() << " and 0x" << got.size() << ")";
    const std::vector<std::string> wantLines = ObjdumpInstructions(original);
    const std::vector<std::string> gotLines = ObjdumpInstructions(base + "/export.elf");
    EXPECT_EQ(wantLines, gotLines) << file;
}

} // namespace asm_export_test
