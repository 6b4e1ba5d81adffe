/*
 * Sends an image from a row reader through colour conversion into a format's writer a strip at a
 * time. encodeStreamed picks the output sample type and builds a RowColorTransform. It also builds
 * a StripPipeline that reads and converts 16-row strips, possibly on helper threads. The JPEG
 * writer pulls rows through the nextRows callback, and the PNG, WebP and TIFF writers pull them
 * one at a time through a lambda. When rows stop coming, the pipeline's state decides between a
 * stopped outcome, the reader's rethrown error, or writeFailed.
 */
#include "processing/streamed_conversion.h"

#include "codecs/core/codec_error.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/row_color_transform.h"
#include "codecs/decoding/row_reader.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/formats/output_format_table.h"
#include "codecs/jpeg/jpeg_encoder.h"
#include "codecs/png/png_encoder.h"
#include "codecs/tiff/tiff_encoders.h"
#include "codecs/webp/webp_encoder.h"
#include "platform/thread_budget.h"
#include "processing/strip_pipeline.h"

namespace ketro {

namespace {

// Rows per strip: a whole number of the JPEG writer's 16-row batches, so no batch crosses a strip.
constexpr std::uint32_t kStripRows = 16;

/// Thrown through the row-at-a-time writers when the strips end early.
struct RowsEnded {};

// This is the pull callback given to JPEGRowSource, and the context is the StripPipeline passed
// with it. rows is noexcept, so a stop or a failure reaches the writer only as false.
bool nextRows(void* context, std::uint32_t first, std::uint32_t count, std::uint8_t** rows) noexcept {
    return static_cast<StripPipeline*>(context)->rows(first, count, rows);
}

}  // namespace

bool settingsStreamRows(const OutputSettings& settings) {
    return formatInfo(settings.format).rowWriting != RowWriting::none && !settings.resizesImage() &&
           !settings.watermark.isEnabled && !settings.targetFileSize() &&
           settings.colorProfile != OutputColorProfile::cmyk;
}

StreamedOutcome encodeStreamed(RowReader& reader, OutputFormat format, const EncodeSettings& settings,
                               const std::filesystem::path& destination,
                               const std::function<bool()>& shouldStop) {
    // JPEG, 8-bit TIFF and WebP always take 8-bit samples, while PNG takes 16-bit only when
    // pngWritesSixteenBit says so. HEIC, AVIF and JPEG XL throw before any transform or pipeline
    // is built.
    SampleType outputType = SampleType::uint8;
    switch (format) {
        case OutputFormat::jpeg:
        case OutputFormat::tiff8:
        case OutputFormat::webp:
            break;
        case OutputFormat::png:
            outputType = pngWritesSixteenBit(settings) ? SampleType::uint16 : SampleType::uint8;
            break;
        case OutputFormat::tiff16:
            outputType = SampleType::uint16;
            break;
        case OutputFormat::heic:
        case OutputFormat::avif:
        case OutputFormat::jxl:
            throw ConversionError::writeFailed("This output format is not written row by row.");
    }
    const RowLayout& layout = reader.layout();
    // Converts from the reader's channels, sample type and colour space into the settings' output
    // space at the chosen sample type.
    const RowColorTransform transform(layout.channels, layout.sampleType, layout.colorSpace,
                                      settings.outputColorSpace(), outputType);
    const std::size_t inRowBytes = layout.rowBytes();
    const std::size_t outRowBytes = transform.outputRowBytes(layout.width);
    // The convert lambda holds the transform by reference. The transform is declared earlier, so
    // it outlives the pipeline, whose destructor joins the helper threads. The thread budget is
    // asked for each time helpers are added.
    StripPipeline strips(
        reader,
        [&transform, inRowBytes, outRowBytes, width = layout.width](
            const std::uint8_t* input, std::uint8_t* output, std::uint32_t rows) {
            transform.convert(input, inRowBytes, output, outRowBytes, width, rows);
        },
        outRowBytes, [] { return threadBudget(); }, kStripRows, shouldStop);
    // Why the writers were given no more rows: a stop, the reader's failure, or (never expected) a
    // request across strips.
    const auto rowsEnded = [&]() -> StreamedOutcome {
        // The stop is checked first because a stop fails the pipeline with no stored error. After
        // that comes the reader's error, and otherwise a request that was out of range or crossed
        // a strip.
        if (strips.stopped()) {
            return StreamedOutcome::stopped;
        }
        strips.rethrowReadError();
        throw ConversionError::writeFailed("The rows of the image ended early.");
    };
    if (format == OutputFormat::jpeg) {
        try {
            encodeJPEGRows(layout.width, layout.height, JPEGRowSource{&nextRows, &strips}, destination,
                           settings);
        } catch (const CodecError&) {
            if (strips.stopped()) {
                return StreamedOutcome::stopped;
            }
            strips.rethrowReadError();
            throw;
        }
        return StreamedOutcome::written;
    }
    // The PNG, TIFF and WebP writers take one row at a time and let an exception from it pass.
    const auto rowAt = [&](std::uint32_t y) -> const std::uint8_t* {
        std::uint8_t* row = nullptr;
        // A request for one row can never cross a strip, so false here means a stop or a failure.
        if (!strips.rows(y, 1, &row)) {
            throw RowsEnded{};
        }
        return row;
    };
    try {
        if (format == OutputFormat::png) {
            encodePNGRows(layout.width, layout.height, rowAt, destination, settings);
        } else if (format == OutputFormat::webp) {
            encodeWebPRows(layout.width, layout.height, rowAt, destination, settings);
        } else {
            encodeTIFFRows(format == OutputFormat::tiff16, layout.width, layout.height, rowAt, destination,
                           settings);
        }
    } catch (const RowsEnded&) {
        return rowsEnded();
    }
    return StreamedOutcome::written;
}

}  // namespace ketro
