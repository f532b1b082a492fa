// Any bytes as an old-format configuration file: a tree or an Exception, never
// a crash, and never a hang however its "${path}" references nest or double.
#include "ConfOldFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    try {
        NexlorCorelib::ConfNodePtr root = NexlorCorelib::ConfOldFile::parse(content, "fuzz.conf");
        for (const auto& [name, child] : root->children()) {
            try {
                (void)child->toString();
            } catch (const NexlorCorelib::Exception&) {
            }
        }
    } catch (const NexlorCorelib::Exception&) {
    }
    return 0;
}
