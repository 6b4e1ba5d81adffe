/*
 * Checks the strip road, where `encodeStreamed` writes an output while a `RowReader` hands it
 * rows, against the whole-image road, where `decodeSource` and a format's encoder work on the full
 * picture. Each fixture test builds pictures in its own scratch folder, sometimes patches their
 * bytes (an added PNG chunk, a changed TIFF strip table, a cut), opens a reader as `convertFile`
 * would and compares outputs byte for byte, failures, stops and leftover files. `FailingReader`
 * supplies synthetic rows for the failure, stop and memory-budget runs. Thread and memory budgets
 * are scoped objects, so each one holds only for its block.
 */
#include "processing/streamed_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/exiv2/read_image_properties.h"
#include "picture_fixtures.h"
#include "platform/memory_budget.h"
#include "platform/thread_budget.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"
#include "processing/output_location.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::makePicture;
using testing::ScratchFolder;

// Reads the whole file into memory; a missing or unreadable file gives an empty vector, which the
// byte checks below treat as nothing written.
std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output truncates, so the file ends up holding exactly `bytes`, however long it was
// before.
void writeFileBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// The CRC of a PNG chunk (type and data).
std::uint32_t pngCRC(const std::uint8_t* data, std::size_t length) {
    // Bitwise CRC, least significant bit first: the register starts as all ones and is inverted
    // again at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // constant is XORed in only for odd values, with no branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

/// Puts a chunk of `type` with `data` into the PNG file before its first IDAT chunk.
void insertPNGChunk(const fs::path& file, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = bytesOf(file);
    // The literal "IDAT" holds five chars with its terminator; `+ 4` matches only the four type
    // letters.
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
    // An ASSERT here returns from this helper only, so the calling test carries on with the file
    // unchanged.
    ASSERT_NE(at, bytes.end());
    std::vector<std::uint8_t> chunk;
    // Writes a 32-bit value most significant byte first, as PNG stores its lengths and CRCs.
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    // The length field counts only the data: a one-byte payload gives 0, 0, 0, 1.
    put32(static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the start four bytes in.
    put32(pngCRC(chunk.data() + 4, chunk.size() - 4));
    // `at` points at the type letters; the chunk begins four bytes earlier with its length, so the
    // new chunk goes in front of that length.
    bytes.insert(at - 4, chunk.begin(), chunk.end());
    writeFileBytes(file, bytes);
}

/// The reader `convertFile` would open for `path`.
std::unique_ptr<RowReader> readerFor(const fs::path& path) {
    // Returns null when the file is not read row by row (see the layout test below), so callers
    // check for null before using it.
    return openRowReader(path, rawExtensions(), readImageProperties(path));
}

/// A reader of a mid-grey RGB image that fails, or asks for a stop, at a given row.
class FailingReader final : public RowReader {
  public:
    // The width is fixed at 24 pixels; a `failAt` of `height` or more never fails, which the stop
    // and success runs use with 1000.
    FailingReader(std::uint32_t height, std::uint32_t failAt) : failAt_(failAt) {
        layout_.width = 24;
        layout_.height = height;
    }
    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        // `next_` carries on across calls, so the failing row is counted from the top of the
        // picture, not within one batch.
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            // The check comes before the fill, so with `failAt` 15 and a batch of 16 rows, rows 0
            // to 14 are filled and row 15 throws.
            if (next_ == failAt_) {
                throw ConversionError::readFailed();
            }
            // Only `rowBytes()` bytes of each row are written; any padding up to `stride` is left
            // as it was.
            std::fill_n(rows + stride * i, layout_.rowBytes(), std::uint8_t{128});
        }
    }

  private:
    std::uint32_t failAt_;
    std::uint32_t next_ = 0;
};

class StreamedConversionTest : public ::testing::Test {
  protected:
    // The ProPhoto profile goes to a file so that the `-profile` option in the picture settings
    // can attach it to a source.
    void SetUp() override {
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        writeFileBytes(dir / "prophoto.icc", ColorSpace::proPhotoRGB()->iccData());
    }

