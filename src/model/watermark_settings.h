#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/watermark_blend_mode.h"
#include "model/watermark_mode.h"
#include "model/watermark_position.h"

namespace ketro {

/// The text and/or logo watermark. A default-constructed value is a disabled text watermark with no
/// logo. The four "Percent" fields hold fractions (0.04 is four per cent).
struct WatermarkSettings {
    bool isEnabled = false;
    WatermarkMode mode = WatermarkMode::text;
    std::string text;
    std::string fontName = "Helvetica Neue";
    double fontSizePercent = 0.04;
    double colorR = 1.0;
    double colorG = 1.0;
    double colorB = 1.0;
    double opacity = 0.8;
    WatermarkPosition position = WatermarkPosition::bottomRight;
    WatermarkPosition logoPosition = WatermarkPosition::bottomLeft;
    double offsetXPercent = 0.02;
    double offsetYPercent = 0.02;
    /// The logo file's bytes; absent when no logo is set. An empty sequence is a present logo.
    std::optional<std::vector<std::uint8_t>> imageData;
    double imageSizePercent = 0.15;
    WatermarkBlendMode blendMode = WatermarkBlendMode::normal;
    bool removeBackground = false;

    /// Field-by-field; doubles numerically, logos by presence and then by content.
    friend bool operator==(const WatermarkSettings&, const WatermarkSettings&) = default;

    /// The JSON object keyed by field names; "imageData" (Base64) only when a logo is present.
    /// Throws EncodingError when a double field is NaN or infinite.
    [[nodiscard]] nlohmann::json toJson(const std::string& codingPath = {}) const;

    /// Reads the sixteen keys other than "imageData", each required with its exact JSON type and
    /// choice lists by exact raw string; "imageData" may be missing or null. Unknown keys are ignored.
    /// Throws DecodingError.
    [[nodiscard]] static WatermarkSettings fromJson(const nlohmann::json& object,
                                                    const std::string& codingPath = {});
};

}  // namespace ketro

template <>
struct std::hash<ketro::WatermarkSettings> {
    std::size_t operator()(const ketro::WatermarkSettings& settings) const noexcept;
};
