#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"
#include "model/tiff_compression.h"
#include "model/uuid.h"
#include "model/watermark_settings.h"

namespace ketro {

/// One saved set of conversion settings with a name and an icon, identified by `id`. The first
/// seventeen fields are required in its JSON form; the optional ones are absent when the preset does
/// not record that setting. Settings mean what the view model's settings of the same name mean.
struct UserPreset {
    Uuid id = Uuid::random();
    std::string name;
    std::string icon = "slider.horizontal.3";
    OutputFormat format = OutputFormat::jpeg;
    /// The quality setting of every format that has one, despite the name.
    double jpegQuality = 0.0;
    std::int64_t tiffBitDepth = 0;
    TIFFCompression tiffCompression = TIFFCompression::none;
    bool dpiEnabled = false;
    std::int64_t dpiValue = 0;
    bool resizeEnabled = false;
    std::int64_t resizeLongEdge = 0;
    std::int64_t resizeShortEdge = 0;
    ResizeUnit resizeUnit = ResizeUnit::pixels;
    bool targetSizeEnabled = false;
    std::int64_t targetSizeValue = 0;
    TargetSizeUnit targetSizeUnit = TargetSizeUnit::kb;
    OutputColorProfile colorProfile = OutputColorProfile::original;

    std::optional<bool> lossless;
    std::optional<bool> progressive;
    std::optional<bool> matchCameraLook;
    std::optional<bool> jpegChroma444;
    std::optional<bool> pngHighBitDepth;
    std::optional<bool> jxlForce8;
    std::optional<std::string> cmykProfileID;
    std::optional<bool> cmykRelativeColorimetric;
    std::optional<std::string> customRGBProfileID;
    std::optional<WatermarkSettings> watermark;
    std::optional<MetadataSettings> metadata;
    std::optional<bool> customTemplateEnabled;
    std::optional<std::string> customTemplate;
    std::optional<std::vector<std::string>> enabledTokenKeys;
    std::optional<std::string> outputFolderPath;

    /// All thirty-two fields in declaration order; an absent optional equals only an absent one.
    friend bool operator==(const UserPreset&, const UserPreset&) = default;

    /// The JSON object: the seventeen required keys always, each optional key only when present (never
    /// as null), `id` as upper-case UUID text, enumerations as raw strings. Throws EncodingError when
    /// `jpegQuality` or a watermark double is NaN or infinite. Any thread.
    [[nodiscard]] nlohmann::json toJson() const;

    /// Reads one preset object strictly: every required key with its exact JSON type (whole numbers
    /// for integer fields), enumerations by exact raw string, the UUID in either letter case; optional
    /// keys may be missing or null; unknown keys are ignored; nothing is repaired. Throws
    /// DecodingError, whose kind tells what failed. `codingPath` names the object in error messages.
    [[nodiscard]] static UserPreset fromJson(const nlohmann::json& object,
                                             const std::string& codingPath = {});

    /// The one-line summary under the preset's name, e.g. "JPEG · 85% · 2048px · ≤500 KB".
    /// Locale-independent; never throws for want of a valid quality (the quality piece is left out
    /// when `jpegQuality` is not finite or does not fit a 64-bit integer).
    [[nodiscard]] std::string summaryText() const;
};

}  // namespace ketro

template <>
struct std::hash<ketro::UserPreset> {
    std::size_t operator()(const ketro::UserPreset& preset) const noexcept;
};
