#include "processing/streamed_conversion.h"

#include "codecs/core/codec_error.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/row_color_transform.h"
#include "codecs/decoding/row_reader.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/jpeg/jpeg_encoder.h"
#include "platform/thread_budget.h"
#include "processing/strip_pipeline.h"

namespace ketro {

namespace {

// Rows per strip: a whole number of the JPEG writer's 16-row batches, so no batch crosses a strip.
constexpr std::uint32_t kStripRows = 16;

bool nextRows(void* context, std::uint32_t first, std::uint32_t count, std::uint8_t** rows) noexcept {
    return static_cast<StripPipeline*>(context)->rows(first, count, rows);
}

}  // namespace

bool settingsStreamRows(const OutputSettings& settings) {
    return settings.format == OutputFormat::jpeg && !settings.resizesImage() &&
           !settings.watermark.isEnabled && !settings.targetFileSize() &&
           settings.colorProfile != OutputColorProfile::cmyk;
}

StreamedOutcome encodeStreamed(RowReader& reader, OutputFormat format, const EncodeSettings& settings,
                               const std::filesystem::path& destination,
                               const std::function<bool()>& shouldStop) {
    if (format != OutputFormat::jpeg) {
        throw ConversionError::writeFailed("This output format is not written row by row.");
    }
    const RowLayout& layout = reader.layout();
    const RowColorTransform transform(layout.channels, layout.sampleType, layout.colorSpace,
                                      settings.outputColorSpace(), SampleType::uint8);
    StripPipeline strips(reader, transform, threadBudget(), kStripRows, shouldStop);
    try {
        encodeJPEGRows(layout.width, layout.height, JPEGRowSource{&nextRows, &strips}, destination, settings);
    } catch (const CodecError&) {
        if (strips.stopped()) {
            return StreamedOutcome::stopped;
        }
        strips.rethrowReadError();
        throw;
    }
    return StreamedOutcome::written;
}

}  // namespace ketro
