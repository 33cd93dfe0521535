#pragma once

#include "foundation/DataFileReaders.h"

#include <QObject>

namespace VFile {

// The service object of the data-file readers. It holds no data; creating it
// registers the block types for queued signals ("CMemBlock", "QList<CMemBlock>"),
// so callers obtain it before they load a data file. GUI thread only.
class CFileWorker : public QObject
{
    Q_OBJECT

public:
    static CFileWorker *GetInstance();

private:
    CFileWorker();
};

} // namespace VFile
