// The colour space a PNG's colour chunks describe: every file here is written by libpng with its
// chunks as raw bytes (valid or not), and its decoded samples, converted to linear sRGB, are
// checked against values computed from the chunks' own numbers.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/row_color_transform.h"
#include "codecs/png/png_decoder.h"
#include "codecs/png/png_row_reader.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fixed8 = std::array<std::uint32_t, 8>;

// ---- files written with libpng ----

struct RawChunk {
    std::string type;
    Bytes data;
};

Bytes bigEndian(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t value : values) {
        for (const unsigned shift : {24U, 16U, 8U, 0U}) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return out;
}

RawChunk gAMA(std::uint32_t value) {
    return {"gAMA", bigEndian({value})};
}

RawChunk cHRM(const Fixed8& v) {
    return {"cHRM", bigEndian({v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]})};
}

RawChunk sRGBChunk() {
    return {"sRGB", {0}};
}

RawChunk iCCP(const std::vector<std::uint8_t>& profile) {
    uLongf length = compressBound(static_cast<uLong>(profile.size()));
    Bytes packed(length);
    if (compress(packed.data(), &length, profile.data(), static_cast<uLong>(profile.size())) != Z_OK) {
        throw std::runtime_error("compress failed");
    }
    packed.resize(length);
    Bytes data{'t', 'e', 's', 't', 0, 0};
    data.insert(data.end(), packed.begin(), packed.end());
    return {"iCCP", data};
}

// Plain data for the guarded writer: libpng leaves it by longjmp on an error.
struct WriteJob {
    const std::uint16_t* samples;
    std::uint32_t width;
    int channels;
    const RawChunk* chunks;
    std::size_t chunkCount;
    Bytes* out;
};

extern "C" void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

extern "C" void flushNothing(png_structp /*png*/) {}

extern "C" void failWrite(png_structp png, png_const_charp /*message*/) {
    png_longjmp(png, 1);
}

extern "C" void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

bool writeGuarded(png_structp png, png_infop info, const WriteJob* job) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, job->out, &appendBytes, &flushNothing);
    png_set_IHDR(png, info, job->width, 1, 16, job->channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::size_t i = 0; i < job->chunkCount; ++i) {
        const RawChunk& chunk = job->chunks[i];
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type.c_str()), chunk.data.data(),
                        chunk.data.size());
    }
    png_set_swap(png);  // the samples are in host (little-endian) order
    png_write_row(png, reinterpret_cast<png_const_bytep>(job->samples));
    png_write_end(png, nullptr);
    return true;
}

/// A 16-bit PNG of one row of `samples` (grey or RGB), with `chunks` between IHDR and IDAT.
Bytes writePNG(const std::vector<std::uint16_t>& samples, int channels, const std::vector<RawChunk>& chunks) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &failWrite, &ignoreWarning);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    const WriteJob job{
        samples.data(), static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels)),
        channels,       chunks.data(),
        chunks.size(),  &out};
    const bool written = writeGuarded(png, info, &job);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw std::runtime_error("libpng could not write the test file");
    }
    return out;
}

// ---- the expected values, computed from the chunks ----

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 transform(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
        }
    }
    return out;
}

Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The cofactor of (c, r), from the cyclic neighbours.
            const int r1 = (c + 1) % 3;
            const int r2 = (c + 2) % 3;
            const int c1 = (r + 1) % 3;
            const int c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    return out;
}

Vec3 xyzOf(double x, double y) {
    return {x / y, 1.0, (1.0 - x - y) / y};
}

Mat3 diagonal(const Vec3& v) {
    return {Vec3{v[0], 0, 0}, Vec3{0, v[1], 0}, Vec3{0, 0, v[2]}};
}

// Linear RGB to XYZ of the space's own white.
Mat3 rgbToXYZ(const Chromaticities& c) {
    const Vec3 r = xyzOf(c.redX, c.redY);
    const Vec3 g = xyzOf(c.greenX, c.greenY);
    const Vec3 b = xyzOf(c.blueX, c.blueY);
    const Mat3 primaries{Vec3{r[0], g[0], b[0]}, Vec3{r[1], g[1], b[1]}, Vec3{r[2], g[2], b[2]}};
    const Vec3 scale = transform(inverse(primaries), xyzOf(c.whiteX, c.whiteY));
    return multiply(primaries, diagonal(scale));
}

