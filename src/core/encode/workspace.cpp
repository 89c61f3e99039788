/*
 * Checks an encode's source and output names, makes the folders it works in, and moves finished
 * tries to their final names. Workspace::open refuses bad input first; openPrivate then clears
 * what dead runs left and makes a private folder beside the output and another for the pass
 * statistics. After that newPart hands out tries, and commit or commitAll renames them into place.
 * These steps share the handles folderFd_ and privateFd_, and a try is known by a path beginning
 * with partPrefix_, which nameOf cuts back to a bare name. removeAll ends it: once privateFd_ is
 * closed, no try can be made, measured or committed.
 */
#include "core/encode/workspace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encode/folder.h"
#include "core/format/ascii.h"
#include "core/messages.h"
#include "core/settings/safefile.h"

namespace vennaro::encode {

namespace {

namespace fs = std::filesystem;

std::string named(const std::string& path)
{
    return "'" + shownName(path) + "'";
}

std::string reasonOf(int error)
{
    return lowerFirst(std::strerror(error));
}

// x265 reads its statistics' name from a list split at ":" and "=", and
// ffmpeg's concat input splits at "|".
bool plainFolder(const std::string& path)
{
    return !path.empty() && path.front() == '/' && path.find_first_of(":=,|\\'\"") == std::string::npos;
}

// Keeps letters, digits, dashes and dots, at most 40 of them, so the result can stand in a file
// name and holds no "@", the sign deadRunOf splits at. runMark and deadRunOf must both use this
// form, or a run would not know its predecessors' folders.
std::string hostName()
{
    // Zero-filled and one byte larger than gethostname is told, so the name ends in a NUL even
    // when it was cut short.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return "localhost";
    std::string host;
    for (const char* c = buffer; *c && host.size() < 40; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '.')
            host += *c;
    return host.empty() ? std::string("localhost") : host;
}

// "vennaro-1234@host-XXXXXX" (after an optional dot): the process id, when
// it is a run of this machine's.
std::optional<pid_t> deadRunOf(std::string_view name, const std::string& host)
{
    // The folder beside the output is hidden by a dot, the one for the pass statistics is not;
    // both are recognised.
    if (name.starts_with('.'))
        name.remove_prefix(1);
    if (!name.starts_with("vennaro-"))
        return std::nullopt;
    name.remove_prefix(8);
    const auto at = name.find('@');
    // At most ten digits, so the sum below stays under 10,000,000,000 and cannot overflow a long
    // long.
    if (at == 0 || at == std::string_view::npos || at > 10)
        return std::nullopt;
    long long pid = 0;
    for (char c : name.substr(0, at)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    const std::string_view rest = name.substr(at + 1);
    // What follows the "@" is the host, a dash and six random characters: for host "box",
    // "box-Ab12Cd" has 3 + 7 characters.
    if (rest.size() != host.size() + 7 || !rest.starts_with(host) || rest[host.size()] != '-')
        return std::nullopt;
    // kill would take 0 for this process's whole group, and the upper bound keeps the cast to
    // pid_t from changing the number.
    if (pid <= 0 || pid > 0x3fffffff || pid == ::getpid())
        return std::nullopt;
    // Still running (or someone else's to ask about): not ours to clear.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Device and inode together identify a file whatever name leads to it, so a hard link to the
// source counts as the source.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether this user may put a file in place of `entry` in `folder`: a
// sticky folder keeps each entry for its owner, the folder's and root.
bool mayReplace(const struct stat& folder, const struct stat& entry)
{
    const uid_t me = ::geteuid();
    // Only the sticky rule is asked about here. A folder that takes no new files at all is found
    // when openPrivate makes its own folder in it.
    return !(folder.st_mode & S_ISVTX) || me == 0 || entry.st_uid == me || folder.st_uid == me;
}

std::string othersText(const std::string& shownName)
{
    return named(shownName) + " is another user's, and the folder lets only its owner replace it";
}

}  // namespace

std::optional<std::string> outputNameProblem(int folderFd, const std::string& folderPath, const std::string& name,
                                             bool replace, const struct stat& source)
{
    // This local hides the function of the same name, which is why the function is called as
    // vennaro::shownName below.
    const std::string shownName = folderPath + "/" + name;
    // A slash would let the name lead out of the open folder, and "." and ".." are folders
    // already.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return "'" + vennaro::shownName(name) + "' is no file name";
    struct stat dst {};
    // The entry itself is looked at: a link pointing at the source is only a link here, and the
    // rename would replace the link, not the film.
    if (::fstatat(folderFd, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return "cannot use " + named(shownName) + ": " + reasonOf(errno);
    }
    // Asked before `replace`, so that --force cannot turn the source or a folder into an output.
    if (sameFile(dst, source))
        return named(shownName) + " is the source file; the source is never written";
    if (S_ISDIR(dst.st_mode))
        return named(shownName) + " is a folder";
    // Anything else at the name (a link, a FIFO) is only a name: the rename replaces it.
    if (!replace)
        return named(shownName) + " exists; add --force to replace it";
    struct stat folder {};
    // When fstat fails the question is passed over, and commitOne reports whatever the rename then
    // runs into.
    if (::fstat(folderFd, &folder) == 0 && !mayReplace(folder, dst))
        return othersText(shownName);
    return std::nullopt;
}

std::string runMark()
{
    // deadRunOf takes this name apart again, so the two must change together. Callers add six
    // characters after the last dash.
    return "vennaro-" + std::to_string(::getpid()) + "@" + hostName() + "-";
}

std::optional<std::string> sourceProblem(const std::string& source)
{
    // A FIFO or a device would hold ffprobe for ever, or read something else each time.
    struct stat src {};
    // stat follows links, so a link to a regular film is accepted as a source.
    if (::stat(source.c_str(), &src) != 0)
        return "cannot read " + named(source) + ": " + reasonOf(errno);
    if (!S_ISREG(src.st_mode))
        return named(source) + " is not a file";
    if (::access(source.c_str(), R_OK) != 0)
        return "cannot read " + named(source) + ": " + reasonOf(errno);
    return std::nullopt;
}

int removeDeadRunsAt(int folderFd)
{
    // closedir closes the handle the listing was made from, so it gets a duplicate and the
    // caller's folderFd stays open.
    DIR* dir = ::fdopendir(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return 0;
    ::rewinddir(dir);  // the duplicate shares its position with the original
    const std::string host = hostName();
    // The names are gathered first and the folders removed after the listing is closed, so readdir
    // does not walk a folder that is changing under it.
    std::vector<std::string> dead;
    while (const dirent* e = ::readdir(dir))
        if (deadRunOf(e->d_name, host))
            dead.emplace_back(e->d_name);
    ::closedir(dir);
    int removed = 0;
    for (const auto& name : dead) {
        struct stat st {};
        // The name alone proves nothing: the entry must also be a real folder, not a link to one,
        // and belong to this user.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        removeTreeAt(folderFd, name);
        // Counted by looking for the name again, so a folder that could only be emptied in part is
        // not reported as removed.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            ++removed;
    }
    return removed;
}

// Does the same for a folder given by its path; one that cannot be opened counts as holding
// nothing to remove.
int removeDeadRuns(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int removed = removeDeadRunsAt(fd);
    ::close(fd);
    return removed;
}

// Every name is checked before openPrivate runs, so a refused encode has made nothing on disk. On
// a later failure the unique_ptr drops the workspace, and its destructor removes what was already
// made.
std::variant<std::unique_ptr<Workspace>, std::string> Workspace::open(const std::string& source,
                                                                      const std::vector<std::string>& outputs,
                                                                      bool replace,
                                                                      const std::shared_ptr<const Folder>& folder)
{
    if (auto problem = sourceProblem(source))
        return *problem;
    // Read again because sourceProblem keeps its result to itself: the device and inode are needed
    // to recognise the source among the outputs, here and later in addOutputs.
    struct stat src {};
    if (::stat(source.c_str(), &src) != 0)
        return "cannot read " + named(source) + ": " + reasonOf(errno);
    if (outputs.empty())
        return std::string("the output needs a name");

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Workspace> w(new Workspace);
    w->replace_ = replace;
    w->source_ = src;
    if (folder) {
        // Names in a folder held open: nothing at them is followed, and the
        // folder stays the one opened, whatever is done to its path since.
        for (const std::string& name : outputs) {
            if (auto problem = outputNameProblem(folder->fd(), folder->path(), name, replace, src))
                return *problem;
            const std::string shownName = folder->path() + "/" + name;
            struct stat dst {};
            // Only a regular file hands on its mode and owner; a link about to be replaced does
            // not. With several outputs, the last one found sets them for all tries.
            if (::fstatat(folder->fd(), name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(dst.st_mode)) {
                w->replacing_ = true;
                w->mode_ = dst.st_mode & 07777;
                w->owner_ = dst.st_uid;
                w->group_ = dst.st_gid;
            }
            w->destinations_.push_back(shownName);
            w->bases_.push_back(name);
        }
        // A duplicate, so that the workspace and the Folder each close a handle of their own.
        w->folderFd_ = ::fcntl(folder->fd(), F_DUPFD_CLOEXEC, 0);
        if (w->folderFd_ < 0)
            return "cannot write in " + named(folder->path()) + ": " + reasonOf(errno);
        w->folderPath_ = folder->path();
        // Both arms are spelled out as the variant because a pointer and a string have no common
        // type. The workspace is moved from only when openPrivate succeeded, so problem_ can still
        // be read in the other arm.
        return w->openPrivate() ? std::variant<std::unique_ptr<Workspace>, std::string>(std::move(w))
                                : std::variant<std::unique_ptr<Workspace>, std::string>(w->problem_);
    }
    for (const std::string& output : outputs) {
        if (output.empty())
            return std::string("the output needs a name");
        if (output.back() == '/')
            return named(output) + " is a folder";
        // Links are followed once, here. The rename later goes to the file at their end, so the
        // link itself stays in place.
        const auto resolved = resolveLinks(output);
        if (!resolved)
            return named(output) + ": its links form a loop";
        const std::string destination = resolved->string();
        struct stat dst {};
        if (::stat(destination.c_str(), &dst) == 0) {
            if (sameFile(dst, src))
                return named(output) + " is the source file; the source is never written";
            if (S_ISDIR(dst.st_mode))
                return named(output) + " is a folder";
            if (!S_ISREG(dst.st_mode))
                return named(output) + " is not a file";
            if (!replace)
                return named(output) + " exists; add --force to replace it";
            const fs::path at(destination);
            struct stat folder {};
            if (::stat(at.has_parent_path() ? at.parent_path().c_str() : ".", &folder) == 0 && !mayReplace(folder, dst))
                return othersText(output);
            w->replacing_ = true;
            w->mode_ = dst.st_mode & 07777;
            w->owner_ = dst.st_uid;
            w->group_ = dst.st_gid;
        } else if (errno != ENOENT) {
            return "cannot use " + named(output) + ": " + reasonOf(errno);
        } else if (!replace) {
            // The destination is free, but the name given may still be a link that leads nowhere,
            // which stat alone cannot tell from a name not in use.
            struct stat link {};
            if (::lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                return named(output) + " is a link to " + named(destination) +
                       ", which does not exist; add --force to write the film there";
        }
        const fs::path path(destination);
        // A bare name such as "film.mkv" has no parent path and lies in the working folder.
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
        // The folders are compared as text. For "a.avi" and "b.avi" the folder reads "." while the
        // first one's parent path is empty, so the second condition lets that pair through.
        if (!w->destinations_.empty() && folder != fs::path(w->destinations_.front()).parent_path().string() &&
            !(folder == "." && !fs::path(w->destinations_.front()).has_parent_path()))
            return "the parts must all go in one folder (" + named(output) + " does not)";
        w->destinations_.push_back(destination);
        w->bases_.push_back(path.filename().string());
    }

    const fs::path destination(w->destinations_.front());
    const std::string folderPath =
        destination.has_parent_path() ? destination.parent_path().string() : std::string(".");
    // From here on the folder is reached through this handle, so the renames still land in it if
    // its path is changed during the encode.
    w->folderFd_ = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w->folderFd_ < 0)
        return "cannot write in " + named(folderPath) + ": " + reasonOf(errno);
    w->folderPath_ = folderPath;
    if (!w->openPrivate())
        return w->problem_;
    return w;
}

// Sets up both temporary folders and tries out the first. On failure the reason is in problem_,
// and whatever was made by then is left for the destructor.
bool Workspace::openPrivate()
{
    const auto fail = [&](int error) {
        problem_ = "cannot write in " + named(folderPath_) + ": " + reasonOf(error);
        return false;
    };
    removeDeadRunsAt(folderFd_);

    // Only this process can enter the folder (0700), made through the
    // output folder's handle.
    const auto name = makePrivateFolderAt(folderFd_, "." + runMark());
    if (!name)
        return fail(errno);
    privateName_ = *name;
    privateFolder_ = folderPath_ + "/" + *name;
    // Opened without O_CLOEXEC, unlike the other handles here, because a child must inherit it for
    // its /proc/self/fd path to lead anywhere. O_NOFOLLOW refuses a link put at the name in the
    // meantime.
    privateFd_ = ::openat(folderFd_, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (privateFd_ < 0) {
        // Saved first, since unlinkat may overwrite errno before the message is made.
        const int error = errno;
        ::unlinkat(folderFd_, name->c_str(), AT_REMOVEDIR);
        privateName_.clear();
        return fail(error);
    }
    // A child names the folder by the handle it inherits, where /proc shows it.
    const std::string byHandle = "/proc/self/fd/" + std::to_string(privateFd_);
    struct stat seen {
    }, held{};
    // The /proc path is used only when it reaches the very folder held open; where it does not,
    // tries are named by the folder's ordinary path.
    const bool proc = ::stat(byHandle.c_str(), &seen) == 0 && ::fstat(privateFd_, &held) == 0 && sameFile(seen, held);
    // With handle 7 the prefix is "/proc/self/fd/7/". The closing slash belongs to it, so that
    // nameOf leaves a bare file name.
    partPrefix_ = (proc ? byHandle : privateFolder_) + "/";

    std::string reason;
    // Makes and drops one file, so a folder that takes none is found before the encode starts and
    // not after it. This uses up "try-1"; the first real try is "try-2".
    const auto probe = newPart(&reason);
    if (!probe) {
        problem_ = "cannot write in " + named(folderPath_) + ": " + reason;
        return false;
    }
    discard(*probe);

    const char* tmp = std::getenv("TMPDIR");
    const std::string tmpFolder = tmp && plainFolder(tmp) ? std::string(tmp) : std::string("/tmp");
    removeDeadRuns(tmpFolder);
    std::string passPattern = tmpFolder + "/" + runMark() + "XXXXXX";
    // mkdtemp writes the letters it chose over the X's in the string itself, so the pattern is
    // built anew for the second attempt, under /tmp.
    if (!::mkdtemp(passPattern.data())) {
        passPattern = "/tmp/" + runMark() + "XXXXXX";
        if (!::mkdtemp(passPattern.data())) {
            problem_ = "cannot make a temporary folder: " + reasonOf(errno);
            return false;
        }
    }
    passFolder_ = passPattern;
    passLog_ = passPattern + "/pass";
    return true;
}

Workspace::~Workspace()
{
    // Comes before the close below, because removing the private folder by its name needs
    // folderFd_.
    removeAll();
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

// Turns "/proc/self/fd/7/try-2" into "try-2". A path without the prefix gives an empty name, which
// sizeOf, discard and commitOne treat as no file of this workspace.
std::string Workspace::nameOf(const std::string& part) const
{
    return part.starts_with(partPrefix_) ? part.substr(partPrefix_.size()) : std::string();
}

std::optional<std::string> Workspace::newPart(std::string* reason)
{
    if (privateFd_ < 0) {
        if (reason)
            *reason = "the encode has ended";
        return std::nullopt;
    }
    // The number only goes up, even after a discard or a failure, so O_EXCL does not meet a name
    // handed out before.
    const std::string name = "try-" + std::to_string(++tries_);
    const int fd = ::openat(privateFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (reason)
            *reason = reasonOf(errno);
        return std::nullopt;
    }
    // A replaced file's mode and owner carry over (as far as allowed).
    if (replacing_) {
        // The owner is set before the mode: a change of owner can clear the set-user and set-group
        // bits, which fchmod then puts back.
        if (::fchown(fd, owner_, group_) != 0) {
            // Only root can give a file away; the user's own file stays theirs.
        }
        ::fchmod(fd, mode_);
    }
    ::close(fd);
    const std::string part = partPrefix_ + name;
    parts_.push_back(part);
    return part;
}

std::optional<std::uint64_t> Workspace::sizeOf(const std::string& part) const
{
    const std::string name = nameOf(part);
    struct stat st {};
    // Nothing is returned for a path from elsewhere, an ended workspace, a missing file or
    // anything but a regular file. An empty try gives 0, which is not the same as nothing.
    if (name.empty() || privateFd_ < 0 || ::fstatat(privateFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// A file that is already gone is no error, and the entry leaves parts_ either way.
void Workspace::discard(const std::string& part)
{
    const std::string name = nameOf(part);
    if (!name.empty() && privateFd_ >= 0)
        ::unlinkat(privateFd_, name.c_str(), 0);
    std::erase(parts_, part);
}

bool Workspace::commitOne(const std::string& file, const std::string& base, std::string* reason)
{
    const std::string name = nameOf(file);
    if (name.empty() || privateFd_ < 0) {
        if (reason)
            *reason = "the try is gone";
        return false;
    }
    int result;
    if (replace_) {
        // The private folder lies inside the output's folder, so this is a rename and not a copy:
        // the name shows either the old file or the whole new one.
        result = ::renameat(privateFd_, name.c_str(), folderFd_, base.c_str());
    } else {
        // A file that appeared at the output's name meanwhile is not replaced.
        result = ::renameat2(privateFd_, name.c_str(), folderFd_, base.c_str(), RENAME_NOREPLACE);
        // The kernel or the file system does not know RENAME_NOREPLACE. linkat also refuses a name
        // in use, with EEXIST, so the promise holds; the try then has two names and loses its own.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::linkat(privateFd_, name.c_str(), folderFd_, base.c_str(), 0);
            if (result == 0)
                ::unlinkat(privateFd_, name.c_str(), 0);
        }
    }
    if (result != 0) {
        if (reason)
            *reason = errno == EEXIST ? std::string("a file of that name appeared during the encode") : reasonOf(errno);
        return false;
    }
    std::erase(parts_, file);
    return true;
}

bool Workspace::addOutputs(const std::vector<std::string>& names, std::string* reason)
{
    const auto refuse = [reason](std::string why) {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    for (const std::string& name : names) {
        const std::string shownName = folderPath_ + "/" + name;
        // Each name joins the list as soon as it passes, so a name given twice in one call is
        // caught as well. Those before a refused one stay in the list.
        if (std::find(bases_.begin(), bases_.end(), name) != bases_.end())
            return refuse(named(shownName) + " would be written twice");
        if (auto problem = outputNameProblem(folderFd_, folderPath_, name, replace_, source_))
            return refuse(std::move(*problem));
        // Both lists grow together, because commitAll uses one index for the two.
        destinations_.push_back(shownName);
        bases_.push_back(name);
    }
    return true;
}

bool Workspace::commit(const std::string& part, std::string* reason)
{
    // Takes the first output's name; there is one, since open refuses an empty list.
    return commitOne(part, bases_.front(), reason);
}

bool Workspace::commitAll(const std::vector<std::string>& files, std::string* reason)
{
    // Files and outputs pair up by index until the shorter list ends. With files "a", "" and "c",
    // the first and third outputs are written and the second is passed over. If "c" fails, only
    // the first is taken back, as nothing was put at the second name.
    for (std::size_t i = 0; i < files.size() && i < bases_.size(); ++i) {
        if (files[i].empty() || commitOne(files[i], bases_[i], reason))
            continue;
        // A set is whole or not at all: the parts already in place go again
        // (new files of this run's own; a replaced one cannot come back).
        for (std::size_t j = 0; j < i; ++j)
            if (!replacing_ && !files[j].empty())
                ::unlinkat(folderFd_, bases_[j].c_str(), 0);
        if (reason)
            *reason = "'" + shownName(destinations_[i]) + "': " + *reason;
        return false;
    }
    return true;
}

// May be called early and again by the destructor: the handle set to -1 and the cleared
// passFolder_ make a second call do nothing.
void Workspace::removeAll()
{
    if (privateFd_ >= 0) {
        // Whatever is in it is ours: the tries, and anything ffmpeg made beside them.
        if (DIR* dir = ::fdopendir(::dup(privateFd_))) {
            std::vector<std::string> names;
            while (const dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            for (const auto& name : names)
                ::unlinkat(privateFd_, name.c_str(), 0);
            ::closedir(dir);
        }
        // The folder by its name only while that name is still this folder.
        struct stat held {
        }, named{};
        const std::string& leaf = privateName_;
        if (!leaf.empty() && ::fstat(privateFd_, &held) == 0 &&
            ::fstatat(folderFd_, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            ::unlinkat(folderFd_, leaf.c_str(), AT_REMOVEDIR);
        ::close(privateFd_);
        privateFd_ = -1;
    }
    parts_.clear();
    if (!passFolder_.empty()) {
        // With an error code remove_all reports a failure instead of throwing, which matters
        // because the destructor runs this.
        std::error_code ec;
        fs::remove_all(passFolder_, ec);
        passFolder_.clear();
    }
}

std::optional<std::string> findOnPath(const std::string& name, const char* path)
{
    const auto runnable = [](const std::string& file) {
        struct stat st {};
        // A folder can carry the execute bit too, so the file must also be a regular one.
        return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
    };
    // A name with a slash is a path already and is not looked for in the folders.
    if (name.find('/') != std::string::npos)
        return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    // The fixed list serves only when no PATH was given at all, as a null pointer.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        // An empty entry means the working folder: "/bin:" gives "/bin" first and then ".".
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
