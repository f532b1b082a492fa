// The registry file on disk: lookups through the last parsed document, and
// locked rewrites through a temporary file and a rename.
#include "../Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NexlorCorelib::Platform {

namespace {

enum class FileState { Read, Missing, Denied, Failed };

FileState readWholeFile(const std::string& path, std::string& text) {
    text.clear();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return errno == ENOENT ? FileState::Missing : errno == EACCES ? FileState::Denied : FileState::Failed;
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) text.append(block, n);
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return failed ? FileState::Failed : FileState::Read;
}

// What identifies one state of a file: a write through a rename or in place
// changes at least one of these.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

bool stampOf(const std::string& path, Stamp& stamp) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    stamp = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    return true;
}

// The last document read, with the file's text and stamp when it was read.
struct Cache {
    std::mutex lock;
    std::string path;
    std::string text;
    Stamp stamp;
    bool settled = false; // the stamp alone tells whether the file changed since
    std::shared_ptr<const RegistryDocument> document;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// A file last modified this close to the moment it was read might change
// again within the file system's clock tick, unseen by its stamp.
constexpr std::time_t kSettledSeconds = 2;

// Keeps a newly read text, parsing it only when it differs from the last one.
std::shared_ptr<const RegistryDocument> keep(Cache& c, const std::string& path, std::string&& text,
                                             const Stamp& stamp, const RegistryDocument* parsed) {
    if (parsed) c.document = std::make_shared<const RegistryDocument>(*parsed);
    else if (!c.document || c.path != path || c.text != text)
        c.document = std::make_shared<const RegistryDocument>(parseRegistryText(text));
    c.path = path;
    c.text = std::move(text);
    c.stamp = stamp;
    c.settled = stamp.inode != 0 &&
                std::max(stamp.modified.tv_sec, stamp.changed.tv_sec) + kSettledSeconds < std::time(nullptr);
    return c.document;
}

enum class Lookup { Found, Missing, Denied, Failed };

// The document of the file as it is now: from the cache while the file's
// stamp is unchanged, else read (and parsed again only when its text changed).
Lookup currentDocument(const std::string& path, std::shared_ptr<const RegistryDocument>& document) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    Stamp before;
    bool stamped = stampOf(path, before);
    if (stamped && c.document && c.settled && c.path == path && c.stamp == before) {
        document = c.document;
        return Lookup::Found;
    }
    std::string text;
    switch (readWholeFile(path, text)) {
    case FileState::Missing: return Lookup::Missing;
    case FileState::Denied: return Lookup::Denied;
    case FileState::Failed: return Lookup::Failed;
    case FileState::Read: break;
    }
    Stamp after;
    // A file replaced while it was read keeps no stamp, so the next lookup reads it again.
    if (!stamped || !stampOf(path, after) || !(after == before)) before = Stamp{};
    document = keep(c, path, std::move(text), before, nullptr);
    return Lookup::Found;
}

void remember(const std::string& path, std::string&& text, const RegistryDocument& document) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    Stamp stamp;
    if (!stampOf(path, stamp)) stamp = Stamp{};
    keep(c, path, std::move(text), stamp, &document);
}

} // namespace

std::string registryFilePath() {
    const char* configured = std::getenv("NEXLOR_REGISTRY");
    return configured && *configured ? configured : "/etc/nexlor/registry.reg";
}

RegistryResult readRegistryValue(const std::string& keyPath, const std::string& name, RegistryValue& out) {
    std::shared_ptr<const RegistryDocument> document;
    switch (currentDocument(registryFilePath(), document)) {
    case Lookup::Missing: return RegistryResult::KeyNotFound;
    case Lookup::Denied: return RegistryResult::AccessDenied;
    case Lookup::Failed: return RegistryResult::Error;
    case Lookup::Found: break;
    }
    if (!document->hasKey(keyPath)) return RegistryResult::KeyNotFound;
    const RegistryValue* value = document->find(keyPath, name);
    if (!value) return RegistryResult::ValueNotFound;
    out = *value;
    return RegistryResult::Ok;
}

RegistryResult writeRegistryValue(const std::string& keyPath, const std::string& name, const RegistryValue& value) {
    if (!registryRefusal(keyPath, name, value).empty()) return RegistryResult::Refused;
    std::string path = registryFilePath();
    std::string lockPath = path + ".lock";
    int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return errno == EACCES ? RegistryResult::AccessDenied : RegistryResult::Error;
    if (::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return RegistryResult::Error;
    }
    auto done = [&](RegistryResult result) {
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return result;
    };
    std::shared_ptr<const RegistryDocument> current;
    switch (currentDocument(path, current)) {
    case Lookup::Denied: return done(RegistryResult::AccessDenied);
    case Lookup::Failed: return done(RegistryResult::Error); // never replace a file that could not be read
    case Lookup::Missing: current = std::make_shared<const RegistryDocument>(); break;
    case Lookup::Found: break;
    }
    RegistryDocument document = *current;
    if (!document.set(keyPath, name, value)) return done(RegistryResult::Refused);

    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return done(errno == EACCES ? RegistryResult::AccessDenied : RegistryResult::Error);
    std::string out = registryText(document);
    bool ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return done(RegistryResult::Error);
    }
    remember(path, std::move(out), document);
    return done(RegistryResult::Ok);
}

} // namespace NexlorCorelib::Platform
