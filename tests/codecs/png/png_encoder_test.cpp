/*
 * Tests PNGEncoder end to end. Each test encodes an Image into a per-test temporary folder and
 * reads the bytes back with its own chunk walker, with zlib, with libpng's simplified reader or
 * with Exiv2. The fixture's picture builds small 8- or 16-bit RGB or RGBA images with known
 * samples, so the checks can name exact values: the chunk order and contents after IHDR, the bit
 * depth and colour type chosen from the source and the settings, the row filters and how they
 * undo, and the Exif properties carried through.
 */
#include "codecs/png/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <exiv2/exiv2.hpp>
#include <fstream>
#include <iterator>
#include <set>

#include "codecs/core/color_space.h"
#include "codecs/core/image.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/image_properties.h"
#include "model/uuid.h"

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Chunk {
    std::string type;
    Bytes data;
};

std::vector<Chunk> chunksOf(const Bytes& png) {
    std::vector<Chunk> chunks;
    std::size_t p = 8;
    while (p + 12 <= png.size()) {
        const std::uint32_t length = (std::uint32_t{png[p]} << 24) | (std::uint32_t{png[p + 1]} << 16) |
                                     (std::uint32_t{png[p + 2]} << 8) | png[p + 3];
        // A chunk whose declared data runs past the end stops the walk, so each returned chunk
        // holds all of its data.
        if (p + 12 + length > png.size()) {
            break;
        }
        // The data starts after the 4-byte length and the 4-byte type; the CRC that follows it is
        // skipped and not checked.
        chunks.push_back({std::string(reinterpret_cast<const char*>(png.data() + p + 4), 4),
                          Bytes(png.begin() + static_cast<std::ptrdiff_t>(p + 8),
                                png.begin() + static_cast<std::ptrdiff_t>(p + 8 + length))});
        p += 12 + length;
    }
    return chunks;
}

std::uint32_t bigEndian(const Bytes& data, std::size_t at) {
    return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
           (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
}

/// The profile inside an iCCP chunk's data.
Bytes profileOf(const Chunk& iccp, std::size_t expectedSize) {
    // The data begins with the encoder's 11-byte name, its zero separator and the compression
    // method byte, so the zlib stream starts at 13.
    const std::size_t start = 11 + 2;
    // The buffer holds only expectedSize bytes. A larger profile makes uncompress fail and an
    // empty result come back, and the caller's comparison then fails.
    Bytes profile(expectedSize);
    uLongf length = static_cast<uLongf>(profile.size());
    if (uncompress(profile.data(), &length, iccp.data.data() + start,
                   static_cast<uLong>(iccp.data.size() - start)) != Z_OK) {
        return {};
    }
    profile.resize(length);
    return profile;
}

class PNGEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh folder named with a random UUID, and TearDown removes it with
        // everything in it.
        folder_ = std::filesystem::temp_directory_path() / ("ketro-png-test-" + Uuid::random().uuidString());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    Bytes encode(const Image& image, const EncodeSettings& settings) {
        const auto path = folder_ / "out.png";
        // Removes a file left by an earlier call in the same test, so a failed encode cannot be
        // read back as the old bytes.
        std::filesystem::remove(path);
        PNGEncoder().encode(image, path, settings);
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // 20 by 10 pixels in sRGB, with straight alpha only when there are four channels. Colour
    // samples grow with x: 8-bit x*10+c reaches 193 at x=19, and 16-bit x*3000+c reaches 57003,
    // both within range.
    static Image picture(int channels, SampleType type, std::uint8_t alpha = 255) {
        Image image(20, 10, channels, type, channels == 4 ? AlphaMode::straight : AlphaMode::none,
                    ColorSpace::sRGB());
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            for (std::uint32_t x = 0; x < image.width(); ++x) {
                for (int c = 0; c < channels; ++c) {
                    const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                    const bool isAlpha = channels == 4 && c == 3;
                    if (type == SampleType::uint8) {
                        image.row(y)[i] = isAlpha ? alpha : static_cast<std::uint8_t>(x * 10 + c);
                    } else {
                        // Multiplying by 257 spreads the 8-bit alpha over 16 bits, so 255 becomes
                        // 65535.
                        image.rowAs<std::uint16_t>(y)[i] = isAlpha ? static_cast<std::uint16_t>(alpha * 257)
                                                                   : static_cast<std::uint16_t>(x * 3000 + c);
                    }
                }
            }
        }
        return image;
    }

    std::filesystem::path folder_;
};