    /// A 16-row-unaligned picture tall enough for the strip ring to wrap several times.
    fs::path picture(const std::string& name, const std::string& extra) {
        // A missing picture fails the test but still returns its path, so the later reads report
        // their own failures with the name.
        const fs::path path = dir / ("in/" + name);
        EXPECT_TRUE(makePicture(path, "53x301", extra)) << name;
        return path;
    }

    // Google Test makes a fresh fixture for each test, so every test starts with its own empty
    // folder.
    ScratchFolder dir;
};

// The rows streamed through the strip ring come out byte for byte as each format's encoder writes
// the whole decoded image, for every source layout read row by row (TIFF, PNG, JPEG), every output
// the road takes, and both the one-thread and the threaded ring. The readers report the facts the
// whole-image decoders report.
TEST_F(StreamedConversionTest, WritesTheBytesOfTheWholeImageEncoder) {
    // The optional chunk gets a one-byte payload of zero when it is inserted below.
    struct Source {
        const char* name;
        std::string extra;
        const char* chunk = nullptr;  // a PNG chunk put in afterwards
    };
    const std::string profile = "-profile '" + (dir / "prophoto.icc").string() + "'";
    const std::string rgbPNG = "-define png:color-type=2 ";
    const std::string greyPNG = "-colorspace Gray -define png:color-type=0 ";
    const std::vector<Source> sources = {
        {"rgb8.tif", "-depth 8 -compress none"},
        {"rgb16.tif", "-depth 16 -compress none"},
        // Uncompressed rows are read from the file directly where their bytes are the samples: strips
        // that do not divide the ring's, one strip for the whole image; the other byte order goes
        // through libtiff.
        {"rgb16-5-rows-per-strip.tif", "-depth 16 -compress none -define tiff:rows-per-strip=5"},
        {"grey16-one-strip.tif", "-colorspace Gray -depth 16 -compress none -define tiff:rows-per-strip=400"},
        {"rgb16-big-endian.tif", "-depth 16 -compress none -define tiff:endian=msb"},
        {"rgb16-lzw-prophoto.tif", "-depth 16 -compress lzw " + profile},
        {"grey8.tif", "-colorspace Gray -depth 8 -compress lzw"},
        {"grey16.tif", "-colorspace Gray -depth 16 -compress zip"},
        {"rgb8-240dpi.png", rgbPNG + "-depth 8 -density 240 -units PixelsPerInch"},
        {"rgb16.png", rgbPNG + "-depth 16"},
        {"rgb8-prophoto.png", rgbPNG + "-depth 8 " + profile},
        {"rgb16-prophoto-srgb-chunk.png", rgbPNG + "-depth 16 " + profile, "sRGB"},
        {"rgb8-srgb-chunk.png", rgbPNG + "-depth 8", "sRGB"},
        {"grey8.png", greyPNG + "-depth 8"},
        {"grey16.png", greyPNG + "-depth 16"},
        {"photo-300dpi.jpg", "-quality 92 -density 300 -units PixelsPerInch"},
        {"grey.jpg", "-colorspace Gray -quality 90"},
        {"prophoto.jpg", "-quality 95 " + profile},
        {"progressive.jpg", "-interlace JPEG -sampling-factor 1x1"},
    };
    // Aggregate initialisation fills fields in order, so a case that needs `lossless` also has to
    // spell out every field before it, including `compression`.
    struct Output {
        const char* what;
        OutputFormat format;
        OutputColorProfile profile;
        float dpi;
        bool chroma444 = false;
        bool progressive = false;
        bool pngHighBitDepth = false;
        TIFFCompression compression = TIFFCompression::lzw;
        bool lossless = false;
    };
    const std::vector<Output> outputs = {
        {"jpeg original", OutputFormat::jpeg, OutputColorProfile::original, 72.0f},
        {"jpeg srgb 4:4:4", OutputFormat::jpeg, OutputColorProfile::sRGB, 300.0f, true},
        {"jpeg display p3 progressive", OutputFormat::jpeg, OutputColorProfile::displayP3, 0.0f, false, true},
        {"png original", OutputFormat::png, OutputColorProfile::original, 72.0f},
        {"png 16-bit display p3", OutputFormat::png, OutputColorProfile::displayP3, 300.0f, false, false,
         true},
        {"png 16-bit asked, original", OutputFormat::png, OutputColorProfile::original, 0.0f, false, false,
         true},
        {"tiff8 lzw srgb", OutputFormat::tiff8, OutputColorProfile::sRGB, 150.5f},
        {"tiff8 uncompressed original", OutputFormat::tiff8, OutputColorProfile::original, 0.0f, false, false,
         false, TIFFCompression::none},
        {"tiff16 zip display p3", OutputFormat::tiff16, OutputColorProfile::displayP3, 240.7f, false, false,
         false, TIFFCompression::zip},
        {"tiff16 lzw original", OutputFormat::tiff16, OutputColorProfile::original, 0.0f},
        {"webp original", OutputFormat::webp, OutputColorProfile::original, 72.0f},
        {"webp display p3", OutputFormat::webp, OutputColorProfile::displayP3, 300.0f},
        {"webp lossless srgb", OutputFormat::webp, OutputColorProfile::sRGB, 0.0f, false, false, false,
         TIFFCompression::lzw, true},
    };
    for (const Source& source : sources) {
        const fs::path path = picture(source.name, source.extra);
        if (source.chunk != nullptr) {
            insertPNGChunk(path, source.chunk, {0});
        }
        // The whole-image decode is the reference: its pixels feed the reference encoder and its
        // facts are what each reader must report.
        const DecodedImage decoded = decodeSource(path, rawExtensions(), false);
        {
            const auto reader = readerFor(path);
            ASSERT_NE(reader, nullptr) << source.name;
            const RowLayout& layout = reader->layout();
            EXPECT_EQ(layout.width, decoded.image.width()) << source.name;
            EXPECT_EQ(layout.height, decoded.image.height()) << source.name;
            EXPECT_EQ(layout.bitsPerComponent, decoded.bitsPerComponent) << source.name;
            EXPECT_EQ(layout.orientation, decoded.orientation) << source.name;
            EXPECT_EQ(layout.dpiX, decoded.dpiX) << source.name;
            EXPECT_EQ(layout.dpiY, decoded.dpiY) << source.name;
            ASSERT_EQ(layout.colorSpace == nullptr, decoded.colorSpace == nullptr) << source.name;
            if (layout.colorSpace != nullptr) {
                EXPECT_TRUE(layout.colorSpace->sameAs(*decoded.colorSpace)) << source.name;
            }
        }
        for (const Output& output : outputs) {
            EncodeSettings settings;
            // Both roads get this same settings object, so any difference in bytes comes from the
            // road and not from the settings.
            settings.quality = 87.4;
            settings.dpi = output.dpi;
            settings.colorProfile = output.profile;
            settings.chroma444 = output.chroma444;
            settings.progressive = output.progressive;
            settings.pngHighBitDepth = output.pngHighBitDepth;
            settings.tiffCompression = output.compression;
            settings.lossless = output.lossless;
            // Only the writers that take metadata blobs (WebP) put these in the file.
            settings.exifBlob = std::make_shared<const std::vector<std::uint8_t>>(
                std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0});
            settings.xmpBlob = std::make_shared<const std::vector<std::uint8_t>>(
                std::vector<std::uint8_t>{'<', 'x', '/', '>'});
            // The source facts come from the whole-image decode on both roads, so the colour
            // conversions start from the same place.
            settings.sourceColorSpace = decoded.colorSpace;
            settings.sourceBitsPerComponent = decoded.bitsPerComponent;
            settings.useWideWorkingSpace = true;
            const fs::path whole = dir / "out/whole";
            // Removed first so that a file from an earlier pass cannot satisfy the non-empty check
            // when the encoder writes nothing.
            fs::remove(whole);
            ConversionPipeline::encoderForFormat(output.format)->encode(decoded.image, whole, settings);
            ASSERT_FALSE(bytesOf(whole).empty()) << output.what;
            // One thread runs the ring on the caller's thread alone and eight runs the threaded
            // ring; the budget lasts for one pass of the loop.
            for (const unsigned threads : {1u, 8u}) {
                const ScopedThreadBudget budget(threads);
                // Each pass opens its own reader, so every run starts from the top row.
                auto reader = readerFor(path);
                ASSERT_NE(reader, nullptr) << source.name;
                const fs::path streamed = dir / "out/streamed";
                fs::remove(streamed);
                // The empty last argument is the stop check, so this run is never asked to stop.
                ASSERT_EQ(encodeStreamed(*reader, output.format, settings, streamed, {}),
                          StreamedOutcome::written);
                // A byte-for-byte match, so a single differing row, sample or header byte fails
                // the case.
                EXPECT_EQ(bytesOf(streamed), bytesOf(whole))
                    << source.name << " -> " << output.what << ", " << threads << " threads";
            }
        }
    }
}

