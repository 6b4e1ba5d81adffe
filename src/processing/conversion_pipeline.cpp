/*
 * Gates heavy work through lanes, each with a place count, a byte budget and a FIFO ticket queue.
 * The conversions lane feeds its running count to a thread share, while previews and heavy lanes
 * use the machine's memory budget. A Turn object holds one admission for its lifetime: its
 * constructor waits for a place and its destructor gives the place and bytes back. Thumbnails and
 * pixel sizes run through runPreview, reading headers or embedded previews first and decoding only
 * as a fallback.
 */
#include "processing/conversion_pipeline.h"

#include <algorithm>
#include <cmath>

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/formats/output_format_table.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"
#include "codecs/raw/raw_preview.h"
#include "model/extension_tables.h"
#include "platform/system_topology.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

// One heavy place per 2 GiB of physical memory, capped at 1024, then clamped to 1 to
// `conversions`. For example, 6 GiB with 8 conversions gives 3 places, and 16 GiB with 8 gives 8.
int heavyPlaces(int conversions) {
    constexpr std::uint64_t kBytesPerHeavyConversion = std::uint64_t{2} << 30U;
    if (conversions <= 1) {
        return 1;  // no need to read the machine's memory for a one-at-a-time run
    }
    const std::uint64_t memory = physicalMemoryBytes();
    if (memory == 0) {
        return conversions;  // unknown: the worker count's own memory cap applies
    }
    const auto byMemory = static_cast<int>(std::min<std::uint64_t>(memory / kBytesPerHeavyConversion, 1024));
    return std::clamp(byMemory, 1, conversions);
}

}  // namespace

ConversionPipeline::ConversionPipeline(int concurrentConversions)
    : ConversionPipeline(concurrentConversions, machineMemoryBudget()) {}

// Every count is raised to at least 1. threadsPerPlace_ splits the machine's threads over the
// conversion places, at least one each: 16 threads over 3 places gives 5.
ConversionPipeline::ConversionPipeline(int concurrentConversions, std::uint64_t memoryBudgetBytes)
    : conversionShare_(machineThreads(), std::max(1, concurrentConversions)),
      conversions_(std::max(1, concurrentConversions), std::max<std::uint64_t>(1, memoryBudgetBytes),
                   &conversionShare_),
      previews_(std::max(1, concurrentConversions), machineMemoryBudget()),
      heavy_(heavyPlaces(std::max(1, concurrentConversions)), machineMemoryBudget()),
      threadsPerPlace_(std::max(1u, machineThreads() / static_cast<unsigned>(conversions_.capacity))) {}

// Admission is strictly in ticket order. A ticket waits until it is the oldest unadmitted one, a
// place is free, and its bytes fit in what the budget has left. An empty lane admits any
// reservation, so a job larger than the budget still runs, alone. A large job waiting for bytes
// holds back every smaller ticket behind it.
ConversionPipeline::Turn::Turn(Lane& lane, std::uint64_t bytes) : lane_(lane) {
    // More than the whole budget reserves the whole budget: such work runs alone.
    reserved_ = std::min(bytes, lane_.budgetBytes);
    std::unique_lock lock(lane_.mutex);
    const std::uint64_t ticket = lane_.nextTicket++;
    lane_.turnChanged.wait(lock, [&] {
        return ticket == lane_.admitted && lane_.active < lane_.capacity &&
               (lane_.active == 0 || reserved_ <= lane_.budgetBytes - lane_.heldBytes);
    });
    lane_.heldBytes += reserved_;
    ++lane_.admitted;
    ++lane_.active;
    if (lane_.share != nullptr) {
        lane_.share->setRunning(lane_.active);
    }
    // `admitted` moved on, so the next ticket holder must re-check its condition.
    lane_.turnChanged.notify_all();
}

// Tickets handed out but not yet admitted, which is the number of conversions blocked in Turn's
// constructor.
std::uint64_t ConversionPipeline::waitingConversions() const {
    const std::lock_guard lock(conversions_.mutex);
    return conversions_.nextTicket - conversions_.admitted;
}

// Gives back exactly the bytes reserved at admission. Waiters are woken after the lock is dropped,
// so they can take it at once.
ConversionPipeline::Turn::~Turn() {
    {
        const std::lock_guard lock(lane_.mutex);
        --lane_.active;
        lane_.heldBytes -= reserved_;
        if (lane_.share != nullptr) {
            lane_.share->setRunning(lane_.active);
        }
    }
    lane_.turnChanged.notify_all();
}

std::unique_ptr<FormatEncoder> ConversionPipeline::encoderForFormat(OutputFormat format) {
    return ketro::encoderForFormat(format);
}

namespace {

/// The upright picture a thumbnail is made from: a RAW file's embedded preview where it has one,
/// else the decoded file.
Image thumbnailSource(const fs::path& file, double maxPixelSize) {
    const ExtensionSet& raw = rawExtensions();
    if (decoderKindFor(file, raw) == DecoderKind::raw) {
        if (auto preview = readRawPreview(file)) {
            return applyOrientation(std::move(preview->image), orientationForFlip(preview->flip));
        }
    }
    // The decode hint takes the thumbnail's edge, bounded to 1 to 65536 pixels.
    const auto edge = static_cast<std::uint32_t>(std::clamp(maxPixelSize, 1.0, 65536.0));
    DecodedImage decoded = decodeSource(file, raw, false, DecodeHint{edge, 1});
    // The header's colour space is attached to the image when the image has none of its own, so
    // the sRGB transform starts from the right space.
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
        return runPreview([&]() -> std::optional<Image> {
            Image source = thumbnailSource(file, maxPixelSize);
            const double longest = std::max(source.width(), source.height());
            // Never enlarges. For example, 6000x4000 with a 256 limit gives a scale of 0.0427 and
            // a size of 256x171. Each side is rounded and kept at least 1.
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
    return runPreview([&]() -> std::pair<std::int64_t, std::int64_t> {
        if (const auto properties = metadata::readImageProperties(file)) {
            const auto width = properties->number(kPropPixelWidth);
            const auto height = properties->number(kPropPixelHeight);
            if (width && height && *width >= 1 && *height >= 1 && *width < 1e9 && *height < 1e9) {
                auto size = std::pair{static_cast<std::int64_t>(*width), static_cast<std::int64_t>(*height)};
                const auto orientation = properties->number(kPropOrientation);
                // EXIF orientations 5 to 8 turn the picture a quarter turn, so the upright size
                // swaps width and height.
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
