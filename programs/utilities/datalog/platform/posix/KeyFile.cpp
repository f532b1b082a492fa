/*
 * POSIX backend of the key-file calls: getrandom supplies the random bytes and getgrnam answers
 * for groups. A new key file is built under "<path>.new", created exclusively with mode 0600,
 * given its group and then mode 0640 on the open descriptor, and flushed. Only then is it put in
 * place, by rename when replacing or by a hard link otherwise, and the ".new" name is always gone
 * afterwards.
 */
#include "platform/KeyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nexlor::DataLogToolPlatform {

// getrandom may return fewer bytes than asked, so the loop continues until count bytes are filled;
// an interrupted call is retried, and zero or an error returns false. With count 0 the result is
// true and the vector is empty.
bool randomBytes(std::size_t count, std::vector<unsigned char>& bytes) {
    bytes.assign(count, 0);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool groupExists(const std::string& group) { return ::getgrnam(group.c_str()) != nullptr; }

bool writePrivateFile(const std::string& path, const std::string& content, const std::string& group, bool replace,
                      std::string& reason) {
    // The reason appends strerror(errno), so errno must still hold the failing call's value when
    // this runs.
    auto fail = [&](const std::string& what) {
        reason = what + ": " + std::strerror(errno);
        return false;
    };
    // (gid_t)-1 passed to fchown leaves the group unchanged, and it also stands for an empty group
    // here.
    gid_t gid = static_cast<gid_t>(-1);
    if (!group.empty()) {
        const struct group* found = ::getgrnam(group.c_str());
        if (!found) {
            reason = "no group \"" + group + "\"";
            return false;
        }
        gid = found->gr_gid;
    }
    std::string temporary = path + ".new";
    // O_EXCL fails rather than writing into a ".new" left behind or made by another run. Mode 0600
    // keeps the content unreadable to others until the group is set.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create \"" + temporary + "\"");
    auto abandon = [&](const std::string& what) {
        // close and unlink may change errno, so it is saved and put back for the reason.
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return fail(what);
    };
    for (std::size_t done = 0; done < content.size();) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon("cannot write \"" + temporary + "\"");
        done += static_cast<std::size_t>(n);
    }
    // The group is set before the mode is widened to 0640, so group read access is given only once
    // the file belongs to the intended group.
    if (gid != static_cast<gid_t>(-1) && ::fchown(fd, static_cast<uid_t>(-1), gid) != 0)
        return abandon("cannot give \"" + temporary + "\" to group " + group);
    if (::fchmod(fd, 0640) != 0) return abandon("cannot set the mode of \"" + temporary + "\"");
    if (::fsync(fd) != 0) return abandon("cannot flush \"" + temporary + "\"");
    // The descriptor is released even when close fails, so the file is unlinked here instead of
    // going through abandon, which would close it again.
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return fail("cannot close \"" + temporary + "\"");
    }
    // Without `replace`, a hard link puts the file in place only where none is.
    int placed = replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str());
    // With link, the ".new" name goes in both outcomes because a successful link leaves a second
    // name; after a successful rename that name is already gone. errno is kept for the EEXIST
    // check in the message.
    int saved = errno;
    if (!replace || placed != 0) ::unlink(temporary.c_str());
    errno = saved;
    if (placed != 0) return fail(errno == EEXIST ? "\"" + path + "\" exists already" : "cannot put \"" + path + "\" in place");
    return true;
}

} // namespace Nexlor::DataLogToolPlatform
