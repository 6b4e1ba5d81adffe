#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"
#include "model/tiff_compression.h"
#include "model/watermark_settings.h"

namespace ketro {

/// The value copy of every output setting that a batch run takes when it starts and hands
/// unchanged to each per-file worker. Plain value; free of Qt; safe to copy to any thread.
struct ConversionSnapshot {
    OutputFormat selectedFormat = OutputFormat::jpeg;
    /// Quality on the 1-100 scale, used by every format that has a quality.
    double jpegQuality = 85.0;
    /// The chosen output folder; none writes each output beside its source.
    std::optional<std::filesystem::path> outputFolder;
    bool dpiEnabled = false;
    std::int64_t dpiValue = 300;
    bool resizeEnabled = false;
    std::int64_t resizeLongEdge = 0;
    std::int64_t resizeShortEdge = 0;
    ResizeUnit resizeUnit = ResizeUnit::pixels;
    bool targetSizeEnabled = false;
    std::int64_t targetSizeValue = 2;
    TargetSizeUnit targetSizeUnit = TargetSizeUnit::mb;
    /// The effective output-name template when the run started.
    std::string nameTemplate = "{original}";
    TIFFCompression tiffCompression = TIFFCompression::lzw;
    /// The chosen output profile as set, not yet adjusted to the format.
    OutputColorProfile colorProfile = OutputColorProfile::original;
    MetadataSettings metadataSettings;
    WatermarkSettings watermarkSettings;
    bool lossless = false;
    bool progressive = false;
    bool matchCameraLook = false;
    bool jpegChroma444 = false;
    bool pngHighBitDepth = false;
    bool jxlForce8 = false;
    /// Bytes of the imported CMYK profile file; only when `colorProfile` is `cmyk`, the chosen CMYK
    /// profile is an imported one and its file could be read. None for the built-in press profile.
    std::optional<std::vector<std::uint8_t>> cmykProfileData;
    /// The chosen CMYK profile id ("bundled.swop" or "imported." + file name), so that a chosen
    /// imported profile whose file could not be read fails its items instead of silently writing
    /// the built-in one.
    std::string cmykProfileID = "bundled.swop";
    /// CMYK rendering intent relative colorimetric (else perceptual).
    bool cmykRelativeColorimetric = false;
    /// Bytes of the imported custom RGB profile; only when `colorProfile` is `customRGB` and the file
    /// could be read.
    std::optional<std::vector<std::uint8_t>> customRGBProfileData;
    /// The chosen custom RGB profile id (empty when none is chosen).
    std::string customRGBProfileID;
};

}  // namespace ketro
