#pragma once

// The tinyrr plug-in script over the memory of cm3_tinyrr.elf stopped at the kMarkerHit-th call of
// task_b_marker, without a target: RAM and flash as gdb-multiarch dumped them from QEMU at that
// stop, served to TargetInterface through the plug-in host's memory reader, and Debug.evaluate
// answered by symbol from nm's list (a function's address, a variable's word), as the node mock
// host does it. The script file is the prelude followed by tinyrr.js. `Error` is empty when all of
// it worked (a missing tool is an error, never a skip). RAII: the reader is taken back with the
// object. One object at a time.

#include "common/ChildProcess.h"
#include "common/TinyrrTaskWalk.h"

#include "script/plugins/OSPluginHost.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>

class CTinyrrMemoryHost
{
public:
    static constexpr U64 kRamBase = 0x20000000;
    static constexpr U64 kFlashBase = 0;

    explicit CTinyrrMemoryHost(const QString &elf) { Error = Start(elf); }
    ~CTinyrrMemoryHost()
    {
        OSPluginHost_SetMemoryReader(nullptr);
        Images() = nullptr;
    }
    CTinyrrMemoryHost(const CTinyrrMemoryHost &) = delete;
    CTinyrrMemoryHost &operator=(const CTinyrrMemoryHost &) = delete;

    std::string Error;
    QString ScriptPath; // the prelude and tinyrr.js as one file

private:
    struct IMAGES
    {
        QByteArray Ram, Flash;
    };

    std::string Start(const QString &elf)
    {
        if (!m_Dir.isValid())
            return "no temporary folder";
        const QString ram = m_Dir.filePath(QStringLiteral("ram.bin")),
                      flash = m_Dir.filePath(QStringLiteral("flash.bin"));
        QString gdbText;
        if (!tinyrr::GdbMemoryDumps(elf, ram, flash, &gdbText))
            return "gdb-multiarch could not dump the memory:\n" + gdbText.toStdString();
        m_Images.Ram = ReadAll(ram);
        m_Images.Flash = ReadAll(flash);
        const telvo_test::ChildResult nm =
            telvo_test::runChild({"arm-none-eabi-nm", elf.toStdString()}, 30000);
        if (!nm.started || nm.timedOut || nm.exitCode != 0)
            return "arm-none-eabi-nm is required";
        const QByteArray plugin = ReadAll(QStringLiteral(TELVO_SOURCE_DIR "/tests/script/plugins/tinyrr.js"));
        if (plugin.isEmpty())
            return "tinyrr.js is missing";
        ScriptPath = m_Dir.filePath(QStringLiteral("tinyrr.js"));
        QFile script(ScriptPath);
        const QByteArray text = Prelude(QByteArray::fromStdString(nm.out)) + plugin;
        if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
            return "the script could not be written";
        Images() = &m_Images;
        OSPluginHost_SetMemoryReader(ReadMemory);
        return {};
    }

    // Debug.evaluate by symbol over the host's memory.
    static QByteArray Prelude(const QByteArray &nmOutput)
    {
        QByteArray text = "var g_symbols = {};\n";
        for (const QByteArray &line : nmOutput.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3)
                text += "g_symbols['" + fields[2] + "'] = {address: 0x" + fields[0] +
                        ", code: " + (fields[1] == "T" || fields[1] == "t" ? "true" : "false") + "};\n";
        }
        return text + "Debug.evaluate = function (name) {\n"
                      "  var symbol = g_symbols[name];\n"
                      "  if (symbol == undefined) return undefined;\n"
                      "  if (symbol.code) return symbol.address;\n"
                      "  return TargetInterface.peekWord(symbol.address);\n"
                      "};\n";
    }

    static int ReadMemory(U64 address, U32 size, U8 *data)
    {
        const IMAGES *images = Images();
        if (!images)
            return -1;
        for (const auto &[base, image] : {std::pair<U64, const QByteArray *>{kRamBase, &images->Ram},
                                          std::pair<U64, const QByteArray *>{kFlashBase, &images->Flash}}) {
            if (address >= base && address - base + size <= U64(image->size())) {
                std::memcpy(data, image->constData() + (address - base), size);
                return int(size);
            }
        }
        return -1;
    }

    static QByteArray ReadAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static const IMAGES *&Images()
    {
        static const IMAGES *images = nullptr; // the reader's memory; GUI thread only
        return images;
    }

    QTemporaryDir m_Dir;
    IMAGES m_Images;
};
