/*
 * Finds the byte ranges of a classic TIFF that hold only pixel data, so the reader can skip them.
 * A TiffWalk reads the header through TiffStructure, then walks directories depth-first from a
 * stack of pending offsets: image chains, sub-images, and Exif, GPS and interoperability
 * directories. Each directory adds its table, its out-of-line values and its thumbnail to the
 * metadata ranges, and its strips and tiles to the pixel ranges. Both lists are sorted and merged,
 * and the metadata ranges are cut out of the pixel ranges, so a byte claimed by both is read. Any
 * step the walk cannot take makes the result empty.
 */
#include "codecs/metadata/tiff_pixel_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "codecs/metadata/tiff_structure.h"

namespace ketro {
namespace {

// Bounds that keep a crafted file from costing much: past them the file is read whole.
constexpr std::size_t kMaxDirectories = 1024;
// Caps the length of any one offsets or counts array, and also the total of offsets added over the
// whole walk; 1 << 20 is 1048576 pieces.
constexpr std::uint64_t kMaxPixelPieces = std::uint64_t{1} << 20;

// Offsets and counts are looked up with TiffDirectory::find, so a repeated tag gives its last
// field; the directory-pointer tags are acted on at every field that carries them.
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

/// Sorted, merged ranges.
std::vector<FileRange> merged(std::vector<FileRange> ranges) {
    // Sorting by start lets one pass merge: a range starting at or before the end of the last kept
    // range extends it. Example: {10,5}, {12,8}, {20,4} become {10,14}, since 12 ≤ 15 gives end
    // 20, then 20 ≤ 20 gives end 24.
    std::sort(ranges.begin(), ranges.end(),
              [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
    std::vector<FileRange> out;
    for (const FileRange& range : ranges) {
        // Empty ranges are dropped, so none reaches the output.
        if (range.size == 0) {
            continue;
        }
        // Touching ranges, whose start equals the previous end, are joined as well as overlapping
        // ones.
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
    // `cut` only moves forward because both lists are sorted; a removed range ending at or before
    // the current start cannot affect any later range.
    auto cut = removed.begin();
    for (const FileRange& range : from) {
        std::uint64_t begin = range.offset;
        const std::uint64_t end = range.offset + range.size;
        while (cut != removed.end() && cut->offset + cut->size <= begin) {
            ++cut;
        }
        // Each removed range overlapping [begin, end) emits the gap before it and moves begin past
        // it. Example: {0,100} without {10,10} and {50,5} gives {0,10}, {20,30}, {55,45}.
        for (auto c = cut; c != removed.end() && c->offset < end; ++c) {
            if (c->offset > begin) {
                out.push_back({begin, c->offset - begin});
            }
            begin = std::max(begin, c->offset + c->size);
        }
        // What follows the last cut in this range is kept; a cut running past the end leaves
        // nothing.
        if (end > begin) {
            out.push_back({begin, end - begin});
        }
    }
    return out;
}

/// One walk over the directories of a classic TIFF file.
class TiffWalk final {
  public:
    // Holds only a reference, so the reader must outlive the walk.
    explicit TiffWalk(const SourceFileReader& reader) : reader_(reader) {}

    /// The pixel-only ranges; none when the walk had to stop.
    std::optional<std::vector<FileRange>> run() {
        std::array<std::uint8_t, 2> afterHeader{};
        const auto structure = TiffStructure::open(reader_);
        // A file shorter than ten bytes also stops the walk, since bytes 8 and 9 must be read.
        if (!structure || !reader_.read(8, afterHeader)) {
            return std::nullopt;
        }
        // Classic TIFF only; a CR2 shares its first bytes and has a header of its own.
        if (structure->magic() != 42 || (afterHeader[0] == 'C' && afterHeader[1] == 'R')) {
            return std::nullopt;
        }
        // structure_ points into the optional local to run(), so walkDirectory and addPieces are
        // valid only while run() is executing.
        structure_ = &*structure;
        // The eight header bytes count as metadata, so they are never cut into the pixel ranges.
        metadata_.push_back({0, 8});
        // The first directory starts a chain whose next pointers are followed; pending_ is used as
        // a stack, making the walk depth-first.
        pending_.push_back({structure->firstDirectory(), true});
        while (!pending_.empty()) {
            const auto [offset, followNext] = pending_.back();
            pending_.pop_back();
            if (!visited_.insert(offset).second) {
                continue;  // a loop or a directory shared by two pointers
            }
            // The count is checked after insertion, so the 1025th distinct directory stops the
            // walk.
            if (visited_.size() > kMaxDirectories || !walkDirectory(offset, followNext)) {
                return std::nullopt;
            }
        }
        // Cutting metadata out of the pixel ranges keeps a strip that overlaps a directory or
        // value array from hiding it from the readers.
        return without(merged(std::move(pixels_)), merged(std::move(metadata_)));
    }

  private:
    /// Adds the pieces named by an offsets field and its byte-counts field.
    bool addPieces(const TiffField& offsetsField, const TiffField& sizesField, std::vector<FileRange>& into) {
        // Both arrays are capped by kMaxPixelPieces before their values are read.
        const auto offsets = structure_->numbers(offsetsField, kMaxPixelPieces);
        const auto sizes = structure_->numbers(sizesField, kMaxPixelPieces);
        if (!offsets || !sizes) {
            return true;  // not understood: those bytes are simply read
        }
        // pieces_ accumulates over all directories, so many small directories are bounded as well
        // as one large one.
        pieces_ += offsets->size();
        if (pieces_ > kMaxPixelPieces) {
            return false;
        }
        // A mismatched pair yields only as many pieces as the shorter array has; every offset
        // still counts toward the cap.
        const std::size_t n = std::min(offsets->size(), sizes->size());
        for (std::size_t i = 0; i < n; ++i) {
            into.push_back({(*offsets)[i], (*sizes)[i]});
        }
        return true;
    }

    // Records the directory's table and out-of-line values as metadata, queues the directories it
    // points to and adds its pieces; false stops the whole walk.
    bool walkDirectory(std::uint32_t offset, bool followNext) {
        const std::optional<TiffDirectory> directory = structure_->readDirectory(offset);
        if (!directory) {
            return false;
        }
        metadata_.push_back({offset, directory->tableSize});
        for (const TiffField& field : directory->fields) {
            const std::uint64_t valueSize = TiffStructure::valueSize(field);
            // Values of four bytes or fewer lie inside the table already recorded; larger ones lie
            // at valueOffset and are kept as metadata.
            if (valueSize > 4) {
                metadata_.push_back({structure_->valueOffset(field), valueSize});
            }
            if (field.tag == kTagSubIFDs) {
                const auto subImages = structure_->numbers(field, kMaxPixelPieces);
                if (!subImages) {
                    return false;  // sub-images that cannot be found: read the file whole
                }
                for (const std::uint64_t sub : *subImages) {
                    // Sub-images are pushed with followNext true, so each starts a chain of its
                    // own.
                    pending_.emplace_back(static_cast<std::uint32_t>(sub), true);
                }
            } else if (field.tag == kTagExifIFD || field.tag == kTagGPSIFD ||
                       field.tag == kTagInteroperabilityIFD) {
                const auto directories = structure_->numbers(field, kMaxPixelPieces);
                // Each of these tags must name exactly one directory, and that directory's next
                // pointer is not followed.
                if (!directories || directories->size() != 1) {
                    return false;
                }
                pending_.emplace_back(static_cast<std::uint32_t>(directories->front()), false);
            }
        }
        const auto piecesOf = [&](std::uint16_t offsetsTag, std::uint16_t sizesTag,
                                  std::vector<FileRange>& into) {
            const TiffField* offsets = directory->find(offsetsTag);
            const TiffField* sizes = directory->find(sizesTag);
            // A directory lacking either tag of a pair adds nothing and lets the walk go on.
            return offsets == nullptr || sizes == nullptr || addPieces(*offsets, *sizes, into);
        };
        // Strips and tiles are pixel data; the thumbnail goes to the metadata ranges, so its bytes
        // are read even where a strip covers them.
        if (!piecesOf(kTagStripOffsets, kTagStripByteCounts, pixels_) ||
            !piecesOf(kTagTileOffsets, kTagTileByteCounts, pixels_) ||
            !piecesOf(kTagThumbnailOffset, kTagThumbnailLength, metadata_)) {
            return false;
        }
        // Only chain members follow next; an offset of 0 ends the chain.
        if (followNext && directory->next != 0) {
            pending_.emplace_back(directory->next, true);
        }
        return true;
    }

    const SourceFileReader& reader_;
    const TiffStructure* structure_ = nullptr;
    std::vector<FileRange> pixels_;
    std::vector<FileRange> metadata_;
    // Directory offsets still to visit, each with whether its next pointer is followed.
    std::vector<std::pair<std::uint32_t, bool>> pending_;
    // Every offset visited, so loops and shared directories are walked once.
    std::set<std::uint32_t> visited_;
    std::uint64_t pieces_ = 0;
};

}  // namespace

// Each call runs a fresh walk; a walk that stopped yields the empty list.
std::vector<FileRange> tiffPixelDataRanges(const SourceFileReader& reader) {
    return TiffWalk(reader).run().value_or(std::vector<FileRange>{});
}

}  // namespace ketro
