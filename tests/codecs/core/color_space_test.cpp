/*
 * Tests the named colour spaces provided by ColorSpace and the loading of ICC data. Each
 * NamedSpace row holds a factory, its expected model and name, and the encoded values expected for
 * neutral grey at two linear levels. The parameterised suites check that every factory returns one
 * cached instance whose ICC data reopens to an equal space, with a fixed creation date and a zero
 * profile ID. For the RGB spaces they also check that linear neutrals are encoded along the
 * space's transfer curve. Further tests read the adaptation matrix through Little CMS and check
 * that fromICC rejects data it cannot open.
 */
#include "codecs/core/color_space.h"

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <lcms2.h>

#include "codecs/core/color_transform.h"

namespace ketro {
namespace {

struct NamedSpace {
    // Factory for the space; it is called more than once to check that the same object comes back.
    std::shared_ptr<const ColorSpace> (*make)();
    ColorModel model;
    const char* name;
    // The encoded value of a neutral at 20 % linear light, and of one at 0.1 % (the toe).
    double encodedAt20Percent;
    double encodedAtTenthPercent;
};

class NamedSpaces : public ::testing::TestWithParam<NamedSpace> {};

TEST_P(NamedSpaces, AreStoredAsICCThatReopensWithTheirModelAndName) {
    const auto space = GetParam().make();
    ASSERT_TRUE(space);
    EXPECT_EQ(space->model(), GetParam().model);
    EXPECT_EQ(space->name(), GetParam().name);
    // Two calls returning the same pointer show that the space is cached rather than rebuilt.
    EXPECT_EQ(space.get(), GetParam().make().get()) << "built once per process";

    const auto reopened = ColorSpace::fromICC(space->iccData());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->model(), GetParam().model);
    EXPECT_EQ(reopened->name(), GetParam().name);
    // The reopened space must compare equal to the original, and openProfile must give a usable
    // Little CMS handle.
    EXPECT_TRUE(reopened->sameAs(*space));
    EXPECT_TRUE(space->openProfile());
}

TEST_P(NamedSpaces, CarryTheFixedCreationDateSoOutputsAreReproducible) {
    const auto space = GetParam().make();
    ASSERT_TRUE(space);
    const CmsProfile profile = space->openProfile();
    ASSERT_TRUE(profile);
    // Zero-initialised, so any fields the header read does not set stay defined.
    struct tm created {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile.get(), &created));
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections; the time of day must be
    // exactly midnight.
    EXPECT_EQ(created.tm_year + 1900, 2025);
    EXPECT_EQ(created.tm_mon + 1, 1);
    EXPECT_EQ(created.tm_mday, 1);
    EXPECT_EQ(created.tm_hour * 3600 + created.tm_min * 60 + created.tm_sec, 0);
    // Nothing else in the header varies: no profile ID is stamped either.
    const std::vector<std::uint8_t>& icc = space->iccData();
    ASSERT_GE(icc.size(), 100u);
    // Bytes 84 to 99 of an ICC header are the profile ID; all zeros means none is stamped, which
    // keeps the bytes identical between runs.
    EXPECT_EQ(std::vector<std::uint8_t>(icc.begin() + 84, icc.begin() + 100),
              std::vector<std::uint8_t>(16, 0));
}

// The RGB spaces only: a grey space has no three-channel neutrals to compare.
class NamedRGBSpaces : public NamedSpaces {};

TEST_P(NamedRGBSpaces, EncodeNeutralsWithTheirTransferCurve) {
    const auto space = GetParam().make();
    // Two linear sRGB pixels, a neutral at 0.2 and one at 0.001, converted to float so the encoded
    // values are not rounded to integer steps.
    Image linear(2, 1, 3, SampleType::float32, AlphaMode::none, ColorSpace::linearSRGB());
    float* pixels = linear.rowAs<float>(0);
    std::fill(pixels, pixels + 3, 0.2f);
    std::fill(pixels + 3, pixels + 6, 0.001f);
    const Image encoded =
        transformImage(linear, space, {SampleType::float32, RenderingIntent::relativeColorimetric, false});
    const float* out = encoded.rowAs<float>(0);
    for (int c = 0; c < 3; ++c) {
        // For sRGB: 1.055 * 0.2^(1/2.4) - 0.055 = 0.48453, and 0.001 lies below 0.0031308, so
        // 12.92 * 0.001 = 0.01292.
        EXPECT_NEAR(out[c], GetParam().encodedAt20Percent, 2e-3) << GetParam().name;
        EXPECT_NEAR(out[3 + c], GetParam().encodedAtTenthPercent, 2e-3) << GetParam().name;
    }
}

