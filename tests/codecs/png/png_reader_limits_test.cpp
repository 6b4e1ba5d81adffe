#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/png/png_decoder.h"
#include "codecs/png/png_reader.h"
#include "codecs/png/png_row_reader.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

void appendBigEndian(Bytes& out, std::uint32_t value) {
    for (const unsigned shift : {24U, 16U, 8U, 0U}) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t bigEndianAt(const Bytes& data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24U) | (std::uint32_t{data[at + 1]} << 16U) |
           (std::uint32_t{data[at + 2]} << 8U) | std::uint32_t{data[at + 3]};
}

void putBigEndian(Bytes& data, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        data[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

struct LimitChunk {
    std::string type;
    Bytes data;
};

void appendChunk(Bytes& png, const std::string& type, const Bytes& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4), data.data(),
                            static_cast<uInt>(data.size()));
    appendBigEndian(png, static_cast<std::uint32_t>(crc));
}

Bytes zlibOf(const Bytes& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    Bytes out(length);
    if (compress(out.data(), &length, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
        return {};
    }
    out.resize(length);
    return out;
}

/// The samples of the 2 × 2 8-bit RGB picture that pngWith codes.
const Bytes kPixels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

/// A 2 × 2 8-bit RGB PNG, with `extra` (when given) between its header and its image data.
Bytes pngWithChunk(const LimitChunk* extra) {
    Bytes header;
    appendBigEndian(header, 2);
    appendBigEndian(header, 2);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Bytes rows;
    for (std::size_t y = 0; y < 2; ++y) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), kPixels.begin() + static_cast<std::ptrdiff_t>(6 * y),
                    kPixels.begin() + static_cast<std::ptrdiff_t>(6 * y + 6));
    }
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.reserve(1024 + (extra != nullptr ? extra->data.size() : 0));
    appendChunk(png, "IHDR", header);
    if (extra != nullptr) {
        appendChunk(png, extra->type, extra->data);
    }
    appendChunk(png, "IDAT", zlibOf(rows));
    appendChunk(png, "IEND", {});
    return png;
}

LimitChunk iccpOf(const Bytes& profile) {
    const std::string name = "ICC Profile";
    Bytes data(name.begin(), name.end());
    data.insert(data.end(), {0, 0});
    const Bytes compressed = zlibOf(profile);
    data.insert(data.end(), compressed.begin(), compressed.end());
    return {"iCCP", data};
}

/// `profile` with one more tag of `size` bytes (a private data tag), so that it grows to any size
/// and stays valid.
Bytes withLargeTag(const Bytes& profile, std::size_t size) {
    constexpr std::size_t kTagTable = 128;
    const std::uint32_t count = bigEndianAt(profile, kTagTable);
    const std::size_t entriesEnd = kTagTable + 4 + 12 * std::size_t{count};
    Bytes out(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(entriesEnd));
    putBigEndian(out, kTagTable, count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offsetAt = kTagTable + 4 + 12 * i + 4;
        putBigEndian(out, offsetAt, bigEndianAt(out, offsetAt) + 12);
    }
    std::size_t tagStart = profile.size() + 12;
    tagStart += (4 - tagStart % 4) % 4;
    const Bytes entry = {'k', 'p', 'a', 'd'};
    out.insert(out.end(), entry.begin(), entry.end());
    appendBigEndian(out, static_cast<std::uint32_t>(tagStart));
    appendBigEndian(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(entriesEnd), profile.end());
    out.resize(tagStart, 0);
    Bytes tag = {'d', 'a', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 1};
    tag.resize(size, 'x');
    out.insert(out.end(), tag.begin(), tag.end());
    putBigEndian(out, 0, static_cast<std::uint32_t>(out.size()));
    return out;
}

/// Text of `size` bytes: far over the block limit, and a thousand times smaller compressed.
Bytes longText(std::size_t size) {
    return Bytes(size, 'x');
}

constexpr std::size_t kOverTheLimit = decoding::kMaxPNGBlockBytes + 1'000'000;

