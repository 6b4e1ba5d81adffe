/*
 * Writes synthetic TIFFs with writeTiffFixture into a scratch directory and checks what decodeTIFF
 * returns. A TiffFixture holds the tags plus a per-sample function, and that function both fills
 * the file and gives the expected value. Most checks therefore compare decoded samples with it
 * directly. The cases cover the direct reader's strip, tile and planar layouts, alpha and grey
 * kinds, and layouts read through libtiff's RGBA reader. They also cover orientation, resolution
 * units, ICC profiles, and CMYK and CIE L*a*b* conversion to sRGB. The last test takes files that
 * must fail with the read-failed exception and write nothing to stderr.
 */
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "decoder_test_support.h"
#include "tiff_fixture_writer.h"

namespace ketro {
namespace {

using testing::DecoderScratch;
using testing::sample16;
using testing::sample8;
using testing::throwsReadFailed;
using testing::TiffFixture;
using testing::writeTiffFixture;

// Deterministic 8-bit pattern in which neighbouring pixels and the three samples of a pixel
// differ, so a swapped row, column or channel shows up; (2, 1, 2) gives (26 + 29 + 142) % 256 =
// 197.
std::uint32_t pattern8(std::uint32_t x, std::uint32_t y, std::uint16_t s) {
    return (x * 13 + y * 29 + s * 71) % 256;
}
// Same idea over the full 16-bit range, so the low byte varies too and a byte-order slip changes
// the value; (1, 0, 1) gives 977 + 17011 = 17988.
std::uint32_t pattern16(std::uint32_t x, std::uint32_t y, std::uint16_t s) {
    return (x * 977 + y * 3001 + s * 17011) % 65536;
}

class TiffDecoderTest : public ::testing::Test {
  protected:
    // Returns the scratch path, so a test can decode the file it has just written in one
    // expression.
    std::filesystem::path write(const std::string& name, const TiffFixture& fixture) {
        const auto path = scratch_ / name;
        writeTiffFixture(path, fixture);
        return path;
    }

