#include "foundation/FileWorker.h"

#include <QMetaType>

namespace VFile {

CFileWorker::CFileWorker()
{
    qRegisterMetaType<CMemBlock>("CMemBlock");
    qRegisterMetaType<QMemBlocks>("QList<CMemBlock>");
}

CFileWorker *CFileWorker::GetInstance()
{
    // Created on first use and kept for the life of the process.
    static CFileWorker *instance = new CFileWorker();
    return instance;
}

} // namespace VFile
