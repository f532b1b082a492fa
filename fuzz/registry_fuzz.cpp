// Any bytes as a registry file: parsed, written and parsed again to the same document.
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace NexlorCorelib::Platform;
    RegistryDocument document = parseRegistryText(std::string(reinterpret_cast<const char*>(data), size));
    std::string text = registryText(document);
    if (registryText(parseRegistryText(text)) != text) std::abort(); // what we write, we read back alike
    return 0;
}
