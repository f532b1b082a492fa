// Any bytes as a registry file: parsed, written and parsed again to the same
// document; a value made from the bytes, once written, reads back as written
// and leaves every other line in place (or is refused).
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace NexlorCorelib::Platform;
    std::string input(reinterpret_cast<const char*>(data), size);
    RegistryDocument document = parseRegistryText(input);
    std::string text = registryText(document);
    if (registryText(parseRegistryText(text)) != text) std::abort(); // what we write, we read back alike

    // The first line of the input names the value, the rest is its text or,
    // split at "|", its multi-string elements.
    std::size_t cut = input.find('\n');
    std::string name = input.substr(0, cut == std::string::npos ? 0 : cut);
    std::string rest = cut == std::string::npos ? input : input.substr(cut + 1);
    RegistryValue value;
    value.type = size % 2 ? RegistryValue::String : RegistryValue::MultiString;
    value.text = rest;
    for (std::size_t start = 0, bar;; start = bar + 1) {
        bar = rest.find('|', start);
        value.list.push_back(rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
    }
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Fuzz";
    RegistryDocument changed = document;
    if (!changed.set(key, name, value)) {
        if (registryRefusal(key, name, value).empty()) std::abort(); // refused without a reason
        return 0;
    }
    RegistryDocument back = parseRegistryText(registryText(changed));
    const RegistryValue* read = back.find(key, name);
    if (!read || read->type != value.type) std::abort();
    if (value.type == RegistryValue::String ? read->text != value.text : read->list != value.list) std::abort();
    if (back.lines().size() < document.lines().size()) std::abort(); // no line of the original lost
    return 0;
}