    DecoderScratch scratch_;
};

// Every layout the direct reader takes: all samples come back exactly, at the source's depth.
TEST_F(TiffDecoderTest, DirectLayoutsKeepEverySample) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint16_t planar;
        bool tiled;
    };
    const std::array<Case, 6> cases{{
        {"striped 8-bit", 8, PLANARCONFIG_CONTIG, false},
        {"striped 16-bit", 16, PLANARCONFIG_CONTIG, false},
        {"tiled 8-bit", 8, PLANARCONFIG_CONTIG, true},
        {"tiled 16-bit", 16, PLANARCONFIG_CONTIG, true},
        {"planar striped 16-bit", 16, PLANARCONFIG_SEPARATE, false},
        {"planar tiled 8-bit", 8, PLANARCONFIG_SEPARATE, true},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffFixture f;
        f.width = 21;  // not a multiple of the tile size
        f.height = 18;
        f.bitsPerSample = c.bits;
        f.planar = c.planar;
        f.tiled = c.tiled;
        // 16-bit cases use pattern16 so that values above 255 must survive.
        f.sample = c.bits == 16 ? pattern16 : pattern8;
        const DecodedImage decoded = decodeTIFF(write("direct.tif", f));
        ASSERT_EQ(decoded.image.width(), 21u);
        ASSERT_EQ(decoded.image.height(), 18u);
        ASSERT_EQ(decoded.image.channels(), 3);
        EXPECT_EQ(decoded.image.sampleType(), c.bits == 16 ? SampleType::uint16 : SampleType::uint8);
        EXPECT_EQ(decoded.bitsPerComponent, c.bits);
        EXPECT_EQ(decoded.orientation, 1u);
        EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        // Counting mismatches turns a broken layout into one failure line instead of one per
        // sample (21 × 18 × 3 = 1134).
        int wrong = 0;
        for (std::uint32_t y = 0; y < 18; ++y) {
            for (std::uint32_t x = 0; x < 21; ++x) {
                for (int s = 0; s < 3; ++s) {
                    const unsigned expected = f.sample(x, y, static_cast<std::uint16_t>(s));
                    const unsigned actual =
                        c.bits == 16 ? sample16(decoded.image, x, y, s) : sample8(decoded.image, x, y, s);
                    wrong += expected != actual ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Grey plus alpha keeps two channels with straight alpha. Associated alpha is reported as
// premultiplied, and its colour samples (60 under alpha 128) come back as stored, not divided out.
// An unspecified extra sample is dropped, leaving three channels without alpha. MinIsWhite grey is
// inverted, so a stored 1000 reads as 65535 − 1000 = 64535.
TEST_F(TiffDecoderTest, ExtraSamplesAndGreyKinds) {
    TiffFixture greyAlpha;
    greyAlpha.samplesPerPixel = 2;
    greyAlpha.photometric = PHOTOMETRIC_MINISBLACK;
    greyAlpha.extraSample = EXTRASAMPLE_UNASSALPHA;
    greyAlpha.sample = [](std::uint32_t x, std::uint32_t, std::uint16_t s) {
        // Grey is 40 + x, so (3, 1) must read 43, which shows the grey sample comes before alpha.
        return s == 0 ? 40u + x : 200u;
    };
    const DecodedImage ga = decodeTIFF(write("grey-alpha.tif", greyAlpha));
    ASSERT_EQ(ga.image.channels(), 2);
    EXPECT_EQ(ga.image.alphaMode(), AlphaMode::straight);
    EXPECT_TRUE(ga.colorSpace->sameAs(*ColorSpace::graySRGB()));
    EXPECT_EQ(sample8(ga.image, 3, 1, 0), 43u);
    EXPECT_EQ(sample8(ga.image, 3, 1, 1), 200u);

    TiffFixture premultiplied;
    premultiplied.samplesPerPixel = 4;
    premultiplied.extraSample = EXTRASAMPLE_ASSOCALPHA;
    premultiplied.sample = [](std::uint32_t, std::uint32_t, std::uint16_t s) { return s == 3 ? 128u : 60u; };
    const DecodedImage pm = decodeTIFF(write("assoc.tif", premultiplied));
    ASSERT_EQ(pm.image.channels(), 4);
    EXPECT_EQ(pm.image.alphaMode(), AlphaMode::premultiplied);
    EXPECT_EQ(sample8(pm.image, 0, 0, 0), 60u);

    // Copies the premultiplied fixture and changes only the extra-sample kind.
    TiffFixture unspecified = premultiplied;
    unspecified.extraSample = EXTRASAMPLE_UNSPECIFIED;
    const DecodedImage un = decodeTIFF(write("extra.tif", unspecified));
    EXPECT_EQ(un.image.channels(), 3);
    EXPECT_FALSE(un.image.hasAlpha());

    TiffFixture white;
    white.samplesPerPixel = 1;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    white.bitsPerSample = 16;
    white.sample = [](std::uint32_t, std::uint32_t, std::uint16_t) { return 1000u; };
    const DecodedImage mw = decodeTIFF(write("miniswhite.tif", white));
    ASSERT_EQ(mw.image.channels(), 1);
    EXPECT_EQ(sample16(mw.image, 1, 1, 0), 64535u);
}

// Layouts that only libtiff's RGBA reader understands come out at 8 bits with the right values.
TEST_F(TiffDecoderTest, RGBAReaderLayoutsDecodeCorrectly) {
    // A 1-bit checkerboard 13 pixels wide, so rows do not end on a byte boundary; at row 1 the
    // stored bit is (x + 1) % 2, and under MinIsBlack a 1 must expand to 255.
    TiffFixture bilevel;
    bilevel.samplesPerPixel = 1;
    bilevel.bitsPerSample = 1;
    bilevel.photometric = PHOTOMETRIC_MINISBLACK;
    bilevel.width = 13;
    bilevel.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x + y) % 2; };
    const DecodedImage bw = decodeTIFF(write("bilevel.tif", bilevel));
    ASSERT_EQ(bw.image.channels(), 1);
    EXPECT_EQ(bw.bitsPerComponent, 8);
    for (std::uint32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(sample8(bw.image, x, 1, 0), (x + 1) % 2 == 1 ? 255u : 0u) << x;
    }

    // 4-bit grey scales by 255 / 15 = 17, so the value 5 at x = 5 reads 85.
    TiffFixture nibble = bilevel;
    nibble.bitsPerSample = 4;
    nibble.sample = [](std::uint32_t x, std::uint32_t, std::uint16_t) { return x % 16; };
    const DecodedImage n4 = decodeTIFF(write("grey4.tif", nibble));
    EXPECT_EQ(sample8(n4.image, 5, 2, 0), 85u);

    TiffFixture palette;
    palette.samplesPerPixel = 1;
    palette.bitsPerSample = 8;
    palette.photometric = PHOTOMETRIC_PALETTE;
    // TIFF colour maps hold three 256-entry tables of 16-bit values, all reds, then greens, then
    // blues; multiplying by 257 spreads an 8-bit level over 16 bits, and it must read back as that
    // level.
    palette.palette.assign(3 * 256, 0);
    palette.palette[7] = 200 * 257;       // red of entry 7
    palette.palette[256 + 7] = 10 * 257;  // green
    palette.palette[512 + 7] = 90 * 257;  // blue
    palette.sample = [](std::uint32_t, std::uint32_t, std::uint16_t) { return 7u; };
    const DecodedImage pal = decodeTIFF(write("palette.tif", palette));
    ASSERT_EQ(pal.image.channels(), 3);
    EXPECT_EQ(sample8(pal.image, 2, 2, 0), 200u);
    EXPECT_EQ(sample8(pal.image, 2, 2, 1), 10u);
    EXPECT_EQ(sample8(pal.image, 2, 2, 2), 90u);
}

// Every orientation is reported as stored, on the direct and the RGBA path, and the pixels stay
// as stored: (0, 0) of the result is (0, 0) of the file.
TEST_F(TiffDecoderTest, EveryOrientationIsReportedAndNotApplied) {
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        TiffFixture direct;
        direct.width = 20;
        direct.height = 10;
        direct.orientation = orientation;
        // Even tag values use tiles and odd ones strips, so both direct layouts meet several
        // orientations.
        direct.tiled = orientation % 2 == 0;
        direct.sample = pattern8;
        const DecodedImage d = decodeTIFF(write("o.tif", direct));
        EXPECT_EQ(d.orientation, orientation);
        EXPECT_EQ(d.image.width(), 20u);
        EXPECT_EQ(sample8(d.image, 0, 0, 0), pattern8(0, 0, 0));
        EXPECT_EQ(sample8(d.image, 19, 9, 1), pattern8(19, 9, 1));

        // 4-bit grey sends the copy down the RGBA reader; with (x + 3y) % 16 scaled by 17, (1, 0)
        // reads 17 and (0, 1) reads 51, which pins down the axes of the unrotated result.
        TiffFixture grey4 = direct;
        grey4.samplesPerPixel = 1;
        grey4.photometric = PHOTOMETRIC_MINISBLACK;
        grey4.bitsPerSample = 4;
        grey4.sample = [](std::uint32_t x, std::uint32_t y, std::uint16_t) { return (x + 3 * y) % 16; };
        const DecodedImage r = decodeTIFF(write("o4.tif", grey4));
        EXPECT_EQ(r.orientation, orientation);
        EXPECT_EQ(r.image.width(), 20u);
        EXPECT_EQ(sample8(r.image, 0, 0, 0), 0u);
        EXPECT_EQ(sample8(r.image, 1, 0, 0), 17u);
        EXPECT_EQ(sample8(r.image, 0, 1, 0), 51u);
    }
}

// Pixels per centimetre are scaled by 2.54 (118.11 × 2.54 ≈ 300), inch and no unit pass the value
// through, and a file with no resolution reports 72.
TEST_F(TiffDecoderTest, ResolutionHonoursTheUnit) {
    struct Case {
        std::optional<float> resolution;
        std::uint16_t unit;
        float expected;
    };
    const std::array<Case, 4> cases{{
        {118.11f, RESUNIT_CENTIMETER, 300.0f},
        {118.11f, RESUNIT_INCH, 118.11f},
        {118.11f, RESUNIT_NONE, 118.11f},
        {std::nullopt, RESUNIT_INCH, 72.0f},
    }};
    for (const auto& c : cases) {
        TiffFixture f;
        f.xResolution = c.resolution;
        f.resolutionUnit = c.unit;
        const DecodedImage decoded = decodeTIFF(write("res.tif", f));
        EXPECT_NEAR(decoded.dpiX, c.expected, 0.01);
        EXPECT_NEAR(decoded.dpiY, c.expected, 0.01);
    }
}

// A profile that fits the RGB pixels is kept byte for byte; f is then reused with only its profile
// changed.
TEST_F(TiffDecoderTest, ProfilesAreUsedWhenTheyFitThePixels) {
    TiffFixture f;
    f.icc = testing::readBytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    EXPECT_EQ(decodeTIFF(write("adobe.tif", f)).colorSpace->iccData(), f.icc);
    f.icc = ColorSpace::graySRGB()->iccData();  // grey profile on RGB pixels: ignored
    EXPECT_TRUE(decodeTIFF(write("mismatch.tif", f)).colorSpace->sameAs(*ColorSpace::sRGB()));
}

// At both depths a CMYK file with the naive profile must become three sRGB channels, while
// bitsPerComponent still reports the source depth. Column 0 has full ink in channel 0 and the
// other columns in channel 1, and each must land within 12 levels of the matching screen primary.
TEST_F(TiffDecoderTest, CMYKBecomesRGBThroughItsProfile) {
    for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}}) {
        SCOPED_TRACE(bits);
        TiffFixture f;
        f.samplesPerPixel = 4;
        f.photometric = PHOTOMETRIC_SEPARATED;
        f.bitsPerSample = bits;
        f.icc = testing::makeNaiveCMYKProfile();
        // Full ink is the top value of the depth, 255 or 65535.
        const std::uint32_t full = bits == 16 ? 65535u : 255u;
        // Left pixel cyan, the rest magenta.
        f.sample = [full](std::uint32_t x, std::uint32_t, std::uint16_t s) {
            return (x == 0 ? s == 0 : s == 1) ? full : 0u;
        };
        const DecodedImage decoded = decodeTIFF(write("cmyk.tif", f));
        ASSERT_EQ(decoded.image.channels(), 3);
        EXPECT_EQ(decoded.bitsPerComponent, bits);
        EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        EXPECT_LE(sample8(decoded.image, 0, 0, 0), 12u);
        EXPECT_GE(sample8(decoded.image, 0, 0, 1), 243u);
        EXPECT_GE(sample8(decoded.image, 2, 0, 0), 243u);
        EXPECT_LE(sample8(decoded.image, 2, 0, 1), 12u);
    }
}

