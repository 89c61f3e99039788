#include "core/settings/safefile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace vennaro {

namespace {

// Closes a descriptor on every path out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now, reporting the error a late write may only show here.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool fail(std::string* reason, const std::string& why)
{
    if (reason)
        *reason = why;
    return false;
}

std::string errnoText()
{
    return std::strerror(errno);
}

}  // namespace

bool writeAll(int fd, std::string_view data, std::optional<off_t> offset)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = offset ? ::pwrite(fd, data.data() + done, data.size() - done,
                                            *offset + static_cast<off_t>(done))
                                 : ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Temporary names are the file's name with a dot before and a random
// suffix after: ".vennaro.ini.Ab12Cd".
std::string randomSuffix()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 rng(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
    std::string s(6, 'x');
    for (char& c : s)
        c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

bool isOurTemporary(std::string_view entry, std::string_view name)
{
    if (entry.size() != name.size() + 8 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.')
        return false;
    for (const char c : entry.substr(name.size() + 2))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A save killed between naming its temporary file and renaming it leaves
// that file behind; the next save removes such files of ours once they are
// clearly abandoned (a save takes milliseconds).
void removeStaleTemporaries(int dirFd, const std::string& name)
{
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        if (!isOurTemporary(e->d_name, name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_mtime < now - 60)
            stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const auto& s : stale)
        ::unlinkat(dirFd, s.c_str(), 0);
}

// Extended attributes (ACLs among them) of `from`, set on `fd`.
bool copyAttributes(const std::filesystem::path& from, int fd)
{
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(size) + 1);
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size < 0)
        return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* key = names.data() + at;
        at += std::strlen(key) + 1;
        const ssize_t length = ::getxattr(from.c_str(), key, nullptr, 0);
        if (length < 0)
            return false;
        std::vector<char> value(static_cast<std::size_t>(length));
        const ssize_t got = ::getxattr(from.c_str(), key, value.data(), value.size());
        if (got < 0 || ::fsetxattr(fd, key, value.data(), static_cast<std::size_t>(got), 0) != 0)
            return false;
    }
    return true;
}

// What open(2) with mode 0666 would give a new file.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

enum class Outcome { Done, Failed, CannotKeep };

// A new file beside the old one, named only once complete, then renamed
// over it. CannotKeep: the new file could not be made to carry the old
// one's identity, nothing was changed, and an in-place rewrite may do.
Outcome replaceAtomically(const std::filesystem::path& target, int dirFd, std::string_view data, const struct stat* old,
                          std::string* reason)
{
    const std::string name = target.filename().string();
    std::string temporary;
    // Unnamed while written: a kill leaves nothing behind.
    Fd fd(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = static_cast<bool>(fd);
    for (int tries = 0; !fd && tries < 100; ++tries) {
        temporary = "." + name + "." + randomSuffix();
        fd.reset(::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd && errno != EEXIST)
            break;
    }
    if (!fd) {
        fail(reason, errnoText());
        return Outcome::CannotKeep;
    }
    const auto dropTemporary = [&] {
        fd.reset();
        if (!temporary.empty())
            ::unlinkat(dirFd, temporary.c_str(), 0);
    };

    if (!writeAll(fd.get(), data, 0)) {
        fail(reason, errnoText());
        dropTemporary();
        return Outcome::Failed;
    }
    if (old) {
        // The owner and group first: changing them clears set-id bits.
        const bool sameOwner = old->st_uid == ::geteuid() && old->st_gid == ::getegid();
        if ((::fchown(fd.get(), old->st_uid, old->st_gid) != 0 && !sameOwner) ||
            ::fchmod(fd.get(), old->st_mode & 07777) != 0 || !copyAttributes(target, fd.get())) {
            dropTemporary();
            return Outcome::CannotKeep;
        }
    } else if (::fchmod(fd.get(), newFileMode()) != 0) {
        fail(reason, errnoText());
        dropTemporary();
        return Outcome::CannotKeep;
    }
    if (::fsync(fd.get()) != 0) {
        fail(reason, errnoText());
        dropTemporary();
        return Outcome::Failed;
    }
    if (unnamed) {
        // Name it only now, just before it takes the file's place.
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        bool linked = false;
        for (int tries = 0; !linked && tries < 100; ++tries) {
            temporary = "." + name + "." + randomSuffix();
            linked = ::linkat(AT_FDCWD, self.c_str(), dirFd, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST)
                break;
        }
        if (!linked) {
            fail(reason, errnoText());
            temporary.clear();
            fd.reset();
            return Outcome::CannotKeep;
        }
    }
    if (!fd.close()) {
        fail(reason, errnoText());
        dropTemporary();
        return Outcome::Failed;
    }
    if (::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        fail(reason, errnoText());
        dropTemporary();
        return Outcome::Failed;
    }
    ::fsync(dirFd);
    return Outcome::Done;
}

bool rewriteInPlace(const std::filesystem::path& target, std::string_view data, std::string* reason)
{
    Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd)
        return fail(reason, errnoText());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(reason, "not a regular file");
    if (!writeAll(fd.get(), data, 0) || ::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0 ||
        ::fsync(fd.get()) != 0 || !fd.close())
        return fail(reason, errnoText());
    return true;
}

}  // namespace

FileRead readSmallFile(const std::filesystem::path& path, std::uintmax_t maxSize)
{
    FileRead r;
    const auto unreadable = [&](std::string why) {
        r.status = ReadStatus::Unreadable;
        r.reason = std::move(why);
        r.bytes.clear();
        return r;
    };
    // Looked at before it is opened: opening a device can do things.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return r;
        return unreadable(errnoText());
    }
    if (!S_ISREG(st.st_mode))
        return unreadable("not a regular file");
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return errno == ENOENT ? r : unreadable(errnoText());
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return unreadable("not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxSize)
        return unreadable("larger than a settings file can be");
    // Read to the end, whatever the size said, but never past the limit.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(errnoText());
        if (n == 0)
            break;
        r.bytes.append(buffer, static_cast<std::size_t>(n));
        if (r.bytes.size() > maxSize)
            return unreadable("larger than a settings file can be");
    }
    r.status = ReadStatus::Read;
    return r;
}

std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& path)
{
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
        if (ec)
            return std::nullopt;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return std::nullopt;
}

bool replaceFileContents(const std::filesystem::path& path, std::string_view data, std::string* reason)
{
    const auto resolved = resolveLinks(path);
    if (!resolved)
        return fail(reason, "too many levels of symbolic links");
    const std::filesystem::path target = *resolved;

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return fail(reason, errnoText());
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return fail(reason, "not a regular file");
        // A file marked read-only stays as it is, even for root.
        if ((st.st_mode & S_IWUSR) == 0)
            return fail(reason, "the file is read-only");
        // Nothing to do when it already says this.
        const FileRead current = readSmallFile(target, data.size());
        if (current.status == ReadStatus::Read && current.bytes == data)
            return true;
    }

    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd) {
        removeStaleTemporaries(dirFd.get(), target.filename().string());
        // A hard-linked file must stay one file: only an in-place rewrite keeps it.
        if (!exists || st.st_nlink == 1) {
            switch (replaceAtomically(target, dirFd.get(), data, exists ? &st : nullptr, reason)) {
            case Outcome::Done:
                return true;
            case Outcome::Failed:
                return false;
            case Outcome::CannotKeep:
                break;
            }
        }
    }
    if (!exists) {
        if (!dirFd)
            return fail(reason, errnoText());
        return false;  // the reason is the temporary file's
    }
    return rewriteInPlace(target, data, reason);
}

}  // namespace vennaro
