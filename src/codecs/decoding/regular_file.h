#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/core/pixel_limits.h"
#include "platform/source_file.h"

namespace ketro::decoding {

/// Files read whole into memory (every format but TIFF and camera RAW) are refused above this
/// size (platform/source_file.h gives the reason). Row readers of those formats refuse them too, so
/// that such a file fails the same way whichever road reads it.
inline constexpr std::uint64_t kMaxInMemoryFileBytes = kMaxInMemorySourceBytes;
static_assert(kMaxImagePixels * 4 <= kMaxInMemoryFileBytes,
              "a picture at the pixel limit, 8-bit RGBA without compression, is read whole");

/// A source file opened for reading after checking that it is a regular file, so that a FIFO,
/// a device or a directory named like an image never reaches a codec library (and never blocks
/// the caller). Move-only; closes its descriptor on destruction. One owner, any thread.
class RegularFile final {
  public:
    /// Opens `path` read-only. Throws `ConversionError::readFailed` when it cannot be opened or
    /// is not a regular file.
    [[nodiscard]] static RegularFile open(const std::string& path);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    [[nodiscard]] int fd() const noexcept { return fd_; }
    /// The size in bytes at the time of opening.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Reads the whole file from its start. Throws `ConversionError::readFailed` on a read error
    /// or when the file is larger than the in-memory decoders accept.
    [[nodiscard]] std::vector<std::uint8_t> readAll() const;
    /// Reads up to `count` bytes from the start of the file (fewer when it is shorter). Throws
    /// `ConversionError::readFailed` on a read error.
    [[nodiscard]] std::vector<std::uint8_t> readHead(std::size_t count) const;
    /// Gives the descriptor to a library that closes it itself.
    [[nodiscard]] int release() noexcept;

  private:
    RegularFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace ketro::decoding