// CIE L*a*b* TIFFs convert through LittleCMS's Lab profile (D50 white) to sRGB: a neutral ramp
// stays neutral on the sRGB curve (L* 99.7 is 254, not a yellowish white), saturated sRGB colours
// stored as L*a*b* come back as themselves, alpha (straight or premultiplied) comes back straight,
// at 8 and 16 bits, whatever profile the file carries.
TEST_F(TiffDecoderTest, CIELabConvertsThroughTheLabProfile) {
    struct Patch {
        double l;
        double a;
        double b;
        std::array<double, 3> rgb;  // expected sRGB, 0..255; negative: from L* by the CIE formulas
    };
    const std::vector<Patch> patches{
        {0, 0, 0, {-1, -1, -1}},
        {25, 0, 0, {-1, -1, -1}},
        {50, 0, 0, {-1, -1, -1}},
        {75, 0, 0, {-1, -1, -1}},
        {99.7067, 0, 0, {-1, -1, -1}},
        {100, 0, 0, {-1, -1, -1}},
        // Saturated sRGB colours and their L*a*b* (D50, adapted by Bradford as ICC profiles are).
        {48.97, 67.29, 47.91, {220, 40, 40}},
        {64.54, -55.43, 48.19, {40, 180, 60}},
        {32.29, 33.84, -76.07, {40, 60, 200}},
        {81.34, -0.10, 77.36, {230, 200, 30}},
    };
    // Grey of lightness L* in sRGB: Y from L* (CIE 1976), then the sRGB curve.
    const auto greyOf = [](double l) {
        // For L* above 8 the cube of fy is Y, below it the linear l / 903.3; for L* 50, fy = 66 /
        // 116 ≈ 0.569 and Y ≈ 0.184, and the sRGB curve gives about 119.
        const double fy = (l + 16.0) / 116.0;
        const double y = l > 8.0 ? fy * fy * fy : l / 903.3;
        return 255.0 * (y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055);
    };
    struct Case {
        std::uint16_t bits;
        std::optional<std::uint16_t> alpha;
        bool profile;
    };
    // Seven cases cover both depths, no alpha, straight and associated alpha, and an attached
    // Adobe RGB profile with and without alpha.
    const std::vector<Case> cases{
        {8, std::nullopt, false},
        {16, std::nullopt, false},
        {8, std::nullopt, true},
        {16, EXTRASAMPLE_UNASSALPHA, true},
        {8, EXTRASAMPLE_UNASSALPHA, false},
        {8, EXTRASAMPLE_ASSOCALPHA, false},
        {16, EXTRASAMPLE_ASSOCALPHA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit, alpha " + std::to_string(c.alpha.value_or(0)) +
                     (c.profile ? ", with an RGB profile" : ""));
        // max is the top of the L* and alpha ranges; unit is the number of steps per a* or b*
        // unit, 1 at 8 bits and 256 at 16 bits.
        const double max = c.bits == 16 ? 65535.0 : 255.0;
        const double unit = c.bits == 16 ? 256.0 : 1.0;
        TiffFixture f;
        f.width = static_cast<std::uint32_t>(patches.size());
        f.height = 2;  // the second row at half alpha
        f.bitsPerSample = c.bits;
        f.photometric = PHOTOMETRIC_CIELAB;
        f.samplesPerPixel = c.alpha ? 4 : 3;
        f.extraSample = c.alpha;
        f.compression = COMPRESSION_NONE;
        if (c.profile) {
            f.icc = testing::readBytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
        }
        // The stored value of each sample; the lightness, a* and b* are quantised as stored.
        const auto stored = [&](std::uint32_t x, std::uint32_t y, std::uint16_t s) -> std::uint32_t {
            const Patch& p = patches[x];
            const double alpha = c.alpha && y == 1 ? 0.5 : 1.0;
            // Only associated alpha multiplies L*, a* and b* by alpha, so the second row of a
            // premultiplied file holds halved values.
            const double scale = c.alpha == EXTRASAMPLE_ASSOCALPHA ? alpha : 1.0;
            if (s == 3) {
                return static_cast<std::uint32_t>(std::lround(alpha * max));
            }
            if (s == 0) {
                return static_cast<std::uint32_t>(std::lround(p.l / 100.0 * max * scale));
            }
            // Negative a* and b* are stored in two's complement within the depth: at 8 bits b*
            // −76.07 rounds to −76 and is stored as 180; at 16 bits it is −19474, stored as 46062.
            const long v = std::lround((s == 1 ? p.a : p.b) * unit * scale);
            return static_cast<std::uint32_t>(v < 0 ? v + static_cast<long>(max) + 1 : v);
        };
        f.sample = stored;
        const DecodedImage decoded = decodeTIFF(write("lab.tif", f));
        ASSERT_EQ(decoded.image.channels(), c.alpha ? 4 : 3);
        EXPECT_EQ(decoded.bitsPerComponent, c.bits);
        EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
        EXPECT_EQ(decoded.image.alphaMode(), c.alpha ? AlphaMode::straight : AlphaMode::none);
        // Without alpha both rows hold the same values, so only row 0 is checked.
        for (std::uint32_t y = 0; y < (c.alpha ? 2u : 1u); ++y) {
            // Premultiplied samples lose a bit of precision at half alpha.
            const bool halved = y == 1 && c.alpha == EXTRASAMPLE_ASSOCALPHA;
            // Alpha as quantised, which is 128 / 255 at 8 bits rather than exactly 0.5; dividing
            // the stored L* by it gives the lightness left after un-premultiplying, so the grey
            // expectation follows the file and not the ideal patch.
            const double storedAlpha = c.alpha ? static_cast<double>(stored(0, y, 3)) / max : 1.0;
            for (std::uint32_t x = 0; x < f.width; ++x) {
                const Patch& p = patches[x];
                const double storedL =
                    static_cast<double>(stored(x, y, 0)) / max * 100.0 / (halved ? storedAlpha : 1.0);
                for (int s = 0; s < 3; ++s) {
                    const bool grey = p.rgb[0] < 0;
                    const double expected = grey ? greyOf(storedL) : p.rgb[static_cast<std::size_t>(s)];
                    // Both depths are read through sample16 and divided by 257 to compare on the
                    // 0..255 scale.
                    const double actual = sample16(decoded.image, x, y, s) / 257.0;
                    // Grey to the level; colours within what whole steps of a* and b* allow.
                    const double tolerance = grey ? 0.75 : (c.bits == 8 && halved ? 8.0 : 4.0);
                    EXPECT_NEAR(actual, expected, tolerance)
                        << "L*a*b* " << p.l << " " << p.a << " " << p.b << ", channel " << s << ", row " << y;
                }
                if (c.alpha) {
                    // Alpha must come back straight: about 127.5 on the half row even for
                    // associated input, and 255 elsewhere.
                    EXPECT_NEAR(sample16(decoded.image, x, y, 3) / 257.0, y == 1 ? 127.5 : 255.0, 0.5);
                }
            }
        }
    }
}

