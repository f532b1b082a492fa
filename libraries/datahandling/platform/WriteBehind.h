// Lets the operating system write a file's data to the disk while the writer
// goes on, so that the sync when the file is finished finds little left to do.
#pragma once

#include <cstdio>

namespace NexlorCorelib::Platform {

// Starts writing out what the stream has handed to the system and is not on
// the disk yet, without waiting. Only a hint: a system without the facility,
// or a file that cannot take it, ignores it; the sync at close stays what counts.
void startWriteBehind(std::FILE* stream);

} // namespace NexlorCorelib::Platform
