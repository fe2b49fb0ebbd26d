/*
 * Turns presets and preset packs into text and back, and moves that text to and from disk. Reading
 * goes from readSourceFile through TextLines, which splits the lines, to readPresetLines or
 * parsePresetPack; parsePreset then matches keys against the parameter table and keeps stored
 * values. Writing ends in a FileReplacement, which owns one descriptor and at times a temporary
 * file: open or openStream comes first, then write and rewrite, then commit. A regular target
 * stays as it was until commit renames over it, and a failed step drops the temporary file. Notes
 * are optional and tell how lines were read; they never change the values.
 */
#include "framework/presets/preset.h"

#include "framework/presets/nearest_names.h"
#include "framework/presets/number_text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

namespace lumbra {

namespace {

namespace fs = std::filesystem;

// Files larger than this are refused by the readers: no preset or pack
// comes anywhere near it, and it keeps a stray path from eating memory.
constexpr size_t kMaxFileBytes = size_t(16) * 1024 * 1024;

// Its only use is that its address lies inside the module file, which lets
// the module find the folder it was loaded from.
void dsoAnchor() {}

// Table and context strings may be null, and building a std::string from a null pointer is
// undefined.
const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// A choice row without labels fails this test and is read and written as a plain number. A single
// label inside the array may still be null, so users of the array check for that.
bool hasLabels(const ParamDesc& row) {
    return row.kind == ParamKind::Choice && row.labels != nullptr && row.labelCount > 0;
}

// Takes the number by value, so the caller's errno is captured before any string work here can
// change it.
std::string errorText(int err) {
    char buf[256];
    // The GNU form returns a pointer that may or may not be buf.
    const char* s = strerror_r(err, buf, sizeof buf);
    return s != nullptr ? std::string(s) : std::string("error ") + std::to_string(err);
}

// Works on the text of the path alone: "a/b.x" gives "a", and a bare "b.x" gives "", which callers
// treat as no parent.
std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// OpenFailed also covers a failed fstat and is the one result that comes with an errno.
enum class ReadResult { Ok, OpenFailed, NotRegular, TooLarge, ReadFailed };

// Reads a whole regular file. The file is opened without blocking (a FIFO
// would otherwise wait for a writer) and checked before any byte is read.
ReadResult readWholeFile(const std::string& path, std::string& data, int& openErrno) {
    // Only Ok makes `data` usable: after ReadFailed it may still hold the bytes read before the
    // error.
    data.clear();
    openErrno = 0;
    // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY keeps a
    // terminal's path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        openErrno = errno;
        return ReadResult::OpenFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may set errno itself.
        openErrno = errno;
        ::close(fd);
        return ReadResult::OpenFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotRegular;
    }
    // Tested on the reported size before anything is reserved. Exactly 16777216 bytes still pass;
    // one more is refused.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // Non-blocking mode was wanted for the open alone; the reads below run in the ordinary mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    // The reported size is only a hint for the reservation. The loop reads to the real end of the
    // file, so a file that shrank or grew meanwhile still comes out whole.
    data.reserve(static_cast<size_t>(st.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal arrived before any byte was read; nothing is lost by asking again.
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadResult::ReadFailed;
        }
        // Tested before the append, so `data` never holds more than the limit.
        if (data.size() + static_cast<size_t>(n) > kMaxFileBytes) {  // grew while we read
            ::close(fd);
            data.clear();
            return ReadResult::TooLarge;
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

// Reads a preset or pack file whole, or fills `error` with the reader's
// message; the preset reader adds the system's reason when the open fails.
bool readSourceFile(const std::string& path, std::string& data, bool withSystemText,
                    std::string& error) {
    // Filled in for OpenFailed only, so no other branch uses it.
    int openErrno = 0;
    switch (readWholeFile(path, data, openErrno)) {
        case ReadResult::Ok:
            return true;
        case ReadResult::OpenFailed:
            error = "cannot open '" + path + "'";
            if (withSystemText) error += ": " + errorText(openErrno);
            return false;
        case ReadResult::NotRegular:
            error = "cannot open '" + path + "': not a regular file";
            return false;
        case ReadResult::TooLarge:
            error = "cannot open '" + path + "': file too large";
            return false;
        case ReadResult::ReadFailed:
            error = "read error on '" + path + "'";
            return false;
    }
    return false;
}

// Gives the text presetValueToStored reads back: a label where there is one, otherwise the real
// value. A stored 1.4 picks label 1 and 1.5 picks label 2; an index past the labels, or a null
// label, writes the stored number itself.
std::string valueText(const ParamDesc& row, double stored) {
    if (hasLabels(row)) {
        const double index = std::trunc(stored + 0.5);
        // The range is tested on the double, since converting a NaN or an out-of-range value to
        // uint32_t is undefined.
        if (index >= 0.0 && index < static_cast<double>(row.labelCount)) {
            const char* label = row.labels[static_cast<uint32_t>(index)];
            if (label != nullptr) return label;
        }
        return formatNumber(stored);
    }
    return formatNumber(paramToReal(row, stored));
}

// What the temporary files of a target are named before their process
// id: hidden, after the target's own name.
std::string tempNameHead(const fs::path& target) {
    // tempPathFor and removeLeftovers both build names from this head, so they must keep sharing
    // it. With the cut it is at most 106 bytes: the dot, 100 bytes of name and five of ".tmp-".
    std::string base = target.filename().string();
    if (base.size() > 100) base.resize(100);  // stay well inside NAME_MAX
    return "." + base + ".tmp-";
}

// A name for the temporary file beside the target: hidden, and unique
// within the process and across processes ("<head><pid>-<counter>").
std::string tempPathFor(const std::string& target) {
    // Relaxed order is enough, because the counter only has to give different numbers and guards
    // no other data. Process 812 saving "bell.x" first gets ".bell.x.tmp-812-0".
    static std::atomic<unsigned> counter{0};
    const fs::path p(target);
    std::string name = tempNameHead(p) + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    return (p.parent_path() / name).string();
}

// The file a replacement of `path` replaces. Saving over a symbolic link
// replaces the file it points to, as writing through it would; a link to a
// file that does not exist yet makes that file, and the link stays. The
// links are followed one by one (a dangling link's canonical form is the
// link itself), as many as the system follows before it calls them a loop.
std::string replacementTarget(const std::string& path) {
    std::string target = path;
    std::error_code ec;
    int hops = 0;
    for (; hops < 40 && fs::is_symlink(target, ec); ++hops) {
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) break;
        // A relative link counts from the folder of the link itself: "/a/p" pointing to "../b/q"
        // gives "/a/../b/q".
        target = (link.is_absolute() ? link : fs::path(target).parent_path() / link).string();
    }
    // A path that is no link is used just as given. After 40 hops the path is left unresolved, and
    // for a loop of links the stat in open then reports the error. The weak form is needed because
    // the last file may not exist yet.
    if (hops > 0 && hops < 40) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved.string();
    }
    return target;
}

// The process id of a temporary file's name after its head: the first
// number of "<pid>-<counter>", or 0 when the rest is not of that form.
long tempNamePid(const std::string& rest) {
    // "812-0" gives 812, while "812", "812-" and "812-3x" give 0. A leading minus does parse, so
    // the caller must also refuse negative results.
    const char* end = rest.data() + rest.size();
    long pid = 0;
    unsigned long counter = 0;
    const auto p = std::from_chars(rest.data(), end, pid);
    // The end is tested before the dash, as the text may stop right after the digits.
    if (p.ec != std::errc() || p.ptr == end || *p.ptr != '-') return 0;
    const auto c = std::from_chars(p.ptr + 1, end, counter);
    return c.ec == std::errc() && c.ptr == end ? pid : 0;
}

// One write may take only part of the bytes, so the loop moves on by what was taken. On false,
// errno holds the reason, and callers read it at once.
bool writeAll(int fd, const char* p, size_t left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write that takes nothing sets no errno; without this the caller would report a
            // stale one.
            errno = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Why replaceThroughTemp failed: `started` once the temporary file exists
// (the write itself failed), and the system's errno.
struct ReplaceFailure {
    // writePresetFile chooses its message by this: with the path alone once started, with the
    // system's reason before that.
    bool started = false;
    int err = 0;
};

// Replaces `path` with `size` bytes through a FileReplacement: a full disk
// or an I/O error never costs the old file.
bool replaceThroughTemp(const std::string& path, const void* data, size_t size, ReplaceFailure& why) {
    FileReplacement file;
    // The messages are dropped because writePresetFile words its own from `why`.
    std::string ignored;
    const bool ok = file.open(path, ignored) && file.write(data, size, ignored) && file.commit(ignored);
    // Both can still be read after a failure, since abandon resets neither the started flag nor
    // the error number.
    why.started = file.started();
    why.err = file.failure();
    return ok;
}

}  // namespace

// ---- file replacement -------------------------------------------------

FileReplacement::~FileReplacement() { abandon(); }

// Callers pass errno as the argument, so it is captured before the close and unlink in abandon can
// overwrite it. The result is always false, which lets a caller fail and return in one statement.
// The started flag is left as it was.
bool FileReplacement::fail(int err, std::string& error) {
    err_ = err;
    error = "cannot write " + path_ + ": " + errorText(err);
    abandon();
    return false;
}

// May be called again on a used object: an earlier replacement that was not committed is dropped
// first. After a failure no descriptor stays open.
bool FileReplacement::open(const std::string& path, std::string& error) {
    abandon();
    // path_ is the name as given and appears in messages; target_ is the file behind any links and
    // is the one written.
    path_ = path;
    err_ = 0;
    started_ = false;
    // A path such as "dir/" names no file and fails as a folder would; an empty path fails as a
    // missing file.
    if (fs::path(path).filename().empty()) return fail(path.empty() ? ENOENT : EISDIR, error);

    target_ = replacementTarget(path);

    // An existing target keeps its permissions; one we may not write, or a
    // folder in its place, is refused as a plain open for writing would be.
    struct stat st {};
    bool exists = false;
    if (::stat(target_.c_str(), &st) == 0) {
        exists = true;
        if (S_ISDIR(st.st_mode)) return fail(EISDIR, error);
        // Renaming needs write permission on the folder only, so without this test a read-only
        // file would be replaced all the same.
        if (::access(target_.c_str(), W_OK) != 0) return fail(errno, error);
    } else if (errno != ENOENT) {
        // A name the system refuses (too long, a loop of links) fails here
        // as opening it would, before any temporary file is made.
        return fail(errno, error);
    }

    // A device or a FIFO has no old content to keep and must not be renamed
    // over: it is written in place. The open does not wait for a reader.
    if (exists && !S_ISREG(st.st_mode)) {
        // Opening a FIFO that has no reader fails here at once with ENXIO instead of waiting.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return fail(errno, error);
        started_ = true;
        // Makes commit skip the sync and the rename, and makes rewrite refuse.
        inPlace_ = true;
        const int flags = ::fcntl(fd_, F_GETFL);
        // Back in blocking mode a full pipe makes write wait; otherwise it would give EAGAIN,
        // which writeAll takes as a failure.
        if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
        return true;
    }

    // O_EXCL refuses a name that already exists, such as a leftover of an earlier process with the
    // same id, and the next attempt takes the next counter. Any other error ends the attempts at
    // once.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        temp_ = tempPathFor(target_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        // Must come before fail: abandon unlinks whatever temp_ names, and after EEXIST that is a
        // file this object did not make.
        temp_.clear();
        return fail(errno, error);
    }
    started_ = true;
    inPlace_ = false;
    // The mode given to open is cut by the umask, but fchmod is not, so the new file gets the old
    // one's permission bits exactly. The mask leaves out the file type.
    if (exists) ::fchmod(fd_, st.st_mode & 07777);
    return true;
}

// Writes to a descriptor the caller already has, with `name` serving for messages only. What has
// been written stays written, since there is no temporary file to drop.
bool FileReplacement::openStream(int fd, const std::string& name, std::string& error) {
    abandon();
    path_ = target_ = name;
    err_ = 0;
    started_ = false;
    // A duplicate, so that closing it in commit or abandon leaves the caller's own descriptor
    // open. Both share one file position.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return fail(errno, error);
    started_ = true;
    inPlace_ = true;
    return true;
}

// Called before open, or after a failure or a commit, it finds no descriptor and fails with EBADF.
bool FileReplacement::write(const void* data, size_t size, std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    if (!writeAll(fd_, static_cast<const char*>(data), size)) return fail(errno, error);
    return true;
}

// Overwrites bytes at an offset of the temporary file before commit. pwrite does not move the file
// position, so a later write still goes on where the last one ended. Output written in place is
// refused, as a pipe cannot seek.
bool FileReplacement::rewrite(uint64_t offset, const void* data, size_t size, std::string& error) {
    if (fd_ < 0 || inPlace_) return fail(ESPIPE, error);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        // Tested before the error case below, so that an interrupted call is repeated and not
        // reported.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC, error);
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The order matters: sync, close, then rename. Were the rename first, a crash could leave the
// target's name on a file whose bytes never reached the disk. EINVAL and EROFS mean the file
// cannot be synced at all and do not stop the save.
bool FileReplacement::commit(std::string& error) {
    if (fd_ < 0) return fail(EBADF, error);
    if (!inPlace_ && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return fail(errno, error);
    const int fd = fd_;
    // Given up before the close, because a descriptor must not be closed twice and fail would
    // close it again through abandon.
    fd_ = -1;
    // Some file systems report a failed write only at close. temp_ is still set here, so fail
    // removes the temporary file and the target stays untouched.
    if (::close(fd) != 0) return fail(errno, error);
    // Within one file system the rename is a single step: another program opening the target finds
    // the old file or the new one, never a part.
    if (!inPlace_ && ::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno, error);
    // The file now bears the target's name, so the destructor must find nothing to unlink.
    temp_.clear();
    return true;
}

// Can be called at any time and any number of times: after a commit, or on a fresh object, there
// is nothing to close or unlink. For output in place it only closes the descriptor.
void FileReplacement::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

// Deletes temporary files that ended processes left beside the target of `path`, and returns how
// many. An error while listing the folder ends the search with the count so far.
int FileReplacement::removeLeftovers(const std::string& path) {
    if (fs::path(path).filename().empty()) return 0;
    // Resolved as in open, since the temporary files lie beside the file a link points to and not
    // beside the link.
    const fs::path target(replacementTarget(path));
    const std::string head = tempNameHead(target);
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) continue;
        const long pid = tempNamePid(name.substr(head.size()));
        // This process may have a replacement under way, so its own files are left alone. Ids of 0
        // and below must not reach kill, where they stand for groups of processes.
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        const std::string file = it->path().string();
        struct stat st {};
        // lstat does not follow links, so a link that bears such a name is passed over, as is a
        // file of another user.
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // Only a process that is gone: a live one (or one we may not ask
        // about) may still commit its file.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        if (::unlink(file.c_str()) == 0) ++removed;
    }
    return removed;
}

// ---- preset lines -----------------------------------------------------

namespace {
// Just these four bytes, whatever the locale, unlike std::isspace.
bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The lines of a text file as its readers take them, whatever editor last
// saved it: a UTF-8 byte-order mark at the start is passed over, and a text
// without a single line feed but with carriage returns (old Mac line ends)
// is split at those. Otherwise lines end at line feeds, a carriage return
// before one staying on the line for the reader to drop. A line end at the
// very end starts no further line.
class TextLines {
public:
    // The text is not copied and must outlive this object. A null text counts as empty.
    TextLines(const char* text, size_t length) : text_(text), length_(text != nullptr ? length : 0) {
        // Leaves before the searches below, which must not be given a null pointer.
        if (length_ == 0) return;
        if (length_ >= 3 && std::memcmp(text_, "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
        // Decided once for the whole text: a single line feed anywhere makes line feeds the line
        // ends throughout. A text with neither character is one line.
        if (std::memchr(text_ + pos_, '\n', length_ - pos_) == nullptr &&
            std::memchr(text_ + pos_, '\r', length_ - pos_) != nullptr)
            end_ = '\r';
    }
    // "a\n\nb\n" gives "a", an empty line and "b". Empty lines are handed on, which lets
    // readPresetLines count them.
    bool next(std::string& line) {
        if (pos_ >= length_) return false;
        const void* hit = std::memchr(text_ + pos_, end_, length_ - pos_);
        const size_t end = hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - text_) : length_;
        line.assign(text_ + pos_, end - pos_);
        pos_ = hit != nullptr ? end + 1 : length_;
        return true;
    }

private:
    const char* text_;
    size_t length_;
    size_t pos_ = 0;
    char end_ = '\n';
};

// Other bytes, those of UTF-8 letters among them, stay as they are, so comparisons ignore case for
// A to Z only.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// A text of nothing but blanks ends empty: the first loop runs `b` up to `e`, and the second then
// has nothing to do.
void trimPresetText(std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isTrimmed(s[b])) ++b;
    while (e > b && isTrimmed(s[e - 1])) --e;
    if (b != 0 || e != s.size()) s = s.substr(b, e - b);
}

// A line feed inside a value would start a new line when the file is read back. Each such
// character becomes a space of its own, so "a\r\nb" gives "a", two spaces and "b".
std::string presetOneLine(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    trimPresetText(r);
    return r;
}

// Takes the name back out of the first line formatPreset writes: "# Foo preset" gives "Foo". The
// first line of a pack ends otherwise and gives "".
std::string presetTextProduct(const std::string& text) {
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // When there is no line end, npos less `start` is still longer than the text, so the rest is
    // taken whole.
    std::string line = text.substr(start, text.find_first_of("\r\n", start) - start);
    const std::string head = "# ", tail = " preset";
    // The length test comes first: it demands at least one byte of name and keeps the subtractions
    // after it from wrapping below zero.
    if (line.size() <= head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    return line.substr(head.size(), line.size() - head.size() - tail.size());
}

// A null `b` equals nothing, not even an empty `a`.
bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
    if (b == nullptr) return false;
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    // Here `a` has run out, so the texts are equal only if `b` ends too: "log" does not equal
    // "Logs".
    return b[i] == '\0';
}

// Adds to the list without clearing it. Empty pieces are dropped and repeated ones stay: " a,,b ,"
// adds "a" and "b".
void appendPresetFeatures(const std::string& value, std::vector<std::string>& features) {
    size_t start = 0;
    for (;;) {
        const size_t comma = value.find(',', start);
        std::string piece = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        trimPresetText(piece);
        if (!piece.empty()) features.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// Labels are tried before numbers, so a label that looks like a number wins over that number as an
// index. On false `stored` is untouched. notePresetValue follows the same steps and must be
// changed along with this.
bool presetValueToStored(const ParamDesc& row, const std::string& value, double& stored) {
    if (hasLabels(row)) {
        for (uint32_t i = 0; i < row.labelCount; ++i) {
            if (equalsIgnoringAsciiCase(value, row.labels[i])) {
                stored = static_cast<double>(i);
                return true;
            }
        }
    }
    const char* start = value.c_str();
    char* numberEnd = nullptr;
    const double number = cStrtod(start, &numberEnd);
    // Not-a-number and infinities never make a stored value.
    if (numberEnd == start || !std::isfinite(number)) return false;
    // The conversion clamps to the row's range, so a number that is too large or too small is
    // accepted here and only noted elsewhere.
    stored = realToParam(row, number);
    return true;
}

namespace {
// `s` cut to `most` bytes with "..." after it, for a note that quotes a
// text of any length.
std::string quotedShort(const std::string& s, size_t most = 40) {
    // A text of 40 bytes stays whole; one of 41 is shown as its first 40 and the dots.
    return "'" + (s.size() <= most ? s : s.substr(0, most) + "...") + "'";
}

// Unlike std::isdigit, this is defined for negative char values and ignores the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void note(PresetNotes& notes, unsigned line, std::string text) { notes.push_back({line, std::move(text)}); }
}  // namespace

// Goes through the decisions of presetValueToStored again, only to describe them. One line may get
// two notes, such as one for text after the number and one for the range.
void notePresetValue(const ParamDesc& row, const PresetLine& line, PresetNotes& notes) {
    const std::string& value = line.value;
    const std::string given = quotedShort(value) + " for " + line.key;
    std::vector<std::string> labels;
    if (hasLabels(row)) {
        for (uint32_t i = 0; i < row.labelCount; ++i) {
            if (equalsIgnoringAsciiCase(value, row.labels[i])) return;
            if (row.labels[i] != nullptr) labels.emplace_back(row.labels[i]);
        }
    }
    const char* start = value.c_str();
    char* end = nullptr;
    const double number = cStrtod(start, &end);
    if (end == start || !std::isfinite(number)) {
        if (labels.empty()) {
            note(notes, line.number, given + " is not a number: the line is passed over");
            return;
        }
        // When no label comes near, the list is empty and the note names all the labels instead.
        const std::string near = nearestNames(value, labels);
        std::string all;
        for (size_t i = 0; i < labels.size(); ++i) all += (i ? ", " : "") + labels[i];
        note(notes, line.number,
             given + " is none of its labels (" + (near.empty() ? "they are " + all : "nearest: " + near) +
                 "): the line is passed over");
        return;
    }

    std::string rest = end;
    trimPresetText(rest);
    // The row's own unit behind a number, in any letter case, gets no note.
    const std::string unit = orEmpty(row.unit);
    // For "2,5" the number is 2 and `end` stands at the comma, so `pointed` becomes "2.5". Looking
    // at end[1] is allowed because at least the terminator follows the comma.
    if (end[0] == ',' && isDigit(end[1])) {
        std::string pointed(start, static_cast<size_t>(end - start));
        pointed += '.';
        for (const char* p = end + 1; isDigit(*p); ++p) pointed += *p;
        note(notes, line.number,
             given + " reads as " + formatNumber(number) + ": the reader stops at the comma (" + pointed +
                 " with a decimal point is the number meant)");
    } else if (!rest.empty() && !equalsIgnoringAsciiCase(rest, unit.c_str()) &&
               value.find('\r') == std::string::npos) {  // a line a carriage return joined has its note
        std::string how;
        if (row.kind == ParamKind::Percent)
            how = " (a file gives " + line.key + " as a fraction: 0.5 for 50 %)";
        else if (!unit.empty())
            how = " (a file gives " + line.key + " in " + unit + ", the number alone)";
        note(notes, line.number,
             given + " reads as " + formatNumber(number) + ": the text after the number is passed over" + how);
    }

    // A file holds real values. The min..max of a log row is that of its stored 0..1, so its
    // limits have to come from logMin and logMax.
    const bool log = row.kind == ParamKind::Log;
    const double lo = log ? row.logMin : row.min;
    const double hi = log ? row.logMax : row.max;
    if (number < lo || number > hi) {
        std::string text = formatNumber(number) + " for " + line.key + " lies beyond its range " + formatNumber(lo) +
                           " .. " + formatNumber(hi) + ": read as " + formatNumber(number < lo ? lo : hi);
        // For a row whose highest value is 1, the number 50 was probably meant as per cent and
        // gets the hint. 150 lies beyond 100 per cent and gets the range note alone.
        if (row.kind == ParamKind::Percent && number > hi && number <= 100.0 * hi)
            text += " (a file gives a percentage as its fraction: 0.5 for 50 %)";
        note(notes, line.number, text);
    }
}

void noteUnknownKey(const PresetLine& line, const std::vector<std::string>& known, PresetNotes& notes) {
    const std::string near = nearestNames(line.key, known);
    note(notes, line.number,
         "unknown key " + quotedShort(line.key) + (near.empty() ? "" : " (nearest: " + near + ")") +
             ": the line is passed over");
}

void notePresetFormat(const PresetLine& line, PresetNotes& notes) {
    const char* start = line.value.c_str();
    char* end = nullptr;
    const double number = cStrtod(start, &end);
    // Written as a negated comparison so that a NaN returns too. Text after the number also means
    // no note.
    if (end == start || *end != '\0' || !(number > 1.0)) return;
    note(notes, line.number,
         "format " + line.value +
             " is newer than this version reads (format 1): what its keys mean there may be read otherwise here");
}

// parsePreset uses these to suggest a name near an unknown key. Adding one here does not make it
// readable; that is decided where parsePreset tests its keys.
std::vector<std::string> presetHeaderKeys() {
    return {"name", "author", "creator", "description", "features", "tags", "format"};
}

// Stops with an error at the first line that has no '='. The lines before it have reached onLine
// by then, so the caller may hold part of a result.
bool readPresetLines(const char* text, size_t length, const std::function<void(const PresetLine&)>& onLine,
                     std::string& error, PresetNotes* notes) {
    PresetLine entry;
    TextLines lines(text, length);
    std::string line;
    while (lines.next(line)) {
        // Counted before any line is skipped, so blank lines and remarks count and the number is
        // the one an editor shows.
        ++entry.number;

        trimPresetText(line);
        // The trim has taken a carriage return from the end of the line, so one found here stands
        // inside it, in a text that has line feeds elsewhere.
        const size_t cr = line.find('\r');
        if (notes != nullptr && cr != std::string::npos) {
            std::string after = line.substr(cr + 1);
            trimPresetText(after);
            note(*notes, entry.number,
                 "a carriage return alone ends no line here: " + quotedShort(after) +
                     " after it is read as part of this line");
        }
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;

        // The first '=' divides the line, so a value may hold more of them: "name = a=b" has the
        // value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(entry.number) + ": expected 'key = value'";
            return false;
        }
        entry.key = line.substr(0, eq);
        entry.value = line.substr(eq + 1);
        trimPresetText(entry.key);
        trimPresetText(entry.value);
        if (entry.key.empty()) {
            if (notes != nullptr) note(*notes, entry.number, "no key before the '=': the line is passed over");
            continue;
        }
        // The entry is used again for the next line, so onLine must copy whatever it wants to
        // keep.
        entry.line = std::move(line);
        onLine(entry);
    }
    return true;
}

// ---- preset text ------------------------------------------------------

std::string formatNumber(double v) {
    // A double written out in full can have more than 300 digits before the point, which the
    // branch for large whole numbers needs room for.
    char buf[512];
    // Whole numbers are written without a point. The cast is made only below 1e9 in size, where
    // the value fits a long long.
    if (std::floor(v) == v) {
        if (std::fabs(v) < 1e9)
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        else
            cFixed(buf, sizeof buf, v, 0);
        return buf;
    }
    // Keeps about three figures: 123.4 gives "123", 12.34 gives "12.3" and 0.0004 gives "0". A
    // value saved as text and read back can therefore differ a little.
    const double a = std::fabs(v);
    const int decimals = a >= 100.0 ? 0 : a >= 10.0 ? 1 : a >= 1.0 ? 2 : 3;
    cFixed(buf, 64, v, decimals);
    std::string s = buf;
    // Zeros go only from behind a point: "1.50" becomes "1.5", while "100" stays as it is.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Writes the header fields that are not empty, then the values in blocks by group. A parameter
// without a value in `data` gets no line.
std::string formatPreset(const PresetContext& ctx, const PresetData& data) {
    std::string out;
    out += "# ";
    out += orEmpty(ctx.pluginName);
    out += " preset\n";
    out += "format = 1\n";
    if (!data.name.empty()) out += "name = " + presetOneLine(data.name) + "\n";
    if (!data.author.empty()) out += "author = " + presetOneLine(data.author) + "\n";
    if (!data.description.empty()) out += "description = " + presetOneLine(data.description) + "\n";
    if (!data.features.empty()) {
        out += "features = ";
        for (size_t i = 0; i < data.features.size(); ++i) {
            if (i != 0) out += ", ";
            out += presetOneLine(data.features[i]);
        }
        out += "\n";
    }

    if (ctx.params == nullptr || ctx.paramCount == 0) return out;

    // First pair per parameter id.
    std::unordered_map<uint32_t, double> firstValue;
    firstValue.reserve(data.values.size());
    // emplace leaves an id it already holds alone, and that is what keeps the first pair.
    for (const auto& pair : data.values) firstValue.emplace(pair.first, pair.second);

    // Groups in order of first appearance, each with its rows in table order.
    std::vector<std::string> groupOrder;
    // The map has no order of its own, so groupOrder keeps the one to write in.
    std::unordered_map<std::string, std::vector<uint32_t>> groupRows;
    for (uint32_t i = 0; i < ctx.paramCount; ++i) {
        const std::string group = orEmpty(ctx.params[i].group);
        auto it = groupRows.find(group);
        if (it == groupRows.end()) {
            groupOrder.push_back(group);
            it = groupRows.emplace(group, std::vector<uint32_t>{}).first;
        }
        it->second.push_back(i);
    }

    for (const std::string& group : groupOrder) {
        std::string block;
        for (uint32_t index : groupRows[group]) {
            const ParamDesc& row = ctx.params[index];
            auto v = firstValue.find(row.id);
            if (v == firstValue.end()) continue;
            block += orEmpty(row.key);
            block += " = ";
            block += valueText(row, v->second);
            block += "\n";
        }
        // A group with no value to write gets no title either. To the reader a title is a remark,
        // so grouping has no effect on loading.
        if (block.empty()) continue;
        out += "\n# ";
        out += group;
        out += "\n";
        out += block;
    }
    return out;
}

bool parsePreset(const PresetContext& ctx, const char* text, size_t length, PresetData& out,
                 std::string& error, PresetNotes* notes) {
    // This failure alone leaves `out` untouched. Later ones leave it with whatever was read before
    // the error.
    if (text == nullptr) {
        error = "no preset data";
        return false;
    }
    out = PresetData{};

    const std::string versionKey = std::string(orEmpty(ctx.extension)) + "_version";
    std::vector<std::string> known;  // for the nearest key of a note, made on the first unknown key
    bool content = false;
    const auto onLine = [&](const PresetLine& line) {
        // Any line with a key counts, even an unknown one, so a text fails as empty only if it has
        // nothing but blanks, remarks and lines without a key.
        content = true;
        const std::string& key = line.key;
        const std::string& value = line.value;
        if (readPresetHeaderKey(key, value, out)) {
            // A header field.
        } else if (key == "format" || key == versionKey) {
            // Ignored whatever the value.
            if (notes != nullptr && key == "format") notePresetFormat(line, *notes);
        } else {
            // A key holding a NUL byte cannot equal any table key.
            const ParamDesc* row =
                key.find('\0') == std::string::npos ? paramByKeyIn(ctx.params, ctx.paramCount, key.c_str()) : nullptr;
            double stored = 0.0;
            // A value that cannot be read adds no pair and is no error. A key given twice adds two
            // pairs in file order, of which formatPreset writes the first.
            if (row != nullptr && presetValueToStored(*row, value, stored)) out.values.emplace_back(row->id, stored);
            if (notes == nullptr) return;
            if (row != nullptr) {
                notePresetValue(*row, line, *notes);
                return;
            }
            if (known.empty()) {
                known = presetHeaderKeys();
                for (uint32_t i = 0; ctx.params != nullptr && i < ctx.paramCount; ++i)
                    if (ctx.params[i].key != nullptr) known.emplace_back(ctx.params[i].key);
            }
            noteUnknownKey(line, known, *notes);
        }
    };
    if (!readPresetLines(text, length, onLine, error, notes)) return false;

    if (!content) {
        error = "preset is empty";
        return false;
    }
    return true;
}

// Works as parsePreset does, with the path put before its messages.
bool parsePresetFile(const PresetContext& ctx, const std::string& path, PresetData& out,
                     std::string& error, PresetNotes* notes) {
    std::string data;
    if (!readSourceFile(path, data, /*withSystemText=*/true, error)) return false;

    std::string parseError;
    if (!parsePreset(ctx, data.data(), data.size(), out, parseError, notes)) {
        error = path + ": " + parseError;
        return false;
    }
    // A preset without a name takes its file's: "/x/Soft Bell.abc" gives "Soft Bell". Only the
    // last dot and what follows it are cut off.
    if (out.name.empty()) {
        const size_t slash = path.rfind('/');
        std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos) file.resize(dot);
        out.name = file;
    }
    return true;
}

bool writePresetFile(const std::string& path, const std::string& text, std::string& error) {
    // Tested here as well as in open, so that a path naming no file fails before any folder is
    // made for it.
    if (fs::path(path).filename().empty()) {
        error = "cannot write " + path + ": " + errorText(path.empty() ? ENOENT : EISDIR);
        return false;
    }
    const std::string parent = parentOf(path);
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        std::error_code dirEc;
        // An error from making the folders counts only if the folder is still not there
        // afterwards.
        if (ec && !fs::is_directory(parent, dirEc)) {
            error = "cannot create " + parent + ": " + ec.message();
            return false;
        }
    }
    ReplaceFailure why;
    if (replaceThroughTemp(path, text.data(), text.size(), why)) return true;
    // Once the temporary file was started the message is the path alone (a
    // full disk and a file size limit read alike); the old file, if any, is
    // still there.
    if (why.started)
        error = "could not finish writing " + path;
    else
        error = "cannot write " + path + ": " + errorText(why.err);
    return false;
}

bool readRegularFile(const std::string& path, std::string& data, std::string& error) {
    return readSourceFile(path, data, /*withSystemText=*/true, error);
}

// ---- folders and paths ------------------------------------------------

std::string factoryPresetDir(const PresetContext& ctx) {
    // Inside a host the program's own path is the host's, so the module is found through an
    // address that lies within it.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&dsoAnchor), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return "";
    const std::string dir = parentOf(info.dli_fname);
    if (dir.empty()) return "";
    // The first of these that is a folder wins, so their order decides when several exist.
    const std::string candidates[] = {
        dir + "/presets",
        dir + "/../Resources/presets",
        dir + "/../presets",
        dir + "/" + orEmpty(ctx.pluginName) + ".clap/presets",
    };
    for (const std::string& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec) && !ec) return c;
    }
    return "";
}