// With no profile the press profile applies. Cyan and magenta keep the opposite channel low but
// are not screen primaries. Paper white must read above 235 and K-only black below 70 in every
// channel.
TEST_F(TiffDecoderTest, CMYKWithoutProfileUsesThePressProfile) {
    TiffFixture f;
    f.samplesPerPixel = 4;
    f.photometric = PHOTOMETRIC_SEPARATED;
    // Columns: cyan, magenta, paper white, full black.
    f.sample = [](std::uint32_t x, std::uint32_t, std::uint16_t s) {
        switch (x % 4) {
            case 0:
                return s == 0 ? 255u : 0u;
            case 1:
                return s == 1 ? 255u : 0u;
            case 2:
                return 0u;
            default:
                return s == 3 ? 255u : 0u;
        }
    };
    const DecodedImage decoded = decodeTIFF(write("press.tif", f));
    ASSERT_EQ(decoded.image.channels(), 3);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::sRGB()));
    EXPECT_LT(sample8(decoded.image, 0, 0, 0), 60u);
    EXPECT_GT(sample8(decoded.image, 0, 0, 2), 190u);
    EXPECT_GT(sample8(decoded.image, 1, 0, 0), 190u);
    EXPECT_LT(sample8(decoded.image, 1, 0, 1), 60u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(sample8(decoded.image, 2, 0, c), 235u);
        EXPECT_LT(sample8(decoded.image, 3, 0, c), 70u);
    }
}

