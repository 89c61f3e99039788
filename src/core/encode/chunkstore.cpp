/*
 * Keeps an encode's chunks in a hidden folder beside the output, so that a run that was stopped
 * can go on from what is already made. The folder's name carries a hash of a key built from the
 * source, the choices, the target and the output; the need and done records repeat that hash. A
 * run opens the folder under an exclusive lock, or under a shared one where several work in it at
 * once and claim chunks through lockChunk. A chunk is written under its part name; keepMade then
 * syncs, sums and renames it and writes its record last, and made() accepts the chunk when file
 * and record still agree.
 */
#include "core/encode/chunkstore.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/encode/choices.h"
#include "core/encode/filmset.h"
#include "core/encode/folder.h"
#include "core/encode/job.h"

namespace vennaro::encode {

namespace {

// Store names, records and file sums on disk all come from these two numbers: with others, no
// folder already kept would be found again.
constexpr std::uint64_t kFnvStart = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// Passing the last result as `h` goes on with the same sum, so a file hashed buffer by buffer
// gives the value of its bytes hashed in one piece. The multiplication wraps at 64 bits by design.
std::uint64_t fnv(std::string_view bytes, std::uint64_t h = kFnvStart)
{
    for (const char c : bytes) {
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
        // flip the upper bits too.
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

// Always sixteen digits, zeros in front: removeUnheld knows a store by exactly that length.
std::string hex(std::uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// At most 153 bytes: the dot, 120 of the name, 16 of the middle part and 16 digits. Long names
// that share their first 120 bytes still differ here, because the key holds the whole output path.
std::string storeName(const std::string& outputName, const std::string& key)
{
    // A name's bytes are kept as they are, short enough for any file system.
    return "." + outputName.substr(0, 120) + ".vennaro-chunks-" + hex(fnv(key));
}

// Index 7 with "c-" and ".done" gives "c-0007.done". Four digits are the least width, so index
// 12345 is written whole and names stay distinct.
std::string numbered(const char* prefix, std::size_t index, const char* suffix)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s%04zu%s", prefix, index, suffix);
    return text;
}

// "key=value" lines as numbers; nothing when one is missing or no number.
std::optional<std::uint64_t> field(const std::string& text, std::string_view key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The length is tested first, which keeps the look at the character after the key inside
        // the line; that character must be '=', so "bytes" does not match a longer key that begins
        // with it.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        const std::string_view value(line.data() + key.size() + 1, line.size() - key.size() - 1);
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole value must be digits: "12x", an empty value or a number too large for 64 bits
        // gives nothing. The first line with the key decides, and later ones are not looked at.
        if (ec != std::errc() || end != value.data() + value.size())
            return std::nullopt;
        return v;
    }
    return std::nullopt;
}

// A file's bytes summed as FNV-1a: damage anywhere in it shows.
std::optional<std::uint64_t> checksumAt(int fd, const std::string& name, std::uint64_t* size)
{
    // O_NONBLOCK keeps the open from hanging on a pipe that bears the name; fstat below then turns
    // away whatever is not a regular file.
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(file);
        return std::nullopt;
    }
    std::uint64_t h = kFnvStart;
    std::uint64_t total = 0;
    std::array<char, 1 << 16> buffer{};
    while (true) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(file);
            return std::nullopt;
        }
        if (got == 0)
            break;
        h = fnv(std::string_view(buffer.data(), static_cast<std::size_t>(got)), h);
        total += static_cast<std::uint64_t>(got);
    }
    ::close(file);
    // The size is counted from the bytes summed, so both describe the same reading. It is set on
    // success only.
    if (size)
        *size = total;
    return h;
}