// Only absolute values count: a relative XDG_CONFIG_HOME is passed over and HOME is tried. An
// empty result means there is no folder, and callers must not build a path from it.
std::string userPresetDir(const PresetContext& ctx) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/" + orEmpty(ctx.pluginName) + "/presets";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/" + orEmpty(ctx.pluginName) + "/presets";
    return "";
}

// Each run of other characters becomes one underscore, with none kept at the end: "Soft Bell (2)!"
// gives "Soft_Bell_2". Slashes and dots go too, so a name cannot lead out of its folder. Different
// names can share a stem: "A B" and "A/B" both give "A_B".
std::string presetFileStem(const std::string& displayName) {
    std::string stem;
    bool lastReplaced = false;
    for (char c : displayName) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        if (keep) {
            stem += c;
            lastReplaced = false;
        } else if (!stem.empty() && !lastReplaced) {
            stem += '_';
            lastReplaced = true;
        }
    }
    while (!stem.empty() && stem.back() == '_') stem.pop_back();
    return stem;
}

// Only builds the path: no folder is made, and nothing checks whether the file exists.
std::string userPresetPathIn(const PresetContext& ctx, const std::string& collection,
                             const std::string& name) {
    const std::string dir = userPresetDir(ctx);
    if (dir.empty()) return "";
    std::string stem = presetFileStem(name);
    // A name made up wholly of replaced characters, such as "***", leaves nothing to call the file
    // by.
    if (stem.empty()) stem = "preset";
    const std::string folder = presetFileStem(collection);
    const std::string file = stem + "." + orEmpty(ctx.extension);
    return folder.empty() ? dir + "/" + file : dir + "/" + folder + "/" + file;
}

