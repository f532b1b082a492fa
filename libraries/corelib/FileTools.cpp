/*
 * Helpers for paths, files and folders on top of the platform layer. Paths are taken with
 * backslashes turned into slashes and, for lookups, without a trailing slash. Removing retries
 * once after a short wait; moving renames within a volume and otherwise copies beside the target
 * and renames the copy onto it, and writeWholeFile likewise writes a temporary file and renames it
 * into place. ownershipDoubt and folderDoubt return an empty text when nothing is wrong and a
 * short reason otherwise.
 */
#include "FileTools.h"

#include "BasicFile.h"

#include "StringTools.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Sleep.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace NexlorCorelib::FileTools {

namespace {
std::string withoutTrailingSlash(std::string path) {
    // The root "/" keeps its slash.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool copyFile(const std::string& source, const std::string& target, std::size_t bufferSize) {
    // The deleters close both files on every early return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(Platform::openFile(source, "rb"), &std::fclose);
    if (!in) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(Platform::createNewFile(target, 0640), &std::fclose);
    if (!out) return false;
    // A buffer size of 0 means 4096 bytes.
    std::vector<char> buffer(bufferSize == 0 ? 4096 : bufferSize);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;)
        if (std::fwrite(buffer.data(), 1, n, out.get()) != n) return false;
    // A read error on the source, or a target that cannot be synced, fails the copy.
    if (std::ferror(in.get()) || !Platform::syncOpenFile(out.get())) return false;
    // Released from its guard so that the result of closing, where buffered data can still fail to
    // go out, is checked.
    return std::fclose(out.release()) == 0;
}
} // namespace

std::string convertSlashes(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Only slashes are converted; dots and doubled slashes stay.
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
        // Two rounds; with force, a deletion refused for access is tried again after making the
        // file writable, and each failed round waits kRetryMilliseconds.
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
    std::string dir = withoutTrailingSlash(convertSlashes(path));
    // A link is never followed: removing one removes the link alone.
    if (Platform::ownKind(dir) == Platform::OwnKind::Link) return Platform::deleteFile(dir);
    if (!isDirectory(dir)) return false;
    // An unreadable folder is made readable only with force; otherwise the removal fails.
    if (!Platform::canRead(dir)) {
        if (!force || !Platform::makeReadable(dir)) return false;
    }
    // A recursive removal is left entirely to removeTree, without the retries.
    if (recursive) return Platform::removeTree(dir);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (Platform::removeEmptyDirectory(dir)) return true;
        Platform::sleepMilliseconds(kRetryMilliseconds);
    }
    return false;
}

namespace {

// A name of the target's folder no other file has: the target's name with the
// process and a counter, ending in ".tmp".
std::string temporaryBeside(const std::string& target) {
    // The counter grows with each call, so successive calls give different names: for "a.log" in
    // process 42 the first is "a.log.42-1.tmp".
    static unsigned counter = 0;
    return target + "." + std::to_string(Platform::processId()) + "-" + std::to_string(++counter) + ".tmp";
}

} // namespace

bool moveFile(const std::string& source, const std::string& target, bool overwrite, std::size_t bufferSize) {
    // Only a plain file is moved; an empty or missing source, a folder or a link gives false.
    if (source.empty() || Platform::ownKind(source) != Platform::OwnKind::File) return false;
    Platform::OwnKind targetKind = Platform::ownKind(target);
    if (targetKind != Platform::OwnKind::Missing && !overwrite) return false;
    // A folder is never removed to make room, nor anything but a file or a
    // link replaced; a link is replaced itself, not what it points to.
    if (targetKind == Platform::OwnKind::Directory || targetKind == Platform::OwnKind::Other) return false;
    // Moving a file onto itself counts as success with nothing done.
    if (targetKind == Platform::OwnKind::File && Platform::sameFile(source, target)) return true;
    // Within one volume a single rename does the move.
    if (Platform::sameVolume(source, target)) return Platform::rename(source, target);
    // Across volumes: copied under a new name beside the target, then renamed onto it.
    std::string temporary = temporaryBeside(target);
    // On failure the temporary copy is deleted and the source stays where it was.
    if (!copyFile(source, temporary, bufferSize) || !Platform::rename(temporary, target)) {
        Platform::deleteFile(temporary);
        return false;
    }
    // The source is removed only once the target holds the copy; if removal fails the result is
    // false although the target is already in place.
    return removeFile(source, true);
}

bool listDirectory(const std::string& dir, const std::string& pattern, std::set<std::string>* directories,
                   std::set<std::string>* files, std::set<std::string>* others) {
    if (!isDirectory(dir)) return false;
    std::vector<Platform::DirectoryEntry> entries;
    if (!Platform::readDirectory(withoutTrailingSlash(convertSlashes(dir)), entries)) return false;
    for (const auto& e : entries) {
        // Only names matching the glob pattern are kept.
        if (!StringTools::globMatch(pattern, e.name)) continue;
        // Entries that are neither folders nor files, links among them, go to others; a null set
        // simply drops its kind.
        std::set<std::string>* into = e.kind == Platform::OwnKind::Directory ? directories
                                      : e.kind == Platform::OwnKind::File    ? files
                                                                             : others;
        if (into) into->insert(e.name);
    }
    return true;
}

