// Write-behind through sync_file_range on Linux; elsewhere nothing.
#include "../WriteBehind.h"

#include <fcntl.h>

namespace NexlorCorelib::Platform {

void startWriteBehind(std::FILE* stream) {
#ifdef __linux__
    // The whole file (a length of 0 runs to its end); pages already written
    // out are not touched again.
    ::sync_file_range(::fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)stream;
#endif
}

} // namespace NexlorCorelib::Platform
