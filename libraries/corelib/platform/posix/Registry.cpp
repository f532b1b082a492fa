// The registry file: parsing and writing the export format, locked rewrites.
#include "../Registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads a quoted string starting at pos (on the opening quote); false when unterminated.
bool readQuoted(const std::string& line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

std::vector<unsigned char> hexBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::string digits;
    auto flush = [&] {
        if (!digits.empty() && digits.size() <= 2) bytes.push_back(static_cast<unsigned char>(std::strtoul(digits.c_str(), nullptr, 16)));
        digits.clear();
    };
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c == ',') flush();
    }
    flush();
    return bytes;
}

// UTF-16LE code units (as stored by multi-strings) to UTF-8 and back.
std::string utf16ToUtf8(const std::vector<unsigned char>& bytes, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i + 1 < to; i += 2) {
        unsigned u = bytes[i] | (bytes[i + 1] << 8);
        if (u < 0x80) out += static_cast<char>(u);
        else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

void appendUtf16(std::vector<unsigned char>& bytes, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned u = c;
        std::size_t length = 1;
        if (c >= 0xE0 && i + 2 < text.size()) {
            u = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            u = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            length = 2;
        }
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
        i += length;
    }
}

bool parseValue(const std::string& data, RegistryValue& value) {
    if (data.size() >= 2 && data[0] == '"') {
        std::size_t pos = 0;
        value.type = RegistryValue::String;
        return readQuoted(data, pos, value.text);
    }
    std::string low = lower(data);
    if (low.rfind("dword:", 0) == 0) {
        value.type = RegistryValue::Dword;
        value.number = static_cast<std::uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 16));
        return true;
    }
    if (low.rfind("hex(7):", 0) == 0) {
        value.type = RegistryValue::MultiString;
        std::vector<unsigned char> bytes = hexBytes(data.substr(7));
        std::size_t start = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) {
                if (i == start) break; // the closing empty string
                value.list.push_back(utf16ToUtf8(bytes, start, i));
                start = i + 2;
            }
        }
        return true;
    }
    if (low.rfind("hex:", 0) == 0) {
        value.type = RegistryValue::Binary;
        return true;
    }
    return false;
}

std::string readWholeFile(const std::string& path, bool& missing, bool& denied) {
    missing = denied = false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        missing = errno == ENOENT;
        denied = errno == EACCES;
        return {};
    }
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
    std::fclose(in);
    return text;
}

} // namespace

RegistryKey* RegistryDocument::findKey(const std::string& path) {
    std::string wanted = lower(path);
    for (auto& key : keys)
        if (lower(key.path) == wanted) return &key;
    return nullptr;
}

RegistryKey& RegistryDocument::findOrAddKey(const std::string& path) {
    if (RegistryKey* key = findKey(path)) return *key;
    keys.push_back({path, {}});
    return keys.back();
}

RegistryValue* RegistryDocument::findValue(RegistryKey& key, const std::string& name) {
    std::string wanted = lower(name);
    for (auto& [valueName, value] : key.values)
        if (lower(valueName) == wanted) return &value;
    return nullptr;
}

std::string registryFilePath() {
    const char* configured = std::getenv("NEXLOR_REGISTRY");
    return configured && *configured ? configured : "/etc/nexlor/registry.reg";
}

RegistryDocument parseRegistryText(const std::string& text) {
    RegistryDocument document;
    RegistryKey* current = nullptr;
    std::string pending;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A value may go on over several lines, each ending in a backslash.
        if (!pending.empty()) {
            std::size_t first = line.find_first_not_of(" \t");
            line = pending + (first == std::string::npos ? "" : line.substr(first));
            pending.clear();
        }
        if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
            line.pop_back();
            pending = line;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.rfind(']');
            if (close == std::string::npos || close < 2 || line[1] == '-') {
                current = nullptr;
                continue;
            }
            current = &document.findOrAddKey(line.substr(1, close - 1));
            continue;
        }
        if (!current) continue;
        std::string name;
        std::size_t at = 0;
        if (line[0] == '@') {
            at = 1;
        } else if (!readQuoted(line, at, name)) {
            continue;
        }
        if (at >= line.size() || line[at] != '=') continue;
        RegistryValue value;
        if (!parseValue(line.substr(at + 1), value)) continue;
        if (RegistryValue* existing = RegistryDocument::findValue(*current, name)) *existing = value;
        else current->values.emplace_back(name, value);
    }
    return document;
}

std::string registryText(const RegistryDocument& document) {
    std::string out = "Windows Registry Editor Version 5.00\n";
    for (const auto& key : document.keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [name, value] : key.values) {
            out += name.empty() ? "@=" : quoted(name) + "=";
            char buffer[16];
            switch (value.type) {
            case RegistryValue::Dword:
                std::snprintf(buffer, sizeof buffer, "dword:%08x", value.number);
                out += buffer;
                break;
            case RegistryValue::MultiString: {
                std::vector<unsigned char> bytes;
                for (const auto& element : value.list) {
                    appendUtf16(bytes, element);
                    bytes.push_back(0);
                    bytes.push_back(0);
                }
                bytes.push_back(0);
                bytes.push_back(0);
                out += "hex(7):";
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", bytes[i]);
                    out += buffer;
                }
                break;
            }
            case RegistryValue::Binary: out += "hex:"; break;
            default: out += quoted(value.text);
            }
            out += "\n";
        }
    }
    return out;
}

RegistryResult readRegistryValue(const std::string& keyPath, const std::string& name, RegistryValue& out) {
    bool missing = false, denied = false;
    std::string text = readWholeFile(registryFilePath(), missing, denied);
    if (denied) return RegistryResult::AccessDenied;
    if (missing) return RegistryResult::KeyNotFound;
    RegistryDocument document = parseRegistryText(text);
    RegistryKey* key = document.findKey(keyPath);
    if (!key) return RegistryResult::KeyNotFound;
    RegistryValue* value = RegistryDocument::findValue(*key, name);
    if (!value) return RegistryResult::ValueNotFound;
    out = *value;
    return RegistryResult::Ok;
}

RegistryResult writeRegistryValue(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
    std::string path = registryFilePath();
    std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return errno == EACCES ? RegistryResult::AccessDenied : RegistryResult::Error;
    if (::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return RegistryResult::Error;
    }
    auto done = [&](RegistryResult result) {
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return result;
    };
    bool missing = false, denied = false;
    std::string text = readWholeFile(path, missing, denied);
    if (denied) return done(RegistryResult::AccessDenied);
    RegistryDocument document = parseRegistryText(text);
    RegistryKey& key = document.findOrAddKey(keyPath);
    if (RegistryValue* existing = RegistryDocument::findValue(key, name)) *existing = value;
    else key.values.emplace_back(name, value);

    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return done(errno == EACCES ? RegistryResult::AccessDenied : RegistryResult::Error);
    std::string out = registryText(document);
    bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return done(RegistryResult::Error);
    }
    return done(RegistryResult::Ok);
}

} // namespace NexlorCorelib::Platform
