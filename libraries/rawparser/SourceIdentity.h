// What a parser remembers of a source file it parsed and left in place: its
// path, size, time of change, the number of raw lines it read, and digests of
// its first and of its last block of bytes (up to that size). A later run
// tells from them whether the file is the same (not parsed again), grew by
// lines added at its end (only the added lines are parsed), or changed
// otherwise (parsed again whole).
#pragma once

#include <cstdint>
#include <string>

namespace Nexlor {

struct SourceIdentity {
    // The bytes digested at each end.
    static constexpr std::size_t kBlock = 65536;

    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t lines = 0;
    std::string head; // digest of the first block
    std::string tail; // digest of the block that ends at `size`

    enum class Change { Same, Grown, Other };

    // The identity of the file as it is now (lines 0); false when it cannot be read.
    static bool of(const std::string& path, SourceIdentity& identity);
    // How the file at `path` compares with this identity taken earlier.
    Change changeOf(const SourceIdentity& now) const;

    // Everything but the path as one line of text, and back (the path is kept apart).
    std::string toText() const;
    static bool fromText(const std::string& text, SourceIdentity& identity);
};

} // namespace Nexlor
