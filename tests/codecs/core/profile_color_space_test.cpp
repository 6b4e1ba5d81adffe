/*
 * Checks colorSpaceFor's mapping from each OutputColorProfile to a named ColorSpace. Original and
 * customRGB map to none, and cmyk maps to sRGB. EXPECT_EQ on shared pointers compares the
 * addresses, so each named space must come back as the same shared instance.
 */
#include "codecs/core/profile_color_space.h"

#include <gtest/gtest.h>

#include "codecs/core/color_space.h"

namespace ketro {
namespace {

TEST(ColorSpaceFor, GivesTheNamedSpaceOfEachProfile) {
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::original), nullptr);
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::customRGB), nullptr);
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::sRGB), ColorSpace::sRGB());
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::cmyk), ColorSpace::sRGB()) << "CMYK is prepared in sRGB";
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::displayP3), ColorSpace::displayP3());
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::adobeRGB), ColorSpace::adobeRGB());
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::dciP3), ColorSpace::dciP3());
    EXPECT_EQ(colorSpaceFor(OutputColorProfile::proPhotoRGB), ColorSpace::proPhotoRGB());
}

}  // namespace
}  // namespace ketro