// ImageMagick's convert writes a flat 32 × 16 colour as a JPEG-compressed TIFF; the three channels
// must come back as RGB within 6 levels of the source colour despite lossy coding.
TEST_F(TiffDecoderTest, JPEGCompressedYCbCrReadsAsRGB) {
    const auto path = scratch_ / "jpeg.tif";
    testing::mustRun("convert -size 32x16 xc:'rgb(30,160,220)' -compress jpeg -quality 95 " + path.string());
    const DecodedImage decoded = decodeTIFF(path);
    ASSERT_EQ(decoded.image.channels(), 3);
    EXPECT_NEAR(sample8(decoded.image, 5, 5, 0), 30, 6);
    EXPECT_NEAR(sample8(decoded.image, 5, 5, 1), 160, 6);
    EXPECT_NEAR(sample8(decoded.image, 5, 5, 2), 220, 6);
}

// A TIFF named scan.jpg and passed to decodeStandardImage must reach the TIFF reader by content;
// orientation 6 is reported and the pixel matches pattern8 unrotated.
TEST_F(TiffDecoderTest, TIFFContentUnderAnotherExtensionGoesToTheTIFFReader) {
    TiffFixture f;
    f.orientation = 6;
    f.sample = pattern8;
    const DecodedImage decoded = decodeStandardImage(write("scan.jpg", f));
    EXPECT_EQ(decoded.orientation, 6u);
    EXPECT_EQ(sample8(decoded.image, 2, 1, 2), pattern8(2, 1, 2));
}

