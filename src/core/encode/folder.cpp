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
#include <sys/xattr.h>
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

// Who besides this user (and root) can write where the group `gid` may:
// nothing for the user's own group of the same name, that no one else is
// listed in nor has as their own group.
std::optional<std::string> groupSharedBy(gid_t gid)
{
    const struct group* g = ::getgrgid(gid);
    const std::string groupName = g ? std::string(g->gr_name) : std::to_string(gid);
    const std::string shared = "the group " + groupName;
    if (gid != ::getegid() || !g)
        return shared;
    const passwd* user = ::getpwuid(::geteuid());
    if (!user || groupName != user->pw_name)
        return shared;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (groupName != *member)
            return shared;
    // A user whose own group it is writes as the group without being listed in it.
    std::optional<std::string> other;
    ::setpwent();
    while (const passwd* p = ::getpwent())
        if (p->pw_gid == gid && p->pw_uid != ::geteuid() && p->pw_uid != 0) {
            other = shared + ", the group of the user " + p->pw_name;
            break;
        }
    ::endpwent();
    return other;
}

std::string userName(uid_t uid)
{
    const passwd* p = ::getpwuid(uid);
    return p ? std::string(p->pw_name) : std::to_string(uid);
}

// An access list as the kernel keeps it in the folder's extended
// attributes: a version, then entries of a tag, the permissions and an id,
// each little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr unsigned kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr unsigned kAclWrite = 0x02;

struct AclEntry {
    unsigned tag = 0;
    unsigned perm = 0;
    std::uint32_t id = 0;
};

// The entries of the folder's list `name`; none when it has no list beyond
// its mode (or its file system keeps none); a reason when it cannot be read.
std::variant<std::vector<AclEntry>, std::string> aclOf(int fd, const char* name)
{
    std::vector<unsigned char> bytes;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0 && (errno == ENODATA || errno == ENOTSUP))
            return std::vector<AclEntry>{};
        if (size < 0)
            return reasonOf(errno);
        bytes.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            break;
        }
        // Grown meanwhile: asked again, a few times.
        if (errno != ERANGE || attempt == 3)
            return reasonOf(errno);
    }
    const auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
        return v;
    };
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || le(0, 4) != kAclVersion)
        return std::string("its access list is of no form known here");
    std::vector<AclEntry> entries;
    for (std::size_t at = 4; at < bytes.size(); at += 8)
        entries.push_back({le(at, 2), le(at + 2, 2), le(at + 4, 4)});
    return entries;
}

// Who else the entries let write: a user, a group they share, every user.
std::optional<std::string> aclWriter(const std::vector<AclEntry>& entries, gid_t folderGroup)
{
    unsigned mask = 07;
    for (const AclEntry& e : entries)
        if (e.tag == kAclMask)
            mask = e.perm;
    for (const AclEntry& e : entries) {
        // The mask bounds every entry but the owner's and everyone's.
        const unsigned perm = e.tag == kAclUserObj || e.tag == kAclOther ? e.perm : e.perm & mask;
        if (!(perm & kAclWrite))
            continue;
        switch (e.tag) {
        case kAclUserObj:
        case kAclMask:
            break;
        case kAclUser:
            if (e.id != ::geteuid() && e.id != 0)
                return "the user " + userName(e.id);
            break;
        case kAclGroupObj:
        case kAclGroup:
            if (auto who = groupSharedBy(e.tag == kAclGroup ? e.id : folderGroup))
                return who;
            break;
        case kAclOther:
            return std::string("every user");
        default:
            return std::string("whoever an entry of a kind unknown here names");
        }
    }
    return std::nullopt;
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
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "belongs to another user (" + userName(st.st_uid) + ")";
    if (st.st_mode & S_IWOTH)
        return std::string("can be written into by every user");
    // With an access list the mode's group bits are only its mask: the list tells who may write.
    const auto access = aclOf(folderFd, "system.posix_acl_access");
    if (const auto* why = std::get_if<std::string>(&access))
        return "cannot be checked: " + *why;
    const auto& entries = std::get<std::vector<AclEntry>>(access);
    if (!entries.empty()) {
        if (auto who = aclWriter(entries, st.st_gid))
            return "can be written into by " + *who + ", through its access list";
    } else if (st.st_mode & S_IWGRP) {
        if (auto who = groupSharedBy(st.st_gid))
            return "can be written into by " + *who;
    }
    // What is made in it takes its default list: another's entry there could change our files.
    const auto made = aclOf(folderFd, "system.posix_acl_default");
    if (const auto* why = std::get_if<std::string>(&made))
        return "cannot be checked: " + *why;
    if (auto who = aclWriter(std::get<std::vector<AclEntry>>(made), st.st_gid))
        return "lets " + *who + " write into what is made in it, through its default access list";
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
