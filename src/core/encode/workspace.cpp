#include "core/encode/workspace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/format/ascii.h"
#include "core/messages.h"
#include "core/settings/safefile.h"

namespace vennaro::encode {

namespace {

namespace fs = std::filesystem;

std::string named(const std::string& path)
{
    return "'" + shown(path) + "'";
}

std::string reasonOf(int error)
{
    return lowerFirst(std::strerror(error));
}

// x265 reads its statistics' name from a list split at ":" and "=".
bool plainFolder(const std::string& path)
{
    return !path.empty() && path.front() == '/' && path.find_first_of(":=,\\'\"") == std::string::npos;
}

std::string randomLetters(std::size_t n)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += kLetters[pick(generator)];
    return s;
}

}  // namespace

std::variant<std::unique_ptr<Workspace>, std::string> Workspace::open(const std::string& source,
                                                                      const std::string& output, bool replace)
{
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0)
        return "cannot read " + named(source) + ": " + reasonOf(errno);
    if (!S_ISREG(src.st_mode))
        return named(source) + " is not a file";
    if (::access(source.c_str(), R_OK) != 0)
        return "cannot read " + named(source) + ": " + reasonOf(errno);

    if (output.empty())
        return std::string("the output needs a name");
    if (output.back() == '/')
        return named(output) + " is a folder";
    const auto resolved = resolveLinks(output);
    if (!resolved)
        return named(output) + ": its links form a loop";

    std::unique_ptr<Workspace> w(new Workspace);
    w->destination_ = resolved->string();
    w->replace_ = replace;
    struct stat dst {};
    if (::stat(w->destination_.c_str(), &dst) == 0) {
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return named(output) + " is the source file; the source is never written";
        if (S_ISDIR(dst.st_mode))
            return named(output) + " is a folder";
        if (!S_ISREG(dst.st_mode))
            return named(output) + " is not a file";
        if (!replace)
            return named(output) + " exists; add --force to replace it";
        w->replacing_ = true;
        w->mode_ = dst.st_mode & 07777;
        w->owner_ = dst.st_uid;
        w->group_ = dst.st_gid;
    } else if (errno != ENOENT) {
        return "cannot use " + named(output) + ": " + reasonOf(errno);
    }

    const fs::path destination(w->destination_);
    w->folder_ = destination.has_parent_path() ? destination.parent_path().string() : std::string(".");
    std::string base = destination.filename().string();
    if (base.size() > 200)
        base.resize(200);
    w->stem_ = "." + base + ".";

    std::string reason;
    const auto probe = w->newPart(&reason);
    if (!probe)
        return "cannot write in " + named(w->folder_) + ": " + reason;
    w->discard(*probe);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && plainFolder(tmp) ? std::string(tmp) : std::string("/tmp")) + "/vennaro-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        pattern = "/tmp/vennaro-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return "cannot make a temporary folder: " + reasonOf(errno);
    }
    w->passFolder_ = pattern;
    w->passLog_ = pattern + "/pass";
    return w;
}

Workspace::~Workspace()
{
    removeAll();
}

std::optional<std::string> Workspace::newPart(std::string* reason)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder_ + "/" + stem_ + randomLetters(6) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (reason)
                *reason = reasonOf(errno);
            return std::nullopt;
        }
        // A replaced file's mode and owner carry over (as far as allowed).
        if (replacing_) {
            if (::fchown(fd, owner_, group_) != 0) {
                // Only root can give a file away; the user's own file stays theirs.
            }
            ::fchmod(fd, mode_);
        }
        ::close(fd);
        parts_.push_back(name);
        return name;
    }
    if (reason)
        *reason = "no free temporary name";
    return std::nullopt;
}

std::optional<std::uint64_t> Workspace::sizeOf(const std::string& path) const
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void Workspace::discard(const std::string& part)
{
    ::unlink(part.c_str());
    std::erase(parts_, part);
}

bool Workspace::commit(const std::string& part, std::string* reason)
{
    int result;
    if (replace_) {
        result = ::rename(part.c_str(), destination_.c_str());
    } else {
        // A file that appeared at the output's name meanwhile is not replaced.
        result = ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::link(part.c_str(), destination_.c_str());
            if (result == 0)
                ::unlink(part.c_str());
        }
    }
    if (result != 0) {
        if (reason)
            *reason = errno == EEXIST ? std::string("a file of that name appeared during the encode") : reasonOf(errno);
        return false;
    }
    std::erase(parts_, part);
    return true;
}

void Workspace::removeAll()
{
    for (const auto& part : parts_)
        ::unlink(part.c_str());
    parts_.clear();
    if (!passFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(passFolder_, ec);
        passFolder_.clear();
    }
}

std::optional<std::string> findOnPath(const std::string& name, const char* path)
{
    const auto runnable = [](const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + name;
        if (runnable(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace vennaro::encode
