#include "codecs/metadata/tiff_pixel_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

namespace ketro {
namespace {

// Bounds that keep a crafted file from costing much: past them the file is read whole.
constexpr std::size_t kMaxDirectories = 1024;
constexpr std::uint64_t kMaxPixelPieces = std::uint64_t{1} << 20;

constexpr std::uint16_t kTagSubIFDs = 330;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagStripByteCounts = 279;
constexpr std::uint16_t kTagTileOffsets = 324;
constexpr std::uint16_t kTagTileByteCounts = 325;
constexpr std::uint16_t kTagThumbnailOffset = 513;
constexpr std::uint16_t kTagThumbnailLength = 514;
constexpr std::uint16_t kTagExifIFD = 34665;
constexpr std::uint16_t kTagGPSIFD = 34853;
constexpr std::uint16_t kTagInteroperabilityIFD = 40965;

constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIFD = 13;

/// Bytes per value of a TIFF field type; unknown types count one byte per value, as the metadata
/// reader counts them.
std::uint64_t typeSize(std::uint16_t type) {
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

/// Sorted, merged ranges.
std::vector<FileRange> merged(std::vector<FileRange> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
    std::vector<FileRange> out;
    for (const FileRange& range : ranges) {
        if (range.size == 0) {
            continue;
        }
        if (!out.empty() && range.offset <= out.back().offset + out.back().size) {
            const std::uint64_t end =
                std::max(out.back().offset + out.back().size, range.offset + range.size);
            out.back().size = end - out.back().offset;
        } else {
            out.push_back(range);
        }
    }
    return out;
}

/// `from` without any byte of `removed` (both sorted and merged).
std::vector<FileRange> without(const std::vector<FileRange>& from, const std::vector<FileRange>& removed) {
    std::vector<FileRange> out;
    auto cut = removed.begin();
    for (const FileRange& range : from) {
        std::uint64_t begin = range.offset;
        const std::uint64_t end = range.offset + range.size;
        while (cut != removed.end() && cut->offset + cut->size <= begin) {
            ++cut;
        }
        for (auto c = cut; c != removed.end() && c->offset < end; ++c) {
            if (c->offset > begin) {
                out.push_back({begin, c->offset - begin});
            }
            begin = std::max(begin, c->offset + c->size);
        }
        if (end > begin) {
            out.push_back({begin, end - begin});
        }
    }
    return out;
}

/// One walk over the directories of a classic TIFF file.
class TiffWalk final {
  public:
    explicit TiffWalk(const SourceFileReader& reader) : reader_(reader) {}

    /// The pixel-only ranges; none when the walk had to stop.
    std::optional<std::vector<FileRange>> run() {
        std::array<std::uint8_t, 10> header{};
        if (reader_.size() < 10 || !reader_.read(0, header)) {
            return std::nullopt;
        }
        if (header[0] == 'I' && header[1] == 'I') {
            bigEndian_ = false;
        } else if (header[0] == 'M' && header[1] == 'M') {
            bigEndian_ = true;
        } else {
            return std::nullopt;
        }
        // Classic TIFF only; a CR2 shares its first bytes and has a header of its own.
        if (u16(&header[2]) != 42 || (header[8] == 'C' && header[9] == 'R')) {
            return std::nullopt;
        }
        metadata_.push_back({0, 8});
        pending_.push_back({u32(&header[4]), true});
        while (!pending_.empty()) {
            const auto [offset, followNext] = pending_.back();
            pending_.pop_back();
            if (!visited_.insert(offset).second) {
                continue;  // a loop or a directory shared by two pointers
            }
            if (visited_.size() > kMaxDirectories || !walkDirectory(offset, followNext)) {
                return std::nullopt;
            }
        }
        return without(merged(std::move(pixels_)), merged(std::move(metadata_)));
    }

  private:
    std::uint16_t u16(const std::uint8_t* p) const {
        return bigEndian_ ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                          : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
    }
    std::uint32_t u32(const std::uint8_t* p) const {
        return bigEndian_ ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                (std::uint32_t{p[2]} << 8) | p[3]
                          : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                (std::uint32_t{p[1]} << 8) | p[0];
    }

    /// The values of a SHORT, LONG or IFD field; none for another type or a value past the end.
    std::optional<std::vector<std::uint64_t>> numbers(const std::uint8_t* entry) {
        const std::uint16_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        if ((type != kTypeShort && type != kTypeLong && type != kTypeIFD) || count > kMaxPixelPieces) {
            return std::nullopt;
        }
        const std::uint64_t size = count * typeSize(type);
        std::vector<std::uint8_t> raw(size);
        if (size <= 4) {
            std::copy_n(entry + 8, size, raw.begin());
        } else if (!reader_.read(u32(entry + 8), raw)) {
            return std::nullopt;
        }
        std::vector<std::uint64_t> values(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            values[i] = type == kTypeShort ? u16(&raw[i * 2U]) : u32(&raw[i * 4U]);
        }
        return values;
    }

    /// Adds the pieces named by an offsets field and its byte-counts field.
    bool addPieces(const std::uint8_t* offsetsEntry, const std::uint8_t* sizesEntry,
                   std::vector<FileRange>& into) {
        const auto offsets = numbers(offsetsEntry);
        const auto sizes = numbers(sizesEntry);
        if (!offsets || !sizes) {
            return true;  // not understood: those bytes are simply read
        }
        pieces_ += offsets->size();
        if (pieces_ > kMaxPixelPieces) {
            return false;
        }
        const std::size_t n = std::min(offsets->size(), sizes->size());
        for (std::size_t i = 0; i < n; ++i) {
            into.push_back({(*offsets)[i], (*sizes)[i]});
        }
        return true;
    }

    bool walkDirectory(std::uint32_t offset, bool followNext) {
        std::array<std::uint8_t, 2> countBytes{};
        if (offset < 8 || !reader_.read(offset, countBytes)) {
            return false;
        }
        const std::uint16_t count = u16(countBytes.data());
        const std::uint64_t tableSize = 2 + std::uint64_t{count} * 12 + 4;
        std::vector<std::uint8_t> table(tableSize);
        if (!reader_.read(offset, table)) {
            return false;
        }
        metadata_.push_back({offset, tableSize});
        const std::uint8_t* stripOffsets = nullptr;
        const std::uint8_t* stripSizes = nullptr;
        const std::uint8_t* tileOffsets = nullptr;
        const std::uint8_t* tileSizes = nullptr;
        const std::uint8_t* thumbnailOffset = nullptr;
        const std::uint8_t* thumbnailLength = nullptr;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = &table[2 + std::size_t{i} * 12];
            const std::uint16_t tag = u16(entry);
            const std::uint64_t valueSize = u32(entry + 4) * typeSize(u16(entry + 2));
            if (valueSize > 4) {
                metadata_.push_back({u32(entry + 8), valueSize});
            }
            switch (tag) {
                case kTagStripOffsets:
                    stripOffsets = entry;
                    break;
                case kTagStripByteCounts:
                    stripSizes = entry;
                    break;
                case kTagTileOffsets:
                    tileOffsets = entry;
                    break;
                case kTagTileByteCounts:
                    tileSizes = entry;
                    break;
                case kTagThumbnailOffset:
                    thumbnailOffset = entry;
                    break;
                case kTagThumbnailLength:
                    thumbnailLength = entry;
                    break;
                case kTagSubIFDs:
                    if (const auto subImages = numbers(entry)) {
                        for (const std::uint64_t sub : *subImages) {
                            pending_.emplace_back(static_cast<std::uint32_t>(sub), true);
                        }
                    } else {
                        return false;  // sub-images that cannot be found: read the file whole
                    }
                    break;
                case kTagExifIFD:
                case kTagGPSIFD:
                case kTagInteroperabilityIFD:
                    if (const auto directories = numbers(entry); directories && directories->size() == 1) {
                        pending_.emplace_back(static_cast<std::uint32_t>(directories->front()), false);
                    } else {
                        return false;
                    }
                    break;
                default:
                    break;
            }
        }
        if (stripOffsets != nullptr && stripSizes != nullptr &&
            !addPieces(stripOffsets, stripSizes, pixels_)) {
            return false;
        }
        if (tileOffsets != nullptr && tileSizes != nullptr && !addPieces(tileOffsets, tileSizes, pixels_)) {
            return false;
        }
        if (thumbnailOffset != nullptr && thumbnailLength != nullptr &&
            !addPieces(thumbnailOffset, thumbnailLength, metadata_)) {
            return false;
        }
        const std::uint32_t next = u32(&table[tableSize - 4]);
        if (followNext && next != 0) {
            pending_.emplace_back(next, true);
        }
        return true;
    }

    const SourceFileReader& reader_;
    bool bigEndian_ = false;
    std::vector<FileRange> pixels_;
    std::vector<FileRange> metadata_;
    std::vector<std::pair<std::uint32_t, bool>> pending_;
    std::set<std::uint32_t> visited_;
    std::uint64_t pieces_ = 0;
};

}  // namespace

std::vector<FileRange> tiffPixelDataRanges(const SourceFileReader& reader) {
    return TiffWalk(reader).run().value_or(std::vector<FileRange>{});
}

}  // namespace ketro