// Reads what keepChunks writes. One bad line refuses the whole list, since later chunks are placed
// by those before them; lines that do not begin with "chunk=" are passed over.
std::optional<std::vector<Chunk>> parseChunks(const std::string& text)
{
    std::vector<Chunk> chunks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("chunk="))
            continue;
        Chunk c;
        unsigned long long first = 0, frames = 0;
        // Catches anything after the fifth number: sscanf then returns 6 instead of 5 and the line
        // is refused.
        char end = 0;
        if (std::sscanf(line.c_str() + 6, "%llu,%llu,%lf,%lf,%lf%c", &first, &frames, &c.start, &c.seconds, &c.seek,
                        &end) != 5 ||
            !std::isfinite(c.start) || !std::isfinite(c.seek) || c.seek < 0 || c.seconds > 3600)
            return std::nullopt;
        // With a first chunk of 0,240 the second must begin at picture 240; 239 or 241 refuses the
        // list. Writing the test as !(seconds > 0) also turns away a NaN, which a plain <= 0 would
        // let through.
        c.first = first;
        c.frames = frames;
        // Chunks follow each other without a gap.
        if (frames == 0 || !(c.seconds > 0) || (!chunks.empty() && chunks.back().first + chunks.back().frames != first))
            return std::nullopt;
        chunks.push_back(c);
    }
    if (chunks.empty() || chunks.front().first != 0)
        return std::nullopt;
    return chunks;
}

// Asked of the open descriptor and not of the name, so the answer holds for the very folder used
// afterwards. Any permission bit for group or others disqualifies it.
bool ours(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A record names the store it was written in: one copied in from another
// store (another film's, target's, choices') is not this one's, and
// neither is one written before records named theirs.
bool recordOf(const std::string& text, std::uint64_t keySum)
{
    // A record without a readable key gives an empty optional, which equals no number, so it
    // counts as foreign.
    return field(text, "key") == keySum;
}

// Whether a store's key is of an encode into `outputName`; a store with
// no key yet (its run killed at once) holds nothing of anyone's.
bool ofOutput(int fd, const std::string& outputName)
{
    const ReadAt key = readRegularAt(fd, "key", 1 << 16);
    if (!key.exists)
        return true;
    // Its last line names the output (a name may hold a line end).
    return key.read() && key.bytes.ends_with("/" + outputName + "\n");
}

}  // namespace

// Everything that decides the made bytes goes in, for the key also picks the folder: a source with
// a new size or modification time leads to another store, and the old chunks are not mixed in.
std::string chunkKey(const Request& request)
{
    // Absolute names: a stage run on another machine names them the same.
    std::string key = "source=" + absolutePath(request.source) + "\n";
    struct stat st {};
    if (::stat(request.source.c_str(), &st) == 0)
        key += "size=" + std::to_string(st.st_size) + "\nmodified=" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec) + "\n";
    for (const std::string& option : choiceOptions(request.choices))
        key += "choice=" + option + "\n";
    // The output must stay the last line: ofOutput tells whose store it is by how the key ends.
    key += "target=" + std::to_string(request.targetBytes) + "\nparts=" + std::to_string(request.parts) +
           "\noutput=" + absolutePath(request.output) + "\n";
    return key;
}

// Returns the store, or a message for the user. An exclusive opener may empty and refill the
// folder; a shared one needs a matching key to be there already and writes none.
std::variant<std::unique_ptr<ChunkStore>, std::string> ChunkStore::open(int folderFd, const std::string& outputName,
                                                                         const std::string& key, bool shared)
{
    const std::string name = storeName(outputName, key);
    // Remembered so that a shared opener that finds no key can take away the folder it has just
    // made itself. One that already exists is the ordinary case of a resumed encode.
    const bool made = ::mkdirat(folderFd, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        return "cannot keep the chunks beside the output: " + std::string(std::strerror(errno));
    // Not closed on exec: the programs run write into it by its handle.
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0 || !ours(fd)) {
        if (fd >= 0)
            ::close(fd);
        return "cannot keep the chunks beside the output: " + name + " is not a folder of this user's only";
    }
    // Not waited for: a second exclusive run fails at once, while shared openers pass together.
    // The lock belongs to the open folder, so it also lasts as long as a started program keeps the
    // inherited handle.
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        return "another encode of this film into the same file is running";
    }
    // From here the store owns the descriptors, and its destructor closes them on the early
    // returns below. The output's folder is duplicated, so the caller may close its own.
    std::unique_ptr<ChunkStore> store(new ChunkStore);
    store->folderFd_ = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    store->fd_ = fd;
    store->name_ = name;
    store->keySum_ = fnv(key);
    const auto kept = store->read("key");
    if (shared && (!kept || *kept != key)) {
        if (made)
            ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);  // only while empty
        return "no chunks are kept for this encode; find them first with --chunk-commands";
    }
    if (!kept || *kept != key) {
        // Another encode's, whose name is the same by chance, or a record
        // cut short: nothing in it is used. Emptied where it stands, still
        // locked, so that no other run takes the name meanwhile.
        emptyFolder(fd);
        if (!store->write("key", key))
            return "cannot keep the chunks beside the output: " + std::string(std::strerror(errno));
    } else {
        // A matching key alone is not a resumed encode: the run may have stopped before its list
        // of chunks was kept, and then there is nothing to go on from.
        store->resumed_ = store->chunks().has_value();
    }
    return store;
}