// Only the layouts whose rows the whole-image decoders keep as their library gives them are read
// row by row; the content decides the format, as it does for the whole-image decoders.
TEST_F(StreamedConversionTest, OnlyLayoutsReadExactlyAreReadRowByRow) {
    // A case with a chunk is otherwise built like a plain one; the chunk's content decides whether
    // libpng sees transparency.
    struct Case {
        const char* name;
        const char* extra;
        bool streams;
        const char* chunk = nullptr;          // a PNG chunk put in afterwards ...
        std::vector<std::uint8_t> data = {};  // ... with this content
    };
    const std::vector<Case> cases = {
        {"plain.tif", "-depth 16", true},
        {"plain.tiff.jpg-named.tiff", "-depth 8", true},
        {"alpha.tif", "-alpha set -channel A -evaluate set 50% +channel", false},
        {"tiled.tif", "-define tiff:tile-geometry=32x32", false},
        {"cmyk.tif", "-colorspace CMYK", false},
        {"planar.tif", "-interlace Plane", false},
        {"rgb8.png", "-define png:color-type=2 -depth 8", true},
        {"grey16.png", "-colorspace Gray -define png:color-type=0 -depth 16", true},
        {"png-named.jpg", "-define png:color-type=2 -depth 8 png:-| cat >", true},
        {"interlaced.png", "-define png:color-type=2 -depth 8 -interlace PNG", false},
        {"palette.png", "-colors 200 -define png:color-type=3", false},
        {"palette-trns.png", "-colors 200 -define png:color-type=3", false, "tRNS", {0, 128, 255}},
        {"rgb-trns.png", "-define png:color-type=2 -depth 8", false, "tRNS", {0, 0, 0, 0, 0, 128}},
        {"grey-trns.png", "-colorspace Gray -define png:color-type=0 -depth 8", false, "tRNS", {0, 0}},
        {"rgba.png", "-alpha set -channel A -evaluate set 50% +channel -define png:color-type=6", false},
        {"grey-alpha.png",
         "-alpha set -channel A -evaluate set 50% +channel -colorspace Gray "
         "-define png:color-type=4",
         false},
        {"grey1.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=1", false},
        {"photo.jpg", "-quality 90", true},
        {"grey.jpg", "-colorspace Gray", true},
        {"progressive.jpg", "-interlace JPEG", true},
        {"jpeg-named.png", "jpg:-| cat >", true},
        {"cmyk.jpg", "-colorspace CMYK", false},
    };
    // A row reader is expected exactly when `streams` is true, whatever the file's name says.
    for (const Case& c : cases) {
        const fs::path path = picture(c.name, c.extra);
        if (c.chunk != nullptr) {
            insertPNGChunk(path, c.chunk, c.data);
        }
        // Comparing with null covers both ways: a layout that should stream but does not, and one
        // that streams but should not.
        EXPECT_EQ(readerFor(path) != nullptr, c.streams) << c.name;
    }
    // A file that does not exist gives no reader rather than an exception.
    EXPECT_EQ(readerFor(dir / "in/missing.tif"), nullptr);
    // A TIFF named as a camera RAW goes to the RAW decoder, never row by row.
    fs::copy_file(dir / "in/plain.tif", dir / "in/plain.dng");
    // The bytes are those of a TIFF that streams as `plain.tif`, so only the RAW extension keeps
    // it from the row reader.
    EXPECT_EQ(readerFor(dir / "in/plain.dng"), nullptr);
    // A file cut inside its header is left to the whole-image decoder.
    for (const char* name : {"rgb8.png", "photo.jpg"}) {
        const std::vector<std::uint8_t> bytes = bytesOf(dir / "in" / name);
        // Keeps only the first 40 bytes of a file whose full copy streams.
        writeFileBytes(dir / "in/cut", {bytes.begin(), bytes.begin() + 40});
        EXPECT_EQ(readerFor(dir / "in/cut"), nullptr) << name;
    }
}

