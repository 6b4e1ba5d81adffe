#include "codecs/metadata/filter_image_properties.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

ImageProperties sample() {
    ImageProperties properties;
    properties[std::string(kPropOrientation)] = 6;
    properties[std::string(kPropGPSDictionary)] = ImageProperties{{"Latitude", 48.5}, {"LatitudeRef", "N"}};
    properties[std::string(kPropExifDictionary)] =
        ImageProperties{{"DateTimeOriginal", "2024:05:17 14:03:22"},
                        {"DateTimeDigitized", "2024:05:17 14:03:22"},
                        {"LensMake", "L"},
                        {"LensModel", "M"},
                        {"LensSpecification", PropertyArray{24.0, 70.0}},
                        {"FNumber", 2.8}};
    ImageProperties iptc;
    for (std::string_view key :
         {kPropIPTCContentLocationCode, kPropIPTCContentLocationName, kPropIPTCCity, kPropIPTCSubLocation,
          kPropIPTCProvinceState, kPropIPTCCountryPrimaryLocationCode, kPropIPTCCountryPrimaryLocationName,
          kPropIPTCCopyrightNotice, kPropIPTCByline}) {
        iptc[std::string(key)] = "x";
    }
    properties[std::string(kPropIPTCDictionary)] = iptc;
    properties[std::string(kPropTIFFDictionary)] = ImageProperties{{"Copyright", "C"}, {"Model", "X"}};
    return properties;
}

TEST(FilterImageProperties, AllKeptIsACopy) {
    EXPECT_EQ(filterImageProperties(sample(), true, true, true, true, true), sample());
}

TEST(FilterImageProperties, EachFlagRemovesItsKeysOnly) {
    // First flag false: the GPS group goes entirely and IPTC drops its seven location keys, while
    // Exif keeps all six.
    const auto noLocation = filterImageProperties(sample(), false, true, true, true, true);
    EXPECT_EQ(noLocation.group(kPropGPSDictionary), nullptr);
    const ImageProperties* iptc = noLocation.group(kPropIPTCDictionary);
    ASSERT_NE(iptc, nullptr);
    EXPECT_EQ(iptc->size(), 2U);  // copyright notice and by-line stay
    EXPECT_NE(iptc->text(kPropIPTCCopyrightNotice), nullptr);
    EXPECT_EQ(noLocation.group(kPropExifDictionary)->size(), 6U);

    // Second flag false drops the whole Exif group.
    EXPECT_EQ(filterImageProperties(sample(), true, false, true, true, true).group(kPropExifDictionary),
              nullptr);

    // Fourth flag false drops the two Exif dates, leaving 6 − 2 = 4.
    const auto noDates = filterImageProperties(sample(), true, true, true, false, true);
    EXPECT_EQ(noDates.text(kPropExifDictionary, kPropExifDateTimeOriginal), nullptr);
    EXPECT_EQ(noDates.text(kPropExifDictionary, kPropExifDateTimeDigitized), nullptr);
    EXPECT_EQ(noDates.group(kPropExifDictionary)->size(), 4U);

    // Third flag false drops LensMake, LensModel and LensSpecification, leaving 6 − 3 = 3 with
    // FNumber kept.
    const auto noLens = filterImageProperties(sample(), true, true, false, true, true);
    EXPECT_EQ(noLens.group(kPropExifDictionary)->size(), 3U);
    EXPECT_EQ(noLens.number(kPropExifDictionary, "FNumber"), 2.8);

    const auto noCopyright = filterImageProperties(sample(), true, true, true, true, false);
    EXPECT_EQ(noCopyright.text(kPropIPTCDictionary, kPropIPTCCopyrightNotice), nullptr);
    EXPECT_EQ(noCopyright.text(kPropTIFFDictionary, kPropTIFFCopyright), nullptr);
    EXPECT_NE(noCopyright.text(kPropTIFFDictionary, kPropTIFFModel), nullptr);
    EXPECT_EQ(noCopyright.number(kPropOrientation), 6.0);
}

TEST(FilterImageProperties, GroupsThatAreNotDictionariesAreLeftAlone) {
    // Group keys holding a string and a number instead of maps pass through untouched, even with
    // four flags false.
    ImageProperties odd{{std::string(kPropIPTCDictionary), "text"}, {std::string(kPropExifDictionary), 3}};
    EXPECT_EQ(filterImageProperties(odd, false, true, false, false, false), odd);
}

}  // namespace
}  // namespace ketro