// Display P3 shares the sRGB curve, so it expects the same values. ProPhoto gives 0.2^(1/1.8) =
// 0.40895, and 0.001 lies below 1/512, about 0.00195, so 16 * 0.001 = 0.016. Linear sRGB leaves
// both levels unchanged.
const std::array<NamedSpace, 6> kRGBSpaces{{
    // sRGB curve: 1.055 * x^(1/2.4) - 0.055 above 0.0031308, 12.92 * x below.
    {&ColorSpace::sRGB, ColorModel::rgb, "sRGB", 0.48453, 0.012920},
    {&ColorSpace::displayP3, ColorModel::rgb, "Display P3", 0.48453, 0.012920},
    {&ColorSpace::adobeRGB, ColorModel::rgb, "Adobe RGB (1998)", 0.48113, 0.043260},
    {&ColorSpace::dciP3, ColorModel::rgb, "DCI-P3", 0.53846, 0.070170},
    // ROMM: x^(1/1.8) above 1/512, 16 * x below.
    {&ColorSpace::proPhotoRGB, ColorModel::rgb, "ProPhoto RGB", 0.40895, 0.016},
    {&ColorSpace::linearSRGB, ColorModel::rgb, "Linear sRGB", 0.2, 0.001},
}};
// The grey space joins only the NamedSpaces suite, where the two encoded values are never read.
const NamedSpace kGraySpace{&ColorSpace::graySRGB, ColorModel::gray, "Gray sRGB", 0.0, 0.0};

// Makes a space name usable as a test name by dropping every non-alphanumeric character, so "Adobe
// RGB (1998)" becomes "AdobeRGB1998".
std::string spaceTestName(const ::testing::TestParamInfo<NamedSpace>& testInfo) {
    std::string name = testInfo.param.name;
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
}

INSTANTIATE_TEST_SUITE_P(All, NamedSpaces,
                         ::testing::Values(kRGBSpaces[0], kRGBSpaces[1], kRGBSpaces[2], kRGBSpaces[3],
                                           kRGBSpaces[4], kRGBSpaces[5], kGraySpace),
                         spaceTestName);
// NamedRGBSpaces runs over the six RGB rows only.
INSTANTIATE_TEST_SUITE_P(All, NamedRGBSpaces, ::testing::ValuesIn(kRGBSpaces), spaceTestName);

TEST(ColorSpace, NamedSpacesUseTheirPrimariesAndWhitePoints) {
    // Pure sRGB red lies inside P3 and Adobe RGB: it needs some green and blue in P3, and less red
    // in both.
    Image red(1, 1, 3, SampleType::uint8, AlphaMode::none);
    red.data()[0] = 255;
    const Image p3 = transformImage(red, ColorSpace::displayP3());
    EXPECT_NEAR(p3.data()[0], 234, 2);
    EXPECT_NEAR(p3.data()[1], 51, 3);
    EXPECT_NEAR(p3.data()[2], 35, 3);
    const Image adobe = transformImage(red, ColorSpace::adobeRGB());
    EXPECT_NEAR(adobe.data()[0], 219, 2);
    EXPECT_NEAR(adobe.data()[1], 0, 1);
    EXPECT_NEAR(adobe.data()[2], 0, 1);

    // The chromatic adaptation tag maps the space's own white onto the D50 connection white.
    struct WhiteCase {
        std::shared_ptr<const ColorSpace> space;
        double x, y;
    };
    for (const auto& [space, x, y] :
         {WhiteCase{ColorSpace::dciP3(), 0.314, 0.351}, WhiteCase{ColorSpace::sRGB(), 0.3127, 0.3290},
          WhiteCase{ColorSpace::displayP3(), 0.3127, 0.3290}}) {
        const CmsProfile profile = space->openProfile();
        // The chromatic adaptation tag is read as nine doubles, a row-major 3 by 3 matrix.
        const auto* chad =
            static_cast<const double*>(cmsReadTag(profile.get(), cmsSigChromaticAdaptationTag));
        ASSERT_NE(chad, nullptr) << space->name();
        // XYZ of the white from its chromaticity with Y = 1. For sRGB, 0.3127 / 0.3290 = 0.9505
        // and (1 - 0.3127 - 0.3290) / 0.3290 = 1.0891, and the matrix must carry these to D50
        // (0.9642, 1, 0.8249).
        const double white[3] = {x / y, 1.0, (1.0 - x - y) / y};
        const double d50[3] = {0.9642, 1.0, 0.8249};
        for (int row = 0; row < 3; ++row) {
            const double adapted =
                chad[row * 3] * white[0] + chad[row * 3 + 1] * white[1] + chad[row * 3 + 2] * white[2];
            EXPECT_NEAR(adapted, d50[row], 2e-3) << space->name() << " row " << row;
        }
    }
}

TEST(ColorSpace, FromICCRefusesWhatLittleCMSCannotOpen) {
    // Empty data, 200 copies of one byte value, and sRGB's own profile cut to 100 bytes, shorter
    // than the 128-byte ICC header, must each yield null.
    EXPECT_FALSE(ColorSpace::fromICC({}));
    EXPECT_FALSE(ColorSpace::fromICC(std::vector<std::uint8_t>(200, 0x41)));
    std::vector<std::uint8_t> truncated = ColorSpace::sRGB()->iccData();
    truncated.resize(100);
    EXPECT_FALSE(ColorSpace::fromICC(truncated));
}

}  // namespace
}  // namespace ketro
