#include "core/encode/folder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/format/ascii.h"
#include "core/messages.h"

namespace vennaro::encode {

namespace {

std::string reasonOf(int error)
{
    return lowerFirst(std::strerror(error));
}

std::string named(const std::string& path)
{
    return "'" + shownName(path) + "'";
}

// A group only this user is in: the user's own group of the same name.
bool ownGroup(gid_t gid)
{
    if (gid != ::getegid())
        return false;
    const passwd* user = ::getpwuid(::geteuid());
    const struct group* g = ::getgrgid(gid);
    if (!user || !g || std::strcmp(user->pw_name, g->gr_name) != 0)
        return false;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::variant<std::shared_ptr<const Folder>, std::string> Folder::open(const std::string& path, bool make, bool trusted)
{
    if (path.empty())
        return std::string("a folder needs a name");
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
        // Only the last part is made: a mistyped parent is named, not built.
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot make the folder " + named(path) + ": " + reasonOf(errno);
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        return errno == ENOTDIR ? named(path) + " is no folder"
                                : "cannot open the folder " + named(path) + ": " + reasonOf(errno);
    std::shared_ptr<const Folder> folder(new Folder(fd, path));
    if (trusted)
        if (const auto why = untrustedBy(fd))
            return named(path) + " " + *why + "; use a folder of your own";
    return folder;
}

Folder::~Folder()
{
    ::close(fd_);
}

std::optional<std::string> untrustedBy(int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return "cannot be checked: " + reasonOf(errno);
    // Root's own folders are as safe as this user's: root could do anything anyway.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        const passwd* owner = ::getpwuid(st.st_uid);
        return "belongs to another user (" + (owner ? std::string(owner->pw_name) : std::to_string(st.st_uid)) + ")";
    }
    if (st.st_mode & S_IWOTH)
        return std::string("can be written into by every user");
    if ((st.st_mode & S_IWGRP) && !ownGroup(st.st_gid)) {
        const struct group* g = ::getgrgid(st.st_gid);
        return "can be written into by the group " + (g ? std::string(g->gr_name) : std::to_string(st.st_gid));
    }
    return std::nullopt;
}

ReadAt readRegularAt(int folderFd, const std::string& name, std::uint64_t maxBytes)
{
    ReadAt r;
    // Non-blocking: a FIFO in the file's place must not hold the open.
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return r;
        r.exists = true;
        r.problem = error == ELOOP ? std::string("is a link, not a file") : reasonOf(error);
        return r;
    }
    const Fd held(fd);
    r.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.problem = reasonOf(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.problem = "is not a regular file";
        return r;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        r.problem = "is far too long (" + std::to_string(st.st_size) + " bytes)";
        return r;
    }
    r.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < r.bytes.size()) {
        const ssize_t n = ::read(fd, r.bytes.data() + have, r.bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.problem = reasonOf(errno);
            return r;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    r.bytes.resize(have);
    return r;
}

bool copyRegularAt(int folderFd, const std::string& name, const std::string& to, std::string* reason)
{
    const auto fail = [&](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    const int in = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0)
        return fail(errno == ELOOP ? std::string("it is a link, not a file") : reasonOf(errno));
    const Fd from(in);
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return fail(reasonOf(errno));
    if (!S_ISREG(st.st_mode))
        return fail("it is not a regular file");
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return fail(reasonOf(errno));
    const Fd into(out);
    off_t offset = 0;
    while (offset < st.st_size) {
        const ssize_t n = ::sendfile(out, in, &offset, static_cast<std::size_t>(st.st_size - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? reasonOf(errno) : std::string("it grew shorter while it was read"));
    }
    return true;
}

std::optional<std::string> makePrivateFolderAt(int folderFd, const std::string& prefix)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        if (::mkdirat(folderFd, name.c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

void emptyFolder(int fd)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    for (const auto& name : names)
        if (::unlinkat(fd, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
            removeTreeAt(fd, name);
}

void removeTreeAt(int folderFd, const std::string& name)
{
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(folderFd, name.c_str(), 0);
        return;
    }
    emptyFolder(fd);
    ::close(fd);
    ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
}

}  // namespace vennaro::encode
