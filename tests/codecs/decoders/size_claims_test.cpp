// Sizes a file claims against the memory budget and against its coded data: every fixture is a few
// hundred bytes made here, claiming far more pixels than it holds or than the budget allows.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoding/regular_file.h"
#include "decoder_test_support.h"
#include "model/extension_tables.h"
#include "platform/memory_budget.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::readBytes;
using testing::sample8;
using testing::writeBytes;

constexpr std::uint64_t kMB = 1'000'000;

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void appendChunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    appendBigEndian(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

/// A grey PNG of `depth` bits whose every row is `rowByte` repeated: a few hundred bytes however
/// large it is.
std::vector<std::uint8_t> greyPNG(std::uint32_t width, std::uint32_t height, int depth,
                                  std::uint8_t rowByte) {
    const std::size_t rowBytes = (std::size_t{width} * static_cast<std::size_t>(depth) + 7) / 8;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rowBytes, rowByte);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> compressed(size);
    compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    compressed.resize(size);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), 0, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

/// Bits packed least significant first, as a JPEG XL codestream stores them.
class BitWriter {
  public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (used_ % 8 == 0) {
                bytes_.push_back(0);
            }
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (((value >> i) & 1u) << (used_ % 8)));
            ++used_;
        }
    }
    [[nodiscard]] std::vector<std::uint8_t> bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

/// The start of a JPEG XL codestream: its signature, a size header claiming width x height (each
/// below 2^18) and the default image metadata, with no frame behind it.
std::vector<std::uint8_t> jxlHeader(std::uint32_t width, std::uint32_t height) {
    BitWriter bits;
    bits.put(0xFF, 8);
    bits.put(0x0A, 8);
    bits.put(0, 1);  // not a multiple of 8
    bits.put(2, 2);  // 18-bit height
    bits.put(height - 1, 18);
    bits.put(0, 3);  // width stored, no ratio
    bits.put(2, 2);
    bits.put(width - 1, 18);
    bits.put(1, 1);  // all metadata default: 8-bit sRGB
    bits.put(0, 16);
    return bits.bytes();
}

void appendLittleEndian16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

struct GifFrame {
    std::uint32_t left;
    std::uint32_t top;
    std::uint32_t width;
    std::uint32_t height;
};

/// A GIF with a black-and-white colour table whose frames are all white, on a screen of the given
/// size. The LZW data sends a clear code before every pixel, so it never grows past 3-bit codes.
std::vector<std::uint8_t> gif(std::uint32_t screenWidth, std::uint32_t screenHeight,
                              const std::vector<GifFrame>& frames) {
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    appendLittleEndian16(out, screenWidth);
    appendLittleEndian16(out, screenHeight);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    for (const GifFrame& frame : frames) {
        out.push_back(0x2C);
        appendLittleEndian16(out, frame.left);
        appendLittleEndian16(out, frame.top);
        appendLittleEndian16(out, frame.width);
        appendLittleEndian16(out, frame.height);
        out.push_back(0);
        out.push_back(2);  // minimum code size: clear code 4, end 5
        BitWriter codes;
        for (std::uint32_t i = 0; i < frame.width * frame.height; ++i) {
            codes.put(4, 3);
            codes.put(1, 3);
        }
        codes.put(5, 3);
        const std::vector<std::uint8_t> data = codes.bytes();
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<std::uint8_t>(length));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

void appendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

/// A grey TIFF of width x height whose 16 bytes of data claim `compression`: one strip, or one
/// tile of tile x tile pixels when `tile` is not 0.
std::vector<std::uint8_t> greyTIFF(std::uint32_t width, std::uint32_t height, std::uint16_t compression,
                                   std::uint32_t tile = 0) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3 SHORT, 4 LONG
        std::uint32_t value;
    };
    std::vector<Entry> entries = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression}, {262, 3, 1}};
    if (tile == 0) {
        entries.insert(entries.end(), {{273, 4, 0}, {277, 3, 1}, {278, 4, height}, {279, 4, 16}});
    } else {
        entries.insert(entries.end(),
                       {{277, 3, 1}, {322, 4, tile}, {323, 4, tile}, {324, 4, 0}, {325, 4, 16}});
    }
    const auto dataOffset = static_cast<std::uint32_t>(8 + 2 + entries.size() * 12 + 4);
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    appendLittleEndian32(out, 8);
    appendLittleEndian16(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& entry : entries) {
        appendLittleEndian16(out, entry.tag);
        appendLittleEndian16(out, entry.type);
        appendLittleEndian32(out, 1);
        // A SHORT sits in the low half, little-endian; the one offset points behind the directory.
        appendLittleEndian32(out, entry.tag == 273 || entry.tag == 324 ? dataOffset : entry.value);
    }
    appendLittleEndian32(out, 0);
    out.resize(out.size() + 16, 0x55);
    return out;
}

