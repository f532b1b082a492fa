// The file checksum of the transfer: h = h * 37 + b for every byte b taken as
// a signed 8-bit value, modulo 2^64, starting from 0. Feed the bytes in any
// number of pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Nexlor {

std::uint64_t continueChecksum(std::uint64_t h, const char* data, std::size_t size);

} // namespace Nexlor