// Takes no lock, so it can be asked while a run is at work. Nothing means no store of this key
// that is ours; 0 means a store whose chunks are not chosen yet.
std::optional<double> ChunkStore::madeShare(int folderFd, const std::string& outputName, const std::string& key)
{
    const std::string name = storeName(outputName, key);
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Borrows the class for its reading methods; its destructor closes `fd` on leaving.
    ChunkStore look;
    look.fd_ = fd;
    look.keySum_ = fnv(key);
    std::optional<double> share;
    if (ours(fd) && look.read("key") == key) {
        if (const auto chunks = look.chunks()) {
            std::size_t made = 0;
            for (std::size_t i = 0; i < chunks->size(); ++i) {
                const auto record = look.read(numbered("c-", i, ".done"));
                const auto bytes = look.sizeOf(chunkName(i));
                // Compares sizes and leaves the checksum to made(), which has to read each file
                // through.
                if (record && bytes && recordOf(*record, look.keySum_) && field(*record, "bytes") == *bytes)
                    made += (*chunks)[i].frames;
            }
            // Weighed by pictures, not by chunks: with 240, 480 and 280 pictures and the first two
            // made, the share is 720 / 1000 = 0.72. The last chunk's end is the film's count, as
            // the list starts at 0 without gaps.
            const std::size_t all = chunks->back().first + chunks->back().frames;
            share = all ? static_cast<double>(made) / static_cast<double>(all) : 0.0;
        } else {
            share = 0.0;
        }
    }
    return share;
}

namespace {

// The output's folder and its name there; a folder that cannot be opened: -1.
std::pair<int, std::string> outputPlace(const Request& request)
{
    const std::string& output = request.output;
    const auto slash = output.rfind('/');
    // "film.mkv" is placed in ".", "/film.mkv" in "/", and "out/film.mkv" in "out". The caller
    // closes the descriptor returned.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return {fd, name};
}

}  // namespace

std::optional<double> ChunkStore::madeShare(const Request& request)
{
    const auto [fd, name] = outputPlace(request);
    if (fd < 0)
        return std::nullopt;
    auto share = madeShare(fd, name, chunkKey(request));
    ::close(fd);
    return share;
}

// The key is worked out anew from the source as it is now, so a store made before the source
// changed is not found here; removeUnheld goes by the output's name instead.
void ChunkStore::discard(const Request& request)
{
    const auto [fd, name] = outputPlace(request);
    if (fd < 0)
        return;
    discardAt(fd, name, chunkKey(request));
    ::close(fd);
}