// The EXIF orientation is read as the whole-image road reads it: a turned JPEG reports its turn
// (and so never streams).
TEST_F(StreamedConversionTest, JPEGReadersReportTheFilesOrientation) {
    // Written upright first; exiftool then sets orientation 6 in place, with `-n` so the number is
    // written as it stands.
    const fs::path path = picture("turned.jpg", "-quality 90");
    ASSERT_EQ(
        std::system(("exiftool -q -overwrite_original -Orientation=6 -n '" + path.string() + "'").c_str()),
        0);
    const auto reader = readerFor(path);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->layout().orientation, 6u);
    // The reader and the whole-image decoder must agree, not only match the number written.
    EXPECT_EQ(reader->layout().orientation, decodeSource(path, rawExtensions(), false).orientation);
}

// A source damaged after its header fails on the strip road as the whole-image decoder fails on
// it, and leaves no output.
TEST_F(StreamedConversionTest, DamagedSourcesFailAsTheWholeImageDecoderFails) {
    struct Case {
        const char* name;
        const char* extra;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // Cuts to a share of the length, truncated: 0.6 of 10,000 bytes leaves 6,000.
    const auto cutAt = [](double part) {
        return [part](std::vector<std::uint8_t>& bytes) {
            bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * part));
        };
    };
    // `at` is the first letter of the first IDAT type, so `at[40]` lies in that chunk's data; XOR
    // with 0x55 always changes the byte.
    const auto breakIDAT = [](std::vector<std::uint8_t>& bytes) {
        const auto at = std::search(bytes.begin(), bytes.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
        at[40] = static_cast<std::uint8_t>(at[40] ^ 0x55);  // the chunk's CRC no longer matches
    };
    // Changes entry `index` (counted from the end when negative) of a strip list of a little-endian
    // TIFF: the StripOffsets (273) or StripByteCounts (279), as SHORT or LONG values held in a list
    // elsewhere.
    const auto changeStripEntry =
        [](std::uint16_t tag, int index,
           std::function<std::uint32_t(std::size_t fileSize, std::uint32_t)> change) {
            // The lambda keeps its own copies of tag, index and `change`, so it outlives the call
            // that built it.
            return [=](std::vector<std::uint8_t>& bytes) {
                // Reads `size` bytes little-endian: starting from the last byte, each step shifts
                // in the next lower one, so 08 00 00 00 gives 8.
                const auto read = [&](std::size_t at, int size) {
                    std::uint32_t value = 0;
                    for (int i = size - 1; i >= 0; --i) {
                        value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
                    }
                    return value;
                };
                // Bytes 4 to 7 of a TIFF header hold the offset of the first directory.
                const std::uint32_t directory = read(4, 4);
                // A directory starts with a two-byte entry count, followed by 12-byte entries:
                // tag, type, value count, then the values or the offset of their list.
                for (std::uint32_t entry = 0; entry < read(directory, 2); ++entry) {
                    const std::size_t at = directory + 2 + 12 * std::size_t{entry};
                    if (read(at, 2) != tag) {
                        continue;
                    }
                    const std::uint32_t count = read(at + 4, 4);
                    // Type 3 (SHORT) holds two bytes a value; any other type is read as four-byte
                    // LONG.
                    const int size = read(at + 2, 2) == 3 ? 2 : 4;
                    ASSERT_GT(count * static_cast<std::uint32_t>(size), 4u) << "values in a list elsewhere";
                    // A negative index counts from the end: with 19 strips, -1 picks entry 18.
                    const std::size_t item = index < 0 ? count - static_cast<std::uint32_t>(-index)
                                                       : static_cast<std::size_t>(index);
                    // The list's offset plus `size` bytes for each earlier entry gives the place
                    // of the chosen value.
                    const std::size_t place = read(at + 8, 4) + static_cast<std::size_t>(size) * item;
                    const std::uint32_t value = change(bytes.size(), read(place, size));
                    // A SHORT list cannot hold a value above 65535, so the written value must fit.
                    ASSERT_TRUE(size == 4 || value <= 0xFFFF);
                    // Written back little-endian, the order `read` uses.
                    for (int i = 0; i < size; ++i) {
                        bytes.at(place + static_cast<std::size_t>(i)) =
                            static_cast<std::uint8_t>(value >> (8 * i));
                    }
                    // Only the first entry with the tag is changed.
                    return;
                }
                // FAIL returns from this lambda only; the test then carries on with the bytes
                // unchanged.
                FAIL() << "no tag " << tag;
            };
        };
    // The last strip said to lie past the end of the file.
    const auto lastStripPastTheEnd = changeStripEntry(273, -1, [](std::size_t fileSize, std::uint32_t) {
        // An offset 1000 bytes past the end, whatever the file's size.
        return static_cast<std::uint32_t>(fileSize + 1000);
    });
    // The second strip said to hold one row (53 pixels of 16-bit RGB) less than its 16 rows; its
    // rows are all there all the same, followed by the next strip's.
    const auto secondStripShort =
        changeStripEntry(279, 1, [](std::size_t, std::uint32_t count) { return count - 53 * 6; });
    // The TIFF cases use 16 rows per strip so the picture has many strips for the damage to pick
    // from.
    const std::vector<Case> cases = {
        {"strip-past-end.tif", "-depth 16 -compress none -define tiff:rows-per-strip=16",
         lastStripPastTheEnd},
        {"strip-short.tif", "-depth 16 -compress none -define tiff:rows-per-strip=16", secondStripShort},
        {"cut.png", "-define png:color-type=2 -depth 16", cutAt(0.6)},
        {"bad-crc.png", "-define png:color-type=2 -depth 8", breakIDAT},
        {"cut.jpg", "-quality 95", cutAt(0.7)},
        {"cut-grey.jpg", "-colorspace Gray -quality 95", cutAt(0.5)},
    };
    // One output path shared by all cases; each run must leave it absent, so no file from one case
    // can hide another.
    const fs::path out = dir / "out/x";
    for (const Case& c : cases) {
        const fs::path path = picture(c.name, c.extra);
        std::vector<std::uint8_t> bytes = bytesOf(path);
        c.damage(bytes);
        writeFileBytes(path, bytes);
        // The whole-image decoder must throw too, so the streamed failure matches it and is not
        // merely stricter.
        EXPECT_THROW((void)decodeSource(path, rawExtensions(), false), ConversionError) << c.name;
        for (const OutputFormat format : {OutputFormat::jpeg, OutputFormat::png, OutputFormat::tiff16}) {
            for (const unsigned threads : {1u, 8u}) {
                const ScopedThreadBudget budget(threads);
                auto reader = readerFor(path);
                // The damage lies after the header, so a reader must still open; only the rows
                // then fail.
                ASSERT_NE(reader, nullptr) << c.name;
                EXPECT_THROW((void)encodeStreamed(*reader, format, EncodeSettings{}, out, {}),
                             ConversionError)
                    << c.name << ", " << threads << " threads";
                // Checked after each run, for each format and thread count, so a partial file from
                // any writer fails the case.
                EXPECT_FALSE(fs::exists(out)) << c.name;
            }
        }
    }
}

