// The file behind a data log: a File that can also ask the system to write
// its data to the disk ahead of the sync at close.
#pragma once

#include "BasicFile.h"

namespace NexlorCorelib {

class DataFile : public File {
public:
    DataFile() : File(false) {}

    // Starts writing out what was handed to the system so far.
    void startWriteBehind();
};

} // namespace NexlorCorelib
