/*
 * Tests the JSON encoding and decoding of `WatermarkSettings` and `MetadataSettings`. Every key is
 * required except the watermark's `imageData`, which may be missing or null and is then absent.
 * Decoding is strict about enum case, value types and Base64 text, while it accepts whole numbers
 * for doubles and ignores unknown keys. Equality and hashing follow the logo's contents and treat
 * the two signed zeros as equal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/decoding_error.h"
#include "model/metadata_settings.h"
#include "model/watermark_settings.h"

namespace ketro {
namespace {

using Json = nlohmann::json;

// Returns the kind of the `DecodingError` that `fromJson` throws. If decoding succeeds, it adds a
// non-fatal failure that shows the object and then returns dataCorrupted.
DecodingError::Kind watermarkFailureKind(const Json& object) {
    try {
        (void)WatermarkSettings::fromJson(object);
    } catch (const DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << object.dump();
    return DecodingError::Kind::dataCorrupted;
}

// With no logo the encoding has 16 keys and no `imageData` key. The values below pin each default
// as written.
TEST(WatermarkSettings, DefaultsEncodeSixteenKeysAndDecodeBackEqual) {
    const WatermarkSettings defaults;
    const Json object = defaults.toJson();
    EXPECT_EQ(object.size(), 16U);
    EXPECT_FALSE(object.contains("imageData"));
    EXPECT_EQ(object.at("isEnabled"), false);
    EXPECT_EQ(object.at("mode"), "text");
    EXPECT_EQ(object.at("text"), "");
    EXPECT_EQ(object.at("fontName"), "Helvetica Neue");
    EXPECT_EQ(object.at("fontSizePercent"), 0.04);
    EXPECT_EQ(object.at("colorR"), 1.0);
    EXPECT_EQ(object.at("colorG"), 1.0);
    EXPECT_EQ(object.at("colorB"), 1.0);
    EXPECT_EQ(object.at("opacity"), 0.8);
    EXPECT_EQ(object.at("position"), "bottomRight");
    EXPECT_EQ(object.at("logoPosition"), "bottomLeft");
    EXPECT_EQ(object.at("offsetXPercent"), 0.02);
    EXPECT_EQ(object.at("offsetYPercent"), 0.02);
    EXPECT_EQ(object.at("imageSizePercent"), 0.15);
    EXPECT_EQ(object.at("blendMode"), "normal");
    EXPECT_EQ(object.at("removeBackground"), false);

    // Decodes from dumped text, so these default doubles must print and parse back exactly.
    EXPECT_EQ(WatermarkSettings::fromJson(Json::parse(object.dump())), defaults);
}

// Logo bytes are written as Base64. A present but empty logo is written as an empty string and
// decodes back to an empty, present value, not to an absent one.
TEST(WatermarkSettings, LogoRoundTripsAsBase64) {
    WatermarkSettings settings;
    settings.imageData = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x00, 0xFF};
    settings.mode = WatermarkMode::both;
    const Json object = settings.toJson();
    EXPECT_EQ(object.at("imageData"), "iVBORwD/");
    EXPECT_EQ(WatermarkSettings::fromJson(object), settings);

    settings.imageData = std::vector<std::uint8_t>{};
    EXPECT_EQ(settings.toJson().at("imageData"), "");
    EXPECT_EQ(WatermarkSettings::fromJson(settings.toJson()), settings);
}

// A missing `imageData` key and a null value both decode to an absent logo.
TEST(WatermarkSettings, MissingOrNullLogoIsAbsent) {
    Json object = WatermarkSettings{}.toJson();
    EXPECT_FALSE(WatermarkSettings::fromJson(object).imageData.has_value());
    object["imageData"] = nullptr;
    EXPECT_FALSE(WatermarkSettings::fromJson(object).imageData.has_value());
}

// Removes each of the 16 default keys in turn from a fresh copy. `imageData` is not among them, so
// it is never treated as required.
TEST(WatermarkSettings, EveryOtherKeyIsRequired) {
    EXPECT_EQ(watermarkFailureKind(Json::object()), DecodingError::Kind::keyNotFound);
    const Json complete = WatermarkSettings{}.toJson();
    for (const auto& entry : complete.items()) {
        Json object = complete;
        object.erase(entry.key());
        EXPECT_EQ(watermarkFailureKind(object), DecodingError::Kind::keyNotFound) << entry.key();
    }
}

// Enum strings must match exactly in case and spelling, and each field must have its own JSON
// type. Base64 must be well formed: a six-character form, whose length is not a multiple of four,
// is rejected.
TEST(WatermarkSettings, StrictValues) {
    struct Case {
        const char* key;
        Json value;
        DecodingError::Kind kind;
    };
    const std::vector<Case> cases{
        {"position", "BottomRight", DecodingError::Kind::dataCorrupted},
        {"position", "bottom-right", DecodingError::Kind::dataCorrupted},
        {"mode", "Text", DecodingError::Kind::dataCorrupted},
        {"blendMode", "overlay", DecodingError::Kind::dataCorrupted},
        {"isEnabled", 1, DecodingError::Kind::typeMismatch},
        {"opacity", true, DecodingError::Kind::typeMismatch},
        {"opacity", "0.8", DecodingError::Kind::typeMismatch},
        {"text", 5, DecodingError::Kind::typeMismatch},
        {"colorR", nullptr, DecodingError::Kind::valueNotFound},
        {"imageData", "not base64!", DecodingError::Kind::dataCorrupted},
        {"imageData", "iVBORw", DecodingError::Kind::dataCorrupted},
        {"imageData", 42, DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        Json object = WatermarkSettings{}.toJson();
        object[c.key] = c.value;
        EXPECT_EQ(watermarkFailureKind(object), c.kind) << c.key << " = " << c.value.dump();
    }
}

// A whole number for a double field decodes to that value, and an unknown key does not cause an
// error.
TEST(WatermarkSettings, WholeNumberForDoubleAndUnknownKeysAreAccepted) {
    Json object = WatermarkSettings{}.toJson();
    object["opacity"] = 1;
    object["someFutureKey"] = "ignored";
    EXPECT_EQ(WatermarkSettings::fromJson(object).opacity, 1.0);
}

// Each of NaN, positive infinity and negative infinity must make encoding throw on its own.
TEST(WatermarkSettings, NonFiniteDoubleFailsEncoding) {
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        WatermarkSettings settings;
        settings.offsetYPercent = bad;
        EXPECT_THROW((void)settings.toJson(), EncodingError);
    }
}

// An absent logo differs from an empty one. Two logos with the same bytes are equal and hash
// alike, and changing one byte makes them differ. `0.0` and `-0.0` compare equal, so the hash must
// also map them to the same value.
TEST(WatermarkSettings, EqualityAndHashFollowLogoContent) {
    WatermarkSettings absent;
    WatermarkSettings empty;
    empty.imageData = std::vector<std::uint8_t>{};
    EXPECT_NE(absent, empty);

    WatermarkSettings first;
    WatermarkSettings second;
    first.imageData = std::vector<std::uint8_t>{1, 2, 3};
    second.imageData = std::vector<std::uint8_t>{1, 2, 3};
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<WatermarkSettings>{}(first), std::hash<WatermarkSettings>{}(second));
    second.imageData->back() = 4;
    EXPECT_NE(first, second);

    WatermarkSettings positiveZero;
    WatermarkSettings negativeZero;
    positiveZero.colorB = 0.0;
    negativeZero.colorB = -0.0;
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(std::hash<WatermarkSettings>{}(positiveZero), std::hash<WatermarkSettings>{}(negativeZero));
}

// Metadata encodes to exactly its four keys. Each missing key reports keyNotFound with a coding
// path that is just the key name, because there is no parent prefix at the top level. A number in
// place of the bool and a top-level array both throw.
TEST(MetadataSettings, RoundTripAndRequiredKeys) {
    const MetadataSettings settings{"© 2024 A", "Ann", "", true};
    const Json object = settings.toJson();
    EXPECT_EQ(object,
              Json::parse(R"({"copyright":"© 2024 A","author":"Ann","caption":"","removeGPS":true})"));
    EXPECT_EQ(MetadataSettings::fromJson(object), settings);

    for (const char* key : {"copyright", "author", "caption", "removeGPS"}) {
        Json missing = object;
        missing.erase(key);
        try {
            (void)MetadataSettings::fromJson(missing);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
            EXPECT_EQ(error.codingPath(), key);
        }
    }
    Json wrongType = object;
    wrongType["removeGPS"] = 0;
    EXPECT_THROW((void)MetadataSettings::fromJson(wrongType), DecodingError);
    EXPECT_THROW((void)MetadataSettings::fromJson(Json::array()), DecodingError);
}

}  // namespace
}  // namespace ketro
