// One run of the sending client: mark "*.data" as "*.send", collect every
// "*.send" file of the data directories, send them, report the result.
#include "Skiffer.h"

#include "FileOperations.h"
#include "platform/ErrorText.h"
#include "platform/Removal.h"

#include <algorithm>
#include <ostream>

namespace Nexlor {

void Skiffer::markDataFiles() {
    for (const auto& dir : dataDirectories) {
        std::vector<std::string> found = searchable(dir, true) ? filesToTake(dir, "*.data", true)
                                                                : std::vector<std::string>{};
        if (found.empty()) out_ << "No new data to send in " << dir << ". Looking for send files...\n";
        for (const auto& path : found) {
            if (!fileExists(path)) continue;
            std::string target = withoutExtension(path) + ".send";
            // A ".send" of that name still waits to be delivered: replacing it would
            // lose it, so this file keeps its name until the next run.
            if (fileExists(target)) {
                out_ << "Skiffer: \"" << target << "\" still waits to be sent; \"" << path
                     << "\" stays until the next run\n";
                continue;
            }
            // Asked first, so that a directory the client may not change costs no retries.
            std::string problem = SkifferPlatform::removalProblem(path);
            if (problem.empty() && !moveFile(path, target, false))
                problem = SkifferPlatform::errorText(lastMoveError());
            if (!problem.empty())
                out_ << "Skiffer: could not rename \"" << path << "\" to \"" << target << "\": " << problem << "\n";
        }
    }
}

std::vector<std::string> Skiffer::collectSendFiles() {
    std::vector<std::string> files;
    for (const auto& dir : dataDirectories) {
        if (!searchable(dir, false)) continue; // already named while marking
        for (const auto& path : filesToTake(dir, "*.send", true)) {
            if (!fileExists(path)) continue;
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
    reportSetAsideFiles();
    return result;
}

} // namespace Nexlor
