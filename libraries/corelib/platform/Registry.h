// The registry of the POSIX build: one text file in the registry-export format
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Nexlor\Resources]
//   "Name"="text"            "Count"=dword:0000000a
//   "List"=hex(7):61,00,00,00,00,00   (multi-string, UTF-16LE)
// Its path is NEXLOR_REGISTRY, else /etc/nexlor/registry.reg. A missing file
// is an empty registry. Key and value names compare ignoring case. Writes
// rewrite the file through a temporary file and a rename, under a file lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NexlorCorelib::Platform {

struct RegistryValue {
    enum Type : int { String = 1, Binary = 3, Dword = 4, MultiString = 7 };
    int type = String;
    std::string text;              // String
    std::vector<std::string> list; // MultiString
    std::uint32_t number = 0;      // Dword
};

struct RegistryKey {
    std::string path; // "HKEY_LOCAL_MACHINE\SOFTWARE\Nexlor"
    std::vector<std::pair<std::string, RegistryValue>> values;
};

struct RegistryDocument {
    std::vector<RegistryKey> keys;

    RegistryKey* findKey(const std::string& path);
    RegistryKey& findOrAddKey(const std::string& path);
    static RegistryValue* findValue(RegistryKey& key, const std::string& name);
};

enum class RegistryResult { Ok, KeyNotFound, ValueNotFound, AccessDenied, Error };

std::string registryFilePath();
// Reads a document from its text; lines that make no sense are passed over.
RegistryDocument parseRegistryText(const std::string& text);
std::string registryText(const RegistryDocument& document);

RegistryResult readRegistryValue(const std::string& keyPath, const std::string& name, RegistryValue& out);
RegistryResult writeRegistryValue(const std::string& keyPath, const std::string& name, const RegistryValue& value);

} // namespace NexlorCorelib::Platform
