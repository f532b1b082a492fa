// Small text operations of the core library: number formatting and parsing,
// trimming, case, splitting, wide/narrow conversion, glob matching, path
// expansion and names of system-wide objects, and the line searchers that
// split read buffers into pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace NexlorCorelib::StringTools {

// Whitespace for trimming: blank, CR, LF, HT, VT, BS, FF.
extern const char* const kWhitespace;

// 0 gives "0"; beyond 1e15 or below 1e-15 in magnitude "%.15e" as formatted;
// otherwise "%.14f" with trailing fraction zeros (and a bare point) removed.
std::string formatDouble(double value);
std::string toString(std::int64_t value);
std::string toString(std::uint64_t value);
// The decimal text of the number written into `out`, which keeps its storage.
void assignDecimal(std::string& out, std::int64_t value);
void assignDecimal(std::string& out, std::uint64_t value);
// strtol / strtoul rules, base 10.
long toLong(const std::string& text);
unsigned long toUnsignedLong(const std::string& text);
// Optional blanks, optional sign, then the leading digits (the C atoi rule), 64-bit.
std::int64_t toInt64(std::string_view text);
// The leading digits, 64-bit unsigned.
std::uint64_t toUInt64(const std::string& text);
// atof, clamped to the largest finite double.
double toDouble(const std::string& text);

std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trim(const std::string& text);
// The text without the whitespace at both ends, as a part of it.
std::string_view trimmed(std::string_view text);
std::string toUpper(const std::string& text);
std::string toLower(const std::string& text);

// Returns the part after the last `separator` and cuts it (with the separator)
// from `source`; without the separator the whole text is returned and `source`
// becomes empty.
std::string splitAtLast(std::string& source, char separator);

std::wstring toWide(const std::string& text);
std::string toNarrow(const std::wstring& text);

// "?" matches one character, "*" any run (possibly empty); the whole text must match.
bool globMatch(const std::string& pattern, const std::string& text);
// Absolute on POSIX: begins with "/".
bool isAbsolutePath(const std::string& path);
// Separators normalised ("\" becomes "/"), then "%NAME%" replaced by the
// environment variable NAME when it is set.
std::string expandPath(const std::string& path);
// Every "/", ":" and "\" becomes "_", prefixed once by "Global\"; empty stays empty.
std::string globalObjectName(const std::string& name);

// Finds the end of the next piece of a text.
class StringSearcher {
public:
    virtual ~StringSearcher() = default;
    // From `start`, at most `count` characters: the end of the piece, and
    // whether a separator ended it.
    virtual std::size_t search(const std::string& text, std::size_t start, std::size_t count,
                               bool& separatorFound) const = 0;
    virtual std::size_t search(const std::wstring& text, std::size_t start, std::size_t count,
                               bool& separatorFound) const = 0;
};

// Pieces no longer than a maximum line size (0: no limit). A requested count
// within the limit is one piece; beyond it, a line feed within the limit ends
// the piece (the end is the line feed's index, reported as separator), and a
// longer line comes in pieces of the maximum size.
class LineSizeSearcher : public StringSearcher {
public:
    explicit LineSizeSearcher(std::uint8_t maximumLineSize = 0) : maximum_(maximumLineSize) {}
    std::size_t search(const std::string& text, std::size_t start, std::size_t count,
                       bool& separatorFound) const override;
    std::size_t search(const std::wstring& text, std::size_t start, std::size_t count,
                       bool& separatorFound) const override;

private:
    std::uint8_t maximum_;
};

} // namespace NexlorCorelib::StringTools
