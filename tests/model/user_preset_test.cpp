/*
 * Tests `UserPreset` JSON encoding and decoding, its defaults, equality and hashing, and its
 * summary text. `fullPreset` fills every field so that `toJson` writes all 32 keys.
 * `requiredOnlyObject` strips the hand-written record down to the 17 required keys and is the base
 * each failure case changes. `decodeFailureKind` turns a thrown `DecodingError` into its kind. The
 * summary table runs once under the current locale and once under a locale with a decimal comma,
 * to show that output does not depend on the process locale.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/decoding_error.h"
#include "model/user_preset.h"
#include "scoped_locale.h"

namespace ketro {
namespace {

using Json = nlohmann::json;

// These 17 keys are always written, and decoding fails with keyNotFound when any one of them is
// missing.
const std::vector<std::string> kRequiredKeys{"id",
                                             "name",
                                             "icon",
                                             "format",
                                             "jpegQuality",
                                             "tiffBitDepth",
                                             "tiffCompression",
                                             "dpiEnabled",
                                             "dpiValue",
                                             "resizeEnabled",
                                             "resizeLongEdge",
                                             "resizeShortEdge",
                                             "resizeUnit",
                                             "targetSizeEnabled",
                                             "targetSizeValue",
                                             "targetSizeUnit",
                                             "colorProfile"};

// These 15 keys are written only when their member holds a value. Added to the 17 required keys
// they make the 32 keys checked in the full round trip.
const std::vector<std::string> kOptionalKeys{
    "lossless",           "progressive",      "matchCameraLook", "jpegChroma444",
    "pngHighBitDepth",    "jxlForce8",        "cmykProfileID",   "cmykRelativeColorimetric",
    "customRGBProfileID", "watermark",        "metadata",        "customTemplateEnabled",
    "customTemplate",     "enabledTokenKeys", "outputFolderPath"};

// A stored preset written by hand: lower-case UUID, whole numbers for the integers, a nested watermark
// and metadata object, keys in no particular order, and a key this version does not know.
constexpr const char* kHandWrittenPreset = R"({
  "name": "Web JPEG",
  "id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
  "icon": "globe",
  "format": "JPEG",
  "jpegQuality": 85.7,
  "tiffBitDepth": 8,
  "tiffCompression": "lzw",
  "dpiEnabled": false,
  "dpiValue": 300,
  "resizeEnabled": true,
  "resizeLongEdge": 2048,
  "resizeShortEdge": 1365,
  "resizeUnit": "pixels",
  "targetSizeEnabled": true,
  "targetSizeValue": 500,
  "targetSizeUnit": "KB",
  "colorProfile": "sRGB",
  "progressive": true,
  "lossless": null,
  "metadata": {"copyright": "(c) Ann", "author": "Ann", "caption": "", "removeGPS": true},
  "watermark": {"isEnabled": true, "mode": "both", "text": "Ann", "fontName": "DejaVu Sans",
                "fontSizePercent": 0.05, "colorR": 1, "colorG": 0.5, "colorB": 0, "opacity": 0.7,
                "position": "bottomRight", "logoPosition": "topLeft", "offsetXPercent": 0.02,
                "offsetYPercent": 0.03, "imageData": "AAEC", "imageSizePercent": 0.1,
                "blendMode": "screen", "removeBackground": false},
  "enabledTokenKeys": ["{original}", "{counter}"],
  "addedInAFutureVersion": 1
})";

// Gives every optional member a value and moves most fields off their defaults, so encoding writes
// all 32 keys and a round trip would show any field that gets lost.
UserPreset fullPreset() {
    UserPreset preset;
    preset.name = "Everything";
    preset.icon = "star";
    preset.format = OutputFormat::tiff16;
    // 92.25 is exact in binary, so the locale test can look for the literal text "92.25" in the
    // dump.
    preset.jpegQuality = 92.25;
    preset.tiffBitDepth = 16;
    preset.tiffCompression = TIFFCompression::zip;
    preset.dpiEnabled = true;
    preset.dpiValue = 240;
    preset.resizeEnabled = true;
    preset.resizeLongEdge = 30;
    preset.resizeShortEdge = 20;
    preset.resizeUnit = ResizeUnit::cm;
    preset.targetSizeEnabled = true;
    preset.targetSizeValue = 2;
    preset.targetSizeUnit = TargetSizeUnit::mb;
    preset.colorProfile = OutputColorProfile::customRGB;
    preset.lossless = false;
    preset.progressive = true;
    preset.matchCameraLook = true;
    preset.jpegChroma444 = false;
    preset.pngHighBitDepth = true;
    preset.jxlForce8 = false;
    preset.cmykProfileID = "imported.press.icc";
    preset.cmykRelativeColorimetric = true;
    preset.customRGBProfileID = "imported.printer.icc";
    // Starts from a default watermark and adds three logo bytes. Their Base64 text is checked
    // further down.
    preset.watermark = WatermarkSettings{};
    preset.watermark->imageData = std::vector<std::uint8_t>{9, 8, 7};
    preset.metadata = MetadataSettings{"c", "a", "d", false};
    preset.customTemplateEnabled = true;
    preset.customTemplate = "{date}_{original}";
    preset.enabledTokenKeys = std::vector<std::string>{"{date}", "{original}"};
    preset.outputFolderPath = "/home/ann/Converted";
    return preset;
}

// Erasing a key that is not present does nothing, so the result always has exactly the 17 required
// keys, whatever subset of optional keys the hand-written record has.
Json requiredOnlyObject() {
    Json object = Json::parse(kHandWrittenPreset);
    for (const std::string& key : kOptionalKeys) {
        object.erase(key);
    }
    object.erase("addedInAFutureVersion");
    return object;
}

// Returns the kind of the `DecodingError` that `fromJson` throws. If decoding succeeds, it adds a
// non-fatal failure that shows the object and then returns dataCorrupted. Other exception types
// are not caught and fail the test.
DecodingError::Kind decodeFailureKind(const Json& object) {
    try {
        (void)UserPreset::fromJson(object);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << object.dump();
    return DecodingError::Kind::dataCorrupted;
}

// A default preset has the "slider.horizontal.3" icon, no optional values and a random version-4
// id, which the upper nibble of byte 6 being 4 shows.
TEST(UserPreset, Defaults) {
    const UserPreset preset;
    EXPECT_EQ(preset.icon, "slider.horizontal.3");
    // Two separate default constructions must differ, so the constructor draws a new id every time
    // rather than sharing one.
    EXPECT_NE(preset.id, UserPreset{}.id);
    EXPECT_EQ(preset.id.bytes()[6] >> 4, 4);
    EXPECT_FALSE(preset.lossless || preset.watermark || preset.metadata || preset.enabledTokenKeys ||
                 preset.outputFolderPath);
}

// Enums are written as their display strings, not their member names. For example tiff16 becomes
// "TIFF 16-bit" and customRGB becomes "Custom RGB".
TEST(UserPreset, FullRoundTripWritesEveryKey) {
    const UserPreset preset = fullPreset();
    const Json object = preset.toJson();
    EXPECT_EQ(object.size(), 32U);
    for (const std::string& key : kRequiredKeys) {
        EXPECT_TRUE(object.contains(key)) << key;
    }
    for (const std::string& key : kOptionalKeys) {
        EXPECT_TRUE(object.contains(key)) << key;
    }
    EXPECT_EQ(object.at("format"), "TIFF 16-bit");
    EXPECT_EQ(object.at("colorProfile"), "Custom RGB");
    EXPECT_EQ(object.at("resizeUnit"), "cm");
    EXPECT_EQ(object.at("targetSizeUnit"), "MB");
    EXPECT_EQ(object.at("tiffCompression"), "zip");
    // The three logo bytes 9, 8 and 7 come out as four Base64 characters.
    EXPECT_EQ(object.at("watermark").at("imageData"), "CQgH");

    // Decodes from indented, re-parsed text rather than from the in-memory object, so the number
    // and string forms that survive printing are what get read.
    const UserPreset decoded = UserPreset::fromJson(Json::parse(object.dump(2)));
    EXPECT_EQ(decoded, preset);
    EXPECT_EQ(std::hash<UserPreset>{}(decoded), std::hash<UserPreset>{}(preset));
}

// The id is always written in upper case, and parsing accepts lower case too, so hand-written
// lower-case ids still load.
TEST(UserPreset, IdIsWrittenUpperCaseAndReadInEitherCase) {
    UserPreset preset = fullPreset();
    preset.id = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    Json object = preset.toJson();
    EXPECT_EQ(object.at("id"), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(UserPreset::fromJson(object).id, preset.id);
    object["id"] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    EXPECT_EQ(UserPreset::fromJson(object).id, preset.id);
}

// Absent optional keys decode to empty members, and empty members are not written back, so
// required-only input encodes to the same 17 keys.
TEST(UserPreset, RequiredKeysOnlyDecodeAndEncodeBackToSeventeenKeys) {
    const Json object = requiredOnlyObject();
    ASSERT_EQ(object.size(), 17U);
    const UserPreset preset = UserPreset::fromJson(object);
    // Each optional operand in `||` converts to whether it holds a value, so this checks presence,
    // not the stored bool values.
    EXPECT_FALSE(preset.lossless || preset.progressive || preset.matchCameraLook || preset.jpegChroma444 ||
                 preset.pngHighBitDepth || preset.jxlForce8 || preset.cmykProfileID ||
                 preset.cmykRelativeColorimetric || preset.customRGBProfileID || preset.watermark ||
                 preset.metadata || preset.customTemplateEnabled || preset.customTemplate ||
                 preset.enabledTokenKeys || preset.outputFolderPath);
    const Json encoded = preset.toJson();
    EXPECT_EQ(encoded.size(), 17U);
    for (const std::string& key : kRequiredKeys) {
        EXPECT_TRUE(encoded.contains(key)) << key;
    }
}

// Covers what a hand-edited file may hold: a lower-case id, a fractional quality, a null optional,
// nested watermark and metadata objects, Base64 logo text and an unknown key. All of them must
// decode without error.
TEST(UserPreset, HandWrittenRecordDecodes) {
    const UserPreset preset = UserPreset::fromJson(Json::parse(kHandWrittenPreset));
    EXPECT_EQ(preset.id.uuidString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(preset.name, "Web JPEG");
    EXPECT_EQ(preset.icon, "globe");
    EXPECT_EQ(preset.format, OutputFormat::jpeg);
    EXPECT_EQ(preset.jpegQuality, 85.7);
    EXPECT_EQ(preset.tiffBitDepth, 8);
    EXPECT_EQ(preset.tiffCompression, TIFFCompression::lzw);
    EXPECT_FALSE(preset.dpiEnabled);
    EXPECT_EQ(preset.dpiValue, 300);
    EXPECT_EQ(preset.resizeLongEdge, 2048);
    EXPECT_EQ(preset.resizeShortEdge, 1365);
    EXPECT_EQ(preset.targetSizeUnit, TargetSizeUnit::kb);
    EXPECT_EQ(preset.colorProfile, OutputColorProfile::sRGB);
    EXPECT_EQ(preset.progressive, true);
    EXPECT_FALSE(preset.lossless.has_value());
    ASSERT_TRUE(preset.watermark.has_value());
    EXPECT_EQ(preset.watermark->mode, WatermarkMode::both);
    EXPECT_EQ(preset.watermark->logoPosition, WatermarkPosition::topLeft);
    EXPECT_EQ(preset.watermark->blendMode, WatermarkBlendMode::screen);
    EXPECT_EQ(preset.watermark->colorR, 1.0);
    EXPECT_EQ(preset.watermark->imageData, (std::vector<std::uint8_t>{0, 1, 2}));
    ASSERT_TRUE(preset.metadata.has_value());
    EXPECT_TRUE(preset.metadata->removeGPS);
    EXPECT_EQ(preset.enabledTokenKeys, (std::vector<std::string>{"{original}", "{counter}"}));
    // The quality 85.7 shows as 85%, so the fraction is cut off, not rounded. Parts are joined
    // with a middle dot, and the target size is prefixed with ≤.
    EXPECT_EQ(preset.summaryText(), "JPEG \u00B7 85% \u00B7 2048px \u00B7 \u2264500 KB");

    const Json encoded = preset.toJson();
    EXPECT_FALSE(encoded.contains("lossless"));  // null read as absent is not written back
    EXPECT_FALSE(encoded.contains("addedInAFutureVersion"));
    // The record that comes back decodes equal to the first, so dropping the null and the unknown
    // key loses nothing the model keeps.
    EXPECT_EQ(UserPreset::fromJson(encoded), preset);
}

// Each pass removes one key from a fresh required-only copy, so each failure can only come from
// that key.
TEST(UserPreset, EveryRequiredKeyIsRequired) {
    for (const std::string& key : kRequiredKeys) {
        Json object = requiredOnlyObject();
        object.erase(key);
        EXPECT_EQ(decodeFailureKind(object), DecodingError::Kind::keyNotFound) << key;
    }
}

// Enum strings must match exactly in case and spacing. Integers must be whole and fit their type:
// 2048.5, 1e30 and one more than the largest signed 64-bit value are data errors, not type errors.
// A value of the wrong JSON type is typeMismatch, null for a required key is valueNotFound, and a
// nested object missing a key is keyNotFound.
TEST(UserPreset, BadValuesFailTheWholeRecord) {
    struct Case {
        const char* key;
        Json value;
        DecodingError::Kind kind;
    };
    using K = DecodingError::Kind;
    const std::vector<Case> cases{
        {"format", "TIFF 8", K::dataCorrupted},
        {"format", "jpeg", K::dataCorrupted},
        {"format", "JPEG ", K::dataCorrupted},
        {"colorProfile", "Custom RGB profile", K::dataCorrupted},
        {"colorProfile", "srgb", K::dataCorrupted},
        {"targetSizeUnit", "kb", K::dataCorrupted},
        {"tiffCompression", "LZW", K::dataCorrupted},
        {"resizeUnit", "px", K::dataCorrupted},
        {"resizeLongEdge", 2048.5, K::dataCorrupted},
        {"dpiValue", 1e30, K::dataCorrupted},
        {"targetSizeValue", Json::parse("9223372036854775808"), K::dataCorrupted},
        {"tiffBitDepth", true, K::typeMismatch},
        {"jpegQuality", true, K::typeMismatch},
        {"jpegQuality", "85", K::typeMismatch},
        {"dpiEnabled", 1, K::typeMismatch},
        {"resizeEnabled", "true", K::typeMismatch},
        {"name", 7, K::typeMismatch},
        {"id", "not-a-uuid", K::dataCorrupted},
        {"id", "6ba7b8109dad11d180b400c04fd430c8", K::dataCorrupted},
        {"id", 12, K::typeMismatch},
        {"icon", nullptr, K::valueNotFound},
        {"lossless", 1, K::typeMismatch},
        {"cmykProfileID", false, K::typeMismatch},
        {"enabledTokenKeys", "{original}", K::typeMismatch},
        {"enabledTokenKeys", Json::array({"{original}", 3}), K::typeMismatch},
        {"metadata", Json::object({{"copyright", ""}, {"author", ""}, {"caption", ""}}), K::keyNotFound},
        {"watermark", Json::object(), K::keyNotFound},
        {"watermark", "on", K::typeMismatch},
    };
    // Every case starts from a fresh required-only object, so each record has just the one bad
    // value.
    for (const Case& c : cases) {
        Json object = requiredOnlyObject();
        object[c.key] = c.value;
        EXPECT_EQ(decodeFailureKind(object), c.kind) << c.key << " = " << c.value.dump();
    }
    // A top-level value that is not an object fails as typeMismatch before any key is looked up.
    EXPECT_EQ(decodeFailureKind(Json::array()), K::typeMismatch);
}

// A failure inside a nested object reports its coding path as the parent key and the child key
// joined by a dot.
TEST(UserPreset, NestedFailureNamesItsPath) {
    Json object = requiredOnlyObject();
    // Starts from a complete encoded watermark so the wrong-case position is the only fault.
    object["watermark"] = WatermarkSettings{}.toJson();
    object["watermark"]["position"] = "BottomRight";
    try {
        (void)UserPreset::fromJson(object);
        FAIL() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), "watermark.position");
    }
}

// An integer field accepts a float that holds a whole number, such as 2048.0. A negative dpi is
// accepted, so decoding applies no sign or range rule beyond the integer type, and a fractional
// quality is kept as it is.
TEST(UserPreset, WholeNumberFormsAreAccepted) {
    Json object = requiredOnlyObject();
    object["jpegQuality"] = 85.5;
    object["resizeLongEdge"] = 2048.0;
    object["dpiValue"] = -72;
    const UserPreset preset = UserPreset::fromJson(object);
    EXPECT_EQ(preset.jpegQuality, 85.5);
    EXPECT_EQ(preset.resizeLongEdge, 2048);
    EXPECT_EQ(preset.dpiValue, -72);
}

// JSON has no NaN or infinity, so encoding a non-finite double throws `EncodingError`. The error
// carries the same dotted path form as decoding errors.
TEST(UserPreset, NonFiniteQualityFailsEncoding) {
    UserPreset preset = fullPreset();
    preset.jpegQuality = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)preset.toJson(), EncodingError);
    preset = fullPreset();
    preset.watermark->opacity = std::numeric_limits<double>::infinity();
    try {
        (void)preset.toJson();
        FAIL() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.codingPath(), "watermark.opacity");
    }
}

// Equality takes in the id, compares logo bytes by content rather than by buffer, tells a cleared
// optional apart from a present false, and treats token keys as an ordered list.
TEST(UserPreset, EqualityAndHash) {
    const UserPreset a = fullPreset();
    UserPreset b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<UserPreset>{}(a), std::hash<UserPreset>{}(b));
    b.id = Uuid::random();
    EXPECT_NE(a, b);
    b = a;
    b.watermark->imageData = std::vector<std::uint8_t>{9, 8, 7};  // same bytes, new buffer
    EXPECT_EQ(a, b);
    b.lossless.reset();
    EXPECT_NE(a, b);
    b = a;
    b.enabledTokenKeys = std::vector<std::string>{"{original}", "{date}"};
    EXPECT_NE(a, b);
}

// Changes only format and quality. The PNG case below shows that the other defaults add nothing to
// the summary.
UserPreset summaryPreset(OutputFormat format, double quality) {
    UserPreset preset;
    preset.format = format;
    preset.jpegQuality = quality;
    return preset;
}

struct SummaryCase {
    UserPreset preset;
    const char* text;
};

// The summary lists, in order, the format name, the quality, the long edge with its unit, the dpi
// and the target size. Each part after the format appears only in the conditions the cases below
// show.
std::vector<SummaryCase> summaryCases() {
    std::vector<SummaryCase> cases;
    UserPreset example = summaryPreset(OutputFormat::jpeg, 85.7);
    example.resizeEnabled = true;
    example.resizeLongEdge = 2048;
    example.targetSizeEnabled = true;
    example.targetSizeValue = 500;
    cases.push_back({example, "JPEG \u00B7 85% \u00B7 2048px \u00B7 \u2264500 KB"});

    // PNG, both TIFF depths and JPEG XL never show a quality. The other formats do.
    cases.push_back({summaryPreset(OutputFormat::png, 90), "PNG"});
    cases.push_back({summaryPreset(OutputFormat::tiff8, 90), "TIFF 8"});
    cases.push_back({summaryPreset(OutputFormat::tiff16, 90), "TIFF 16"});
    cases.push_back({summaryPreset(OutputFormat::jxl, 90), "JPEG XL"});
    // The quality is cut to a whole number: 99.9 shows as 99% and -0.5 as 0%.
    cases.push_back({summaryPreset(OutputFormat::heic, 70), "HEIC \u00B7 70%"});
    cases.push_back({summaryPreset(OutputFormat::webp, 99.9), "WebP \u00B7 99%"});
    cases.push_back({summaryPreset(OutputFormat::avif, -0.5), "AVIF \u00B7 0%"});
    // A non-finite quality, or one as huge as 1e300, drops the quality part entirely instead of
    // printing an odd number.
    cases.push_back({summaryPreset(OutputFormat::jpeg, 1e300), "JPEG"});
    cases.push_back({summaryPreset(OutputFormat::jpeg, std::numeric_limits<double>::quiet_NaN()), "JPEG"});
    cases.push_back({summaryPreset(OutputFormat::jpeg, -std::numeric_limits<double>::infinity()), "JPEG"});

    // Lossless WebP still shows its quality.
    UserPreset lossless = summaryPreset(OutputFormat::webp, 80);
    lossless.lossless = true;
    cases.push_back({lossless, "WebP \u00B7 80%"});

    // A long edge of 0 is left out even with resizing on, and a set long edge is left out while
    // resizing is off.
    UserPreset zeroEdge = summaryPreset(OutputFormat::png, 0);
    zeroEdge.resizeEnabled = true;
    zeroEdge.resizeLongEdge = 0;
    cases.push_back({zeroEdge, "PNG"});

    UserPreset resizeOff = summaryPreset(OutputFormat::png, 0);
    resizeOff.resizeLongEdge = 1200;
    cases.push_back({resizeOff, "PNG"});

    // Unlike the long edge, a dpi of 0 and a target of 0 are still shown once enabled. The short
    // edge never appears, and the inch unit is written "inch".
    UserPreset everything = summaryPreset(OutputFormat::tiff8, 0);
    everything.resizeEnabled = true;
    everything.resizeLongEdge = 12;
    everything.resizeShortEdge = 8;
    everything.resizeUnit = ResizeUnit::inch;
    everything.dpiEnabled = true;
    everything.dpiValue = 0;
    everything.targetSizeEnabled = true;
    everything.targetSizeValue = 0;
    everything.targetSizeUnit = TargetSizeUnit::mb;
    cases.push_back({everything, "TIFF 8 \u00B7 12inch \u00B7 0 dpi \u00B7 \u22640 MB"});

    // A quality of 1234567.8 shows as 1234567%, with no grouping separators and no upper limit.
    UserPreset centimetres = summaryPreset(OutputFormat::heic, 1234567.8);
    centimetres.resizeEnabled = true;
    centimetres.resizeLongEdge = 30;
    centimetres.resizeUnit = ResizeUnit::cm;
    centimetres.dpiEnabled = true;
    centimetres.dpiValue = 1200;
    cases.push_back({centimetres, "HEIC \u00B7 1234567% \u00B7 30cm \u00B7 1200 dpi"});
    return cases;
}

// Shared by both summary tests, so the same table is checked under the default locale and under a
// decimal-comma locale.
void expectSummaries() {
    for (const SummaryCase& c : summaryCases()) {
        EXPECT_EQ(c.preset.summaryText(), c.text);
    }
}

TEST(UserPreset, SummaryTexts) {
    expectSummaries();
}

// While `locale` is alive the whole process uses a decimal comma. The summaries and the JSON dump
// must still use plain digits with a dot, and the dumped text must decode back equal.
TEST(UserPreset, SummaryAndJsonIgnoreTheProcessLocale) {
    const test::ScopedCommaLocale locale;
    // Fails rather than skips when no decimal-comma locale is installed, so a missing locale
    // cannot hide a regression.
    ASSERT_TRUE(locale.active()) << "de_DE.UTF-8 is missing: scripts/install-deps.sh generates it";
    expectSummaries();
    const UserPreset preset = fullPreset();
    const std::string text = preset.toJson().dump();
    EXPECT_NE(text.find("\"jpegQuality\":92.25"), std::string::npos) << text;
    EXPECT_EQ(UserPreset::fromJson(Json::parse(text)), preset);
}

}  // namespace
}  // namespace ketro
