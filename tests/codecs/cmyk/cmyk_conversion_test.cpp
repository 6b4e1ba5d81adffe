/*
 * Tests conversion of images to CMYK through the bundled press profile or an imported one. The
 * first two tests check the bundled profile's ICC header and that defaultCMYKColorSpace returns
 * one shared colour space, even when it is first requested from two threads at once. The
 * convertToCMYK tests pass one-row images built by the helpers below and check ink amounts for
 * white, black and saturated colours, and that the perceptual and relative colorimetric intents
 * differ. They also check that grey, 16-bit and alpha sources convert as expected, and that a
 * non-CMYK target throws a ConversionError instead of producing output.
 */
#include "codecs/cmyk/cmyk_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <thread>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/icc_profile_check.h"
#include "codecs/core/test_profiles.h"

namespace ketro {
namespace {

// Views the four-character ICC signature at offset; the caller first asserts that the data covers
// the 132-byte header and tag count, so the view stays in bounds.
std::string_view field(std::span<const std::uint8_t> data, std::size_t offset) {
    return {reinterpret_cast<const char*>(data.data()) + offset, 4};
}

// Builds a one-row 8-bit image from interleaved samples, with width equal to the sample count over
// the channel count (3 without alpha, 4 with), so {255,255,255,0,0,0} is two RGB pixels.
Image rgb(std::initializer_list<std::uint8_t> samples, AlphaMode alpha = AlphaMode::none) {
    const int channels = alpha == AlphaMode::none ? 3 : 4;
    Image image(static_cast<std::uint32_t>(samples.size() / static_cast<std::size_t>(channels)), 1, channels,
                SampleType::uint8, alpha);
    std::copy(samples.begin(), samples.end(), image.data());
    return image;
}

// Sums the four ink samples of one pixel, indexing from data() as a packed 8-bit CMYK row, which
// the one-row images here are.
int inkOf(const Image& cmyk, std::size_t pixel) {
    int sum = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        sum += cmyk.data()[pixel * 4 + c];
    }
    return sum;
}

// Values for convertToCMYK's third argument: false selects the perceptual intent, true the
// relative colorimetric one.
constexpr bool kIntents[] = {false, true};

TEST(BundledPressProfile, IsACMYKOutputProfileWithLabConnection) {
    const auto data = bundledSWOPProfileData();
    ASSERT_GE(data.size(), 132u);
    // ICC header offsets: device class at 12, data colour space at 16, connection space at 20 and
    // the "acsp" signature at 36.
    EXPECT_EQ(field(data, 12), "prtr");
    EXPECT_EQ(field(data, 16), "CMYK");
    EXPECT_EQ(field(data, 20), "Lab ");
    EXPECT_EQ(field(data, 36), "acsp");
    // The first four header bytes hold the profile size, big-endian, and must equal the length of
    // the embedded data.
    const std::uint32_t declaredSize = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                       (std::uint32_t{data[2]} << 8) | data[3];
    EXPECT_EQ(declaredSize, data.size());
    EXPECT_TRUE(isPrinterClassProfile(data));
    const auto validation = validateICCProfile(data);
    ASSERT_TRUE(validation.ok());
    EXPECT_EQ(validation.space(), OutputProfileSpace::cmyk);
}

TEST(BundledPressProfile, ColourSpaceIsMadeOnceAndShared) {
    std::shared_ptr<const ColorSpace> seen[2];
    // Both threads can race to build the space first; equal pointers afterwards show that one
    // instance is built and shared.
    std::thread a([&] { seen[0] = defaultCMYKColorSpace(); });
    std::thread b([&] { seen[1] = defaultCMYKColorSpace(); });
    a.join();
    b.join();
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], defaultCMYKColorSpace());
    EXPECT_EQ(seen[0]->model(), ColorModel::cmyk);
    EXPECT_NE(seen[0]->name().find("SWOP"), std::string::npos) << seen[0]->name();
}

TEST(ConvertToCMYK, WhiteIsNoInkAndBlackIsHeavyInkWithBothIntents) {
    const Image source = rgb({255, 255, 255, 0, 0, 0});
    for (const bool relative : kIntents) {
        const Image cmyk = convertToCMYK(source, nullptr, relative);
        ASSERT_EQ(cmyk.channels(), 4);
        EXPECT_EQ(cmyk.sampleType(), SampleType::uint8);
        EXPECT_EQ(cmyk.alphaMode(), AlphaMode::none);
        EXPECT_EQ(cmyk.colorSpace(), defaultCMYKColorSpace());
        for (int c = 0; c < 4; ++c) {
            EXPECT_LE(cmyk.data()[c], 2)
                << "white, channel " << c << (relative ? " relative" : " perceptual");
        }
        // Index 4 + 3 is the K sample of the second, black pixel.
        EXPECT_GE(cmyk.data()[4 + 3], 200) << "black carries black ink";
        // Ink is summed over channels of 0 to 255, so 2 * 255 = 510 is 200 % coverage, and 3 * 255
        // + 8 = 773 allows 300 % plus a little rounding.
        EXPECT_GE(inkOf(cmyk, 1), 2 * 255) << "rich black: over 200 % ink in all";
        EXPECT_LE(inkOf(cmyk, 1), 3 * 255 + 8) << "within the 300 % ink limit";
    }
}

