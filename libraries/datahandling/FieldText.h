// The text of numeric record fields, written straight into a line buffer:
// integers in decimal, doubles as StringTools::formatDouble writes them
// ("%.14f" with trailing zeros removed, "%.15e" for very large or small
// magnitudes, "0" for zero). Each writes at most kMaxNumberText bytes and
// returns the end of what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NexlorCorelib::FieldText {

constexpr std::size_t kMaxNumberText = 48;

char* writeInteger(char* out, std::int64_t value);
char* writeUnsigned(char* out, std::uint64_t value);
char* writeDouble(char* out, double value);

} // namespace NexlorCorelib::FieldText
