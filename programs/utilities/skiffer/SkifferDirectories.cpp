// What the client takes from a data directory: only directories it can search,
// only regular files, and, where every local user may drop files (as in /tmp),
// only the files of the user it runs as. Also the count of set-aside files
// that wait in a directory for a person.
#include "Skiffer.h"

#include "FileOperations.h"
#include "platform/DirectoryAccess.h"

#include <ostream>

namespace Nexlor {

bool Skiffer::searchable(const std::string& dir, bool warn) {
    std::string problem = SkifferPlatform::searchProblem(dir);
    if (problem.empty()) return true;
    if (warn) out_ << "Skiffer: cannot search the data directory \"" << dir << "\": " << problem << "\n";
    return false;
}

std::vector<std::string> Skiffer::filesToTake(const std::string& dir, const std::string& pattern, bool warn) {
    const bool shared = SkifferPlatform::writableByOthers(dir);
    std::vector<std::string> files;
    for (const auto& entry : listDirectory(dir, pattern)) {
        if (!entry.isRegular) continue;
        std::string path = dir + entry.name;
        SkifferPlatform::UserId owner = 0;
        if (!SkifferPlatform::entryOwner(path, owner)) continue; // vanished meanwhile
        if (shared && owner != user_) {
            if (warn)
                out_ << "WARNING: Skipping \"" << path << "\" - it belongs to " << SkifferPlatform::userName(owner)
                     << ", not to " << SkifferPlatform::userName(user_) << ", in a directory every user may write to\n";
            continue;
        }
        files.push_back(path);
    }
    return files;
}

void Skiffer::reportSetAsideFiles() {
    for (const auto& dir : dataDirectories) {
        if (!searchable(dir, false)) continue;
        std::size_t waiting =
            filesToTake(dir, "*.problem", false).size() + filesToTake(dir, "*.failsend", false).size();
        if (waiting == 0) continue;
        out_ << "Skiffer: " << waiting << (waiting == 1 ? " set-aside file waits" : " set-aside files wait")
             << " in " << dir << " (*.problem, *.failsend); rename to .send to send again\n";
    }
}

} // namespace Nexlor
