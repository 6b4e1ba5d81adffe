#include "processing/conversion_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "model/output_format.h"

namespace ketro {
namespace {

/// The largest peak bytes per pixel bench/memory/per_pixel.sh measured for a whole-image
/// conversion to each format (grey, RGB and RGBA sources, every option of the format).
struct MeasuredPeak {
    OutputFormat format;
    double eightBitSource;
    double sixteenBitSource;
};

constexpr MeasuredPeak kMeasured[] = {
    {OutputFormat::jpeg, 10.4, 14.5},  {OutputFormat::png, 8.3, 22.1},   {OutputFormat::tiff8, 7.9, 11.9},
    {OutputFormat::tiff16, 12.7, 8.8}, {OutputFormat::webp, 24.3, 32.6}, {OutputFormat::heic, 24.0, 39.6},
    {OutputFormat::avif, 34.4, 47.7},  {OutputFormat::jxl, 66.0, 68.5},
};

// The admission's estimate covers what each format's conversion was measured to hold, for 8-bit
// and for deeper sources; a source whose depth is unknown counts as deep, and a RAW source (which
// develops through LibRaw's own buffers to 16 bits) counts more than any other.
TEST(ConversionMemory, TheEstimateCoversTheMeasuredPeakOfEveryFormatAndDepth) {
    for (const MeasuredPeak& measured : kMeasured) {
        const std::string what(rawValue(measured.format));
        ConversionMemoryFacts facts;
        facts.format = measured.format;
        facts.eightBitSource = true;
        const std::uint64_t eightBit = estimatedBytesPerPixel(facts);
        EXPECT_GE(static_cast<double>(eightBit), measured.eightBitSource) << what << " from 8-bit";
        facts.eightBitSource = false;
        const std::uint64_t deep = estimatedBytesPerPixel(facts);
        EXPECT_GE(static_cast<double>(deep), measured.sixteenBitSource) << what << " from 16-bit";
        facts.rawSource = true;
        EXPECT_GT(estimatedBytesPerPixel(facts), deep) << what << " from RAW";
        facts.eightBitSource = true;  // a RAW file's 8-bit preview says nothing of its development
        EXPECT_GT(estimatedBytesPerPixel(facts), deep) << what << " from RAW with an 8-bit header";
    }
}

}  // namespace
}  // namespace ketro