TEST(StreamedSettings, OnlySettingsWithoutAWholeImageStepStream) {
    // Default settings with only the format changed must stream, for each format the strip road
    // writes.
    OutputSettings base;
    for (const OutputFormat format : {OutputFormat::jpeg, OutputFormat::png, OutputFormat::tiff8,
                                      OutputFormat::tiff16, OutputFormat::webp}) {
        base.format = format;
        EXPECT_TRUE(settingsStreamRows(base)) << outputFileExtension(format);
    }
    // From here a JPEG base; each case changes one setting that needs the whole picture or a
    // format the strip road does not write.
    base.format = OutputFormat::jpeg;
    struct Case {
        const char* what;
        std::function<void(OutputSettings&)> change;
    };
    const std::vector<Case> cases = {
        {"heic output", [](OutputSettings& s) { s.format = OutputFormat::heic; }},
        {"avif output", [](OutputSettings& s) { s.format = OutputFormat::avif; }},
        {"jxl output", [](OutputSettings& s) { s.format = OutputFormat::jxl; }},
        {"resize",
         [](OutputSettings& s) {
             s.resizeEnabled = true;
             s.resizeLongEdge = 2048;
             s.resizeShortEdge = 1365;
         }},
        {"watermark", [](OutputSettings& s) { s.watermark.isEnabled = true; }},
        {"target size", [](OutputSettings& s) { s.targetSizeEnabled = true; }},
        {"cmyk", [](OutputSettings& s) { s.colorProfile = OutputColorProfile::cmyk; }},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so the changes never add up across cases.
        OutputSettings settings = base;
        c.change(settings);
        EXPECT_FALSE(settingsStreamRows(settings)) << c.what;
    }
}