/// The headers of a progressive three-component JPEG of width x height up to its first scan, with
/// no coded data behind them.
std::vector<std::uint8_t> progressiveJPEGHeader(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xC2, 0, 17, 8};
    out.insert(out.end(), {static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                           static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 3});
    out.insert(out.end(), {1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    out.insert(out.end(), {0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 0, 0});
    return out;
}

/// The description of the ConversionError the call throws; none when it throws nothing.
template <typename Fn>
std::optional<std::string> failureOf(Fn&& fn) {
    try {
        fn();
    } catch (const ConversionError& error) {
        return error.description();
    }
    return std::nullopt;
}

struct BudgetCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t budget;
    /// Empty: decodes; else the start of the failure text.
    std::string failure;
};

// A decoder weighs the pixels a header claims, at the bytes per pixel it and its library will
// hold, against the budget before allocating; a file within the budget decodes.
TEST(SizeClaimsTest, DecodersWeighClaimedSizesAgainstTheMemoryBudget) {
    const std::vector<BudgetCase> cases = {
        {"grey.png", greyPNG(2000, 1000, 8, 0x80), 1 * kMB,
         "Too large to convert: 2000 × 1000 pixels need 2 MB"},
        // Grey stays one byte per pixel: 2 MB fits a budget of 2.5 MB.
        {"grey.png", greyPNG(2000, 1000, 8, 0x80), 2'500'000, ""},
        {"onebit.png", greyPNG(2000, 1000, 1, 0xAA), 2'500'000, ""},
        {"claim.jxl", jxlHeader(8000, 6000), 64 * kMB,
         "Too large to convert: 8000 × 6000 pixels need 720 MB"},
        // Within the budget the header passes and the missing frame fails the decode.
        {"small.jxl", jxlHeader(40, 30), 64 * kMB, "The operation couldn’t be completed."},
        // A progressive file's coefficients (6 bytes per pixel here) and its pixels (3) are held at
        // once: 72 MB and 36 MB each fit, together they do not.
        {"progressive.jpg", progressiveJPEGHeader(4000, 3000), 100 * kMB,
         "Too large to convert: 4000 × 3000 pixels need 108 MB"},
        // A compression libtiff cannot decode, and uncompressed pixels that cannot fit in the file,
        // are refused before the pixels are weighed or allocated; compressed ones are weighed.
        {"unknown-compression.tif", greyTIFF(4000, 3000, 5889), 1 * kMB,
         "The operation couldn’t be completed."},
        {"uncompressed.tif", greyTIFF(4000, 3000, 1), 1 * kMB, "The operation couldn’t be completed."},
        {"lzw.tif", greyTIFF(4000, 3000, 5), 1 * kMB, "Too large to convert: 4000 × 3000"},
        // A tile may claim far more than the image it belongs to; its buffer counts too.
        {"huge-tile.tif", greyTIFF(16, 16, 5, 4096), 10 * kMB, "Too large to convert: 4096 × 4096"},
        {"small-tile.tif", greyTIFF(16, 16, 5, 16), 10 * kMB, "The operation couldn’t be completed."},
    };
    DecoderScratch scratch;
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.budget));
        const auto path = scratch / c.name;
        writeBytes(path, c.bytes);
        const ScopedMemoryBudget budget(c.budget);
        const auto failure = failureOf([&] { (void)decodeStandardImage(path); });
        if (c.failure.empty()) {
            EXPECT_FALSE(failure.has_value()) << *failure;
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->rfind(c.failure, 0), 0u) << *failure;
        }
    }
}

