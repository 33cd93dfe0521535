#pragma once

// Where svd_oracle.py, the independent SVD reader of the register tests, puts a register of the
// board's description file: the expected addresses of the main window's register commands.

#include "common/ChildProcess.h"
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

// The board's SVD file that the register tests read.
inline QString SvdOracle_BoardFile()
{
    return QStringLiteral(TELVO_SOURCE_DIR "/tests/views/data/svd/CMSDK_CM3.svd");
}

// svd_oracle.py's address of a register path of the board's file; all ones when it lists none.
inline U64 SvdOracle_Address(const QString &path)
{
    const std::string python = telvo_test::findProgram("python3");
    const telvo_test::ChildResult result = telvo_test::runChild(
        {python, TELVO_SOURCE_DIR "/tests/views/data/svd_oracle.py", SvdOracle_BoardFile().toStdString()},
        60000);
    for (const QString &line : QString::fromStdString(result.out).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2 && fields.at(0) == path)
            return fields.at(1).toULongLong(nullptr, 16);
    }
    return ~U64(0);
}
