// Failures of the client's file objects (kind 60, category "File"); the free text
// is normally the path, sometimes followed by a detail.
#pragma once

#include "Exception.h"

namespace Nexlor {

NEXLOR_EXCEPTION_CLASS(FileException, 60, "File");

namespace FileError {
enum : unsigned {
    None = 0, Memory = 1, ExistsNot = 2, Exists = 3, IsOpen = 4, CannotOpen = 5, IsClosed = 6,
    CannotClose = 7, AccessCombination = 8, CannotRead = 9, Read = 10, CannotWrite = 11, Write = 12,
    Flush = 13, EndOfFile = 14, Position = 15, CannotUnlock = 16, CannotLock = 17, IsLocked = 18,
    CannotCopy = 19, Rename = 20, Remove = 21, CreateDir = 22, GetDir = 23, NoDir = 24, Space = 25,
    Access = 26, Error = 28
};
}

} // namespace Nexlor