void ChunkStore::discardAt(int folderFd, const std::string& outputName, const std::string& key)
{
    const std::string store = storeName(outputName, key);
    const int own = ::openat(folderFd, store.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (own >= 0) {
        // Only ours, and not while a run holds it.
        if (ours(own) && ::flock(own, LOCK_EX | LOCK_NB) == 0)
            removeTreeAt(folderFd, store);
        ::close(own);
    }
}

void ChunkStore::removeUnheld(int folderFd, const std::string& outputName)
{
    const std::string prefix = "." + outputName.substr(0, 120) + ".vennaro-chunks-";
    // fdopendir takes over the descriptor it is given and closedir closes it, hence the duplicate.
    // A duplicate shares its reading position with the original, which is why it is rewound before
    // reading.
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return;
    }
    ::rewinddir(dir);
    // Names are gathered first and folders removed afterwards, so the listing is not changed while
    // it is being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        // The prefix holds 120 bytes of the name at most, so a longer output name with the same
        // beginning matches too; ofOutput settles it below from the key inside.
        if (name.size() == prefix.size() + 16 && name.starts_with(prefix) &&
            name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string_view::npos)
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held locked while it is emptied: a run that comes now is refused
        // it; one that holds it (a stage, a run of another target) keeps it.
        if (ours(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ofOutput(fd, outputName)) {
            emptyFolder(fd);
            // Device and inode together identify a folder. If the name now leads to another one,
            // that one is left alone, and AT_REMOVEDIR would in any case refuse a folder that is
            // not empty.
            struct stat held {};
            struct stat named {};
            // Only the folder emptied, should the name have changed hands meanwhile.
            if (::fstat(fd, &held) == 0 && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
}

ChunkStore::~ChunkStore()
{
    if (chunkLock_ >= 0)
        ::close(chunkLock_);
    if (fd_ >= 0)
        ::close(fd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

std::string ChunkStore::path(const std::string& name) const
{
    // The process that opens this path resolves it against its own handles, so a started program
    // reaches the folder through the handle it inherited under the same number. With fd_ 7 it
    // reads "/proc/self/fd/7/c-0003.mkv".
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

std::string ChunkStore::chunkName(std::size_t index)
{
    return numbered("c-", index, ".mkv");
}

std::string ChunkStore::partName(std::size_t index)
{
    // The name while a chunk is being encoded; keepMade gives it the final one, so an unfinished
    // file does not stand under chunkName.
    return numbered("c-", index, ".part.mkv");
}

std::string ChunkStore::measureName(std::size_t index)
{
    return numbered("m-", index, "");
}

// Replaces a record whole or leaves it as it was. A leftover ".new" from a stopped run is removed
// first, because O_EXCL refuses a name that exists.
bool ChunkStore::write(const std::string& name, const std::string& text)
{
    const std::string temporary = name + ".new";
    ::unlinkat(fd_, temporary.c_str(), 0);
    const int file = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from `done`; a failure
        // leaves `done` short and the temporary file is dropped.
        const ssize_t n = ::write(file, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Whole on the disk before it takes its name: a power cut leaves the old record or the new.
    const bool ok = done == text.size() && ::fsync(file) == 0;
    ::close(file);
    if (!ok || ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
        ::unlinkat(fd_, temporary.c_str(), 0);
        return false;
    }
    return true;
}

std::optional<std::string> ChunkStore::read(const std::string& name) const
{
    const ReadAt r = readRegularAt(fd_, name, 1 << 24);
    if (!r.read())
        return std::nullopt;
    return r.bytes;
}

std::optional<std::vector<Chunk>> ChunkStore::chunks() const
{
    const auto text = read("chunks");
    if (!text)
        return std::nullopt;
    return parseChunks(*text);
}

bool ChunkStore::keepChunks(const std::vector<Chunk>& chunks)
{
    // The layout must match parseChunks, number for number. Times are kept to a millionth of a
    // second.
    std::string text;
    for (const Chunk& c : chunks) {
        char line[128];
        std::snprintf(line, sizeof line, "chunk=%zu,%zu,%.6f,%.6f,%.6f\n", c.first, c.frames, c.start, c.seconds,
                      c.seek);
        text += line;
    }
    return write("chunks", text);
}

std::optional<std::uint64_t> ChunkStore::need(std::size_t index) const
{
    const auto text = read(numbered("m-", index, ".need"));
    // Zero is refused as well: a need is what the film's bytes are shared by.
    const auto bytes = text ? field(*text, "bytes") : std::nullopt;
    // No chunk takes a tebibyte: a record that says so is not a measure.
    if (!bytes || *bytes == 0 || *bytes > (std::uint64_t{1} << 40) || !recordOf(*text, keySum_))
        return std::nullopt;
    return bytes;
}

bool ChunkStore::keepNeed(std::size_t index, std::uint64_t bytes)
{
    // The hash is written in decimal here, as field() reads decimal digits, though the folder's
    // name shows it in hexadecimal.
    return write(numbered("m-", index, ".need"),
                 "bytes=" + std::to_string(bytes) + "\nkey=" + std::to_string(keySum_) + "\n");
}

// Reads the whole file to sum it, so a call costs as much as reading the chunk. Anything missing
// or in disagreement gives nothing, and the chunk counts as not made.
std::optional<ChunkStore::Made> ChunkStore::made(std::size_t index) const
{
    const auto text = read(numbered("c-", index, ".done"));
    if (!text)
        return std::nullopt;
    const auto bytes = field(*text, "bytes");
    const auto asked = field(*text, "asked");
    const auto sum = field(*text, "sum");
    std::uint64_t size = 0;
    const auto actual = checksumAt(fd_, chunkName(index), &size);
    if (!bytes || !asked || !sum || !actual || *actual != *sum || size != *bytes || size == 0 ||
        !recordOf(*text, keySum_))
        return std::nullopt;
    return Made{*bytes, *asked};
}

// The order matters: data on disk, sum, rename, record. A run stopped between the last two leaves
// a file without a record, or with an older one whose sum does not fit, and made() rejects both.
bool ChunkStore::keepMade(std::size_t index, std::uint64_t asked, std::string* reason)
{
    const std::string part = partName(index);
    const std::string name = chunkName(index);
    const int file = ::openat(fd_, part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool synced = file >= 0 && ::fsync(file) == 0;
    if (file >= 0)
        ::close(file);
    std::uint64_t size = 0;
    const auto sum = synced ? checksumAt(fd_, part, &size) : std::nullopt;
    if (!sum || size == 0 || ::renameat(fd_, part.c_str(), fd_, name.c_str()) != 0) {
        if (reason)
            *reason = std::strerror(errno ? errno : EIO);
        return false;
    }
    if (!write(numbered("c-", index, ".done"), "bytes=" + std::to_string(size) + "\nasked=" + std::to_string(asked) +
                                                   "\nsum=" + std::to_string(*sum) +
                                                   "\nkey=" + std::to_string(keySum_) + "\n")) {
        if (reason)
            *reason = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// One chunk at a time per store: taking another lets go of the one held before, even when the new
// one cannot be had. False means it could not be locked, for instance because another run is on
// it.
bool ChunkStore::lockChunk(std::size_t index)
{
    if (chunkLock_ >= 0)
        ::close(chunkLock_);
    // A file of its own to lock, never through a link, never waited on.
    chunkLock_ = ::openat(fd_, numbered("l-", index, "").c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (chunkLock_ >= 0 && ::fstat(chunkLock_, &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(chunkLock_, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (chunkLock_ >= 0)
        ::close(chunkLock_);
    // Marks that nothing is held, so that neither the next call nor the destructor closes this
    // number again.
    chunkLock_ = -1;
    return false;
}

// The record goes before the file, the reverse of keepMade, so that stopping halfway leaves no
// record of a chunk that is gone. The measure stays, and the chunk can be made again from it.
void ChunkStore::forget(std::size_t index)
{
    ::unlinkat(fd_, numbered("c-", index, ".done").c_str(), 0);
    ::unlinkat(fd_, chunkName(index).c_str(), 0);
}

void ChunkStore::forgetMeasure(std::size_t index)
{
    // A chunk made from a measure that no longer counts goes with it.
    forget(index);
    ::unlinkat(fd_, numbered("m-", index, ".need").c_str(), 0);
}

// Nothing for a missing name, a link or a folder, which keeps those apart from an empty file's 0.
std::optional<std::uint64_t> ChunkStore::sizeOf(const std::string& name) const
{
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void ChunkStore::remove(const std::string& name)
{
    ::unlinkat(fd_, name.c_str(), 0);
}

// The store is of no use for files after this. The handle is given up first and set to -1, so a
// second call returns at once and the destructor does not close a number that may by then belong
// to another file.
void ChunkStore::removeAll()
{
    if (fd_ < 0 || folderFd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    removeTreeAt(folderFd_, name_);
}

}  // namespace vennaro::encode