bool isSameFile(const std::string& a, const std::string& b) { return Platform::sameFile(a, b); }

bool isLink(const std::string& path) { return Platform::ownKind(withoutTrailingSlash(convertSlashes(path))) == Platform::OwnKind::Link; }

std::string ownershipDoubt(const std::string& path) {
    Platform::Ownership own;
    if (!Platform::ownership(withoutTrailingSlash(convertSlashes(path)), own)) return "cannot be examined";
    // The link check comes first, so a link is reported as such whoever owns it.
    if (own.link) return "is a symbolic link";
    if (!own.ours) return "belongs to another account (user " + std::to_string(own.owner) + ")";
    if (own.othersMayWrite) {
        char mode[8];
        // The mode is printed as four octal digits, such as "0666".
        std::snprintf(mode, sizeof mode, "%04o", own.mode);
        return std::string("may be written by other accounts (mode ") + mode + ")";
    }
    return {};
}

std::string folderDoubt(const std::string& path) {
    Platform::Ownership own;
    // A folder named through a link is the folder it leads to.
    std::string dir = withoutTrailingSlash(convertSlashes(path)) + "/.";
    if (!Platform::ownership(dir, own)) return "cannot be examined";
    // Its owner may replace anything in it: only this account or the
    // administrator is trusted with that.
    if (!own.ours && own.owner != 0) return "belongs to another account (user " + std::to_string(own.owner) + ")";
    // A folder writable by others passes only with the sticky bit set: mode 1777 passes, 0777 is
    // reported.
    if (own.othersMayWrite && !own.sticky) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", own.mode);
        return std::string("may be written by accounts other than its owner (mode ") + mode + ")";
    }
    return {};
}

bool syncDirectory(const std::string& dir) { return Platform::syncDirectory(withoutTrailingSlash(convertSlashes(dir))); }

bool writeWholeFile(const std::string& path, const std::string& content, unsigned permissions) {
    // A new file of its own: nothing planted under the temporary name is written through.
    std::string temporary = temporaryBeside(path);
    BasicFile file;
    bool written = file.create(temporary, permissions) &&
                   file.write(content.data(), content.size()) == content.size() && file.sync() && file.close();
    if (!written || !Platform::rename(temporary, path)) {
        // Closing again covers a failure after create, when the file may still be open.
        file.close();
        Platform::deleteFile(temporary);
        return false;
    }
    std::size_t slash = path.find_last_of('/');
    // Syncing the folder makes the rename itself last; "logs/a.txt" gives "logs/", a bare name
    // gives ".". Its result does not change the return value.
    syncDirectory(slash == std::string::npos ? "." : path.substr(0, slash + 1));
    return true;
}

bool readWholeFile(const std::string& path, std::string& content) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(Platform::openFile(path, "rb"), &std::fclose);
    if (!in) return false;
    // Cleared only after the file opened, so a failed open leaves content as it was.
    content.clear();
    char block[65536];
    // Read in 64 KiB blocks until fread returns nothing.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in.get())) > 0;) content.append(block, n);
    return !std::ferror(in.get());
}

bool readRange(const std::string& path, std::uint64_t offset, std::size_t length, std::string& content) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(Platform::openFile(path, "rb"), &std::fclose);
    if (!in || std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
    content.assign(length, '\0');
    std::size_t got = std::fread(content.data(), 1, length, in.get());
    // Near the end of the file fewer bytes than length come back, and none at or past the end.
    content.resize(got);
    return !std::ferror(in.get());
}

bool createDirectory(const std::string& path) {
    std::string full = withoutTrailingSlash(convertSlashes(path));
    if (full.empty()) return false;
    // An absolute path keeps its leading slash as the first prefix.
    std::string prefix = full[0] == '/' ? "/" : "";
    std::size_t pos = full[0] == '/' ? 1 : 0;
    while (pos <= full.size()) {
        std::size_t slash = full.find('/', pos);
        std::string component = full.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // Empty components from doubled slashes are skipped: "a//b" checks "a" and then "a/b".
        if (!component.empty()) {
            prefix += (prefix.empty() || prefix.back() == '/' ? "" : "/") + component;
            Platform::EntryKind kind = Platform::entryKind(prefix);
            if (kind == Platform::EntryKind::Missing) {
                if (!Platform::createDirectory(prefix)) return false;
            } else if (kind != Platform::EntryKind::Directory) {
                // A component that exists but is not a folder ends the walk with false.
                return false;
            }
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    // The result is whether the whole path is a folder once the walk is done.
    return isDirectory(full);
}

} // namespace NexlorCorelib::FileTools
