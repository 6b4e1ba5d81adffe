#pragma once

// The boxes of an ISO base media file (HEIF, AVIF) and the metadata items of its primary image,
// read without a codec library.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ketro::isobmff {

/// Reads big-endian integers from a byte range; every read past the end fails softly (0 or an
/// empty range, and ok() false from then on).
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    [[nodiscard]] std::size_t left() const noexcept { return bytes_.size() - at_; }

    /// The next `bytes` bytes (at most 8) as a big-endian number.
    std::uint64_t read(std::size_t bytes) noexcept;
    /// The next `bytes` bytes.
    std::span<const std::uint8_t> take(std::size_t bytes) noexcept;
    /// The text up to the next zero byte (which is passed over); the rest when there is none.
    std::string_view text() noexcept;

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

/// Calls `visit(type, payload)` for each box in `bytes`, in order, until it returns true; stops at
/// a damaged box. A size of 0 runs to the end of `bytes`; a size of 1 is followed by a 64-bit one.
template <typename Visit>
void forEachBox(std::span<const std::uint8_t> bytes, Visit visit) {
    ByteReader reader(bytes);
    while (reader.left() >= 8) {
        std::uint64_t size = reader.read(4);
        const std::span<const std::uint8_t> name = reader.take(4);
        std::size_t header = 8;
        if (size == 1) {
            size = reader.read(8);
            header = 16;
        } else if (size == 0) {
            size = reader.left() + header;
        }
        if (!reader.ok() || size < header || size - header > reader.left()) {
            return;
        }
        const std::span<const std::uint8_t> payload = reader.take(static_cast<std::size_t>(size - header));
        if (visit(std::string_view(reinterpret_cast<const char*>(name.data()), 4), payload)) {  // NOLINT
            return;
        }
    }
}

/// Calls `visit(id, type, rest)` for each item information entry ('infe', versions 2 and 3, which
/// name the item's type) of an 'iinf' payload, in order, until it returns true; `rest` reads what
/// follows the type (the item's name, then a 'mime' item's content type and encoding). Entries of
/// versions 0 and 1 and damaged entries are passed over.
template <typename Visit>
void forEachItemInfo(std::span<const std::uint8_t> iinf, Visit visit) {
    ByteReader reader(iinf);
    const std::uint64_t version = reader.read(4) >> 24U;
    (void)reader.read(version == 0 ? 2 : 4);  // entry_count
    if (!reader.ok()) {
        return;
    }
    forEachBox(reader.take(reader.left()), [&](std::string_view name, std::span<const std::uint8_t> payload) {
        if (name != "infe") {
            return false;
        }
        ByteReader entry(payload);
        const std::uint64_t entryVersion = entry.read(4) >> 24U;
        if (entryVersion < 2) {
            return false;
        }
        const std::uint64_t id = entry.read(entryVersion == 2 ? 2 : 4);
        (void)entry.read(2);  // item_protection_index
        const std::span<const std::uint8_t> typeBytes = entry.take(4);
        if (!entry.ok()) {
            return false;
        }
        return visit(id, std::string_view(reinterpret_cast<const char*>(typeBytes.data()), 4),
                     entry);  // NOLINT
    });
}

/// The payload of the first box of `type` among the boxes in `bytes`; none when absent or damaged.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> findBox(std::span<const std::uint8_t> bytes,
                                                                   std::string_view type);

/// The descriptive metadata of the primary image of a HEIF or AVIF file.
struct PrimaryImageMetadata {
    /// The Exif of the 'Exif' item: the TIFF-structured block from its byte order mark on (the
    /// item's leading offset field and whatever it passes over left out); empty when there is none.
    std::vector<std::uint8_t> exif;
    /// The XMP packet of the 'mime' item of type "application/rdf+xml", up to its first zero byte;
    /// empty when there is none.
    std::vector<std::uint8_t> xmp;
};

/// The metadata items of the primary image ('pitm') of `file`, the whole file: of each kind, the
/// first item that describes the primary image ('cdsc' reference), else the first that describes
/// no image; its extents joined (construction method 0 in the file, 1 in the 'idat' box). None
/// when the file has no 'meta' box with a primary item; a damaged or unreachable item is left
/// out. Reads only within `file`. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<PrimaryImageMetadata> primaryImageMetadata(std::span<const std::uint8_t> file);

}  // namespace ketro::isobmff
