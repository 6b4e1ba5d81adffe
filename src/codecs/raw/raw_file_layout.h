#pragma once

#include <cstdint>
#include <optional>

#include "platform/source_file.h"

namespace ketro {

/// A rectangle of the developed RAW picture, in its pixels (unturned).
struct RawCrop {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const RawCrop&, const RawCrop&) = default;
};

/// Whether the file holds the image data of its RAW picture, as far as its own structure tells; in
/// order of severity.
enum class RawImageData : std::uint8_t {
    /// Every piece of the picture's data lies in the file, or the file's structure does not say.
    notContradicted,
    /// Some of the data lies in the file, some past its end: the file was cut short.
    cutShort,
    /// None of the data the header describes is there (or its layout lacks pieces).
    missing,
};

/// What the directories of a TIFF-structured RAW file say about its picture, read before LibRaw
/// unpacks anything.
struct RawFileLayout {
    RawImageData imageData = RawImageData::notContradicted;
    /// For `cutShort`: the byte up to which the image data should run (past the file's end).
    std::uint64_t dataEnd = 0;
    /// The DNG default crop of the picture's directory, in pixels of its active area (the part of
    /// the sensor LibRaw develops), checked to lie inside that area. None without one.
    std::optional<RawCrop> defaultCrop;
    /// The size of that active area as the directory states it (the whole image without an
    /// ActiveArea field); zero without a default crop.
    std::uint32_t activeWidth = 0;
    std::uint32_t activeHeight = 0;
};

/// Reads the layout of the RAW picture of `rawWidth` x `rawHeight` pixels (LibRaw's raw size) in
/// the file behind `file`.
///
/// Classic TIFF structures (DNG, NEF, CR2, ARW, PEF and the others built on TIFF): the picture is
/// in the directories of the chain or their sub-images whose ImageWidth and ImageLength are the raw
/// size. Its strips or tiles must lie in the file, and a tiled picture must have every tile its
/// tile layout needs. Panasonic RW2/RWL structures: the data from RawDataOffset to the end of the
/// file must hold at least one bit a pixel (every Panasonic encoding takes more than nine); their
/// strip fields are not judged, since real files state unusable values there. Other files, and
/// structures that cannot be read within bounds, are not judged.
///
/// Never throws except std::bad_alloc; reads only directories and value arrays. Any thread.
[[nodiscard]] RawFileLayout readRawFileLayout(const SourceFileReader& file, std::uint32_t rawWidth,
                                              std::uint32_t rawHeight);

}  // namespace ketro
