// The files of one encode. The source is only ever read. Each try is
// written to a temporary file in the output's folder, which takes the
// output's name only when it fits; the pass statistics live in a private
// temporary folder. Everything temporary goes when the workspace does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace vennaro::encode {

class Workspace {
public:
    // Refuses (with the reason) a source that is no readable file, an
    // output that is the source, is a folder, or exists without `replace`,
    // and an output folder that cannot take a file.
    static std::variant<std::unique_ptr<Workspace>, std::string> open(const std::string& source,
                                                                      const std::string& output, bool replace);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // The pass statistics' name, without extension.
    const std::string& passLog() const { return passLog_; }
    // The file the output's name leads to (through links).
    const std::string& destination() const { return destination_; }

    // A new, empty temporary file beside the output.
    std::optional<std::string> newPart(std::string* reason);
    std::optional<std::uint64_t> sizeOf(const std::string& path) const;
    void discard(const std::string& part);
    // The part becomes the output; false (with the reason) when it cannot.
    bool commit(const std::string& part, std::string* reason);
    // Every temporary file and folder, now.
    void removeAll();

private:
    Workspace() = default;

    std::string destination_;
    std::string folder_;
    std::string stem_;  // temporary names start with it
    std::string passFolder_;
    std::string passLog_;
    bool replace_ = false;
    bool replacing_ = false;  // the destination existed
    mode_t mode_ = 0644;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    std::vector<std::string> parts_;
};

// The program of this name in PATH's folders; nothing when there is none.
std::optional<std::string> findOnPath(const std::string& name, const char* path);

}  // namespace vennaro::encode
