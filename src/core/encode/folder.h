// Folders that are shared with others: a stats folder, an output folder.
// Whatever is made in one is made through the folder's handle, never
// following a link, and read back only when it is a regular file - a name
// someone else foresaw cannot lead a write of ours elsewhere, nor a FIFO
// hold a read for ever.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vennaro::encode {

class Folder {
public:
    // Opens `path` (made first when `make` and only its last part is
    // missing). With `trusted`, a folder that another user owns or can
    // write into is refused: their links and files would be ours to follow.
    static std::variant<std::shared_ptr<const Folder>, std::string> open(const std::string& path, bool make,
                                                                         bool trusted);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return fd_; }
    // As it was given, for messages and for names shown to the user.
    const std::string& path() const { return path_; }

private:
    Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// Why a folder's owner, mode or access lists let someone else plant files
// in it (or change what is made in it): another user, a group someone else
// is in or has as their own; nothing when only this user (or root) can.
std::optional<std::string> untrustedBy(int folderFd);

struct ReadAt {
    bool exists = false;  // there is something of that name
    std::string bytes;    // when it was read
    std::string problem;  // when it exists but is no regular file, or too long, or unreadable
    bool read() const { return exists && problem.empty(); }
};
// The file `name` in the folder, when it is a regular file of at most
// `maxBytes`: a link, a FIFO or a device is named as a problem, not opened.
ReadAt readRegularAt(int folderFd, const std::string& name, std::uint64_t maxBytes);

// Copies the regular file `name` of one folder into a new file `to` (a
// path that must not exist yet); false with the reason otherwise.
bool copyRegularAt(int folderFd, const std::string& name, const std::string& to, std::string* reason);

// Makes a new folder of this user's only (0700) in `folderFd`, named
// `prefix` and six random characters; its name, or nothing (errno set).
std::optional<std::string> makePrivateFolderAt(int folderFd, const std::string& prefix);

// Removes `name` in the folder and all it holds, never following a link.
void removeTreeAt(int folderFd, const std::string& name);
// Everything in the folder open as `fd` goes (never through a link); the folder stays.
void emptyFolder(int fd);

}  // namespace vennaro::encode
