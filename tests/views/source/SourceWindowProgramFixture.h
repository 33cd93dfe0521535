/*
 * Prepares the state that tests on the source-window program share. SetUp opens the ELF, reads its
 * line table through objdump and looks up the file numbers of the two sources. Tests then go from
 * a source line to an address with AddrOf, and from a file number to a path with PathOf.
 */
#pragma once

// The source-window fixture firmware opened with its core (main.c, util.c and their headers),
// with objdump's line table as the oracle of which address holds which line.

#include "program/model/queries/SourceFileQueries.h"

#include "SourceWindowFixture.h"
#include "common/DecodedLineTable.h"
#include "common/ProgramWithCore.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <set>

inline const QString kSourceWindowElf = QStringLiteral(TELVO_TARGETS_DIR "/source-window.elf");
inline const QString kSourceWindowSourceDir = QStringLiteral(TELVO_SOURCE_DIR "/targets/source-window");

// Empty when the file does not exist, so two missing paths compare equal.
inline QString CanonicalPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

class CSourceWindowProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Program.Open(kSourceWindowElf, CProgramWithCore::ARM_CORTEX_M3),
                  CProgramWithCore::OPENED);
        m_Objdump = QStandardPaths::findExecutable(QStringLiteral("arm-none-eabi-objdump"));
        ASSERT_FALSE(m_Objdump.isEmpty()) << "arm-none-eabi-objdump is missing";
        m_Lines = ReadDecodedLines(m_Objdump, kSourceWindowElf);
        ASSERT_FALSE(m_Lines.Entries.empty()) << "objdump gave no line table";
        m_MainNo = ELF_GetSrcFileNumber(kSourceWindowSourceDir + QStringLiteral("/main.c"));
        m_UtilNo = ELF_GetSrcFileNumber(kSourceWindowSourceDir + QStringLiteral("/util.c"));
        // A failed lookup of -1 becomes 0xFFFFFFFF here and passes, so the next check rejects it
        // separately.
        ASSERT_GT(U32(m_MainNo), 0u);
        ASSERT_NE(m_MainNo, -1);
        ASSERT_NE(m_UtilNo, -1);
    }

    // The first address objdump gives for a line.
    U64 AddrOf(const char *fileName, int line) const
    {
        const std::set<U64> addrs = m_Lines.AddrsOfLine(QLatin1String(fileName), line);
        // The set is sorted, so {0x98, 0x120} gives 0x98; a line without code gives all ones, as 0
        // could be a real address.
        return addrs.empty() ? ~U64(0) : *addrs.begin();
    }
    QString PathOf(I32 fileNo) const { return ELF_GetSrcFilePath(U32(fileNo)); }

    CProgramWithCore m_Program;
    QString m_Objdump;
    DECODED_LINES m_Lines;
    I32 m_MainNo = 0;
    I32 m_UtilNo = 0;
};
