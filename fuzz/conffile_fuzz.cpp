// Any bytes as a brace-format configuration file: a tree or an Exception, never a crash.
#include "ConfFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string content(reinterpret_cast<const char*>(data), size);
    try {
        NexlorCorelib::ConfNodePtr root = NexlorCorelib::ConfFile::parse(content, "fuzz.conf");
        NexlorCorelib::StringStream stream;
        root->write(stream);
        NexlorCorelib::ConfNodePtr back = NexlorCorelib::ConfNode::createRoot();
        NexlorCorelib::StringStream reader(stream.data());
        back->read(reader);
        for (const auto& [name, child] : root->children()) (void)child->toString();
    } catch (const NexlorCorelib::Exception&) {
    }
    return 0;
}
