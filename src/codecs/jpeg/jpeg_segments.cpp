/*
 * Edits JPEG bytes segment by segment without decoding the image. Both editors walk the marker
 * segments from just after the start-of-image marker, stepping over each by its big-endian
 * two-byte length, and stop when a segment is malformed or runs off the end. setJFIFDensity
 * patches the first APP0 JFIF header in place and patchJPEGDensity applies it to a file;
 * embedJPEGICCProfile rebuilds the stream without its old ICC_PROFILE APP2 segments and puts the
 * new profile, split into numbered APP2 chunks, right after the start-of-image marker.
 */
#include "codecs/jpeg/jpeg_segments.h"

#include <algorithm>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/file_bytes.h"

namespace ketro {

namespace {

constexpr std::size_t kICCChunkSize = 65519;  // 65535 minus the length field and the 14-byte identifier
constexpr std::uint8_t kICCIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::uint8_t kJFIFIdentifier[5] = {'J', 'F', 'I', 'F', 0};

// Big-endian length that counts its own two bytes but not the marker; callers check that `at + 1`
// is in range.
std::size_t readLength(std::span<const std::uint8_t> bytes, std::size_t at) noexcept {
    return (std::size_t{bytes[at]} << 8) | bytes[at + 1];
}

bool startsWithSOI(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

void appendRange(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes, std::size_t from,
                 std::size_t to) {
    to = std::min(to, bytes.size());
    if (from < to) {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

}  // namespace

bool setJFIFDensity(std::span<std::uint8_t> jpeg, int density) noexcept {
    const std::size_t size = jpeg.size();
    // 18 bytes is the least that holds the start-of-image marker and an APP0 up to its last
    // density byte at offset 17.
    if (size < 18 || !startsWithSOI(jpeg)) {
        return false;
    }
    std::size_t p = 2;
    // Each pass needs the marker and both length bytes in range.
    while (p + 3 < size) {
        if (jpeg[p] != 0xFF) {
            return false;
        }
        if (jpeg[p + 1] == 0xE0) {
            // From the FF: length at +2, identifier at +4, version at +9, units at +11, X density
            // at +12 and Y density at +14, so +15 must be in range.
            if (p + 15 >= size ||
                std::memcmp(jpeg.data() + p + 4, kJFIFIdentifier, sizeof kJFIFIdentifier) != 0) {
                return false;
            }
            // Example: density 300 writes units 1 and bytes 01 2C for each axis; 0 or a negative
            // value becomes 1.
            const auto value = static_cast<std::uint16_t>(std::clamp(density, 1, 65535));
            jpeg[p + 11] = 1;
            jpeg[p + 12] = static_cast<std::uint8_t>(value >> 8);
            jpeg[p + 13] = static_cast<std::uint8_t>(value & 0xFF);
            jpeg[p + 14] = static_cast<std::uint8_t>(value >> 8);
            jpeg[p + 15] = static_cast<std::uint8_t>(value & 0xFF);
            return true;
        }
        const std::size_t length = readLength(jpeg, p + 2);
        // A length under 2 cannot cover its own length field, so the segment is malformed.
        if (length < 2) {
            return false;
        }
        p += 2 + length;
    }
    return false;
}

void patchJPEGDensity(const std::filesystem::path& path, int density) {
    auto bytes = readFileBytes(path);
    // Nothing is written unless the header changed, and the result of the write is ignored, so a
    // failed write leaves the file as it was.
    if (!bytes || !setJFIFDensity(*bytes, density)) {
        return;
    }
    (void)writeFileAtomically(path, std::as_bytes(std::span(*bytes)));
}

std::vector<std::uint8_t> embedJPEGICCProfile(std::span<const std::uint8_t> jpeg,
                                              std::span<const std::uint8_t> profile) {
    if (!startsWithSOI(jpeg) || profile.empty() || profile.size() > kMaxJPEGICCProfileSize) {
        return {jpeg.begin(), jpeg.end()};
    }
    const std::size_t size = jpeg.size();
    std::vector<std::uint8_t> rest;
    rest.reserve(size);
    std::size_t i = 2;
    while (i < size) {
        // A byte other than FF, as after the SOS header, ends the walk; the remainder is copied as
        // it is.
        if (i + 1 >= size || jpeg[i] != 0xFF) {
            appendRange(rest, jpeg, i, size);
            break;
        }
        const std::uint8_t marker = jpeg[i + 1];
        // SOI, EOI and TEM carry no length and are copied as two bytes.
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x01) {
            appendRange(rest, jpeg, i, i + 2);
            i += 2;
            continue;
        }
        if (i + 3 >= size) {
            appendRange(rest, jpeg, i, size);
            break;
        }
        const std::size_t length = readLength(jpeg, i + 2);
        if (length < 2) {
            appendRange(rest, jpeg, i, size);
            break;
        }
        // `end` may lie past the input; appendRange clamps it and the loop then stops.
        const std::size_t end = i + 2 + length;
        // An APP2 counts as ICC only when its whole 12-byte identifier lies inside the input; any
        // other APP2 is kept.
        const bool iccSegment = marker == 0xE2 && size >= i + 16 &&
                                std::memcmp(jpeg.data() + i + 4, kICCIdentifier, sizeof kICCIdentifier) == 0;
        if (!iccSegment) {
            appendRange(rest, jpeg, i, end);
        }
        i = end;
    }

    // Example: a 200000-byte profile takes 4 chunks, three of 65519 bytes and one of 3443.
    const std::size_t chunks = (profile.size() + kICCChunkSize - 1) / kICCChunkSize;
    std::vector<std::uint8_t> out;
    // Each chunk adds 18 bytes: marker 2, length 2, identifier 12, sequence number and count 2.
    out.reserve(2 + chunks * 18 + profile.size() + rest.size());
    out.push_back(0xFF);
    out.push_back(0xD8);
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::size_t from = k * kICCChunkSize;
        const std::size_t chunk = std::min(kICCChunkSize, profile.size() - from);
        // The length counts itself, the identifier and both counters, so a full chunk gives
        // exactly 65535.
        const std::size_t length = chunk + 16;
        out.push_back(0xFF);
        out.push_back(0xE2);
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length & 0xFF));
        out.insert(out.end(), std::begin(kICCIdentifier), std::end(kICCIdentifier));
        // Sequence numbers run from 1; the profile limit keeps the count at 255 or less, so both
        // fit a byte.
        out.push_back(static_cast<std::uint8_t>(k + 1));
        out.push_back(static_cast<std::uint8_t>(chunks));
        appendRange(out, profile, from, from + chunk);
    }
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace ketro
