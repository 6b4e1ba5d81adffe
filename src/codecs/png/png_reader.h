#pragma once

// libpng's reading half as the PNG decoder and the PNG row reader share it: the read structures,
// the guarded steps (libpng reports errors by longjmp) and the allocator that bounds its blocks.

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace ketro::decoding {

/// The state the guarded steps share. Plain data only: a longjmp may leave any step.
struct PngJob {
    // The file's bytes come either from memory (`file`, `fileSize`) ...
    const std::uint8_t* file;
    std::size_t fileSize;
    std::size_t position;
    // ... or from a descriptor (`fd`; `fdSize` bytes in all, read into `buffer` a block at a time).
    int fd;
    std::uint64_t fdSize;
    std::uint64_t fdPosition;
    std::uint8_t* buffer;
    std::size_t bufferSize;
    std::size_t bufferAt;
    std::size_t bufferFill;
    // Rows to read: `rowCount` rows, `stride` bytes apart from `rows`; or the row table `rowTable`.
    png_bytep rows;
    std::size_t stride;
    std::uint32_t rowCount;
    png_bytepp rowTable;
};

/// A step run under the guard: reads what `job` says with `png` and `info`.
using PngStep = void (*)(png_structp png, png_infop info, PngJob* job);

/// Reads the signature and the chunks before the image data from the file in memory, under the
/// size limits of every decoder.
void readPNGInfoFromMemory(png_structp png, png_infop info, PngJob* job);
/// The same from the descriptor.
void readPNGInfoFromFile(png_structp png, png_infop info, PngJob* job);

/// The largest block libpng may take while reading one file. Its largest blocks are an embedded
/// colour profile (the biggest an RGB or grey image carries, 16-bit tables of 65 points per axis
/// for every rendering intent, is about 10 MB) and its row buffers (8 MiB for the widest 16-bit
/// RGBA row the size limits allow). Text, Exif and XMP chunks, which may validly be larger, are
/// never read into memory here (the metadata reader takes them from the file).
inline constexpr std::size_t kMaxPNGBlockBytes = 32'000'000;

/// What libpng holds through the reader's allocator.
struct PngMemory {
    std::size_t held;
    std::size_t peak;
    /// The first block refused for exceeding kMaxPNGBlockBytes (0: none), and the type of the
    /// chunk being read then (0: none).
    std::size_t refusedBytes;
    std::uint32_t refusedChunk;
};

/// Owns libpng's read and info structures. Library messages are never printed. One thread.
///
/// Every block libpng allocates comes from the reader, which refuses one above kMaxPNGBlockBytes:
/// libpng's own chunk limit does not bound memory (it only warns about a chunk longer than the
/// limit, then allocates the length the chunk claims, up to 2 GB for a file of a few hundred
/// bytes, and drops a larger profile without a word). A refusal fails the file.
class PngReader final {
  public:
    /// Throws `ConversionError::readFailed` when libpng cannot set up.
    PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader();

    /// Runs `step`; false when libpng reported an error or asked for a block over the limit (the
    /// reader is then unusable).
    [[nodiscard]] bool tryRun(PngStep step) noexcept;
    /// Runs `step`; throws `ConversionError::readFailed` when libpng reported an error, or a
    /// `ConversionError` whose description names the chunk and the limit when libpng asked for a
    /// block over it.
    void run(PngStep step);

    [[nodiscard]] png_structp png() const noexcept { return png_; }
    [[nodiscard]] png_infop info() const noexcept { return info_; }
    [[nodiscard]] PngJob& job() noexcept { return job_; }
    /// The most bytes libpng has held at once since the reader was made.
    [[nodiscard]] std::size_t peakBytes() const noexcept { return memory_.peak; }

  private:
    PngMemory memory_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngJob job_{};
};

}  // namespace ketro::decoding
