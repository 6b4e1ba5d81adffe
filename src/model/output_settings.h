#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/resize_unit.h"
#include "model/target_size_unit.h"
#include "model/tiff_compression.h"
#include "model/watermark_settings.h"

namespace ketro {

/// Every output setting of a conversion, as the user chose it: the one record that the view model
/// holds, that a preset is made from and applied to, that the command-line options fill and that a
/// batch run copies when it starts. Its field names are the preset keys. The defaults are those of
/// a new main window. Nothing here checks ranges; readers decide what a value means (see the
/// derived values below). Plain value; free of Qt; safe to copy to any thread.
struct OutputSettings {
    OutputFormat format = OutputFormat::jpeg;
    /// Quality on the 1-100 scale, used by every format that has a quality, despite the name.
    double jpegQuality = 85.0;
    /// Kept for presets; a conversion takes the TIFF bit depth from `format` (tiff8, tiff16).
    std::int64_t tiffBitDepth = 8;
    TIFFCompression tiffCompression = TIFFCompression::lzw;
    bool dpiEnabled = false;
    std::int64_t dpiValue = 300;
    bool resizeEnabled = false;
    std::int64_t resizeLongEdge = 0;
    std::int64_t resizeShortEdge = 0;
    ResizeUnit resizeUnit = ResizeUnit::pixels;
    bool targetSizeEnabled = false;
    /// In `targetSizeUnit`. A real number because the command line accepts fractions ("1.5MB");
    /// whole numbers up to 2^53 are held exactly (see targetSizeWholeValue()).
    double targetSizeValue = 2.0;
    TargetSizeUnit targetSizeUnit = TargetSizeUnit::mb;
    /// The chosen output profile as set, before it is adjusted to the format.
    OutputColorProfile colorProfile = OutputColorProfile::original;
    bool lossless = false;
    bool progressive = false;
    bool matchCameraLook = false;
    bool jpegChroma444 = false;
    bool pngHighBitDepth = false;
    bool jxlForce8 = false;
    /// "bundled.swop" for the built-in press profile, or "imported." + file name.
    std::string cmykProfileID = "bundled.swop";
    /// CMYK rendering intent relative colorimetric (else perceptual).
    bool cmykRelativeColorimetric = false;
    /// "imported." + file name; empty when none is chosen.
    std::string customRGBProfileID;
    WatermarkSettings watermark;
    MetadataSettings metadata;
    /// The chosen output folder; none writes each output beside its source.
    std::optional<std::filesystem::path> outputFolder;

    friend bool operator==(const OutputSettings&, const OutputSettings&) = default;

    // ---- Derived values: the one reading of the fields above for every conversion ----

    /// The resolution to write (dots per inch): `dpiValue` when `dpiEnabled`, else none (the
    /// source's own is kept).
    [[nodiscard]] std::optional<double> chosenDpi() const;

    /// Whether the image is resized: `resizeEnabled` with both edges above 0. `resizeEnabled` alone
    /// already rules out the lossless JPEG XL shortcut.
    [[nodiscard]] bool resizesImage() const;

    /// The target file size in bytes when `targetSizeEnabled`: `targetSizeValue` times 1024 (kb) or
    /// 1,048,576 (mb), truncated toward zero after the multiplication. None when the target is off,
    /// or the byte count is not finite, negative or beyond the signed 64-bit range.
    [[nodiscard]] std::optional<std::int64_t> targetFileSize() const;

    /// `targetSizeValue` as the whole number that the view model and presets show: truncated toward
    /// zero and clamped to the signed 64-bit range; 0 for NaN.
    [[nodiscard]] std::int64_t targetSizeWholeValue() const;
};

}  // namespace ketro
