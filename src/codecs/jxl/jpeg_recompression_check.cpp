/*
 * Walks a JPEG's marker segments from SOI to EOI without decoding entropy-coded data. The walk
 * checks that each segment length fits the buffer, and that only one frame header appears, before
 * any scan. That frame must be a sequential or progressive Huffman frame with 8-bit samples and 1
 * or 3 components, each sampling factor equal to the largest or half of it. `isRecompressibleJPEG`
 * drives the walk, and `acceptableFrame` judges the frame payload.
 */
#include "codecs/jxl/jpeg_recompression_check.h"

#include <algorithm>

namespace ketro {

namespace {

constexpr std::uint8_t kSOI = 0xD8;
constexpr std::uint8_t kEOI = 0xD9;
constexpr std::uint8_t kSOS = 0xDA;
constexpr std::uint8_t kDNL = 0xDC;

bool isFrameMarker(std::uint8_t marker) {
    // 0xC4 (DHT), 0xC8 (JPG) and 0xCC (DAC) lie in the SOF code range but are not frame headers.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

/// Checks one SOF segment's payload (after the length field).
bool acceptableFrame(std::uint8_t marker, std::span<const std::uint8_t> payload) {
    // SOF0 baseline, SOF1 extended sequential, SOF2 progressive: Huffman-coded, non-hierarchical.
    if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2) {
        return false;
    }
    // The payload holds precision, a 2-byte height, a 2-byte width, then the component count at
    // index 5, then 3 bytes per component (id, sampling byte, table).
    if (payload.size() < 6 || payload[0] != 8) {
        return false;
    }
    const std::size_t components = payload[5];
    if ((components != 1 && components != 3) || payload.size() < 6 + 3 * components) {
        return false;
    }
    int maxH = 1;
    int maxV = 1;
    for (std::size_t c = 0; c < components; ++c) {
        const std::uint8_t sampling = payload[6 + 3 * c + 1];
        const int h = sampling >> 4;
        const int v = sampling & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4) {
            return false;
        }
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
    }
    for (std::size_t c = 0; c < components; ++c) {
        const std::uint8_t sampling = payload[6 + 3 * c + 1];
        const int h = sampling >> 4;
        const int v = sampling & 0x0F;
        // For example, factors 2x2, 1x1, 1x1 (4:2:0) pass, while 4x1 beside 1x1 fails because 1 is
        // neither 4 nor 2.
        const bool hOk = h == maxH || h * 2 == maxH;
        const bool vOk = v == maxV || v * 2 == maxV;
        if (!hOk || !vOk) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isRecompressibleJPEG(std::span<const std::uint8_t> jpeg) noexcept {
    const std::size_t size = jpeg.size();
    if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != kSOI) {
        return false;
    }
    std::size_t at = 2;
    bool sawFrame = false;
    bool sawScan = false;
    // The walk keeps each two-byte marker read in bounds. Running off the end without meeting EOI
    // falls through to false, which rejects truncated files.
    while (at + 1 < size) {
        if (jpeg[at] != 0xFF) {
            return false;
        }
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == kEOI) {
            return sawFrame && sawScan;
        }
        if (marker == kSOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == kDNL) {
            return false;
        }
        if (at + 4 > size) {
            return false;
        }
        // The big-endian length counts its own two bytes but not the marker, so the segment ends
        // at `at + 2 + length`.
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        if (length < 2 || at + 2 + length > size) {
            return false;
        }
        const std::span<const std::uint8_t> payload = jpeg.subspan(at + 4, length - 2);
        if (isFrameMarker(marker)) {
            if (sawFrame || !acceptableFrame(marker, payload)) {
                return false;
            }
            sawFrame = true;
        }
        at += 2 + length;
        if (marker == kSOS) {
            if (!sawFrame) {
                return false;
            }
            sawScan = true;
            // Skip the entropy-coded data: stuffed zero bytes and restart markers belong to it.
            while (at + 1 < size) {
                // Stops at 0xFF followed by anything other than a stuffed 0x00 or RST0 to RST7;
                // that is the next marker, which the outer loop then reads.
                if (jpeg[at] == 0xFF && jpeg[at + 1] != 0x00 &&
                    !(jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)) {
                    break;
                }
                ++at;
            }
        }
    }
    return false;
}

}  // namespace ketro
