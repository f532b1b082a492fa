// POSIX backend of the core library's file calls.
#include "../FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {
thread_local int lastErrorNumber = 0;

bool fail() {
    lastErrorNumber = errno;
    return false;
}

bool syncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return fail();
    bool ok = ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok ? true : fail();
}
} // namespace

EntryKind entryKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return EntryKind::Missing;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return EntryKind::Other;
}

bool fileStatus(const std::string& path, std::uint64_t& size, std::int64_t& modifiedNs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    size = static_cast<std::uint64_t>(st.st_size);
    modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool deleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? true : fail(); }

bool makeWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0 ? true : fail();
}

bool canRead(const std::string& path) { return ::access(path.c_str(), R_OK | X_OK) == 0; }

bool makeReadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail();
    return ::chmod(path.c_str(), st.st_mode | S_IRUSR | S_IWUSR | S_IXUSR) == 0 ? true : fail();
}

bool removeEmptyDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0 ? true : fail(); }

bool createDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST ? true : fail();
}

bool rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? true : fail();
}

bool sameVolume(const std::string& a, const std::string& b) {
    auto parentOf = [](const std::string& p) {
        auto slash = p.find_last_of('/');
        if (slash == std::string::npos) return std::string(".");
        return slash == 0 ? std::string("/") : p.substr(0, slash);
    };
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(parentOf(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool readDirectory(const std::string& dir, std::vector<DirectoryEntry>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return fail();
    std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        out.push_back({name, entryKind(base + name) == EntryKind::Directory});
    }
    bool ok = errno == 0;
    ::closedir(d);
    return ok ? true : fail();
}

bool syncOpenFile(std::FILE* stream) {
    if (!stream || std::fflush(stream) != 0) return fail();
    return ::fsync(::fileno(stream)) == 0 ? true : fail();
}

bool syncFile(const std::string& path) { return syncPath(path, O_RDONLY); }
bool syncDirectory(const std::string& dir) { return syncPath(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY); }

int lastError() { return lastErrorNumber; }
bool lastErrorWasAccessDenied() { return lastErrorNumber == EACCES || lastErrorNumber == EPERM; }

} // namespace NexlorCorelib::Platform
