#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "platform/source_bytes.h"

namespace ketro {

/// The most bytes of one source file held in memory at once. Decoders that read a file whole
/// refuse a larger one, and a read for metadata that would hold more reads nothing. A picture at
/// the project's pixel limit stored as 8-bit RGBA without any compression fits in it
/// (decoding/regular_file.h checks that): only a file that holds far more than its picture, or
/// deep samples stored almost uncompressed at that size, is refused by it.
inline constexpr std::uint64_t kMaxInMemorySourceBytes = std::uint64_t{2} << 30;

/// Why reading a source file ended the way it did.
enum class SourceFileStatus {
    read,              ///< `bytes` holds the whole file (apart from any ranges skipped on request)
    notRegular,        ///< missing, a folder, a FIFO, a device: nothing was read (a FIFO is never waited on)
    unreadable,        ///< a read error
    changedWhileRead,  ///< the file did not have the size it had when opened (shortened or grown)
    tooLarge,          ///< what would be read exceeds the limit asked for: nothing was read
};

/// A whole source file, read with ordinary reads into memory.
struct SourceFile {
    SourceFileStatus status = SourceFileStatus::notRegular;
    /// As long as the file was when opened. Not zero-filled before the read, which writes every
    /// byte, except that ranges skipped by `readSourceFileSkipping` read as zeros.
    SourceBytes bytes;
    /// The permission bits when the file was opened.
    unsigned mode = 0;
    /// How many bytes were left unread on request (whole pages of the skipped ranges).
    std::uint64_t skippedBytes = 0;

    [[nodiscard]] bool ok() const noexcept { return status == SourceFileStatus::read; }
};

/// Reads a regular file (a link to one is followed) without ever mapping it, so another program
/// shortening the file while it is read makes this call fail instead of raising SIGBUS later.
/// Exactly the size seen at opening is read; a short read or extra bytes give changedWhileRead.
/// `afterOpen` runs once the file is open and its size known, before the first read (a seam for
/// tests that change the file at that moment). Never throws except std::bad_alloc. Any thread.
[[nodiscard]] SourceFile readSourceFile(const std::filesystem::path& path,
                                        const std::function<void()>& afterOpen = {});

/// A byte range [offset, offset + size) of a file.
struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    friend bool operator==(const FileRange&, const FileRange&) = default;
};

/// Reads parts of an open source file by position; what a finder of skipped ranges looks at.
class SourceFileReader {
  public:
    SourceFileReader(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}

    /// The size of the file when it was opened.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Fills `into` from `offset`; false on a read error or when the file ends first.
    [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> into) const;

  private:
    int fd_;
    std::uint64_t size_;
};

/// Names the ranges of a file its reader will never look at; may read the file through `reader`.
/// Ranges may overlap, come in any order and reach past the end of the file.
using SkippedRangeFinder = std::function<std::vector<FileRange>(const SourceFileReader& reader)>;

/// As `readSourceFile`, but the ranges `findSkipped` names are never read nor touched: the bytes
/// live in an anonymous mapping of the file's size where only what was read occupies memory, and
/// the whole pages inside a skipped range read as zeros (bytes of a skipped range that share a page
/// with read bytes are read). Without a skipped whole page, the file is read as `readSourceFile`
/// reads it. The size checks are those of `readSourceFile`: a file shortened or grown while read
/// gives changedWhileRead. When the bytes left to read (the file less the skipped whole pages)
/// exceed `maxReadBytes`, nothing more is read and the status is tooLarge. Never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] SourceFile readSourceFileSkipping(
    const std::filesystem::path& path, const SkippedRangeFinder& findSkipped,
    const std::function<void()>& afterOpen = {},
    std::uint64_t maxReadBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace ketro
