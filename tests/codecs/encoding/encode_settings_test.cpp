/*
 * Tests three encoding helpers. The first checks how EncodeSettings chooses the output colour
 * space from the profile, the source space and the custom space. The second checks how properties
 * are merged into a destination. The third checks how quality and DPI values are clamped before
 * they become integers.
 */
#include "codecs/encoding/encode_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codecs/core/color_space.h"
#include "codecs/encoding/encode_limits.h"
#include "codecs/encoding/merge_properties.h"
#include "codecs/metadata/image_properties.h"
#include "model/quality.h"

namespace ketro {
namespace {

// One table row: the profile, source space and custom space fed into the settings, and the space
// expected back.
struct ColorSpaceCase {
    OutputColorProfile profile;
    std::shared_ptr<const ColorSpace> source;
    std::shared_ptr<const ColorSpace> custom;
    std::shared_ptr<const ColorSpace> expected;
};

TEST(OutputColorSpace, FollowsTheProfileAndFallsBackToSRGB) {
    const auto cmykLike = ColorSpace::graySRGB();  // any non-RGB space stands for grey and CMYK
    // In this table, original keeps an RGB source but gives sRGB for a grey or missing source.
    // customRGB uses the custom space and gives sRGB without one. Named profiles give their own
    // space whatever the source, and cmyk gives sRGB here.
    const std::vector<ColorSpaceCase> cases = {
        {OutputColorProfile::original, ColorSpace::adobeRGB(), nullptr, ColorSpace::adobeRGB()},
        {OutputColorProfile::original, ColorSpace::graySRGB(), nullptr, ColorSpace::sRGB()},
        {OutputColorProfile::original, nullptr, nullptr, ColorSpace::sRGB()},
        {OutputColorProfile::customRGB, nullptr, ColorSpace::proPhotoRGB(), ColorSpace::proPhotoRGB()},
        {OutputColorProfile::customRGB, ColorSpace::adobeRGB(), nullptr, ColorSpace::sRGB()},
        {OutputColorProfile::sRGB, ColorSpace::adobeRGB(), nullptr, ColorSpace::sRGB()},
        {OutputColorProfile::displayP3, nullptr, nullptr, ColorSpace::displayP3()},
        {OutputColorProfile::adobeRGB, nullptr, nullptr, ColorSpace::adobeRGB()},
        {OutputColorProfile::dciP3, nullptr, nullptr, ColorSpace::dciP3()},
        {OutputColorProfile::proPhotoRGB, nullptr, nullptr, ColorSpace::proPhotoRGB()},
        {OutputColorProfile::cmyk, ColorSpace::adobeRGB(), nullptr, ColorSpace::sRGB()},
    };
    for (const auto& c : cases) {
        EncodeSettings settings;
        settings.colorProfile = c.profile;
        settings.sourceColorSpace = c.source;
        settings.customRGBColorSpace = c.custom;
        // The result must never be null for any case; it is compared with sameAs rather than by
        // pointer.
        const auto space = settings.outputColorSpace();
        ASSERT_NE(space, nullptr);
        EXPECT_TRUE(space->sameAs(*c.expected)) << rawValue(c.profile) << " gave " << space->name();
    }
}

TEST(MergeProperties, AddsMissingKeysAndKeepsTheDestinationsValues) {
    // The destination keeps its Orientation 1 over the source's 6, but gains the nested {TIFF}
    // Artist it lacked.
    ImageProperties source{{"Orientation", 6}, {"{TIFF}", ImageProperties{{"Artist", "A"}}}};
    ImageProperties destination{{"Orientation", 1}};
    mergeProperties(source, destination);
    EXPECT_EQ(destination.number("Orientation"), 1.0);
    ASSERT_NE(destination.text("{TIFF}", "Artist"), nullptr);
    EXPECT_EQ(*destination.text("{TIFF}", "Artist"), "A");
}

// Quality ends up in 1..100: 85.5 rounds to 86 while 85.9 truncates to 85. Zero, negatives, NaN
// and -inf give 1, and values above 100 or inf give 100.
TEST(EncodeLimits, ClampBeforeConvertingToIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(roundedQuality(85.5), 86);
    EXPECT_EQ(truncatedQuality(85.9), 85);
    EXPECT_EQ(roundedQuality(0.0), 1);
    EXPECT_EQ(roundedQuality(-5.0), 1);
    EXPECT_EQ(roundedQuality(150.0), 100);
    EXPECT_EQ(roundedQuality(nan), 1);
    EXPECT_EQ(truncatedQuality(inf), 100);
    EXPECT_EQ(truncatedQuality(-inf), 1);
    // DPI ends up in 0..65535, with NaN giving 0 and inf or 1e12 giving 65535. hasDPI is false for
    // 0 and NaN but true for 0.5.
    EXPECT_EQ(truncatedDPI(300.7f), 300);
    EXPECT_EQ(truncatedDPI(0.0f), 0);
    EXPECT_EQ(truncatedDPI(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(truncatedDPI(std::numeric_limits<float>::infinity()), 65535);
    EXPECT_EQ(truncatedDPI(1e12f), 65535);
    EXPECT_FALSE(hasDPI(0.0f));
    EXPECT_FALSE(hasDPI(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(hasDPI(0.5f));
}

}  // namespace
}  // namespace ketro
