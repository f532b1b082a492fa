#include "FileTools.h"

#include "BasicFile.h"

#include "StringTools.h"
#include "platform/FileSystem.h"
#include "platform/Sleep.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace NexlorCorelib::FileTools {

namespace {
std::string withoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool copyFile(const std::string& source, const std::string& target, std::size_t bufferSize) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(source.c_str(), "rb"), &std::fclose);
    if (!in) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(target.c_str(), "wb"), &std::fclose);
    if (!out) return false;
    std::vector<char> buffer(bufferSize == 0 ? 4096 : bufferSize);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;)
        if (std::fwrite(buffer.data(), 1, n, out.get()) != n) return false;
    if (std::ferror(in.get()) || !Platform::syncOpenFile(out.get())) return false;
    return std::fclose(out.release()) == 0;
}
} // namespace

std::string convertSlashes(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string normalisePath(const std::string& path) { return convertSlashes(path); }

bool isDirectory(const std::string& path) {
    if (path.empty()) return false;
    return Platform::entryKind(withoutTrailingSlash(convertSlashes(path))) == Platform::EntryKind::Directory;
}

bool exists(const std::string& path) {
    return !path.empty() && Platform::entryKind(withoutTrailingSlash(convertSlashes(path))) != Platform::EntryKind::Missing;
}

bool removeFile(const std::string& path, bool force) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (Platform::deleteFile(path)) return true;
        if (Platform::lastErrorWasAccessDenied() && force) {
            Platform::makeWritable(path);
            if (Platform::deleteFile(path)) return true;
        }
        Platform::sleepMilliseconds(kRetryMilliseconds);
    }
    return false;
}

bool removeDirectory(const std::string& path, bool recursive, bool force) {
    if (!isDirectory(path)) return false;
    std::string dir = withoutTrailingSlash(convertSlashes(path));
    if (!Platform::canRead(dir)) {
        if (!force || !Platform::makeReadable(dir)) return false;
    }
    if (recursive) {
        std::vector<Platform::DirectoryEntry> entries;
        if (!Platform::readDirectory(dir, entries)) return false;
        for (const auto& e : entries) {
            std::string child = dir + "/" + e.name;
            bool removed = e.isDirectory ? removeDirectory(child, true, force) : removeFile(child, force);
            if (!removed) return false;
        }
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (Platform::removeEmptyDirectory(dir)) return true;
        Platform::sleepMilliseconds(kRetryMilliseconds);
    }
    return false;
}

bool moveFile(const std::string& source, const std::string& target, bool overwrite, std::size_t bufferSize) {
    if (source.empty() || Platform::entryKind(source) != Platform::EntryKind::File) return false;
    Platform::EntryKind targetKind = Platform::entryKind(target);
    if (targetKind != Platform::EntryKind::Missing && !overwrite) return false;
    // Removing the target first would remove the source with it.
    if (targetKind == Platform::EntryKind::File && Platform::sameFile(source, target)) return true;
    if (Platform::sameVolume(source, target)) {
        if (targetKind == Platform::EntryKind::Directory && !removeDirectory(target, true, true)) return false;
        if (targetKind == Platform::EntryKind::File && !removeFile(target, true)) return false;
        return Platform::rename(source, target);
    }
    if (targetKind == Platform::EntryKind::Directory && !removeDirectory(target, true, true)) return false;
    if (!copyFile(source, target, bufferSize)) return false;
    return removeFile(source, true);
}

bool listDirectory(const std::string& dir, const std::string& pattern, std::set<std::string>* directories,
                   std::set<std::string>* files) {
    if (!isDirectory(dir)) return false;
    std::vector<Platform::DirectoryEntry> entries;
    if (!Platform::readDirectory(withoutTrailingSlash(convertSlashes(dir)), entries)) return false;
    for (const auto& e : entries) {
        if (!StringTools::globMatch(pattern, e.name)) continue;
        if (e.isDirectory) {
            if (directories) directories->insert(e.name);
        } else if (files) {
            files->insert(e.name);
        }
    }
    return true;
}

bool syncDirectory(const std::string& dir) { return Platform::syncDirectory(withoutTrailingSlash(convertSlashes(dir))); }

bool writeWholeFile(const std::string& path, const std::string& content) {
    std::string temporary = path + ".tmp";
    BasicFile file;
    bool written = file.open(temporary, BasicFile::Mode::Write) &&
                   file.write(content.data(), content.size()) == content.size() && file.sync() && file.close();
    if (!written || !Platform::rename(temporary, path)) {
        Platform::deleteFile(temporary);
        return false;
    }
    std::size_t slash = path.find_last_of('/');
    syncDirectory(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    return true;
}

bool readWholeFile(const std::string& path, std::string& content) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) return false;
    content.clear();
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in.get())) > 0;) content.append(block, n);
    return !std::ferror(in.get());
}

bool readRange(const std::string& path, std::uint64_t offset, std::size_t length, std::string& content) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in || std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
    content.assign(length, '\0');
    std::size_t got = std::fread(content.data(), 1, length, in.get());
    content.resize(got);
    return !std::ferror(in.get());
}

bool createDirectory(const std::string& path) {
    std::string full = withoutTrailingSlash(convertSlashes(path));
    if (full.empty()) return false;
    std::string prefix = full[0] == '/' ? "/" : "";
    std::size_t pos = full[0] == '/' ? 1 : 0;
    while (pos <= full.size()) {
        std::size_t slash = full.find('/', pos);
        std::string component = full.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!component.empty()) {
            prefix += (prefix.empty() || prefix.back() == '/' ? "" : "/") + component;
            Platform::EntryKind kind = Platform::entryKind(prefix);
            if (kind == Platform::EntryKind::Missing) {
                if (!Platform::createDirectory(prefix)) return false;
            } else if (kind != Platform::EntryKind::Directory) {
                return false;
            }
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    return isDirectory(full);
}

} // namespace NexlorCorelib::FileTools
