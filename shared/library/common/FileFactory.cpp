/*
 * Picks FileGZ or FilePlain for a path by looking at its first two bytes.
 */
#include "FileFactory.h"

#include "FileGZ.h"
#include "FileOperations.h"
#include "FilePlain.h"

#include <cstdio>

namespace Nexlor {

SmartPointer<FileBase> createFile(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::size_t got = 0;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        got = std::fread(magic, 1, 2, probe);
        std::fclose(probe);
    }
    // A file that cannot be opened or holds fewer than two bytes falls back to its extension, so
    // an empty "x.gz" becomes a FileGZ.
    bool gzip = got == 2 ? (magic[0] == 0x1F && magic[1] == 0x8B) : fileExtension(path) == "gz";
    if (gzip) return SmartPointer<FileBase>(new FileGZ(path));
    return SmartPointer<FileBase>(new FilePlain(path));
}

} // namespace Nexlor