TEST_F(PNGEncoderTest, ProfileAndDensityFollowIHDRAndNothingContradictsThem) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::adobeRGB;
    // 72 dpi is 2835 pixels per metre, which the pHYs checks below expect.
    settings.dpi = 72;
    const auto chunks = chunksOf(encode(picture(3, SampleType::uint8), settings));
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data[8], 8);  // bit depth
    EXPECT_EQ(chunks[0].data[9], 2);  // RGB
    EXPECT_EQ(chunks[1].type, "iCCP");
    EXPECT_EQ(std::string(chunks[1].data.begin(), chunks[1].data.begin() + 12),
              std::string("ICC Profile\0", 12));
    const auto& icc = ColorSpace::adobeRGB()->iccData();
    EXPECT_EQ(profileOf(chunks[1], icc.size()), icc);
    EXPECT_EQ(chunks[2].type, "pHYs");
    EXPECT_EQ(bigEndian(chunks[2].data, 0), 2835u);
    EXPECT_EQ(bigEndian(chunks[2].data, 4), 2835u);
    EXPECT_EQ(chunks[2].data[8], 1);
    // Counts iCCP and pHYs together; a total of 2, together with the positions checked above,
    // means neither chunk is repeated.
    int profiles = 0;
    for (const auto& chunk : chunks) {
        // None of these chunks may sit beside the embedded profile.
        EXPECT_NE(chunk.type, "sRGB");
        EXPECT_NE(chunk.type, "gAMA");
        EXPECT_NE(chunk.type, "cHRM");
        profiles += chunk.type == "iCCP" || chunk.type == "pHYs" ? 1 : 0;
    }
    EXPECT_EQ(profiles, 2);
}

TEST_F(PNGEncoderTest, NoDensityMeansNoPhysChunk) {
    const auto chunks = chunksOf(encode(picture(3, SampleType::uint8), EncodeSettings{}));
    for (const auto& chunk : chunks) {
        EXPECT_NE(chunk.type, "pHYs");
    }
    // Default settings still embed a profile right after IHDR.
    EXPECT_EQ(chunks[1].type, "iCCP");
}

TEST_F(PNGEncoderTest, DepthAndAlphaFollowTheSourceAndTheSettings) {
    // Source channels, sample type, alpha value and bits per component, then the high-depth
    // setting, and finally the IHDR bit depth and colour type expected.
    struct Case {
        int channels;
        SampleType type;
        std::uint8_t alpha;
        int sourceBits;
        bool high;
        int depth;
        int colorType;
    };
    // The last case shows that pngHighBitDepth alone does not raise an 8-bit source to 16 bits.
    const std::vector<Case> cases = {
        {3, SampleType::uint8, 255, 8, false, 8, 2},
        {4, SampleType::uint8, 255, 8, false, 8, 2},    // opaque alpha is dropped
        {4, SampleType::uint8, 100, 8, false, 8, 6},    // transparency is kept
        {3, SampleType::uint16, 255, 16, true, 16, 6},  // 16-bit keeps an alpha channel
        {3, SampleType::uint16, 255, 16, false, 8, 2},
        {3, SampleType::uint8, 255, 8, true, 8, 2},
    };
    for (const Case& c : cases) {
        EncodeSettings settings;
        settings.sourceBitsPerComponent = c.sourceBits;
        settings.pngHighBitDepth = c.high;
        const auto chunks = chunksOf(encode(picture(c.channels, c.type, c.alpha), settings));
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(chunks[0].data[8], c.depth) << c.channels << "/" << c.sourceBits;
        EXPECT_EQ(chunks[0].data[9], c.colorType) << c.channels << "/" << c.sourceBits;
    }
}

