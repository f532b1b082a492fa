// The registry of the POSIX build: one text file in the registry-export format
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Nexlor\Resources]
//   "Name"="text"            "Count"=dword:0000000a
//   "List"=hex(7):61,00,00,00,00,00   (multi-string, UTF-16LE)
//   "Lines"=hex(1):61,00,0a,00,00,00  (a string holding a line feed)
// Its path is NEXLOR_REGISTRY, else /etc/nexlor/registry.reg. A missing file
// is an empty registry. Key and value names compare ignoring case. Writes
// rewrite the file through a temporary file and a rename, under a file lock,
// changing only the line of the value written: comments, values of other
// types and lines not understood stay as they are. A value that the format
// cannot hold is refused. Lookups parse the file again only when it changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace NexlorCorelib::Platform {

struct RegistryValue {
    // The registry's type numbers; any other "hex(n)" value keeps n.
    enum Type : int { String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7, Qword = 11 };
    int type = String;
    std::string text;              // String, ExpandString
    std::vector<std::string> list; // MultiString
    std::uint32_t number = 0;      // Dword
};

// A registry file as lines, with an index of the keys and values they hold.
class RegistryDocument {
public:
    // The value of a key, or null; names compare ignoring case, a later
    // definition of the same value wins.
    const RegistryValue* find(const std::string& keyPath, const std::string& name) const;
    bool hasKey(const std::string& keyPath) const;
    std::size_t keyCount() const { return keys_.size(); }
    // Replaces the value's line, or adds one after the key's last value, or
    // adds the key at the end. False, changing nothing, when the value
    // cannot be stored (registryRefusal).
    bool set(const std::string& keyPath, const std::string& name, const RegistryValue& value);
    // The lines as read; a value continued over lines ("\" at the end) is one
    // entry holding its line feeds.
    const std::vector<std::string>& lines() const { return lines_; }

private:
    friend RegistryDocument parseRegistryText(const std::string& text);

    struct Entry {
        std::string name;
        RegistryValue value;
        std::size_t line = 0;
    };
    struct Key {
        std::size_t lastLine = 0; // the key's header or last value line: new values go after it
        std::unordered_map<std::string, Entry> values; // by lower-case name
    };

    void index();

    std::vector<std::string> lines_;
    std::string lineEnd_; // "\r" in files with CR LF line ends
    std::unordered_map<std::string, Key> keys_; // by lower-case path
};

enum class RegistryResult { Ok, KeyNotFound, ValueNotFound, AccessDenied, Refused, Error };

std::string registryFilePath();
// Reads a document from its text; lines that make no sense are kept but not read.
RegistryDocument parseRegistryText(const std::string& text);
std::string registryText(const RegistryDocument& document);
// Why the file cannot hold the value under that key and name (a line feed in
// a name, a zero byte in a string, an empty multi-string element, text that
// is not UTF-8 where it must be encoded); empty when it can.
std::string registryRefusal(const std::string& keyPath, const std::string& name, const RegistryValue& value);

RegistryResult readRegistryValue(const std::string& keyPath, const std::string& name, RegistryValue& out);
// Refused (and nothing written) when registryRefusal names a reason.
RegistryResult writeRegistryValue(const std::string& keyPath, const std::string& name, const RegistryValue& value);

} // namespace NexlorCorelib::Platform