TEST(ConvertToCMYK, IntentsDifferOutOfGamut) {
    // Saturated sRGB blue and green lie outside the press gamut; the intents map them differently.
    const Image source = rgb({0, 0, 255, 0, 255, 0});
    const Image perceptual = convertToCMYK(source, nullptr, false);
    const Image relative = convertToCMYK(source, nullptr, true);
    // The two results must differ somewhere in the bytes of the two pixels.
    EXPECT_FALSE(std::equal(perceptual.data(), perceptual.data() + perceptual.byteSize(), relative.data()));
    // Blue is mostly cyan and magenta, with little yellow, in either intent.
    for (const Image* cmyk : {&perceptual, &relative}) {
        // Indices 0, 1 and 2 are the cyan, magenta and yellow of the blue pixel.
        EXPECT_GT(cmyk->data()[0], 150);
        EXPECT_GT(cmyk->data()[1], 100);
        EXPECT_LT(cmyk->data()[2], 60);
    }
}

TEST(ConvertToCMYK, GreyAndDeepSourcesConvertLikeTheirSRGBPixels) {
    const Image reference = convertToCMYK(rgb({128, 128, 128}), nullptr, false);

    Image grey(1, 1, 1, SampleType::uint8, AlphaMode::none);
    grey.data()[0] = 128;
    const Image fromGrey = convertToCMYK(grey, nullptr, false);
    Image deep(1, 1, 3, SampleType::uint16, AlphaMode::none);
    // 128 * 257 = 32896 is the 16-bit value equal to 8-bit 128, since 255 * 257 = 65535.
    std::fill(deep.rowAs<std::uint16_t>(0), deep.rowAs<std::uint16_t>(0) + 3, std::uint16_t{128 * 257});
    const Image fromDeep = convertToCMYK(deep, nullptr, false);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(fromGrey.data()[c], reference.data()[c], 2) << c;
        EXPECT_NEAR(fromDeep.data()[c], reference.data()[c], 1) << c;
    }
}

TEST(ConvertToCMYK, DropsAlphaByCompositingOntoBlack) {
    // The second pixel is white at alpha 0, so after compositing onto black it must come out as
    // heavy K.
    const Image source = rgb({255, 255, 255, 255, 255, 255, 255, 0}, AlphaMode::straight);
    const Image cmyk = convertToCMYK(source, nullptr, true);
    ASSERT_EQ(cmyk.channels(), 4);
    EXPECT_LE(inkOf(cmyk, 0), 4) << "opaque white";
    EXPECT_GE(cmyk.data()[4 + 3], 200) << "transparent is black";
}

TEST(ConvertToCMYK, UsesAnImportedProfileWhenGiven) {
    const auto imported = ColorSpace::fromICC(test::makeTestCMYKProfile());
    ASSERT_TRUE(imported);
    const Image cmyk = convertToCMYK(rgb({0, 0, 0}), imported, true);
    EXPECT_EQ(cmyk.colorSpace(), imported);
    // The test profile prints all darkness with K alone.
    EXPECT_LE(cmyk.data()[0], 2);
    EXPECT_GE(cmyk.data()[3], 250);
}

TEST(ConvertToCMYK, FailsWithAMessageInsteadOfFallingBackToRGB) {
    // Neither sRGB nor grey is a CMYK space; each must throw writeFailed with the fixed
    // user-facing description, and reaching ADD_FAILURE means the call returned an image instead.
    for (const auto& space : {ColorSpace::sRGB(), ColorSpace::graySRGB()}) {
        try {
            (void)convertToCMYK(rgb({1, 2, 3}), space, false);
            ADD_FAILURE() << "converted into " << space->name();
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.kind(), ConversionError::Kind::writeFailed);
            EXPECT_EQ(error.description(), "Could not convert the image to CMYK with the chosen profile.");
        }
    }
    // An empty default-constructed image must also throw.
    EXPECT_THROW((void)convertToCMYK(Image{}, nullptr, false), ConversionError);
}

}  // namespace
}  // namespace ketro
