#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/metadata_settings.h"
#include "model/output_color_profile.h"
#include "model/output_format.h"
#include "model/target_size_unit.h"

namespace ketro {

/// The settings that the one-line summary of the convert bar shows.
struct SummarySettings {
    OutputFormat format = OutputFormat::jpeg;
    double quality = 85.0;
    bool lossless = false;
    bool jpegChroma444 = false;
    OutputColorProfile colorProfile = OutputColorProfile::original;
    bool resizeEnabled = false;
    std::int64_t resizeLongEdge = 0;
    std::int64_t resizeShortEdge = 0;
    bool targetSizeEnabled = false;
    std::int64_t targetSizeValue = 2;
    TargetSizeUnit targetSizeUnit = TargetSizeUnit::mb;
    bool dpiEnabled = false;
    std::int64_t dpiValue = 300;
    /// Camera look on and every queued file a camera RAW file.
    bool cameraLookForRaw = false;
    bool watermarkEnabled = false;
    bool hasCopyright = false;
};

/// The idle text of the convert bar: format label, encoding ("lossless" or "Q<quality>"), "4:4:4",
/// profile, size, target, resolution, "camera-look", "watermark" and "©", present pieces joined by
/// " · " (e.g. "JPEG · Q85 · Original"). A quality that is not finite or outside the 64-bit range
/// leaves the quality piece out. Locale-independent. Pure; any thread.
[[nodiscard]] std::string settingsSummaryText(const SummarySettings& settings);

/// "~<seconds per file, one decimal> sec/file" when at least two results arrived in
/// `elapsedSeconds` > 0; else empty. Locale-independent. Pure; any thread.
[[nodiscard]] std::string averageTimePerFileText(std::int64_t completedCount,
                                                 std::optional<double> elapsedSeconds);

/// "<count> files in <seconds, one decimal> sec" once a run has ended by itself (not converting,
/// a positive count and a positive elapsed time); else empty. Locale-independent. Pure; any thread.
[[nodiscard]] std::string completionSummaryText(bool isConverting, std::int64_t completedCount,
                                                double totalElapsed);

}  // namespace ketro
