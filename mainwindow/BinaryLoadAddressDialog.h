#pragma once

#include "foundation/Types.h"

#include <QString>

class QWidget;

// Results of AskBinaryLoadAddress.
enum BINARY_ADDRESS_DIALOG_RESULTS : int
{
    BINARY_ADDRESS_DIALOG_CANCELED = 0,
    BINARY_ADDRESS_DIALOG_OK = 1,
};

// Asks where a raw binary file goes in target memory: the file, its size and a start address
// (hexadecimal, preset 0). OK stores the address typed there in `*address`; a text that does
// not parse as a hexadecimal number keeps OK disabled.
int AskBinaryLoadAddress(const QString &filePath, QWidget *parent, U64 *address);
