#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/source_file.h"

namespace ketro {

/// One field of a TIFF directory as stored: its tag, type, count and four value bytes (the values
/// themselves when they fit, otherwise the offset of the values).
struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::array<std::uint8_t, 4> value{};
};

/// One directory of a TIFF-structured file.
struct TiffDirectory {
    std::uint32_t offset = 0;
    /// The bytes of its table: the field count, 12 per field and the offset of the next directory.
    std::uint64_t tableSize = 0;
    std::vector<TiffField> fields;
    /// The offset of the next directory of the chain; 0 at its end.
    std::uint32_t next = 0;

    /// The field of `tag` (the last one when a directory repeats a tag); null when it has none.
    [[nodiscard]] const TiffField* find(std::uint16_t tag) const noexcept;
};

/// Reads the directories of a TIFF-structured file (classic TIFF and the camera RAW formats built
/// on it, whatever number follows the byte order mark) by position through a `SourceFileReader`,
/// in the file's byte order. Nothing but the header is held. Never throws except std::bad_alloc.
/// Any thread; the reader it was opened on must outlive it.
class TiffStructure final {
  public:
    /// The structure of the file when its first eight bytes start with "II" or "MM"; none when
    /// they do not or the file is shorter.
    [[nodiscard]] static std::optional<TiffStructure> open(const SourceFileReader& reader);

    /// The 16-bit number after the byte order mark: 42 for classic TIFF; RAW formats with a header
    /// of their own put other numbers there.
    [[nodiscard]] std::uint16_t magic() const noexcept { return magic_; }
    /// The offset of the first directory.
    [[nodiscard]] std::uint32_t firstDirectory() const noexcept { return first_; }
    [[nodiscard]] const SourceFileReader& reader() const noexcept { return *reader_; }

    /// The directory at `offset`; none when its table does not lie wholly in the file or the
    /// offset points into the header.
    [[nodiscard]] std::optional<TiffDirectory> readDirectory(std::uint32_t offset) const;

    /// The values of a SHORT, LONG or IFD field of at most `maxCount` values; none for another
    /// type, more values or values that do not lie in the file.
    [[nodiscard]] std::optional<std::vector<std::uint64_t>> numbers(const TiffField& field,
                                                                    std::uint64_t maxCount) const;
    /// The values of a SHORT, LONG or RATIONAL field of at most `maxCount` values as real numbers
    /// (a rational with a zero denominator gives infinity or not-a-number); none as for `numbers`.
    [[nodiscard]] std::optional<std::vector<double>> reals(const TiffField& field,
                                                           std::uint64_t maxCount) const;

    /// The bytes the values of `field` take; unknown types count one byte per value.
    [[nodiscard]] static std::uint64_t valueSize(const TiffField& field) noexcept;
    /// Where the values of `field` start when they do not fit in the directory.
    [[nodiscard]] std::uint32_t valueOffset(const TiffField& field) const noexcept;

  private:
    TiffStructure(const SourceFileReader& reader, bool bigEndian, std::uint16_t magic,
                  std::uint32_t first) noexcept
        : reader_(&reader), bigEndian_(bigEndian), magic_(magic), first_(first) {}

    [[nodiscard]] std::uint16_t u16(const std::uint8_t* p) const noexcept;
    [[nodiscard]] std::uint32_t u32(const std::uint8_t* p) const noexcept;
    /// The raw value bytes of `field`; none when they do not lie in the file.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> valueBytes(const TiffField& field) const;

    const SourceFileReader* reader_;
    bool bigEndian_;
    std::uint16_t magic_;
    std::uint32_t first_;
};

}  // namespace ketro
