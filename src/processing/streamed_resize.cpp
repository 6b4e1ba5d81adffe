#include "processing/streamed_resize.h"

#include "codecs/core/conversion_error.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/jpeg/jpeg_decoder.h"
#include "model/extension_tables.h"
#include "platform/thread_budget.h"
#include "processing/lanczos_resampler.h"
#include "processing/orientation.h"
#include "processing/resize.h"

namespace ketro {

std::optional<DecodedImage> resizeWhileDecoding(const std::filesystem::path& source,
                                                const OutputSettings& settings,
                                                const std::optional<ImageProperties>& properties,
                                                WorkingEncoding encoding) {
    // With threads to spare, the whole-image road's bands resize a picture sooner than strips
    // handed between threads do; a conversion on one thread (one of several files in flight) gains
    // the memory and the fresh pages of the whole picture instead.
    if (!settings.resizesImage() || threadBudget() > 1) {
        return std::nullopt;
    }
    const double dpi = settings.chosenDpi().value_or(72.0);
    std::optional<TargetPixelSize> box;
    try {
        // A landscape stand-in gives the longer edge as the width, as the decode's hint does.
        box = resizeTarget(2, 1, settings.resizeLongEdge, settings.resizeShortEdge, settings.resizeUnit, dpi);
    } catch (const ConversionError&) {
        return std::nullopt;  // the whole-image road reports it
    }
    if (!box) {
        return std::nullopt;
    }
    const std::unique_ptr<RowReader> reader = openRowReader(source, rawExtensions(), properties);
    if (reader == nullptr) {
        return std::nullopt;
    }
    const RowLayout& layout = reader->layout();
    if (decoding::jpegScaleDenominator(layout.width, layout.height, box->width, box->height) > 1) {
        return std::nullopt;  // a JPEG would come smaller from the whole-image decoder
    }
    // Orientations 5 to 8 swap the sides; the others keep them.
    const std::uint32_t orientation = layout.orientation;
    const bool swaps = orientation >= 5 && orientation <= 8;
    const std::uint32_t uprightWidth = swaps ? layout.height : layout.width;
    const std::uint32_t uprightHeight = swaps ? layout.width : layout.height;
    const std::optional<TargetPixelSize> target =
        resizeTarget(uprightWidth, uprightHeight, settings.resizeLongEdge, settings.resizeShortEdge,
                     settings.resizeUnit, dpi);
    if (!target || (target->width == uprightWidth && target->height == uprightHeight)) {
        return std::nullopt;
    }
    DecodedImage decoded;
    decoded.image = applyOrientation(resampleLanczosRows(*reader, swaps ? target->height : target->width,
                                                         swaps ? target->width : target->height, encoding),
                                     orientation);
    decoded.orientation = 1;
    decoded.dpiX = layout.dpiX;
    decoded.dpiY = layout.dpiY;
    decoded.colorSpace = layout.colorSpace;
    decoded.bitsPerComponent = layout.bitsPerComponent;
    return decoded;
}

}  // namespace ketro
