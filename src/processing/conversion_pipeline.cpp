#include "processing/conversion_pipeline.h"

#include <algorithm>
#include <cmath>

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/raw_preview.h"
#include "codecs/encoding/output_format_table.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/read_image_properties.h"
#include "model/extension_tables.hpp"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"

namespace ketro {

namespace fs = std::filesystem;

ConversionPipeline::ConversionPipeline(int concurrentConversions)
    : capacity_(std::max(1, concurrentConversions)) {}

ConversionPipeline::Turn::Turn(ConversionPipeline& pipeline) : pipeline_(pipeline) {
    std::unique_lock lock(pipeline_.mutex_);
    const std::uint64_t ticket = pipeline_.nextTicket_++;
    pipeline_.turnChanged_.wait(
        lock, [&] { return ticket == pipeline_.admitted_ && pipeline_.active_ < pipeline_.capacity_; });
    ++pipeline_.admitted_;
    ++pipeline_.active_;
    pipeline_.turnChanged_.notify_all();
}

ConversionPipeline::Turn::~Turn() {
    {
        const std::lock_guard lock(pipeline_.mutex_);
        --pipeline_.active_;
    }
    pipeline_.turnChanged_.notify_all();
}

std::unique_ptr<FormatEncoder> ConversionPipeline::encoderForFormat(OutputFormat format) {
    return ketro::encoderForFormat(format);
}

namespace {

/// The upright picture a thumbnail is made from: a RAW file's embedded preview where it has one,
/// else the decoded file.
Image thumbnailSource(const fs::path& file) {
    const ExtensionSet& raw = rawExtensions();
    if (decoderKindFor(file, raw) == DecoderKind::raw) {
        if (auto preview = readRawPreview(file)) {
            return applyOrientation(std::move(preview->image), orientationForFlip(preview->flip));
        }
    }
    DecodedImage decoded = decodeSource(file, raw, false);
    if (decoded.colorSpace && !decoded.image.colorSpace()) {
        decoded.image.setColorSpace(decoded.colorSpace);
    }
    return applyOrientation(std::move(decoded.image), decoded.orientation);
}

}  // namespace

std::optional<Image> ConversionPipeline::makeThumbnail(const fs::path& file, double maxPixelSize) {
    if (!std::isfinite(maxPixelSize) || maxPixelSize < 1) {
        return std::nullopt;
    }
    try {
        return runIsolated([&]() -> std::optional<Image> {
            Image source = thumbnailSource(file);
            const double longest = std::max(source.width(), source.height());
            const double scale = std::min(1.0, maxPixelSize / longest);
            const auto width = static_cast<std::uint32_t>(std::max(1.0, std::round(source.width() * scale)));
            const auto height =
                static_cast<std::uint32_t>(std::max(1.0, std::round(source.height() * scale)));
            if (width != source.width() || height != source.height()) {
                source = resampleLanczos(source, width, height, WorkingEncoding::sRGBEncoded);
            }
            return transformImage(source, ColorSpace::sRGB(), ColorTransformOptions{});
        });
    } catch (...) {
        return std::nullopt;  // no thumbnail is not an error
    }
}

std::pair<std::int64_t, std::int64_t> ConversionPipeline::pixelSize(const fs::path& file) {
    return runIsolated([&]() -> std::pair<std::int64_t, std::int64_t> {
        if (const auto properties = readImageProperties(file)) {
            const auto width = properties->number(kPropPixelWidth);
            const auto height = properties->number(kPropPixelHeight);
            if (width && height && *width >= 1 && *height >= 1 && *width < 1e9 && *height < 1e9) {
                auto size = std::pair{static_cast<std::int64_t>(*width), static_cast<std::int64_t>(*height)};
                const auto orientation = properties->number(kPropOrientation);
                if (orientation && *orientation >= 5) {
                    std::swap(size.first, size.second);
                }
                return size;
            }
        }
        // No usable header: decode (throws readFailed when that fails too).
        const DecodedImage decoded = decodeSource(file, rawExtensions(), false);
        return {decoded.image.width(), decoded.image.height()};
    });
}

}  // namespace ketro
