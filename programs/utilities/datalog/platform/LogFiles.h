// The data-log tool's calls for collecting growing logs: which file a path is
// (device and inode), the file of a folder that is a given one (a log renamed
// by rotation), a range of its bytes, and files replaced in one step.
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor::DataLogToolPlatform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

// False when the path names no regular file that can be looked at.
bool identify(const std::string& path, FileIdentity& identity);
// The path of a regular file in `dir` with this device and inode; empty when none.
std::string findByIdentity(const std::string& dir, std::uint64_t device, std::uint64_t inode);
// The bytes of [offset, offset + length) (fewer at the end of the file); false when unreadable.
bool readBytes(const std::string& path, std::uint64_t offset, std::uint64_t length, std::string& bytes);
// Writes the file through "<path>.tmp", flushed, renamed over it; the folder is flushed.
bool replaceFile(const std::string& path, const std::string& content);
// Renames a file in one step and flushes the folder of the target.
bool renameFile(const std::string& from, const std::string& to);

} // namespace Nexlor::DataLogToolPlatform
