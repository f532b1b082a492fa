/*
 * Hands the open stream to the platform's write-behind; without a stream it does nothing.
 */
#include "DataFile.h"

#include "platform/WriteBehind.h"

namespace NexlorCorelib {

void DataFile::startWriteBehind() {
    if (stream_) Platform::startWriteBehind(stream_);
}

} // namespace NexlorCorelib
