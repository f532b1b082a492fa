// One run of the sending client: mark "*.data" as "*.send", collect every
// "*.send" file of the data directories, send them, report the result.
#include "Skiffer.h"

#include "FileOperations.h"

#include <algorithm>
#include <ostream>

namespace Nexlor {

void Skiffer::markDataFiles() {
    for (const auto& dir : dataDirectories) {
        std::vector<DirectoryEntry> found = listDirectory(dir, "*.data");
        std::erase_if(found, [](const DirectoryEntry& e) { return !e.isRegular; });
        if (found.empty()) out_ << "No new data to send in " << dir << ". Looking for send files...\n";
        for (const auto& entry : found) {
            std::string path = dir + entry.name;
            if (!fileExists(path)) continue;
            std::string target = withoutExtension(path) + ".send";
            // A ".send" of that name still waits to be delivered: replacing it would
            // lose it, so this file keeps its name until the next run.
            if (fileExists(target)) {
                out_ << "Skiffer: \"" << target << "\" still waits to be sent; \"" << path
                     << "\" stays until the next run\n";
                continue;
            }
            if (!moveFile(path, target, false))
                out_ << "Skiffer: could not rename \"" << path << "\" (error " << lastMoveError() << ")\n";
        }
    }
}

std::vector<std::string> Skiffer::collectSendFiles() {
    std::vector<std::string> files;
    for (const auto& dir : dataDirectories) {
        for (const auto& entry : listDirectory(dir, "*.send")) {
            std::string path = dir + entry.name;
            if (!entry.isRegular || !fileExists(path)) continue;
            if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
        }
    }
    return files;
}

int Skiffer::run() {
    markDataFiles();
    std::vector<std::string> files = collectSendFiles();
    int result = SendFiles(files, "FL_TY_STANDAR", true, server, port);
    if (result != 0) out_ << "Error Code:" << result << "\n" << resultText(result) << "\n";
    return result;
}

} // namespace Nexlor