std::string userPresetPath(const PresetContext& ctx, const std::string& name) {
    return userPresetPathIn(ctx, std::string(), name);
}

std::string presetPackExtension(const PresetContext& ctx) {
    return std::string(orEmpty(ctx.extension)) + "pack";
}

std::string presetPackDir(const PresetContext& ctx) {
    const std::string dir = userPresetDir(ctx);
    if (dir.empty()) return "";
    // The user folder ends in "/presets", so its parent is the plugin's own folder and the packs
    // lie beside the presets.
    const std::string parent = parentOf(dir);
    if (parent.empty()) return "";
    return (fs::path(parent) / "packs").string();
}

// ---- packs ------------------------------------------------------------

std::string formatPresetPack(const PresetContext& ctx, const std::string& packName,
                             const std::vector<PresetPackEntry>& entries) {
    std::string out;
    out += "# ";
    out += orEmpty(ctx.pluginName);
    out += " preset pack\n";
    out += "pack_format = 1\n";
    // Names go through presetOneLine so that a line feed in a name can never
    // split the pack into bogus entries.
    out += "pack_name = " + presetOneLine(packName) + "\n";
    for (const PresetPackEntry& e : entries) {
        out += "\n--- preset: ";
        out += presetOneLine(e.name);
        out += " ---\n";
        out += e.text;
        // A marker is recognised only at the start of a line, so the text before it must end its
        // last line.
        if (!e.text.empty() && e.text.back() != '\n') out += '\n';
    }
    return out;
}