// A damaged source fails the way the whole-image decoder does, and a stop ends the run, on the
// caller's thread alone and through the threaded ring; neither leaves an output.
TEST_F(StreamedConversionTest, ReadFailuresAndStopsEndTheRunWithoutOutput) {
    EncodeSettings settings;
    const fs::path out = dir / "out/x";
    for (const OutputFormat format : {OutputFormat::jpeg, OutputFormat::png, OutputFormat::tiff8,
                                      OutputFormat::tiff16, OutputFormat::webp}) {
        // Used only to name the format in failure messages.
        const std::string_view name = outputFileExtension(format);
        for (const unsigned threads : {1u, 2u, 8u}) {
            const ScopedThreadBudget budget(threads);
            // The first and last of 400 rows, a middle one, and rows 15 and 16, on either side of
            // a multiple of 16.
            for (const std::uint32_t failAt : {0u, 15u, 16u, 250u, 399u}) {
                FailingReader reader(400, failAt);
                EXPECT_THROW((void)encodeStreamed(reader, format, settings, out, {}), ConversionError)
                    << name << ", " << threads << " threads, row " << failAt;
                EXPECT_FALSE(fs::exists(out));
            }
            // The stop check answers true on its fourth call.
            int polls = 0;
            FailingReader reader(400, 1000);
            EXPECT_EQ(encodeStreamed(reader, format, settings, out, [&] { return ++polls > 3; }),
                      StreamedOutcome::stopped)
                << name;
            // Exactly four polls: the run ends at the first true answer and asks no more.
            EXPECT_EQ(polls, 4) << name;
            EXPECT_FALSE(fs::exists(out)) << name;
            // With the failing row at 1000 the 400 rows all arrive, so this run must write.
            FailingReader whole(400, 1000);
            EXPECT_EQ(encodeStreamed(whole, format, settings, out, {}), StreamedOutcome::written) << name;
            EXPECT_TRUE(fs::exists(out)) << name;
            // Removed so the next pass's checks that the file is absent start clean.
            fs::remove(out);
        }
    }
}

