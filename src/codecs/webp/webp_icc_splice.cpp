/*
 * Turns a simple lossy WebP file into an extended one that carries an ICC profile, without
 * re-encoding. spliceICCIntoWebP checks the RIFF, WEBP and VP8 signatures and the image chunk's
 * length, and computes the new RIFF size. It then writes a fresh header, a VP8X chunk, the ICCP
 * chunk and a copy of the VP8 chunk, using the little-endian helpers for every field.
 */
#include "codecs/webp/webp_icc_splice.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ketro {

namespace {

// Reads four bytes as little-endian, the byte order of every RIFF size field.
std::uint32_t readLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes the low `bytes` bytes of value, least significant first; any higher bytes are dropped.
void appendLE(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

void appendTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

// The caller must keep offset + 4 within data.
bool hasTag(std::span<const std::uint8_t> data, std::size_t offset, const char (&tag)[5]) {
    return std::memcmp(data.data() + offset, tag, 4) == 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> spliceICCIntoWebP(std::span<const std::uint8_t> webp,
                                                           std::span<const std::uint8_t> icc,
                                                           std::uint32_t width, std::uint32_t height) {
    constexpr std::size_t kHeader = 20;  // "RIFF" size "WEBP" "VP8 " length
    if (webp.size() < kHeader || !hasTag(webp, 0, "RIFF") || !hasTag(webp, 8, "WEBP") ||
        !hasTag(webp, 12, "VP8 ")) {
        return std::nullopt;
    }
    const std::uint64_t imageLength = readLE32(webp.data() + 16);
    if (imageLength + kHeader > webp.size()) {
        return std::nullopt;
    }
    const std::uint64_t iccLength = icc.size();
    const std::uint64_t iccPad = iccLength & 1U;
    const std::uint64_t imagePad = imageLength & 1U;
    // The 38 counts everything after the RIFF size field except the payloads: "WEBP" (4), the VP8X
    // header and payload (8 + 10), the ICCP header (8) and the VP8 header (8). Example: a 3-byte
    // profile and a 101-byte image give 38 + 3 + 1 + 101 + 1 = 144.
    const std::uint64_t riffSize = 38 + iccLength + iccPad + imageLength + imagePad;
    // The canvas fields hold 24 bits each; chunk and RIFF sizes 32 bits.
    if (width == 0 || height == 0 || width > (1U << 24) || height > (1U << 24) ||
        riffSize > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(riffSize + 8));
    appendTag(out, "RIFF");
    appendLE(out, riffSize, 4);
    appendTag(out, "WEBP");
    appendTag(out, "VP8X");
    appendLE(out, 10, 4);
    out.push_back(0x20);
    appendLE(out, 0, 3);
    // Canvas sizes are stored minus one in 24 bits, so a width of 1 becomes 0 and a width of 1 <<
    // 24 becomes 0xFFFFFF.
    appendLE(out, width - 1, 3);
    appendLE(out, height - 1, 3);
    appendTag(out, "ICCP");
    appendLE(out, iccLength, 4);
    out.insert(out.end(), icc.begin(), icc.end());
    if (iccPad != 0) {
        out.push_back(0);
    }
    appendTag(out, "VP8 ");
    appendLE(out, imageLength, 4);
    const auto imageBegin = webp.begin() + kHeader;
    // Only the declared image length is copied; any bytes after it in the input are dropped.
    out.insert(out.end(), imageBegin, imageBegin + static_cast<std::ptrdiff_t>(imageLength));
    if (imagePad != 0) {
        out.push_back(0);
    }
    return out;
}

}  // namespace ketro
