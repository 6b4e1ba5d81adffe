#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/output_settings.h"

namespace ketro {

/// The idle text of the convert bar: format label, encoding ("lossless" or "Q<quality>"), "4:4:4",
/// profile, size, target, resolution, "camera-look", "watermark" and "©", present pieces joined by
/// " · " (e.g. "JPEG · Q85 · Original"). "camera-look" shows only with `cameraLookForRaw` (camera look
/// on and every queued file a camera RAW file). A quality that is not finite or outside the 64-bit
/// range leaves the quality piece out. Locale-independent. Pure; any thread.
[[nodiscard]] std::string settingsSummaryText(const OutputSettings& settings, bool cameraLookForRaw);

/// "~<seconds per file, one decimal> sec/file" when at least two results arrived in
/// `elapsedSeconds` > 0; else empty. Locale-independent. Pure; any thread.
[[nodiscard]] std::string averageTimePerFileText(std::int64_t completedCount,
                                                 std::optional<double> elapsedSeconds);

/// "<count> files in <seconds, one decimal> sec" once a run has ended by itself (not converting,
/// a positive count and a positive elapsed time); else empty. Locale-independent. Pure; any thread.
[[nodiscard]] std::string completionSummaryText(bool isConverting, std::int64_t completedCount,
                                                double totalElapsed);

}  // namespace ketro