// The WebP writer gathers the whole picture, so it refuses, before reading a row, a picture its
// encoding would hold beyond the thread's memory budget (lossless encoding holds more than lossy);
// nothing is written.
TEST_F(StreamedConversionTest, TheWebPWriterRefusesAPictureBeyondTheMemoryBudget) {
    const fs::path out = dir / "out/x.webp";
    // 24 × 400 = 9,600 pixels.
    constexpr std::uint64_t kPixels = 24 * 400;  // FailingReader's picture
    struct Case {
        const char* what;
        bool lossless;
        std::uint64_t budget;
        bool written;
    };
    // Budgets of 4, 8 and 64 bytes a pixel come to 38,400, 76,800 and 614,400 bytes.
    const std::vector<Case> cases = {
        {"lossy, less than the ARGB picture alone", false, kPixels * 4, false},
        {"lossy, room for the picture and its YUV planes", false, kPixels * 8, true},
        {"lossless, the same room", true, kPixels * 8, false},
        {"lossless, ample room", true, kPixels * 64, true},
    };
    for (const Case& c : cases) {
        EncodeSettings settings;
        settings.lossless = c.lossless;
        FailingReader reader(400, 1000);
        // The memory budget holds only for this pass of the loop.
        const ScopedMemoryBudget budget(c.budget);
        if (c.written) {
            EXPECT_EQ(encodeStreamed(reader, OutputFormat::webp, settings, out, {}), StreamedOutcome::written)
                << c.what;
            EXPECT_TRUE(fs::exists(out)) << c.what;
        } else {
            // The error's text is checked for the picture's size, so a refusal that gives no size
            // fails the case.
            try {
                (void)encodeStreamed(reader, OutputFormat::webp, settings, out, {});
                // Reached only if no exception came: the picture was written though it should have
                // been refused.
                ADD_FAILURE() << c.what << ": written";
            } catch (const ConversionError& error) {
                EXPECT_NE(std::string(error.what()).find("Too large to convert: 24 × 400 pixels"),
                          std::string::npos)
                    << c.what << ": " << error.what();
            }
            EXPECT_FALSE(fs::exists(out)) << c.what;
        }
        // Removed after each case, written or not, so the next case's existence check starts
        // clean.
        fs::remove(out);
    }
}

