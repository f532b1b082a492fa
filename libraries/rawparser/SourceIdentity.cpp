/*
 * Builds and compares identities of a source file: its size and modification time from the
 * platform, plus MD5 digests of its first and last block of at most kBlock bytes. `changeOf`
 * compares a stored identity with one freshly made by `of` and tells whether the file is the same,
 * only grown, or otherwise changed. `toText` and `fromText` store an identity as five
 * blank-separated fields, without the path.
 */
#include "SourceIdentity.h"

#include "FileTools.h"
#include "Md5.h"
#include "platform/FileSystem.h"

#include <charconv>
#include <vector>

namespace Nexlor {

using namespace NexlorCorelib;

namespace {

// The hexadecimal MD5 digest of a range of the file; empty when it cannot be read.
std::string digestOf(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::string bytes;
    if (!FileTools::readRange(path, offset, length, bytes) || bytes.size() != length) return {};
    Md5 md5;
    md5.update(bytes.data(), bytes.size());
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : md5.finish()) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

// A file shorter than kBlock is one block, so head and tail then digest the same bytes: for a size
// of 100, both cover bytes 0 to 100.
std::size_t headLength(std::uint64_t size) { return size < SourceIdentity::kBlock ? size : SourceIdentity::kBlock; }

template <typename T>
bool number(const std::string& text, T& value) {
    // Trailing characters fail the parse: for "12x", `end` stops before the "x".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

bool SourceIdentity::of(const std::string& path, SourceIdentity& identity) {
    SourceIdentity now;
    now.path = path;
    if (!Platform::fileStatus(path, now.size, now.modified)) return false;
    std::size_t block = headLength(now.size);
    now.head = digestOf(path, 0, block);
    // `block` is never more than `size`, so this offset cannot wrap below zero.
    now.tail = digestOf(path, now.size - block, block);
    // An empty file has a zero block and so no bytes to read; for any other file, an unreadable
    // end fails the whole identity.
    if (block > 0 && (now.head.empty() || now.tail.empty())) return false;
    identity = std::move(now);
    return true;
}

SourceIdentity::Change SourceIdentity::changeOf(const SourceIdentity& now) const {
    if (now.size == size && now.modified == modified && now.head == head && now.tail == tail) return Change::Same;
    // A file of the same size or smaller that differs cannot be the old file with lines appended.
    if (now.size <= size) return Change::Other;
    // Grown: the bytes it had are still there, as far as the two ends tell.
    std::size_t block = headLength(size);
    // The old block length at the old offsets: the old first and last bytes must sit at the same
    // places in the larger file.
    if (digestOf(now.path, 0, block) == head && digestOf(now.path, size - block, block) == tail) return Change::Grown;
    return Change::Other;
}

std::string SourceIdentity::toText() const {
    // An empty digest is written as "-" so that every field has text and the count of fields stays
    // five.
    return std::to_string(size) + " " + std::to_string(modified) + " " + std::to_string(lines) + " " +
           (head.empty() ? "-" : head) + " " + (tail.empty() ? "-" : tail);
}

bool SourceIdentity::fromText(const std::string& text, SourceIdentity& identity) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t blank = text.find(' ', start);
        parts.push_back(text.substr(start, blank == std::string::npos ? blank : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    if (parts.size() != 5) return false;
    SourceIdentity read;
    if (!number(parts[0], read.size) || !number(parts[1], read.modified) || !number(parts[2], read.lines)) return false;
    read.head = parts[3] == "-" ? "" : parts[3];
    read.tail = parts[4] == "-" ? "" : parts[4];
    // The path is not part of the text, so the target's path carries over.
    read.path = identity.path;
    identity = std::move(read);
    return true;
}

} // namespace Nexlor