TEST_F(PNGEncoderTest, PixelsAndAlphaSurviveARoundTrip) {
    const Image source = picture(4, SampleType::uint8, 100);
    const Bytes bytes = encode(source, EncodeSettings{});
    // Asking the simplified reader for PNG_FORMAT_RGBA yields 8-bit straight RGBA, so a byte-equal
    // match of all 20*10*4 = 800 bytes shows the alpha of 100 came back unchanged next to its
    // colours.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGBA;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    ASSERT_EQ(pixels.size(), source.byteSize());
    EXPECT_EQ(pixels, Bytes(source.data(), source.data() + source.byteSize()));
}

// Noise on top, smooth ramps below: rows pick different filters, and every one must decode back.
TEST_F(PNGEncoderTest, FilteredRowsDecodeToTheExactSamples) {
    struct Case {
        SampleType type;
        std::uint8_t alpha;
        bool high;
        png_uint_32 format;
    };
    const std::vector<Case> cases = {
        {SampleType::uint8, 255, false, PNG_FORMAT_RGB},
        {SampleType::uint8, 90, false, PNG_FORMAT_RGBA},
        {SampleType::uint16, 90, true, PNG_FORMAT_LINEAR_RGB_ALPHA},
    };
    for (const Case& c : cases) {
        // Only the format sets the channel count: RGB gives 3, and both alpha formats give 4.
        const int channels = c.format == PNG_FORMAT_RGB ? 3 : 4;
        Image source(67, 40, channels, c.type, channels == 4 ? AlphaMode::straight : AlphaMode::none,
                     ColorSpace::sRGB());
        // A linear congruential generator fills rows 0 to 19 with noise; rows from 20 on are
        // smooth ramps of x, y and channel.
        std::uint32_t state = 12345;
        for (std::uint32_t y = 0; y < source.height(); ++y) {
            for (std::uint32_t x = 0; x < source.width(); ++x) {
                for (int ch = 0; ch < channels; ++ch) {
                    state = state * 1664525u + 1013904223u;
                    const std::uint32_t value = y < 20 ? state >> 16 : (x * 977 + y * 131 + ch * 50) & 0xFFFF;
                    const std::size_t i = static_cast<std::size_t>(x) * channels + ch;
                    const bool isAlpha = ch == 3;
                    if (c.type == SampleType::uint8) {
                        source.row(y)[i] = isAlpha ? c.alpha : static_cast<std::uint8_t>(value >> 8);
                    } else {
                        source.rowAs<std::uint16_t>(y)[i] =
                            static_cast<std::uint16_t>(isAlpha ? c.alpha * 257 : value);
                    }
                }
            }
        }
        EncodeSettings settings;
        settings.sourceBitsPerComponent = c.type == SampleType::uint8 ? 8 : 16;
        settings.pngHighBitDepth = c.high;
        const Bytes bytes = encode(source, settings);

        Bytes idat;
        for (const auto& chunk : chunksOf(bytes)) {
            if (chunk.type == "IDAT") {
                idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
            }
        }
        // Each row inflates to a filter-type byte followed by its samples, hence one extra byte
        // per row.
        Bytes raw((source.rowBytes() + 1) * source.height());
        uLongf length = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(raw.data(), &length, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
        // The inflated length must be the full size, one filter byte plus rowBytes for every row.
        ASSERT_EQ(length, raw.size());
        std::set<std::uint8_t> filters;
        for (std::uint32_t y = 0; y < source.height(); ++y) {
            filters.insert(raw[(source.rowBytes() + 1) * y]);
        }
        // At least two distinct filter types must appear across the rows, and no type may be above
        // 4, the highest PNG defines.
        EXPECT_GE(filters.size(), 2u) << channels;
        EXPECT_LE(*filters.rbegin(), 4);

        // Undo the filters as a decoder does and compare with the samples in PNG byte order.
        const std::size_t rowBytes = source.rowBytes();
        const std::size_t bpp = source.bytesPerPixel();
        // Zeros stand in for the row above the first row, as the Up, Average and Paeth filters
        // expect.
        Bytes previous(rowBytes, 0);
        for (std::uint32_t y = 0; y < source.height(); ++y) {
            const std::uint8_t type = raw[(rowBytes + 1) * y];
            std::uint8_t* row = raw.data() + (rowBytes + 1) * y + 1;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                // a is the byte one pixel to the left, b the byte above, and cc the byte above and
                // to the left; each is zero outside the image.
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = previous[i];
                const int cc = i >= bpp ? previous[i - bpp] : 0;
                const int p = a + b - cc;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - cc);
                // Paeth picks whichever of a, b and cc lies closest to a+b-cc, preferring a and
                // then b on ties.
                const int paeth = pa <= pb && pa <= pc ? a : (pb <= pc ? b : cc);
                const int predictor = type == 1   ? a
                                      : type == 2 ? b
                                      : type == 3 ? (a + b) / 2
                                      : type == 4 ? paeth
                                                  : 0;
                // The cast wraps the sum modulo 256, as PNG filter arithmetic does.
                row[i] = static_cast<std::uint8_t>(row[i] + predictor);
            }
            Bytes expected(source.row(y), source.row(y) + rowBytes);
            // PNG stores 16-bit samples big-endian, so swapping each byte pair of the host-order
            // row gives the expected bytes; this holds on a little-endian host.
            if (c.type == SampleType::uint16) {
                for (std::size_t i = 0; i + 1 < rowBytes; i += 2) {
                    std::swap(expected[i], expected[i + 1]);
                }
            }
            ASSERT_EQ(Bytes(row, row + rowBytes), expected) << channels << " row " << y;
            // The next row's filters refer to this restored row, not to its filtered bytes.
            previous.assign(row, row + rowBytes);
        }
        if (c.type == SampleType::uint16) {
            continue;  // the simplified reader below converts 16-bit samples
        }

        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        image.format = c.format;
        Bytes pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(pixels.size(), source.byteSize());
        EXPECT_EQ(pixels, Bytes(source.data(), source.data() + source.byteSize())) << channels;
    }
}