TEST(SizeClaimsTest, OneBitAndGreyPNGStayOneBytePerPixel) {
    DecoderScratch scratch;
    for (const int depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(depth);
        writeBytes(scratch / "grey.png", greyPNG(64, 8, depth, 0xFF));
        const DecodedImage decoded = decodeStandardImage(scratch / "grey.png");
        EXPECT_EQ(decoded.image.channels(), 1);
        EXPECT_EQ(decoded.image.bytesPerPixel(), 1u);
        EXPECT_EQ(sample8(decoded.image, 63, 7, 0), 255u);
    }
}

struct GifCase {
    const char* name;
    std::uint32_t screenWidth;
    std::uint32_t screenHeight;
    std::vector<GifFrame> frames;
    std::uint32_t width;
    std::uint32_t height;
    /// Where the first frame's top-left pixel lands in the picture.
    std::uint32_t firstX;
    std::uint32_t firstY;
};

// The picture is the part of the logical screen the frames cover: a screen that the coded data do
// not back costs nothing, while frames that cover the screen keep it whole.
TEST(SizeClaimsTest, GifPictureIsWhatItsFramesCover) {
    const std::vector<GifCase> cases = {
        {"22000 screen, one pixel", 22000, 22000, {{0, 0, 1, 1}}, 1, 1, 0, 0},
        {"frame far inside a huge screen", 22000, 22000, {{21000, 300, 2, 3}}, 2, 3, 0, 0},
        {"two frames apart", 100, 100, {{2, 2, 2, 2}, {6, 7, 2, 2}}, 6, 7, 0, 0},
        {"later frame up and left", 100, 100, {{6, 7, 2, 2}, {2, 2, 2, 2}}, 6, 7, 4, 5},
        {"frame covers the screen", 8, 4, {{0, 0, 8, 4}}, 8, 4, 0, 0},
        {"frame larger than the screen", 8, 4, {{0, 0, 10, 6}}, 8, 4, 0, 0},
    };
    DecoderScratch scratch;
    for (const GifCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(scratch / "screen.gif", gif(c.screenWidth, c.screenHeight, c.frames));
        const DecodedImage decoded = decodeStandardImage(scratch / "screen.gif");
        ASSERT_EQ(decoded.image.width(), c.width);
        ASSERT_EQ(decoded.image.height(), c.height);
        EXPECT_EQ(sample8(decoded.image, c.firstX, c.firstY, 0), 255u);
        if (decoded.image.channels() == 4) {
            EXPECT_EQ(sample8(decoded.image, c.firstX, c.firstY, 3), 255u);
            if (c.firstX > 0) {
                EXPECT_EQ(sample8(decoded.image, 0, 0, 3), 0u) << "outside the first frame";
            }
        }
    }
}

/// `file` with the size of every 'ispe' box set to width x height.
std::vector<std::uint8_t> withSizeBoxes(std::vector<std::uint8_t> file, std::uint32_t width,
                                        std::uint32_t height) {
    const std::string type = "ispe";
    for (std::size_t at = 0; at + 16 <= file.size(); ++at) {
        if (std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(at))) {
            std::vector<std::uint8_t> size;
            appendBigEndian(size, width);
            appendBigEndian(size, height);
            std::copy(size.begin(), size.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        }
    }
    return file;
}

