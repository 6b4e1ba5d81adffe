#include "codecs/metadata/image_data_ranges.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ketro {
namespace {

// Bounds that keep a crafted file from costing many reads: past them the walk gives up (JPEG: the
// file is read whole) or stops where it is (PNG: the chunks found so far are skipped).
constexpr int kMaxJPEGSegments = 4096;
constexpr std::uint64_t kMaxPNGChunks = std::uint64_t{1} << 20;

// Exiv2 reads a fixed block of a few dozen bytes after each segment marker, even of a short
// segment; what it reads past the scan header is never used, but the skip starts beyond it.
constexpr std::uint64_t kJPEGReadAhead = 64;

std::uint32_t be16(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t be32(const std::uint8_t* p) {
    return (be16(p) << 16) | be16(p + 2);
}

}  // namespace

std::vector<FileRange> jpegScanDataRanges(const SourceFileReader& reader) {
    std::array<std::uint8_t, 4> head{};
    if (!reader.read(0, std::span(head.data(), 3)) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) {
        return {};
    }
    std::uint64_t at = 2;
    for (int segment = 0; segment < kMaxJPEGSegments; ++segment) {
        if (!reader.read(at, head)) {
            return {};
        }
        if (head[0] != 0xFF) {
            return {};
        }
        const std::uint8_t marker = head[1];
        if (marker == 0xFF) {
            ++at;  // a fill byte before the marker
            continue;
        }
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            return {};  // an image without a scan, or a marker that has no place before the first scan
        }
        const std::uint64_t end = at + 2 + be16(head.data() + 2);
        if (be16(head.data() + 2) < 2 || end > reader.size()) {
            return {};
        }
        if (marker == 0xDA) {
            const std::uint64_t from = end + kJPEGReadAhead;
            return from < reader.size() ? std::vector<FileRange>{{from, reader.size() - from}}
                                        : std::vector<FileRange>{};
        }
        at = end;
    }
    return {};
}

std::vector<FileRange> pngImageDataRanges(const SourceFileReader& reader) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::array<std::uint8_t, 8> header{};
    if (!reader.read(0, header) || header != kSignature) {
        return {};
    }
    std::vector<FileRange> ranges;
    std::uint64_t at = kSignature.size();
    for (std::uint64_t chunk = 0; chunk < kMaxPNGChunks && reader.read(at, header); ++chunk) {
        const std::uint64_t length = be32(header.data());
        const std::uint64_t data = at + header.size();
        // Data and CRC within the file, as the metadata readers check too.
        if (length > 0x7FFF'FFFF || length + 4 > reader.size() - data) {
            break;
        }
        const std::uint64_t next = data + length + 4;
        if (std::equal(header.begin() + 4, header.end(), "IDAT")) {
            ranges.push_back({data, length});
        } else if (std::equal(header.begin() + 4, header.end(), "IEND")) {
            if (next < reader.size()) {
                ranges.push_back({next, reader.size() - next});
            }
            break;
        }
        at = next;
    }
    return ranges;
}

}  // namespace ketro
