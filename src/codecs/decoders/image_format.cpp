/*
 * Recognises image formats from their leading signature bytes. Fixed prefixes for JPEG, PNG, TIFF,
 * WebP, JPEG XL and GIF are tried in turn. Anything else is examined as an ISO base media 'ftyp'
 * box, whose brand list tells AVIF from HEIF.
 */
#include "codecs/decoders/image_format.h"

#include <array>
#include <cstring>
#include <string_view>

namespace ketro::decoding {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix,
                std::size_t offset = 0) noexcept {
    // The size is checked first, so a short head fails to match instead of being read past its
    // end.
    return bytes.size() >= offset + prefix.size() &&
           std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

std::uint32_t bigEndian32(const std::uint8_t* p) noexcept {
    // Box sizes are stored with the most significant byte first.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ISO base media files (HEIF, AVIF) start with an 'ftyp' box: major brand, minor version, then
// compatible brands. AVIF is recognised by its brands first, because 'mif1' is shared.
ImageFormat sniffFtyp(std::span<const std::uint8_t> bytes) noexcept {
    if (!startsWith(bytes, "ftyp", 4)) {
        return ImageFormat::unknown;
    }
    std::size_t boxSize = bigEndian32(bytes.data());
    // A size too small to hold the header fields (under 16) or one that runs past the given bytes
    // falls back to the head's length, so the loop never reads beyond the span.
    if (boxSize < 16 || boxSize > bytes.size()) {
        boxSize = bytes.size();
    }
    constexpr std::array<std::string_view, 2> avifBrands{"avif", "avis"};
    constexpr std::array<std::string_view, 10> heifBrands{"heic", "heix", "hevc", "hevx", "heim",
                                                          "heis", "hevm", "hevs", "mif1", "msf1"};
    bool heif = false;
    // The major brand is at offset 8, the minor version at 12, and compatible brands from 16 on.
    // For a 24-byte box the loop checks offsets 8, 16 and 20.
    for (std::size_t offset = 8; offset + 4 <= boxSize; offset += 4) {
        if (offset == 12) {
            continue;  // minor version
        }
        const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + offset), 4);
        // An AVIF brand returns at once, while HEIF brands are only remembered, so a box listing
        // mif1 and then avif is AVIF.
        for (const auto candidate : avifBrands) {
            if (brand == candidate) {
                return ImageFormat::avif;
            }
        }
        for (const auto candidate : heifBrands) {
            heif = heif || brand == candidate;
        }
    }
    return heif ? ImageFormat::heif : ImageFormat::unknown;
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const std::uint8_t> head) noexcept {
    if (startsWith(head, "\xFF\xD8\xFF")) {
        return ImageFormat::jpeg;
    }
    if (startsWith(head, "\x89PNG\r\n\x1A\n")) {
        return ImageFormat::png;
    }
    // The views carry explicit lengths so that the embedded NUL bytes stay part of the compared
    // prefix.
    if (startsWith(head, std::string_view("II*\0", 4)) || startsWith(head, std::string_view("MM\0*", 4)) ||
        startsWith(head, std::string_view("II+\0", 4)) || startsWith(head, std::string_view("MM\0+", 4))) {
        return ImageFormat::tiff;
    }
    if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) {
        return ImageFormat::webp;
    }
    // A bare codestream, or the 12-byte signature box of the container form.
    if (startsWith(head, "\xFF\x0A") || startsWith(head, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
        return ImageFormat::jxl;
    }
    if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) {
        return ImageFormat::gif;
    }
    return sniffFtyp(head);
}

}  // namespace ketro::decoding