// Five inputs must each fail only through the read-failed exception, with nothing on stderr. They
// are a 32-bit float layout, a directory claiming 100000 × 100000 pixels, a deflate file cut to a
// third, one cut after 6 bytes, and a header whose directory offset points past the end.
TEST_F(TiffDecoderTest, UnreadableLayoutsAndBrokenFilesFailQuietly) {
    TiffFixture floating;
    floating.bitsPerSample = 32;
    floating.sampleFormat = SAMPLEFORMAT_IEEEFP;
    const auto floatPath = write("float.tif", floating);

    // A directory claiming 100000 x 100000 with one tiny strip.
    const auto hugePath = scratch_ / "huge.tif";
    {
        // Written with raw libtiff calls: one 16-byte strip is declared to hold all 100000 rows,
        // which amount to 3 × 10^10 bytes of RGB.
        TIFF* tif = TIFFOpen(hugePath.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 100000u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 100000u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 100000u);
        std::array<std::uint8_t, 16> bytes{};
        TIFFWriteRawStrip(tif, 0, bytes.data(), bytes.size());
        TIFFClose(tif);
    }

    TiffFixture big;
    big.width = 64;
    big.height = 64;
    // Deflate compression, so the cut at one third falls inside compressed data.
    big.compression = COMPRESSION_ADOBE_DEFLATE;
    big.sample = pattern8;
    const auto whole = testing::readBytes(write("whole.tif", big));
    // Cut into the pixel data, and cut into the header.
    testing::writeBytes(scratch_ / "cut-data.tif",
                        {whole.begin(), whole.begin() + static_cast<long>(whole.size() / 3)});
    // Six bytes is shorter than the 8-byte TIFF header, so even the first directory offset is
    // incomplete.
    testing::writeBytes(scratch_ / "cut-head.tif", {whole.begin(), whole.begin() + 6});
    // A little-endian TIFF signature whose first-directory offset lies far beyond the 12-byte
    // file.
    testing::writeBytes(scratch_ / "garbage.tif", {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4});

    for (const auto& path : {floatPath, hugePath, scratch_ / "cut-data.tif", scratch_ / "cut-head.tif",
                             scratch_ / "garbage.tif"}) {
        SCOPED_TRACE(path.filename().string());
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(throwsReadFailed([&] { (void)decodeTIFF(path); }));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
}  // namespace ketro