// A chunk whose contents need more than the limit fails with a message that names the chunk and
// the limit, and what libpng held stays far below what the chunk claims: a profile whose header
// claims 1.9 GB (libpng allocates the claimed size before inflating into it), and one that really
// is over the limit.
TEST(PNGReaderLimitsTest, ChunkOverTheLimitFailsSayingSo) {
    Bytes claimsTooMuch = ColorSpace::sRGB()->iccData();
    putBigEndian(claimsTooMuch, 0, 1'883'789'684);  // a multiple of 4, as a valid length is
    const Bytes reallyTooLarge = withLargeTag(ColorSpace::sRGB()->iccData(), kOverTheLimit);
    for (const Bytes& profile : {claimsTooMuch, reallyTooLarge}) {
        SCOPED_TRACE(bigEndianAt(profile, 0));
        const LimitChunk iccp = iccpOf(profile);
        const Bytes png = pngWithChunk(&iccp);
        try {
            static_cast<void>(decoding::decodePNG(png));
            ADD_FAILURE() << "decoded";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.description(),
                      "Too large to convert: the PNG chunk iCCP needs " +
                          std::to_string((bigEndianAt(profile, 0) + 999'999) / 1'000'000) +
                          " MB of memory, more than the 32 MB one chunk may take.");
        }

        decoding::PngReader reader;
        reader.job().file = png.data();
        reader.job().fileSize = png.size();
        EXPECT_FALSE(reader.tryRun(&decoding::readPNGInfoFromMemory));
        EXPECT_LT(reader.peakBytes(), std::size_t{1} << 20U);
    }
}

// The limit is the largest block libpng is given, not the first it is refused: a block of exactly
// kMaxPNGBlockBytes comes through the reader's allocator (asked for and never touched, so it costs
// nothing), one byte more does not.
TEST(PNGReaderLimitsTest, ABlockOfExactlyTheLimitIsGiven) {
    decoding::PngReader reader;
    png_voidp atTheLimit = png_malloc_warn(reader.png(), decoding::kMaxPNGBlockBytes);
    EXPECT_NE(atTheLimit, nullptr);
    png_free(reader.png(), atTheLimit);
    png_voidp overTheLimit = png_malloc_warn(reader.png(), decoding::kMaxPNGBlockBytes + 1);
    EXPECT_EQ(overTheLimit, nullptr);
    png_free(reader.png(), overTheLimit);
}

// Chunks the readers never use take no memory, however much they claim or inflate to: the input
// the fuzzer found (a 276-byte file whose iTXt chunk claims 1.9 GB, which fails as damaged since
// it does not hold what it claims), and a 0.8 MB file of a hundred compressed text chunks that
// inflate to 8 MB each.
TEST(PNGReaderLimitsTest, UnreadChunksTakeNoMemory) {
    Bytes claim = pngWithChunk(nullptr);
    const Bytes header = {0x70, 0x48, 0x59, 0x73, 'i', 'T', 'X', 't', 0, 0, 0xB1, 0x8F};
    claim.insert(claim.begin() + 33, header.begin(), header.end());

    Bytes inflating = pngWithChunk(nullptr);
    Bytes bomb = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes deflated = zlibOf(longText(8'000'000));
    bomb.insert(bomb.end(), deflated.begin(), deflated.end());
    Bytes bombs;
    for (int i = 0; i < 100; ++i) {
        appendChunk(bombs, "zTXt", bomb);
    }
    inflating.insert(inflating.begin() + 33, bombs.begin(), bombs.end());

    for (const Bytes* png : {&claim, &inflating}) {
        decoding::PngReader reader;
        reader.job().file = png->data();
        reader.job().fileSize = png->size();
        EXPECT_EQ(reader.tryRun(&decoding::readPNGInfoFromMemory), png == &inflating);
        EXPECT_LT(reader.peakBytes(), std::size_t{1} << 20U);
    }

    try {
        static_cast<void>(decoding::decodePNG(claim));
        ADD_FAILURE() << "decoded";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::readFailed);
    }
    const testing::ScratchFolder scratch;
    testing::writeBytes(scratch / "claim.png", claim);
    EXPECT_EQ(openPNGRowReader(scratch / "claim.png", nullptr), nullptr);
    EXPECT_EQ(decoding::decodePNG(inflating).image.width(), 2U);
}

// Files with metadata far larger than the limit read as before: their text, Exif and XMP chunks
// are never held. A profile larger than libpng's own default limit (8 MB) is kept.
TEST(PNGReaderLimitsTest, LargeMetadataAndProfilesStillRead) {
    const std::string xmpKeyword = "XML:com.adobe.xmp";
    Bytes xmp(xmpKeyword.begin(), xmpKeyword.end());
    xmp.insert(xmp.end(), {0, 0, 0, 0, 0});
    const Bytes text = longText(kOverTheLimit);
    xmp.insert(xmp.end(), text.begin(), text.end());
    Bytes compressedText = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes deflated = zlibOf(text);
    compressedText.insert(compressedText.end(), deflated.begin(), deflated.end());
    Bytes exif = {'M', 'M', 0, 42};
    exif.resize(kOverTheLimit, 0);
    const Bytes profile = withLargeTag(ColorSpace::displayP3()->iccData(), 12'000'000);

    const struct {
        const char* name;
        LimitChunk chunk;
    } cases[] = {
        {"XMP in iTXt", {"iTXt", xmp}},
        {"zTXt", {"zTXt", compressedText}},
        {"eXIf", {"eXIf", exif}},
        {"12 MB profile", iccpOf(profile)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const decoding::DecodedPixels decoded = decoding::decodePNG(pngWithChunk(&c.chunk));
        EXPECT_EQ(Bytes(decoded.image.data(), decoded.image.data() + decoded.image.byteSize()), kPixels);
        ASSERT_NE(decoded.image.colorSpace(), nullptr);
        EXPECT_EQ(decoded.image.colorSpace()->iccData() == profile, c.chunk.type == "iCCP");
    }
}

}  // namespace
}  // namespace ketro