TEST_F(PNGEncoderTest, SixteenBitSamplesAreKept) {
    const Image source = picture(3, SampleType::uint16);
    EncodeSettings settings;
    settings.sourceBitsPerComponent = 16;
    settings.pngHighBitDepth = true;
    const Bytes bytes = encode(source, settings);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    // The linear flag reports that the file holds 16-bit samples.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_LINEAR);
    // begin_read allocates resources that only finish_read would release, so they are freed here.
    png_image_free(&image);
    // IDAT holds big-endian samples: inflate the first row and compare (filter byte first).
    Bytes idat;
    for (const auto& chunk : chunksOf(bytes)) {
        if (chunk.type == "IDAT") {
            idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
        }
    }
    // Three 16-bit channels with high depth come out with alpha (colour type 6 in the depth test).
    // Each of the 20 pixels then takes 4 channels of 2 bytes, 160 bytes plus the filter byte, over
    // 10 rows.
    Bytes raw(static_cast<std::size_t>(1 + 20 * 8) * 10);
    uLongf length = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &length, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
    if (raw[0] == 0) {  // unfiltered first row
        // Pixel 1's red starts after the filter byte and pixel 0's 8 bytes; picture set it to
        // 1*3000+0 = 3000, stored high byte first.
        const std::uint16_t red1 = static_cast<std::uint16_t>((raw[1 + 8] << 8) | raw[1 + 9]);
        EXPECT_EQ(red1, 3000);
    }
}

TEST_F(PNGEncoderTest, ExifCarriesTheEditedProperties) {
    ImageProperties tiff;
    tiff["Artist"] = "Someone";
    ImageProperties properties;
    // The Artist value sits in a dictionary under the {TIFF} key, which is the shape
    // exifProperties is given in.
    properties["{TIFF}"] = tiff;
    EncodeSettings settings;
    settings.exifProperties = std::make_shared<const ImageProperties>(properties);
    settings.dpi = 300;
    const Bytes bytes = encode(picture(3, SampleType::uint8), settings);
    const auto chunks = chunksOf(bytes);
    // With Exif present, the profile and the density still come first after IHDR.
    EXPECT_EQ(chunks[1].type, "iCCP");
    EXPECT_EQ(chunks[2].type, "pHYs");
    // 300 dpi is 11811.02 pixels per metre, rounded to 11811.
    EXPECT_EQ(bigEndian(chunks[2].data, 0), 11811u);
    // Exiv2 parses the encoded bytes from memory and must find the Artist in their Exif data.
    auto image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
    ASSERT_NE(found, image->exifData().end());
    EXPECT_EQ(found->toString(), "Someone");
}

}  // namespace
}  // namespace ketro
