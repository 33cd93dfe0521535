// Queries from a second thread while the first reopens the program: every answer
// comes from one whole model. Run under ThreadSanitizer too (the tsan preset).

#include "ElfTestSupport.h"

#include "foundation/SrcLoc.h"
#include "program/model/ProgramModel.h"
#include "program/model/queries/AddrLineQueries.h"
#include "program/model/queries/FuncAtQueries.h"

#include <gtest/gtest.h>

#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ANSWER
{
    ELF_SYM_HANDLE Inner;
    ELF_SYM_HANDLE Outer;
    QList<CSrcLoc> Locs;
    bool operator==(const ANSWER &other) const = default;
};

struct PROGRAM
{
    QString Path;
    std::vector<U64> Addresses;
    std::vector<ANSWER> Answers;
};

ANSWER Ask(U64 address)
{
    return ANSWER{ELF_GetFuncAtAddr(address, false), ELF_GetFuncAtAddr(address, true),
                  ELF_GetSrcLocsAtAddr(address)};
}

// Opens the program alone and records the answers at some of its line addresses.
PROGRAM Record(const std::string &name)
{
    PROGRAM program;
    program.Path = QString::fromStdString(ElfTest::TargetPath(name));
    EXPECT_EQ(ELF_Open(program.Path), 0);
    QMutexLocker locker(&ELF_ModelMutex);
    const LargeVector<U64> &lines = ElfModel().LineMap.LineAddrs;
    for (size_t i = 0; i < lines.size(); i += 1 + lines.size() / 40) {
        program.Addresses.push_back(lines[i]);
        program.Answers.push_back(Ask(lines[i]));
    }
    return program;
}

TEST(ProgramModelConcurrencyTest, QueriesSeeOneWholeModelWhileTheProgramReopens)
{
    const PROGRAM programs[] = {Record("cm3_demo.elf"), Record("rv32_demo.elf")};
    for (const PROGRAM &program : programs) {
        ASSERT_FALSE(program.Addresses.empty());
    }
    ELF_Close();

    // The device's global lock: the opener holds it around ELF_Open, the device thread
    // around each pass, both taking the model lock inside it (never the reverse).
    std::recursive_mutex deviceLock;
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<long> wholeAnswers{0};

    auto checkWhole = [&](int pass) {
        // Holding the lock across a sequence of queries sees one model throughout.
        QMutexLocker locker(&ELF_ModelMutex);
        const PROGRAM *current = nullptr;
        for (const PROGRAM &program : programs)
            if (ELF_ProgramLoaded && ELF_ProgramFilePath == program.Path)
                current = &program;
        for (size_t i = 0; i < (current ? current->Addresses.size() : 0); ++i) {
            if (!(Ask(current->Addresses[i]) == current->Answers[i]))
                ++mismatches;
            else
                ++wholeAnswers;
        }
        if (!current && !(Ask(programs[pass % 2].Addresses[0]) == ANSWER{}))
            ++mismatches;
    };

    // The device thread: each pass under the device lock, as the device loop runs.
    std::thread deviceThread([&] {
        for (int pass = 0; !done; ++pass) {
            std::lock_guard<std::recursive_mutex> device(deviceLock);
            checkWhole(pass);
        }
    });
    // A window's queries: single queries, each taking the model lock itself. An answer
    // must be that of one of the programs or of the closed model.
    std::thread windowThread([&] {
        for (int pass = 0; !done; ++pass) {
            for (const PROGRAM &program : programs) {
                const size_t i = size_t(pass) % program.Addresses.size();
                const ANSWER answer = Ask(program.Addresses[i]);
                const ELF_SYM_HANDLE inner = ELF_GetFuncAtAddr(program.Addresses[i], false);
                bool known = answer.Inner == 0 || answer.Inner == program.Answers[i].Inner;
                for (const PROGRAM &other : programs)
                    for (const ANSWER &candidate : other.Answers)
                        known |= candidate.Inner == inner;
                if (!known && inner != 0)
                    ++mismatches;
            }
            checkWhole(pass);
        }
    });

    for (int open = 0; open < 50; ++open) {
        std::lock_guard<std::recursive_mutex> device(deviceLock);
        ASSERT_EQ(ELF_Open(programs[open % 2].Path), 0);
    }
    // Let both threads see the last model before they stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    deviceThread.join();
    windowThread.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(wholeAnswers, 0);
    ELF_Close();
    ElfTest::CloseAll();
}

} // namespace
