// Any bytes as a data-log file: opened, verified and read to the end, or an
// Exception, never a crash.
#include "DataLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/dev/shm/datalog-fuzz-" + std::to_string(::getpid()) + ".data";
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    try {
        NexlorCorelib::DataLog log;
        log.openFileForReading(path);
        std::string line;
        for (int i = 0; i < 100000; ++i) log.read(line, i % 2 == 0);
    } catch (const NexlorCorelib::Exception&) {
    }
    return 0;
}
