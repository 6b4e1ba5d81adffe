/*
 * Builds libwebp encoder settings for WebP output. The lossy setup is the photo preset with fixed
 * overrides; the lossless setup uses a quality and method that drop for large pictures.
 * makeWebPConfig loads a preset through the runtime-loaded library, overwrites fields and then
 * validates the result. webpLosslessChoice supplies the lossless quality and method from the pixel
 * count.
 */
#include "codecs/webp/webp_config.h"

#include <cmath>
#include <string>

#include "codecs/webp/libwebp.h"
#include "codecs/webp/webp_writer.h"
#include "platform/thread_budget.h"

namespace ketro {

namespace {
// The pixel count a picture must exceed before lossless output switches to the faster, weaker
// setting.
constexpr std::uint64_t kFastLosslessPixels = 8'000'000;

CodecError webpError(int code, const char* message) {
    return CodecError(std::string(WebPWriter::domain), code, message);
}

/// The header's WebPConfigPreset, through the loaded library.
int configPreset(WebPConfig& config, WebPPreset preset, float quality) {
    return libwebp().WebPConfigInitInternal(&config, preset, quality, WEBP_ENCODER_ABI_VERSION);
}
}  // namespace

// Example: 4000 x 2500 = 10,000,000 pixels is above the bound and gets {20, 0}, while 2000 x 4000
// = 8,000,000 is not above it and gets {90, 5}. The 64-bit product of two 32-bit sizes cannot
// overflow.
WebPLosslessChoice webpLosslessChoice(std::uint64_t width, std::uint64_t height) noexcept {
    if (width * height > kFastLosslessPixels) {
        return {20.0f, 0};
    }
    return {90.0f, 5};
}

std::optional<CodecError> makeWebPConfig(WebPConfig& config, float quality, bool lossless,
                                         std::uint32_t width, std::uint32_t height) {
    if (lossless) {
        // The preset initialises config, so every override below must come after it or the preset
        // would overwrite it.
        if (configPreset(config, WEBP_PRESET_DEFAULT, quality) == 0) {
            return webpError(-1, "WebPConfigPreset failed");
        }
        const WebPLosslessChoice choice = webpLosslessChoice(width, height);
        config.lossless = 1;
        config.exact = 1;
        config.thread_level = threadBudget() > 1 ? 1 : 0;
        // The caller's quality only seeded the preset; lossless output always takes the size-based
        // quality and method.
        config.quality = choice.quality;
        config.method = choice.method;
    } else {
        if (configPreset(config, WEBP_PRESET_PHOTO, quality) == 0) {
            return webpError(-1, "WebPConfigPreset failed");
        }
        config.quality = quality;
        config.method = 2;
        config.segments = 4;
        config.sns_strength = 0;
        config.filter_strength = 0;
        config.autofilter = 0;
        config.pass = 1;
        config.partition_limit = 100;
        config.thread_level = threadBudget() > 1 ? 1 : 0;
        config.low_memory = 1;
        config.use_sharp_yuv = 0;
    }
    // libwebp's own check lets a NaN quality through; it is as invalid as one outside 0...100.
    if (!std::isfinite(config.quality) || libwebp().WebPValidateConfig(&config) == 0) {
        return webpError(-2, "Invalid WebPConfig");
    }
    return std::nullopt;
}

}  // namespace ketro