// Through the per-file conversion: upright sources take the strip road and keep the whole road's
// resolution, profile and name; turned ones fall back to the whole road and come out turned.
TEST_F(StreamedConversionTest, ConvertFileStreamsUprightFilesAndTurnsTheOthers) {
    struct Case {
        const char* name;
        const char* extra;
        std::uint32_t exifOrientation;  // 0: none written
        OutputFormat format;
        bool turned;
    };
    // `turned.tif` carries its turn in the TIFF orientation tag and `turned.jpg` in EXIF
    // orientation 6; both must come out 301 wide and 53 tall.
    const std::vector<Case> cases = {
        {"upright.tif", "-depth 16 -density 240 -units PixelsPerInch", 0, OutputFormat::jpeg, false},
        {"turned.tif", "-depth 16 -orient RightTop -density 240 -units PixelsPerInch", 0, OutputFormat::jpeg,
         true},
        {"upright.png", "-define png:color-type=2 -depth 16 -density 240 -units PixelsPerInch", 0,
         OutputFormat::tiff16, false},
        {"upright.jpg", "-density 240 -units PixelsPerInch", 0, OutputFormat::png, false},
        {"turned.jpg", "-density 240 -units PixelsPerInch", 6, OutputFormat::tiff8, true},
    };
    ConversionPipeline pipeline;
    for (const Case& c : cases) {
        const fs::path source = picture(c.name, c.extra);
        if (c.exifOrientation != 0) {
            // Only cases with a non-zero orientation are changed by exiftool; the others keep what
            // the picture tool wrote.
            ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation=" +
                                   std::to_string(c.exifOrientation) + " -n '" + source.string() + "'")
                                      .c_str()),
                      0);
        }
        FileConversionJob job;
        job.settings.output.format = c.format;
        job.settings.output.colorProfile = OutputColorProfile::displayP3;
        job.settings.output.outputFolder = dir / "out";
        job.source = source;
        // The output folder and name come from the job's settings and the source's name, checked
        // just below.
        const FileConversionOutcome outcome = convertFile(job, pipeline);
        // An ASSERT, so a failed conversion reports its error text and never reaches the
        // dereferences below.
        ASSERT_TRUE(outcome.output) << c.name << ": " << outcome.errorText.value_or("");
        EXPECT_EQ(outcome.output->stem(), fs::path(c.name).stem()) << c.name;
        EXPECT_EQ(outcome.output->extension(), "." + std::string(outputFileExtension(c.format))) << c.name;
        const DecodedImage written = decodeSource(*outcome.output, rawExtensions(), false);
        // A source whose turn is kept in its file comes out with width and height swapped: 301 ×
        // 53 instead of 53 × 301.
        EXPECT_EQ(written.image.width(), c.turned ? 301u : 53u) << c.name;
        EXPECT_EQ(written.image.height(), c.turned ? 53u : 301u) << c.name;
        // 240 dpi is stored as 9,449 pixels per metre, which reads back as about 240.005, inside
        // the 0.01 allowed.
        EXPECT_NEAR(written.dpiX, 240.0f, 0.01f) << c.name;  // PNG keeps pixels per metre
        ASSERT_NE(written.colorSpace, nullptr) << c.name;
        // Compares the written profile, not only that one is present, against Display P3.
        EXPECT_TRUE(written.colorSpace->sameAs(*ColorSpace::displayP3())) << c.name;
    }
}

}  // namespace
}  // namespace ketro
