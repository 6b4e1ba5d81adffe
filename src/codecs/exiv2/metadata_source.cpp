#include "codecs/exiv2/metadata_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/metadata/image_data_ranges.h"
#include "codecs/metadata/tiff_pixel_data.h"

namespace ketro {
namespace {

// Every file type Exiv2 knows is told by its first bytes; this is many times what any of its
// checks looks at.
constexpr std::size_t kTypeHeadBytes = 4096;

/// Whether Exiv2 takes the file for a type it reads, by its first bytes.
bool exiv2ReadsType(const SourceFileReader& reader) {
    std::array<std::uint8_t, kTypeHeadBytes> head{};
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(reader.size(), head.size()));
    if (!reader.read(0, std::span(head.data(), size))) {
        return true;  // the read that follows reports it
    }
    try {
        return Exiv2::ImageFactory::getType(head.data(), static_cast<long>(size)) != Exiv2::ImageType::none;
    } catch (...) {
        return true;
    }
}

/// What no metadata reader looks at: all of a file whose type Exiv2 does not know, the pixel data
/// of a TIFF, the scans of a JPEG and the image data of a PNG.
std::vector<FileRange> rangesWithoutMetadata(const SourceFileReader& reader) {
    if (!exiv2ReadsType(reader)) {
        return {{0, reader.size()}};
    }
    for (auto* finder : {&jpegScanDataRanges, &pngImageDataRanges, &tiffPixelDataRanges}) {
        if (std::vector<FileRange> ranges = finder(reader); !ranges.empty()) {
            return ranges;
        }
    }
    return {};
}

}  // namespace

SourceFile readMetadataSource(const std::filesystem::path& path, const std::function<void()>& afterOpen) {
    ensureExiv2Initialised();
    return readSourceFileSkipping(path, rangesWithoutMetadata, afterOpen, kMaxInMemorySourceBytes);
}

}  // namespace ketro
