// Any bytes as the work file of a record spill, read back: records or a
// Spill_ReadError, never a crash or a read past the bytes.
#include "RecordSpill.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/dev/shm/spill-fuzz-" + std::to_string(::getpid()) + ".spill";
    Nexlor::RecordSpill spill(256);
    spill.setWorkFile(path);
    // Enough records for runs in the work file, which the input then replaces.
    for (std::uint64_t i = 0; i < 24; ++i) {
        Nexlor::PendingRecord pending{{{"time", std::to_string(i)}, {"user", "u" + std::to_string(i % 5)}}, "src", i};
        pending.arrival = i;
        spill.add(100 - i % 7, pending);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    try {
        spill.start();
        while (spill.head()) spill.pop();
    } catch (const NexlorCorelib::Exception&) {
    }
    return 0;
}