// Bradford adaptation of XYZ from one white to another.
Mat3 bradford(const Vec3& from, const Vec3& to) {
    const Mat3 cone{Vec3{0.8951, 0.2664, -0.1614}, Vec3{-0.7502, 1.7135, 0.0367},
                    Vec3{0.0389, -0.0685, 1.0296}};
    const Vec3 a = transform(cone, from);
    const Vec3 b = transform(cone, to);
    return multiply(inverse(cone), multiply(diagonal({b[0] / a[0], b[1] / a[1], b[2] / a[2]}), cone));
}

double sRGBToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSRGB(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

Chromaticities chromaticitiesOf(const Fixed8& v) {
    return {v[0] / 1e5, v[1] / 1e5, v[2] / 1e5, v[3] / 1e5, v[4] / 1e5, v[5] / 1e5, v[6] / 1e5, v[7] / 1e5};
}

/// Linear sRGB of one stored pixel of a file with this gAMA and these chromaticities.
Vec3 expectedLinearSRGB(const Vec3& stored, std::uint32_t gamma, const Chromaticities& file) {
    Vec3 light{};
    for (int i = 0; i < 3; ++i) {
        light[i] = gamma == 45455 ? sRGBToLinear(stored[i]) : std::pow(stored[i], 100000.0 / gamma);
    }
    const Chromaticities& srgb = kSRGBChromaticities;
    const Mat3 adapt = bradford(xyzOf(file.whiteX, file.whiteY), xyzOf(srgb.whiteX, srgb.whiteY));
    return transform(inverse(rgbToXYZ(srgb)), transform(adapt, transform(rgbToXYZ(file), light)));
}

// ---- the table ----

// Mild colours, so that every one stays inside sRGB from the chromaticities below; white and a
// mid grey show the white point and the curve alone, the darkest the steep start of the curves.
const std::vector<std::uint16_t> kRGBSamples{65535, 65535, 65535, 32768, 32768, 32768, 40000, 30000,
                                             20000, 20000, 30000, 45000, 1000,  2000,  3000,  52000,
                                             50000, 47000, 300,   400,   500,   40,    40,    40};
const std::vector<std::uint16_t> kGreySamples{65535, 49152, 32768, 16384, 2000, 700, 300, 40, 0};

// A D50 white with primaries near sRGB's.
constexpr Fixed8 kOwnChromaticities{34570, 35850, 66000, 33000, 29000, 61000, 15000, 7000};
constexpr Fixed8 kSRGBFixed{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

struct ChunkCase {
    const char* name;
    int channels;
    std::uint32_t gamma;
    std::optional<Fixed8> chromaticities;
    /// False when the reader must drop the cHRM chunk and keep the sRGB primaries.
    bool chromaticitiesApply = true;
};

// How far 16-bit sRGB may be off: LittleCMS's 16-bit tables between spaces of different primaries
// miss by up to 0.5 % in the deepest shadows (a curve left unapplied misses by ten times that).
constexpr double kEncodedTolerance = 400.0;

class PngGammaChunks : public ::testing::TestWithParam<ChunkCase> {};

decoding::DecodedPixels decode(const Bytes& file) {
    return decoding::decodePNG(file);
}

Image linearSRGB(const Image& image) {
    ColorTransformOptions options;
    options.sampleType = SampleType::float32;
    options.intent = RenderingIntent::relativeColorimetric;
    return transformImage(image, ColorSpace::linearSRGB(), options);
}

TEST_P(PngGammaChunks, SamplesConvertAsTheChunksSay) {
    const ChunkCase& c = GetParam();
    std::vector<RawChunk> chunks{gAMA(c.gamma)};
    if (c.chromaticities) {
        chunks.push_back(cHRM(*c.chromaticities));
    }
    const std::vector<std::uint16_t>& samples = c.channels == 1 ? kGreySamples : kRGBSamples;
    const Bytes file = writePNG(samples, c.channels, chunks);
    const decoding::DecodedPixels decoded = decode(file);
    const std::uint32_t width = decoded.image.width();

    // Linear light in floating point, and the output conversions into 16-bit sRGB: the whole image
    // and the strip road's rows.
    const Image linear = linearSRGB(decoded.image);
    ASSERT_EQ(linear.channels(), 3);
    ColorTransformOptions deep;
    deep.sampleType = SampleType::uint16;
    const Image whole = transformImage(decoded.image, ColorSpace::sRGB(), deep);
    ASSERT_EQ(whole.channels(), 3);
    const RowColorTransform rowTransform(c.channels, SampleType::uint16, decoded.image.colorSpace(),
                                         ColorSpace::sRGB(), SampleType::uint16);
    std::vector<std::uint16_t> byRows(std::size_t{width} * 3);
    rowTransform.convert(decoded.image.row(0), decoded.image.rowBytes(),
                         reinterpret_cast<std::uint8_t*>(byRows.data()), rowTransform.outputRowBytes(width),
                         width, 1);

    // Grey takes the curve alone: its chromaticities do not apply.
    const Chromaticities primaries = c.chromaticities && c.chromaticitiesApply && c.channels == 3
                                         ? chromaticitiesOf(*c.chromaticities)
                                         : kSRGBChromaticities;
    const float* got = linear.rowAs<float>(0);
    const std::uint16_t* wholeRow = whole.rowAs<std::uint16_t>(0);
    for (std::uint32_t x = 0; x < width; ++x) {
        Vec3 stored{};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t at =
                std::size_t{x} * static_cast<std::size_t>(c.channels) + (c.channels == 1 ? 0 : i);
            stored[i] = samples[at] / 65535.0;
        }
        const Vec3 want = expectedLinearSRGB(stored, c.gamma, primaries);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t at = std::size_t{x} * 3 + i;
            ASSERT_GT(want[i], -1e-6) << "the table's colours must stay inside sRGB";
            ASSERT_LT(want[i], 1 + 1e-6) << "the table's colours must stay inside sRGB";
            EXPECT_NEAR(got[at], want[i], 2e-3) << "pixel " << x << " channel " << i;
            const double encoded = linearToSRGB(want[i]) * 65535.0;
            EXPECT_NEAR(wholeRow[at], encoded, kEncodedTolerance) << "pixel " << x << " channel " << i;
            EXPECT_NEAR(byRows[at], encoded, kEncodedTolerance) << "pixel " << x << " channel " << i;
        }
    }

    // The strip road reads the same colour space.
    testing::ScratchFolder folder;
    const std::filesystem::path path = folder / "chunks.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::unique_ptr<RowReader> rows = openPNGRowReader(path, nullptr);
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(rows->layout().colorSpace, nullptr);
    EXPECT_TRUE(rows->layout().colorSpace->sameAs(*decoded.image.colorSpace()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PngGammaChunks,
    ::testing::Values(ChunkCase{"rgb_gamma_1", 3, 100000, std::nullopt},
                      ChunkCase{"rgb_gamma_045455", 3, 45455, std::nullopt},
                      ChunkCase{"rgb_gamma_05", 3, 50000, std::nullopt},
                      ChunkCase{"rgb_gamma_22", 3, 220000, std::nullopt},
                      ChunkCase{"rgb_gamma_1_chrm", 3, 100000, kOwnChromaticities},
                      ChunkCase{"rgb_gamma_045455_chrm", 3, 45455, kOwnChromaticities},
                      ChunkCase{"rgb_gamma_05_chrm", 3, 50000, kOwnChromaticities},
                      ChunkCase{"rgb_gamma_22_chrm", 3, 220000, kOwnChromaticities},
                      ChunkCase{"grey_gamma_1", 1, 100000, std::nullopt},
                      ChunkCase{"grey_gamma_045455", 1, 45455, std::nullopt},
                      ChunkCase{"grey_gamma_05", 1, 50000, std::nullopt},
                      ChunkCase{"grey_gamma_22_chrm", 1, 220000, kOwnChromaticities},
                      // Chromaticities that make no sense are dropped; the gamma stays, with sRGB's.
                      ChunkCase{"rgb_gamma_1_chrm_over_31_bits", 3, 100000,
                                Fixed8{0xFFFFFFFFU, 32900, 64000, 33000, 30000, 60000, 15000, 6000}, false},
                      ChunkCase{"rgb_gamma_1_chrm_zero", 3, 100000, Fixed8{}, false},
                      ChunkCase{"rgb_gamma_05_white_outside_primaries", 3, 50000,
                                Fixed8{70000, 29000, 64000, 33000, 30000, 60000, 15000, 6000}, false},
                      ChunkCase{"rgb_gamma_22_primaries_on_one_line", 3, 220000,
                                Fixed8{31270, 32900, 60000, 30000, 40000, 40000, 20000, 50000}, false},
                      ChunkCase{"rgb_gamma_1_x_plus_y_over_1", 3, 100000,
                                Fixed8{31270, 32900, 90000, 90000, 30000, 60000, 15000, 6000}, false}),
    [](const ::testing::TestParamInfo<ChunkCase>& param) { return std::string(param.param.name); });

// What reads exactly as an untagged file did: the same colour space bytes, so the same output.
struct SameAsUntagged {
    const char* name;
    int channels;
    std::vector<RawChunk> chunks;
};

TEST(PngColorChunks, ReadAsUntaggedWhenTheChunksSaySRGBOrTheGammaMakesNoSense) {
    const std::vector<SameAsUntagged> cases{
        {"no colour chunk", 3, {}},
        {"gAMA 1/2.2", 3, {gAMA(45455)}},
        {"gAMA 1/2.2 with sRGB's chromaticities", 3, {gAMA(45455), cHRM(kSRGBFixed)}},
        {"grey gAMA 1/2.2 with other chromaticities", 1, {gAMA(45455), cHRM(kOwnChromaticities)}},
        {"sRGB chunk over gAMA 1 and other chromaticities",
         3,
         {sRGBChunk(), gAMA(100000), cHRM(kOwnChromaticities)}},
        {"gAMA 0", 3, {gAMA(0)}},
        {"grey gAMA 0", 1, {gAMA(0)}},
        {"gAMA 0 with chromaticities", 3, {gAMA(0), cHRM(kOwnChromaticities)}},
        {"gAMA 1, libpng's smallest less one", 3, {gAMA(15)}},
    };
    for (const SameAsUntagged& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> samples = c.channels == 1 ? kGreySamples : kRGBSamples;
        const decoding::DecodedPixels decoded = decode(writePNG(samples, c.channels, c.chunks));
        const auto untagged = c.channels == 1 ? ColorSpace::graySRGB() : ColorSpace::sRGB();
        ASSERT_NE(decoded.image.colorSpace(), nullptr);
        EXPECT_TRUE(decoded.image.colorSpace()->sameAs(*untagged));
    }
}

TEST(PngColorChunks, EmbeddedProfileOutweighsGammaAndChromaticities) {
    const auto p3 = ColorSpace::displayP3();
    const decoding::DecodedPixels decoded =
        decode(writePNG(kRGBSamples, 3, {gAMA(100000), cHRM(kOwnChromaticities), iCCP(p3->iccData())}));
    ASSERT_NE(decoded.image.colorSpace(), nullptr);
    EXPECT_TRUE(decoded.image.colorSpace()->sameAs(*p3));
}

TEST(PngColorChunks, ExtremeGammasConvertWithoutFailing) {
    for (const std::uint32_t gamma : {16U, 1000U, 1000000U, 625000000U, 0x7FFFFFFFU, 0xFFFFFFFFU}) {
        SCOPED_TRACE(gamma);
        for (const int channels : {1, 3}) {
            const decoding::DecodedPixels decoded =
                decode(writePNG(channels == 1 ? kGreySamples : kRGBSamples, channels, {gAMA(gamma)}));
            ColorTransformOptions options;
            options.sampleType = SampleType::uint16;
            const Image srgb = transformImage(decoded.image, ColorSpace::sRGB(), options);
            EXPECT_EQ(srgb.width(), decoded.image.width());
            // And back, as an output that keeps the source's space converts into it.
            const Image back = transformImage(srgb, decoded.image.colorSpace(), options);
            EXPECT_EQ(back.width(), decoded.image.width());
        }
    }
}

}  // namespace
}  // namespace ketro
