// The chunks of a film kept for a resume: a folder of this user's only,
// beside the output and named for the encode (the film, its choices and
// target), that survives a crash, a kill or a power cut, and goes when
// the encode ends or is stopped. What it holds is used only when its key
// is the encode's, every record is whole, and every chunk's bytes are
// what its record says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/encode/chunks.h"

namespace vennaro::encode {

struct Request;

// The encode a store belongs to, in full: the film (its path, size and
// time), the choices, the target and the output's name.
std::string chunkKey(const Request& request);

class ChunkStore {
public:
    // The encode's store in the output's folder, made when there is none.
    // Refused (with the reason) when the name is taken by something not
    // ours, or another run of the same encode holds it.
    // `shared`: a stage of one chunk, run beside others of the same encode.
    static std::variant<std::unique_ptr<ChunkStore>, std::string> open(int folderFd, const std::string& outputName,
                                                                         const std::string& key, bool shared = false);
    // How much of that encode its store holds made (0 to 1); nothing when
    // there is no store of it.
    static std::optional<double> madeShare(int folderFd, const std::string& outputName, const std::string& key);
    // The same for an output given by its path.
    static std::optional<double> madeShare(const Request& request);
    // That store, and all it holds, goes (the user chose to start again).
    static void discard(const Request& request);
    static void discardAt(int folderFd, const std::string& outputName, const std::string& key);
    // Every store of that output's name that no run holds goes, whatever
    // encode it was of (a killed run's, another target's): once the film
    // is in place none is of use. Only folders of this user's own, never
    // through a link.
    static void removeUnheld(int folderFd, const std::string& outputName);
    ~ChunkStore();
    ChunkStore(const ChunkStore&) = delete;
    ChunkStore& operator=(const ChunkStore&) = delete;

    // A file in the store as a program run from here names it.
    std::string path(const std::string& name) const;
    static std::string chunkName(std::size_t index);  // "c-0007.mkv"
    static std::string measureName(std::size_t index);  // "m-0007": statistics, without extension

    // The chunks the film was cut into; nothing before they were chosen.
    std::optional<std::vector<Chunk>> chunks() const;
    bool keepChunks(const std::vector<Chunk>& chunks);
    // A chunk's measured need, once its measure and statistics are whole
    // and its record is this store's.
    std::optional<std::uint64_t> need(std::size_t index) const;
    bool keepNeed(std::size_t index, std::uint64_t bytes);
    // One chunk's stage holds that chunk alone (the store itself is
    // shared by the stages): false when another run holds it.
    bool lockChunk(std::size_t index);
    // A chunk made: its file (written as `partName`) takes its name and
    // its record is written; a kept one is given only when its record is
    // this store's (a chunk copied in from another is not) and its bytes
    // are still what the record says.
    struct Made {
        std::uint64_t bytes = 0;
        std::uint64_t asked = 0;
    };
    static std::string partName(std::size_t index);  // "c-0007.part.mkv"
    std::optional<Made> made(std::size_t index) const;
    bool keepMade(std::size_t index, std::uint64_t asked, std::string* reason);
    // A chunk to be made again: its file and record go.
    void forget(std::size_t index);
    // Its measure too: statistics an encoder could not read are made again.
    void forgetMeasure(std::size_t index);
    // The bytes of a file in the store; nothing when it is not a regular file.
    std::optional<std::uint64_t> sizeOf(const std::string& name) const;
    std::optional<std::string> read(const std::string& name) const;  // at most 16 MiB
    void remove(const std::string& name);
    // Everything, and the folder.
    void removeAll();

    // How many chunks were found made when it was opened.
    bool resumed() const { return resumed_; }

private:
    ChunkStore() = default;
    bool write(const std::string& name, const std::string& text);

    int folderFd_ = -1;
    int fd_ = -1;  // inherited by the programs run, on purpose: they write through it
    int chunkLock_ = -1;
    std::string name_;
    std::uint64_t keySum_ = 0;  // what its records name it by
    bool resumed_ = false;
};

}  // namespace vennaro::encode