// An AVIF's size box is checked against the frame size its AV1 sequence header codes: a claim of
// 16384 x 16384 over 32 x 16 coded pixels is refused instead of becoming a 16384 x 16384 picture.
TEST(SizeClaimsTest, AvifSizeBoxMustFitTheCodedFrame) {
    const std::filesystem::path fixtures = std::filesystem::path(KETRO_DECODER_FIXTURES_DIR) / "modern";
    DecoderScratch scratch;
    for (const char* name : {"halves.avif", "alpha.avif", "deep.avif"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> original = readBytes(fixtures / name);
        const DecodedImage decoded = decodeStandardImage(fixtures / name);
        writeBytes(scratch / "same.avif",
                   withSizeBoxes(original, decoded.image.width(), decoded.image.height()));
        EXPECT_EQ(decodeStandardImage(scratch / "same.avif").image.width(), decoded.image.width());
        writeBytes(scratch / "claim.avif", withSizeBoxes(original, 16384, 16384));
        EXPECT_TRUE(testing::throwsReadFailed([&] { (void)decodeStandardImage(scratch / "claim.avif"); }));
        writeBytes(scratch / "taller.avif",
                   withSizeBoxes(original, decoded.image.width(), decoded.image.height() + 1));
        EXPECT_TRUE(testing::throwsReadFailed([&] { (void)decodeStandardImage(scratch / "taller.avif"); }));
    }
}

// The admission estimate learns the claimed size of the formats whose properties do not give it,
// without decoding anything.
TEST(SizeClaimsTest, HeaderPixelSizeReadsTheClaimOfJxlAvifAndHeif) {
    const std::filesystem::path fixtures = std::filesystem::path(KETRO_DECODER_FIXTURES_DIR) / "modern";
    DecoderScratch scratch;
    writeBytes(scratch / "claim.jxl", jxlHeader(20000, 15000));
    writeBytes(scratch / "claim.avif", withSizeBoxes(readBytes(fixtures / "halves.avif"), 16384, 8192));
    writeBytes(scratch / "grey.png", greyPNG(20, 10, 8, 0));
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(headerPixelSize(scratch / "claim.jxl"), (Size{{20000, 15000}}));
    EXPECT_EQ(headerPixelSize(scratch / "claim.avif"), (Size{{16384, 8192}}));
    const DecodedImage heic = decodeStandardImage(fixtures / "halves.heic");
    EXPECT_EQ(headerPixelSize(fixtures / "halves.heic"), (Size{{heic.image.width(), heic.image.height()}}));
    EXPECT_EQ(headerPixelSize(scratch / "grey.png"), Size{}) << "the properties give it";
    EXPECT_EQ(headerPixelSize(scratch / "missing.jxl"), Size{});
}

// The 2 GiB a decoder may hold of a file read whole is a size it takes: a JPEG of exactly that
// size passes the check and counts whole, one byte more is refused. The files are sparse and only
// their first bytes are read.
TEST(SizeClaimsTest, ASourceOfExactlyTheInMemoryLimitIsTaken) {
    DecoderScratch scratch;
    writeBytes(scratch / "limit.jpg", {0xFF, 0xD8, 0xFF, 0xE0});
    std::filesystem::resize_file(scratch / "limit.jpg", decoding::kMaxInMemoryFileBytes);
    EXPECT_EQ(checkSourceFileSize(scratch / "limit.jpg", rawExtensions()), decoding::kMaxInMemoryFileBytes);
    std::filesystem::resize_file(scratch / "limit.jpg", decoding::kMaxInMemoryFileBytes + 1);
    EXPECT_THROW(static_cast<void>(checkSourceFileSize(scratch / "limit.jpg", rawExtensions())),
                 ConversionError);
}

TEST(SizeClaimsTest, GifWhoseFramesMissTheScreenIsRefused) {
    DecoderScratch scratch;
    writeBytes(scratch / "outside.gif", gif(8, 8, {{20, 20, 1, 1}}));
    EXPECT_TRUE(testing::throwsReadFailed([&] { (void)decodeStandardImage(scratch / "outside.gif"); }));
}

}  // namespace
}  // namespace ketro
