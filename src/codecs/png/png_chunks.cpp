/*
 * Builds and rewrites PNG chunks without a PNG library. pngCRC32 uses a table computed at compile
 * time; makePNGChunk frames data with its length and CRC, and makePNGPhysChunkData builds on it.
 * zlibCompress wraps a raw Deflate stream from zlib in a zlib header and an Adler-32 trailer
 * computed here. rewritePNGChunks copies the signature and the first chunk, inserts fresh iCCP and
 * pHYs chunks, then copies the remaining chunks while dropping old ones of those two types.
 */
#include "codecs/png/png_chunks.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ketro {

namespace {

// The eight bytes a PNG must begin with; rewritePNGChunks refuses input that does not start with
// them.
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Each entry is the CRC remainder of its byte value after eight shift steps, so pngCRC32 needs one
// lookup per byte instead of eight steps.
constexpr std::array<std::uint32_t, 256> makeCRCTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

// Being constexpr, the table is built at compile time and read by every thread without
// synchronisation.
constexpr std::array<std::uint32_t, 256> kCRCTable = makeCRCTable();

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The caller must ensure four bytes are readable at p.
std::uint32_t readBigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Computed here because the Deflate stream is raw and carries no checksum of its own.
std::uint32_t adler32Of(std::span<const std::uint8_t> data) {
    std::uint32_t s1 = 1;
    std::uint32_t s2 = 0;
    // Both sums are reduced modulo 65521 after every byte, so they stay below 2^16 and never
    // overflow. Example: the single byte 1 gives s1 = 2 and s2 = 2, so 0x00020002.
    for (const std::uint8_t byte : data) {
        s1 = (s1 + byte) % 65521u;
        s2 = (s2 + s1) % 65521u;
    }
    return (s2 << 16) | s1;
}

}  // namespace

std::uint32_t pngCRC32(std::span<const std::uint8_t> bytes) noexcept {
    // The register starts at all ones, each byte shifts it right by eight through the table, and
    // the result is complemented.
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        c = kCRCTable[(c ^ byte) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> makePNGChunk(std::string_view type, std::span<const std::uint8_t> data) {
    // A type that is not exactly four letters throws length_error too.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() || type.size() != 4) {
        throw std::length_error("PNG chunk too large");
    }
    std::vector<std::uint8_t> chunk;
    // The 12 bytes of framing are 4 of length, 4 of type and 4 of CRC.
    chunk.reserve(12 + data.size());
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC skips the length field and covers only type and data.
    const std::uint32_t crc = pngCRC32(std::span(chunk).subspan(4));
    appendBigEndian(chunk, crc);
    return chunk;
}

std::vector<std::uint8_t> makePNGPhysChunkData(float dpi) {
    // Clamping before the multiply keeps the product within 32 bits: 65535 x 39.3701 is about 2.58
    // million.
    const double clamped = std::isnan(dpi) ? 0.0 : std::clamp(static_cast<double>(dpi), 0.0, 65535.0);
    const auto perMetre = static_cast<std::uint32_t>(clamped * 39.3701 + 0.5);
    std::vector<std::uint8_t> data;
    // Nine bytes: X and Y pixels per metre, then the unit byte.
    data.reserve(9);
    appendBigEndian(data, perMetre);
    appendBigEndian(data, perMetre);
    data.push_back(1);
    return makePNGChunk("pHYs", data);
}

std::optional<std::vector<std::uint8_t>> zlibCompress(std::span<const std::uint8_t> data) {
    // avail_in is a uInt, so larger input could not be handed to deflate in one call.
    if (data.size() > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    z_stream stream{};
    // Window bits of -15 make zlib emit raw Deflate without its own header or trailer; those are
    // written by hand around it.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound gives the worst-case compressed size, so one Z_FINISH call suffices; 2 and 4
    // bytes are reserved for header and Adler-32.
    std::vector<std::uint8_t> out(2 + deflateBound(&stream, static_cast<uLong>(data.size())) + 4);
    out[0] = 0x78;
    out[1] = 0x9C;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data() + 2;
    // The output space excludes the two header bytes and the four trailer bytes.
    stream.avail_out = static_cast<uInt>(out.size() - 6);
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    // The stream is freed before the result is checked, so a failure does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    // Trims the unused tail of the bound before the trailer is appended.
    out.resize(2 + produced);
    appendBigEndian(out, adler32Of(data));
    return out;
}

std::optional<std::vector<std::uint8_t>> rewritePNGChunks(std::span<const std::uint8_t> data,
                                                          std::span<const std::uint8_t> icc,
                                                          std::optional<float> dpi) {
    // 33 bytes are the 8-byte signature plus a 25-byte first chunk (4 length, 4 type, 13 data, 4
    // CRC), copied as it stands.
    if (data.size() < 33 || !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 1024);
    out.insert(out.end(), data.begin(), data.begin() + 33);
    if (!icc.empty()) {
        const auto compressed = zlibCompress(icc);
        if (!compressed) {
            return std::nullopt;
        }
        // The profile name, its terminating zero and compression method 0, then the zlib stream.
        constexpr std::string_view name = "ICC Profile";
        std::vector<std::uint8_t> iccp(name.begin(), name.end());
        iccp.push_back(0);
        iccp.push_back(0);
        iccp.insert(iccp.end(), compressed->begin(), compressed->end());
        const auto chunk = makePNGChunk("iCCP", iccp);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    // New chunks go right after the first chunk, ahead of every other chunk.
    if (dpi) {
        const auto chunk = makePNGPhysChunkData(*dpi);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    std::size_t position = 33;
    // position never exceeds data.size(), since each step moves to an end already checked against
    // the size, so the subtraction cannot wrap.
    while (data.size() - position >= 8) {
        const std::uint64_t length = readBigEndian(data.data() + position);
        // 64-bit arithmetic keeps a length near 2^32 from wrapping. Example: at position 33 a
        // chunk of length 13 ends at 33 + 8 + 13 + 4 = 58.
        const std::uint64_t end = position + 8 + length + 4;
        if (end > data.size()) {
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(position), data.end());
            break;
        }
        const std::string_view type(reinterpret_cast<const char*>(data.data() + position + 4), 4);
        // Old iCCP and pHYs chunks are skipped even when no replacement was added, so an empty icc
        // or no dpi removes them.
        if (type != "iCCP" && type != "pHYs") {
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(position),
                       data.begin() + static_cast<std::ptrdiff_t>(end));
        }
        position = static_cast<std::size_t>(end);
    }
    return out;
}

}  // namespace ketro