// Lines before the first marker are the pack's header; after it, each line goes unread into the
// current entry until the next marker.
bool parsePresetPack(const PresetContext& /*ctx*/, const std::string& text, std::string& packName,
                     std::vector<PresetPackEntry>& entries, std::string& error) {
    static const std::string kMarkerHead = "--- preset: ";
    static const std::string kMarkerTail = " ---";
    packName.clear();
    entries.clear();

    bool formatSeen = false;
    bool inEntry = false;
    PresetPackEntry current;

    auto finish = [&]() {
        std::string& t = current.text;
        while (t.size() > 1 && t[t.size() - 1] == '\n' && t[t.size() - 2] == '\n') t.pop_back();
        entries.push_back(std::move(current));
        // The entry was moved from, so it is set anew for the next preset to start empty.
        current = PresetPackEntry{};
    };

    TextLines lines(text.data(), text.size());
    std::string line;
    while (lines.next(line)) {
        // Entry lines are joined again with plain line feeds, so a pack saved with carriage
        // returns still gives texts without them at the line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();

        // The head is 12 bytes and the tail 4, and 16 keeps them from sharing the space: "---
        // preset: ---" has 15 and is no marker. An entry with an empty name is still one.
        const bool marker = line.size() >= 16 && line.compare(0, kMarkerHead.size(), kMarkerHead) == 0 &&
                            line.compare(line.size() - kMarkerTail.size(), kMarkerTail.size(), kMarkerTail) == 0;
        if (marker) {
            if (inEntry) finish();
            inEntry = true;
            // "--- preset: Bell ---" is 20 bytes long, which leaves the 4 of "Bell" after the
            // head.
            current.name = line.substr(12, line.size() - 16);
            continue;
        }
        if (inEntry) {
            current.text += line;
            current.text += '\n';
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        size_t vb = eq + 1;
        size_t ve = line.size();
        while (vb < ve && line[vb] == ' ') ++vb;
        while (ve > vb && line[ve - 1] == ' ') --ve;
        if (key == "pack_format")
            formatSeen = true;
        else if (key == "pack_name")
            packName = line.substr(vb, ve - vb);
    }
    // No marker follows the last entry, so it is closed here.
    if (inEntry) finish();

    // Only the presence of the line is asked for, not its value. The check comes after the whole
    // text was read, so `packName` and `entries` may be filled even when this fails.
    if (!formatSeen) {
        error = "not a preset pack: no pack_format line";
        return false;
    }
    if (entries.empty()) {
        error = "the pack holds no presets";
        return false;
    }
    return true;
}

bool parsePresetPackFile(const PresetContext& ctx, const std::string& path, std::string& packName,
                         std::vector<PresetPackEntry>& entries, std::string& error) {
    // Cleared here as well, so that a file that cannot be read leaves no entries of an earlier
    // pack.
    packName.clear();
    entries.clear();
    std::string data;
    if (!readSourceFile(path, data, /*withSystemText=*/false, error)) return false;
    std::string parseError;
    if (!parsePresetPack(ctx, data, packName, entries, parseError)) {
        error = path + ": " + parseError;
        return false;
    }
    return true;
}

}  // namespace lumbra
