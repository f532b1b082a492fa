// Chooses the file kind for a path: a gzip file when its first two bytes are
// the gzip magic 0x1F 0x8B; when fewer than two bytes can be read, by the
// extension ("gz" gives gzip). The object is returned unopened.
#pragma once

#include "FileBase.h"
#include "SmartPointer.h"

namespace Nexlor {

SmartPointer<FileBase> createFile(const std::string& path);

} // namespace Nexlor
