// Reading and rewriting a user's small file without losing a byte of it:
// only regular files are read, links are followed to the file they name,
// and a rewrite keeps the file's identity (owner, group, mode, extended
// attributes, hard links) or does not happen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vennaro {

// Larger files are not settings files; they count as unreadable.
inline constexpr std::uintmax_t kMaxSmallFileSize = 16u * 1024 * 1024;

enum class ReadStatus {
    Read,        // `bytes` holds the whole file
    Missing,     // no file (a dangling link counts as none)
    Unreadable,  // there is something, but it cannot be read as a file: `reason` says why
};

struct FileRead {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    std::string reason;
};

// Never blocks on a FIFO and never opens a device.
FileRead readSmallFile(const std::filesystem::path& path, std::uintmax_t maxSize = kMaxSmallFileSize);

// The file at the end of a chain of symbolic links (absolute or relative);
// it need not exist. Nothing for a loop.
std::optional<std::filesystem::path> resolveLinks(const std::filesystem::path& path);

// Writes all of `data` (at `offset`, or where the descriptor stands), as
// often as the system takes only a part; false (errno set) when it fails.
bool writeAll(int fd, std::string_view data, std::optional<off_t> offset = std::nullopt);

// Makes `data` the contents of the file `path` names, through any links.
// A new file, or one whose identity a fresh file can carry, is replaced in
// one step: a temporary file beside it, unnamed while it is written, takes
// its place only when complete. Where that cannot keep the file what it is
// (hard links, an owner this process cannot give away, a folder it cannot
// write, attributes it cannot copy), the file is rewritten in place. A file
// that is not a regular file, or has no owner write permission, is left
// alone. Returns false with a reason when nothing was written.
bool replaceFileContents(const std::filesystem::path& path, std::string_view data, std::string* reason = nullptr);

}  // namespace vennaro
