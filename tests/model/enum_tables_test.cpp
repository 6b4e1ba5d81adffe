/*
 * Pins down the string tables behind the model's enums and the extension sets. Two templates
 * constrained by TabledEnum run one check over any such enum: one lists rawValue in allCases
 * order, and the other parses each raw string back with fromRawValue. The tests then fix the exact
 * strings and their order and require that parsing accepts only an exact match. They also fix the
 * display names where they differ from the raw strings, which formats take CMYK, and the sizes,
 * members and lower case of the three extension sets.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/extension_tables.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"
#include "model/tiff_compression.h"
#include "model/watermark_blend_mode.h"
#include "model/watermark_mode.h"
#include "model/watermark_position.h"

namespace ketro {
namespace {

// Comparing this list with a literal one checks the strings and their order at once, so a renamed
// case or a swapped pair both fail.
template <TabledEnum E>
std::vector<std::string> rawStringsInOrder() {
    std::vector<std::string> raws;
    for (const E value : allCases<E>()) {
        raws.emplace_back(rawValue(value));
    }
    return raws;
}

// An ASSERT failure here leaves only this helper, so the other enums in the calling test are still
// checked.
template <TabledEnum E>
void expectEveryRawStringRoundTrips() {
    for (const E value : allCases<E>()) {
        const auto parsed = fromRawValue<E>(rawValue(value));
        ASSERT_TRUE(parsed.has_value()) << rawValue(value);
        EXPECT_EQ(*parsed, value);
    }
}

TEST(EnumTables, RawStringsInAllCasesOrder) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(rawStringsInOrder<OutputFormat>(),
              (Strings{"JPEG", "PNG", "TIFF 8-bit", "TIFF 16-bit", "HEIC", "WebP", "AVIF", "JPEG XL"}));
    EXPECT_EQ(rawStringsInOrder<OutputColorProfile>(),
              (Strings{"Original", "sRGB", "Display P3", "Adobe RGB", "DCI-P3", "ProPhoto RGB", "CMYK",
                       "Custom RGB"}));
    EXPECT_EQ(rawStringsInOrder<ResizeUnit>(), (Strings{"pixels", "cm", "inch"}));
    EXPECT_EQ(rawStringsInOrder<TargetSizeUnit>(), (Strings{"KB", "MB"}));
    EXPECT_EQ(rawStringsInOrder<TIFFCompression>(), (Strings{"none", "lzw", "zip"}));
    EXPECT_EQ(rawStringsInOrder<WatermarkMode>(), (Strings{"text", "image", "both"}));
    EXPECT_EQ(rawStringsInOrder<WatermarkPosition>(),
              (Strings{"topLeft", "topCenter", "topRight", "middleLeft", "center", "middleRight",
                       "bottomLeft", "bottomCenter", "bottomRight"}));
    EXPECT_EQ(rawStringsInOrder<WatermarkBlendMode>(), (Strings{"normal", "screen", "multiply"}));
}

// Spot checks that allCases follows the enumerators, so positions such as index 6 for cmyk can be
// relied on.
TEST(EnumTables, CaseOrderMatchesEnumerators) {
    EXPECT_EQ(allCases<OutputFormat>().front(), OutputFormat::jpeg);
    EXPECT_EQ(allCases<OutputFormat>().back(), OutputFormat::jxl);
    EXPECT_EQ(allCases<OutputColorProfile>()[6], OutputColorProfile::cmyk);
    EXPECT_EQ(allCases<WatermarkPosition>()[4], WatermarkPosition::center);
}

// Runs the round trip for the same eight enums whose strings are fixed above.
TEST(EnumTables, EveryRawStringBuildsItsCase) {
    expectEveryRawStringRoundTrips<OutputFormat>();
    expectEveryRawStringRoundTrips<OutputColorProfile>();
    expectEveryRawStringRoundTrips<ResizeUnit>();
    expectEveryRawStringRoundTrips<TargetSizeUnit>();
    expectEveryRawStringRoundTrips<TIFFCompression>();
    expectEveryRawStringRoundTrips<WatermarkMode>();
    expectEveryRawStringRoundTrips<WatermarkPosition>();
    expectEveryRawStringRoundTrips<WatermarkBlendMode>();
}

// Parsing neither folds case nor trims blanks, and it rejects the empty string. It also refuses
// display names such as "Custom RGB profile" in place of raw values.
TEST(EnumTables, BuildingFromTextIsExact) {
    for (const std::string_view text :
         {"jpeg", "Jpeg", "JPEG ", " JPEG", "TIFF 8", "TIFF 8-Bit", "", "JPEGXL"}) {
        EXPECT_FALSE(fromRawValue<OutputFormat>(text).has_value()) << '"' << text << '"';
    }
    EXPECT_FALSE(fromRawValue<OutputColorProfile>("srgb").has_value());
    EXPECT_FALSE(fromRawValue<OutputColorProfile>("Custom RGB profile").has_value());
    EXPECT_FALSE(fromRawValue<OutputColorProfile>("Original (Keep Embedded)").has_value());
    EXPECT_EQ(fromRawValue<TargetSizeUnit>("KB"), TargetSizeUnit::kb);
    EXPECT_FALSE(fromRawValue<TargetSizeUnit>("kb").has_value());
    EXPECT_FALSE(fromRawValue<TIFFCompression>("LZW").has_value());
    EXPECT_FALSE(fromRawValue<WatermarkPosition>("BottomRight").has_value());
    EXPECT_FALSE(fromRawValue<WatermarkPosition>("bottom-right").has_value());
}

// Only original, cmyk and customRGB have display names that differ from their raw strings.
TEST(EnumTables, ColorProfileDisplayNames) {
    const std::vector<std::pair<OutputColorProfile, std::string_view>> expected{
        {OutputColorProfile::original, "Original (Keep Embedded)"},
        {OutputColorProfile::sRGB, "sRGB"},
        {OutputColorProfile::displayP3, "Display P3"},
        {OutputColorProfile::adobeRGB, "Adobe RGB"},
        {OutputColorProfile::dciP3, "DCI-P3"},
        {OutputColorProfile::proPhotoRGB, "ProPhoto RGB"},
        {OutputColorProfile::cmyk, "CMYK (US Web Coated SWOP v2)"},
        {OutputColorProfile::customRGB, "Custom RGB profile"},
    };
    for (const auto& [profile, display] : expected) {
        EXPECT_EQ(displayName(profile), display);
    }
}

// For these three enums the picker shows the stored string itself.
TEST(EnumTables, PickerLabelsAreTheRawStrings) {
    for (const OutputFormat format : allCases<OutputFormat>()) {
        EXPECT_EQ(displayName(format), rawValue(format));
    }
    for (const ResizeUnit unit : allCases<ResizeUnit>()) {
        EXPECT_EQ(displayName(unit), rawValue(unit));
    }
    for (const TargetSizeUnit unit : allCases<TargetSizeUnit>()) {
        EXPECT_EQ(displayName(unit), rawValue(unit));
    }
}

// Every format is checked, so a new format that takes CMYK must join the expected pair.
TEST(EnumTables, OnlyJpegAndTiff8SupportCMYK) {
    for (const OutputFormat format : allCases<OutputFormat>()) {
        const bool expected = format == OutputFormat::jpeg || format == OutputFormat::tiff8;
        EXPECT_EQ(supportsCMYK(format), expected) << rawValue(format);
    }
}

// The counts fix the table sizes. Every raw extension and the ten common image extensions must
// also be accepted input, while "raw", though in the extra set, is not.
TEST(ExtensionTables, SizesAndMembers) {
    EXPECT_EQ(rawExtensions().size(), 25U);
    EXPECT_EQ(extraRawExtensions().size(), 25U);
    EXPECT_EQ(acceptedInputExtensions().size(), 35U);

    EXPECT_TRUE(rawExtensions().contains(std::string_view("cr3")));
    EXPECT_TRUE(rawExtensions().contains(std::string_view("3fr")));
    EXPECT_FALSE(rawExtensions().contains(std::string_view("CR2")));  // callers lower-case first
    EXPECT_FALSE(rawExtensions().contains(std::string_view("raw")));
    EXPECT_TRUE(extraRawExtensions().contains(std::string_view("raw")));
    EXPECT_TRUE(extraRawExtensions().contains(std::string_view("cine")));

    for (const std::string& extension : rawExtensions()) {
        EXPECT_TRUE(acceptedInputExtensions().contains(extension)) << extension;
    }
    for (const std::string_view extension :
         {"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "webp", "avif", "jxl"}) {
        EXPECT_TRUE(acceptedInputExtensions().contains(extension)) << extension;
    }
    EXPECT_FALSE(acceptedInputExtensions().contains(std::string_view("gif")));
    EXPECT_FALSE(acceptedInputExtensions().contains(std::string_view("raw")));
}

// Each character of each extension in all three sets is checked against upper-case ASCII.
// Membership lookups are case-sensitive, so this matters.
TEST(ExtensionTables, AllLowerCase) {
    for (const ExtensionSet* set : {&rawExtensions(), &extraRawExtensions(), &acceptedInputExtensions()}) {
        for (const std::string& extension : *set) {
            for (const char c : extension) {
                EXPECT_FALSE(c >= 'A' && c <= 'Z') << extension;
            }
        }
    }
}

}  // namespace
}  // namespace ketro
