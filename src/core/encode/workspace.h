// The files of one encode. The source is only ever read. Each try is
// written into a private folder (mode 0700) made beside the output, and
// takes the output's name only when it fits; the pass statistics live in a
// private folder under TMPDIR. Both folders carry this process's id, so a
// later run can tell what a run that was killed left behind and remove it.
// Everything temporary goes when the workspace does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace vennaro::encode {

class Folder;

class Workspace {
public:
    // Refuses (with the reason) a source that is no readable file, an
    // output that is the source, is a folder, exists without `replace`, or
    // is a link to nothing without `replace`, and an output folder that
    // cannot take a file. Several outputs (a film's parts) go in one folder.
    // With `folder`, the outputs are file names in that folder, held open:
    // a link at a name is replaced (with `replace`), never followed.
    static std::variant<std::unique_ptr<Workspace>, std::string>
    open(const std::string& source, const std::vector<std::string>& outputs, bool replace,
         const std::shared_ptr<const Folder>& folder = nullptr);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // The pass statistics' name, without extension.
    const std::string& passLog() const { return passLog_; }
    // The private temporary folder, for other passing files.
    const std::string& scratch() const { return passFolder_; }
    // The file the output's name leads to (through links).
    const std::string& destination() const { return destinations_.front(); }

    // A new, empty try for ffmpeg to write into. Its name reaches the
    // private folder through this process's open handle on it
    // (/proc/self/fd/N/...), which a child inherits: swapping the folder
    // for a link while ffmpeg runs leads nowhere else.
    std::optional<std::string> newPart(std::string* reason);
    std::optional<std::uint64_t> sizeOf(const std::string& part) const;
    void discard(const std::string& part);
    // The try becomes the output; false (with the reason) when it cannot.
    bool commit(const std::string& part, std::string* reason);
    // Each file takes the name in its place (none where it is empty).
    bool commitAll(const std::vector<std::string>& files, std::string* reason);
    // The outputs' folder, held open.
    int folderFd() const { return folderFd_; }
    // The outputs' names in their folder, in order.
    const std::vector<std::string>& names() const { return bases_; }
    // More outputs in the same folder, known only once the film is read
    // (subtitles beside it): checked as the others were, a link at a name
    // never followed. They follow the others in commitAll's order.
    bool addOutputs(const std::vector<std::string>& names, std::string* reason);
    // A cut's files: the pattern ffmpeg writes them by ("cut-%d"), and each
    // one's name; they are removed with the rest.
    std::string cutPattern() const { return partPrefix_ + "cut-%d"; }
    std::string cutFile(int index) const { return partPrefix_ + "cut-" + std::to_string(index); }
    // Every cut file becomes its output, all or none (those already moved
    // go again when a later one cannot).
    // Every temporary file and folder, now.
    void removeAll();

private:
    Workspace() = default;
    bool openPrivate();  // false with problem_
    std::string nameOf(const std::string& part) const;

    bool commitOne(const std::string& file, const std::string& base, std::string* reason);

    std::vector<std::string> destinations_;
    std::vector<std::string> bases_;  // each destination's name in the folder
    int folderFd_ = -1;
    int privateFd_ = -1;  // inherited by the programs run, on purpose
    std::string privateFolder_;
    std::string privateName_;  // its name in the output's folder
    std::string folderPath_;
    std::string problem_;
    std::string partPrefix_;  // how a child names a file in the private folder
    int tries_ = 0;
    std::string passFolder_;
    std::string passLog_;
    bool replace_ = false;
    struct stat source_ {};
    bool replacing_ = false;  // the destination existed
    mode_t mode_ = 0644;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    std::vector<std::string> parts_;
};

// Why nothing may be put at `name` in the folder held open as `folderFd`
// (shown as `folderPath`): no file name, a folder there, the source
// itself, anything there without `replace`, or another user's entry in a
// folder that lets only its owner replace it (sticky, as /tmp is), which
// would be found only when the film is put in place. Nothing when the name
// can take the file.
std::optional<std::string> outputNameProblem(int folderFd, const std::string& folderPath, const std::string& name,
                                             bool replace, const struct stat& source);

// Why a film cannot be read at all (missing, no regular file, no right to read it); nothing when it can.
std::optional<std::string> sourceProblem(const std::string& source);

// The program of this name in PATH's folders; nothing when there is none.
std::optional<std::string> findOnPath(const std::string& name, const char* path);

// The temporary folders that runs of ours on this machine left in `folder`
// when they were killed: named with a process id that no longer runs and
// owned by this user. Returns how many were removed.
int removeDeadRuns(const std::string& folder);
int removeDeadRunsAt(int folderFd);

// The name part that marks a run's folders: "vennaro-1234@host-".
std::string runMark();

}  // namespace vennaro::encode
