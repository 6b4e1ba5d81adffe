#include "codecs/raw/raw_file_layout.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "codecs/metadata/tiff_structure.h"

namespace ketro {

namespace {

// Bounds that keep a crafted file from costing much: past them the file is not judged.
constexpr std::size_t kMaxDirectories = 64;
constexpr std::uint64_t kMaxPieces = std::uint64_t{1} << 20;

constexpr std::uint16_t kClassicTiff = 42;
constexpr std::uint16_t kPanasonicRaw = 0x55;  // "IIU": RW2 and RWL

constexpr std::uint16_t kTagNewSubfileType = 254;
constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagSamplesPerPixel = 277;
constexpr std::uint16_t kTagStripByteCounts = 279;
constexpr std::uint16_t kTagPanasonicRawDataOffset = 280;
constexpr std::uint16_t kTagPlanarConfiguration = 284;
constexpr std::uint16_t kTagTileWidth = 322;
constexpr std::uint16_t kTagTileLength = 323;
constexpr std::uint16_t kTagTileOffsets = 324;
constexpr std::uint16_t kTagTileByteCounts = 325;
constexpr std::uint16_t kTagSubIFDs = 330;
constexpr std::uint16_t kTagDefaultCropOrigin = 50719;
constexpr std::uint16_t kTagDefaultCropSize = 50720;
constexpr std::uint16_t kTagActiveArea = 50829;

/// The one number of a SHORT or LONG field; none when absent or not one number.
std::optional<std::uint64_t> single(const TiffStructure& tiff, const TiffDirectory& directory,
                                    std::uint16_t tag) {
    const TiffField* field = directory.find(tag);
    if (field == nullptr) {
        return std::nullopt;
    }
    const auto values = tiff.numbers(*field, 1);
    if (!values || values->size() != 1) {
        return std::nullopt;
    }
    return values->front();
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

/// The directories of the chain and of every sub-image, in file order of discovery; none past the
/// bounds or when a directory cannot be read.
std::optional<std::vector<TiffDirectory>> allDirectories(const TiffStructure& tiff) {
    std::vector<TiffDirectory> directories;
    std::vector<std::uint32_t> pending{tiff.firstDirectory()};
    std::set<std::uint32_t> visited;
    while (!pending.empty()) {
        const std::uint32_t offset = pending.back();
        pending.pop_back();
        if (!visited.insert(offset).second) {
            continue;  // a loop or a directory shared by two pointers
        }
        std::optional<TiffDirectory> directory = tiff.readDirectory(offset);
        if (visited.size() > kMaxDirectories || !directory) {
            return std::nullopt;
        }
        if (directory->next != 0) {
            pending.push_back(directory->next);
        }
        if (const TiffField* subImages = directory->find(kTagSubIFDs)) {
            const auto offsets = tiff.numbers(*subImages, kMaxDirectories);
            if (!offsets) {
                return std::nullopt;
            }
            for (auto it = offsets->rbegin(); it != offsets->rend(); ++it) {
                pending.push_back(static_cast<std::uint32_t>(*it));
            }
        }
        directories.push_back(std::move(*directory));
    }
    return directories;
}

struct Pieces {
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> sizes;
    /// How many pieces the layout needs; 0 when it does not say.
    std::uint64_t needed = 0;
};

/// The strips or tiles of `directory`; none when it has neither or they cannot be read.
std::optional<Pieces> piecesOf(const TiffStructure& tiff, const TiffDirectory& directory, std::uint64_t width,
                               std::uint64_t height) {
    const bool tiled = directory.find(kTagTileOffsets) != nullptr;
    const TiffField* offsets = directory.find(tiled ? kTagTileOffsets : kTagStripOffsets);
    const TiffField* sizes = directory.find(tiled ? kTagTileByteCounts : kTagStripByteCounts);
    if (offsets == nullptr || sizes == nullptr) {
        return std::nullopt;
    }
    auto offsetValues = tiff.numbers(*offsets, kMaxPieces);
    auto sizeValues = tiff.numbers(*sizes, kMaxPieces);
    if (!offsetValues || !sizeValues) {
        return std::nullopt;
    }
    Pieces pieces{std::move(*offsetValues), std::move(*sizeValues), 0};
    // Only a tiled picture's count is judged: its grid follows from the two tile fields alone. The
    // strips are not counted, so that a file whose RowsPerStrip disagrees with its strips is not
    // refused for that alone.
    const auto tileWidth = single(tiff, directory, kTagTileWidth);
    const auto tileLength = single(tiff, directory, kTagTileLength);
    if (tiled && tileWidth.value_or(0) > 0 && tileLength.value_or(0) > 0) {
        const bool separatePlanes = single(tiff, directory, kTagPlanarConfiguration).value_or(1) == 2;
        const std::uint64_t planes =
            separatePlanes ? single(tiff, directory, kTagSamplesPerPixel).value_or(1) : 1;
        pieces.needed = ceilDiv(width, *tileWidth) * ceilDiv(height, *tileLength) * planes;
    }
    return pieces;
}

/// Judges pieces against a file of `fileSize` bytes; stores the end of the furthest piece in `end`.
RawImageData judge(const Pieces& pieces, std::uint64_t fileSize, std::uint64_t& end) {
    const std::size_t count = std::min(pieces.offsets.size(), pieces.sizes.size());
    if (count < pieces.needed) {
        return RawImageData::missing;
    }
    bool inFile = false;
    bool pastEnd = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (pieces.sizes[i] == 0) {
            continue;  // a size not stated
        }
        const std::uint64_t pieceEnd = pieces.offsets[i] + pieces.sizes[i];
        end = std::max(end, pieceEnd);
        if (pieces.offsets[i] < fileSize) {
            inFile = true;
        }
        if (pieceEnd > fileSize) {
            pastEnd = true;
        }
    }
    if (!pastEnd) {
        return RawImageData::notContradicted;
    }
    return inFile ? RawImageData::cutShort : RawImageData::missing;
}

/// The DNG default crop of `directory` (of `width` x `height` pixels) inside its active area.
std::optional<RawCrop> defaultCropOf(const TiffStructure& tiff, const TiffDirectory& directory,
                                     std::uint64_t width, std::uint64_t height, RawFileLayout& layout) {
    const TiffField* originField = directory.find(kTagDefaultCropOrigin);
    const TiffField* sizeField = directory.find(kTagDefaultCropSize);
    if (originField == nullptr || sizeField == nullptr) {
        return std::nullopt;
    }
    const auto origin = tiff.reals(*originField, 2);
    const auto size = tiff.reals(*sizeField, 2);
    if (!origin || !size || origin->size() != 2 || size->size() != 2) {
        return std::nullopt;
    }
    // ActiveArea is top, left, bottom, right; the whole image without one.
    std::uint64_t top = 0;
    std::uint64_t left = 0;
    std::uint64_t bottom = height;
    std::uint64_t right = width;
    if (const TiffField* activeField = directory.find(kTagActiveArea)) {
        const auto area = tiff.numbers(*activeField, 4);
        if (!area || area->size() != 4) {
            return std::nullopt;
        }
        top = (*area)[0];
        left = (*area)[1];
        bottom = (*area)[2];
        right = (*area)[3];
        if (bottom <= top || right <= left || bottom > height || right > width) {
            return std::nullopt;
        }
    }
    const std::uint64_t activeWidth = right - left;
    const std::uint64_t activeHeight = bottom - top;
    // Fractional values are allowed; the crop takes the nearest whole pixels.
    std::array<std::uint64_t, 4> whole{};
    const std::array<double, 4> stated{(*origin)[0], (*origin)[1], (*size)[0], (*size)[1]};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!std::isfinite(stated[i]) || stated[i] < 0.0 || stated[i] > 65535.0) {
            return std::nullopt;
        }
        whole[i] = static_cast<std::uint64_t>(std::llround(stated[i]));
    }
    const auto [x, y, w, h] = whole;
    if (w == 0 || h == 0 || x + w > activeWidth || y + h > activeHeight) {
        return std::nullopt;
    }
    layout.activeWidth = static_cast<std::uint32_t>(activeWidth);
    layout.activeHeight = static_cast<std::uint32_t>(activeHeight);
    return RawCrop{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                   static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

RawFileLayout classicLayout(const TiffStructure& tiff, std::uint32_t rawWidth, std::uint32_t rawHeight) {
    RawFileLayout layout;
    const auto directories = allDirectories(tiff);
    if (!directories) {
        return layout;
    }
    const TiffDirectory* picture = nullptr;
    for (const TiffDirectory& directory : *directories) {
        if (single(tiff, directory, kTagImageWidth) != rawWidth ||
            single(tiff, directory, kTagImageLength) != rawHeight) {
            continue;
        }
        if (const auto pieces = piecesOf(tiff, directory, rawWidth, rawHeight)) {
            std::uint64_t end = 0;
            const RawImageData verdict = judge(*pieces, tiff.reader().size(), end);
            if (verdict > layout.imageData) {  // the worst verdict of the picture's directories
                layout.imageData = verdict;
                layout.dataEnd = end;
            }
        }
        // The primary image (NewSubfileType 0) is the RAW picture; another of the same size
        // (a full-size preview) only when there is none.
        const bool primary = single(tiff, directory, kTagNewSubfileType).value_or(0) == 0;
        if (picture == nullptr || (primary && single(tiff, *picture, kTagNewSubfileType).value_or(0) != 0)) {
            picture = &directory;
        }
    }
    if (picture != nullptr) {
        layout.defaultCrop = defaultCropOf(tiff, *picture, rawWidth, rawHeight, layout);
    }
    return layout;
}

RawFileLayout panasonicLayout(const TiffStructure& tiff, std::uint32_t rawWidth, std::uint32_t rawHeight) {
    RawFileLayout layout;
    const auto directory = tiff.readDirectory(tiff.firstDirectory());
    if (!directory) {
        return layout;
    }
    std::optional<std::uint64_t> start = single(tiff, *directory, kTagPanasonicRawDataOffset);
    if (!start) {
        start = single(tiff, *directory, kTagStripOffsets);
        if (start == 0xFFFFFFFFu) {
            return layout;  // the value of files that state their data only in RawDataOffset
        }
    }
    if (!start) {
        return layout;
    }
    const std::uint64_t fileSize = tiff.reader().size();
    const std::uint64_t held = *start < fileSize ? fileSize - *start : 0;
    if (held < ceilDiv(std::uint64_t{rawWidth} * rawHeight, 8)) {
        layout.imageData = RawImageData::missing;
    }
    return layout;
}

}  // namespace

RawFileLayout readRawFileLayout(const SourceFileReader& file, std::uint32_t rawWidth,
                                std::uint32_t rawHeight) {
    const auto tiff = TiffStructure::open(file);
    if (!tiff || rawWidth == 0 || rawHeight == 0) {
        return {};
    }
    if (tiff->magic() == kClassicTiff) {
        return classicLayout(*tiff, rawWidth, rawHeight);
    }
    if (tiff->magic() == kPanasonicRaw) {
        return panasonicLayout(*tiff, rawWidth, rawHeight);
    }
    return {};
}

}  // namespace ketro
