/*
 * Encodes an image as HEIC. It renders the image into the output colour space at 8 or 16 bits and
 * picks a quality, searching by in-memory trial encodes when a target file size is set. It then
 * builds Exif and XMP and hands pixels, ICC profile and metadata to writeHEIF. Only that final
 * write touches the destination.
 */
#include "codecs/heic/heic_encoder.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/encoder_factories.h"
#include "codecs/encoding/output_rendering.h"
#include "codecs/encoding/target_size_search.h"
#include "codecs/heic/heic_metadata.h"
#include "codecs/heic/heif_writer.h"
#include "model/quality.h"

namespace ketro {

void HEICEncoder::encode(const Image& image, const std::filesystem::path& destination,
                         const EncodeSettings& settings) const {
    const auto space = settings.outputColorSpace();
    // Deeper sources keep 16 bits and any transparency; 8-bit ones are flattened, giving the two
    // layouts encodeHEIF accepts.
    const bool deep = settings.sourceBitsPerComponent > 8;
    const PreparedImage prepared = prepareForOutput(
        image, space, deep ? SampleType::uint16 : SampleType::uint8,
        deep ? AlphaOutput::keepWhenTransparent : AlphaOutput::flatten, settings.useWideWorkingSpace);
    const Image& pixels = prepared.image();

    double quality = settings.quality;
    if (settings.targetFileSize) {
        quality = findQualityForTargetSize(
            *settings.targetFileSize, [&pixels](double mid) -> std::optional<std::uint64_t> {
                std::vector<std::uint8_t> trial;
                // Trials leave out ICC, Exif and XMP, so their sizes count only the coded pixels
                // and container; a failed trial reports no size to the search.
                if (encodeHEIF(pixels, roundedQuality(mid), {}, {}, {}, trial)) {
                    return std::nullopt;
                }
                return trial.size();
            });
    }

    const HEICMetadata metadata = makeHEICMetadata(settings, pixels.width(), pixels.height());
    if (auto error = writeHEIF(pixels, roundedQuality(quality), space->iccData(), metadata.exif, metadata.xmp,
                               destination)) {
        // The HEIC encoder reports its failures as failed writes; the message names the step and
        // keeps libheif's reason.
        throw ConversionError::writeFailed(error->message());
    }
}

std::unique_ptr<FormatEncoder> makeHEICEncoder() {
    return std::make_unique<HEICEncoder>();
}

}  // namespace ketro
