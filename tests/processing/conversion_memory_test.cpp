#include "processing/conversion_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/format_encoder.h"
#include "model/output_format.h"
#include "picture_fixtures.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::makePicture;
using testing::ScratchFolder;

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

// The admission refuses from the header, before anything is decoded, what the memory budget or
// the output format cannot hold; what it admits converts.
class ConversionAdmissionTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir / "out"); }

    static FileConversionJob jobFor(const fs::path& source, OutputFormat format,
                                    const fs::path& outputFolder) {
        FileConversionJob job;
        job.source = source;
        job.settings.output.format = format;
        job.settings.output.outputFolder = outputFolder;
        return job;
    }

    ScratchFolder dir;
};

TEST_F(ConversionAdmissionTest, RefusesFromTheHeaderWhatTheBudgetOrTheFormatCannotHold) {
    // Flat grey PNGs: a few kilobytes, whatever their size.
    const auto grey = [&](const std::string& name, std::uint32_t width, std::uint32_t height) {
        const fs::path path = dir / ("in/" + name);
        fs::create_directories(path.parent_path());
        const Image image(width, height, 1, SampleType::uint8, AlphaMode::none);
        ConversionPipeline::encoderForFormat(OutputFormat::png)->encode(image, path, EncodeSettings{});
        return path;
    };
    const fs::path square = grey("square.png", 2000, 2000);
    const fs::path wide = grey("wide.png", 16384, 1);
    const fs::path widest = grey("widest.png", 65501, 1);
    const fs::path tall = grey("tall.png", 1, 16384);
    const fs::path tallest = grey("tallest.png", 1, 65537);
    // A small picture followed by 100 MiB of zeros (sparse): its decoder holds the whole file.
    const fs::path padded = dir / "in/padded.jpg";
    ASSERT_TRUE(makePicture(padded));
    fs::resize_file(padded, fs::file_size(padded) + (std::uintmax_t{100} << 20));
    // 60 MB: the 4 MB of pixels decode within it, but a JPEG XL conversion holds about 66 bytes a pixel.
    ConversionPipeline small(1, 60'000'000);
    struct Row {
        fs::path source;
        OutputFormat format;
        std::int64_t resizeTo;                 ///< long edge, 0 for none
        std::string error;                     ///< empty: converts
        ResizeUnit unit = ResizeUnit::pixels;  ///< of resizeTo, with a short edge of 1
        std::int64_t dpi = 0;                  ///< 0: none set
    };
    const std::vector<Row> rows = {
        {square, OutputFormat::jxl, 0,
         "Too large to convert: 2000 × 2000 pixels need 269 MB of memory, more than the 60 MB available."},
        {square, OutputFormat::tiff8, 0, ""},
        {wide, OutputFormat::webp, 0,
         "Too large for WebP: 16384 × 1 pixels, more than the 16383 pixels a side it can hold."},
        {wide, OutputFormat::webp, 16383, ""},
        {wide, OutputFormat::png, 0, ""},
        {widest, OutputFormat::jpeg, 0,
         "Too large for JPEG: 65501 × 1 pixels, more than the 65500 pixels a side it can hold."},
        {tall, OutputFormat::webp, 0,
         "Too large for WebP: 1 × 16384 pixels, more than the 16383 pixels a side it can hold."},
        {tall, OutputFormat::webp, 16383, ""},
        // 1 cm at 1 dpi is less than a pixel: the resize leaves the image at the source's size.
        {tall, OutputFormat::webp, 1,
         "Too large for WebP: 1 × 16384 pixels, more than the 16383 pixels a side it can hold.",
         ResizeUnit::cm, 1},
        {square, OutputFormat::webp, 16384,
         "Too large for WebP: 16384 × 1 pixels, more than the 16383 pixels a side it can hold."},
        {tallest, OutputFormat::jpeg, 0,
         "Too large for JPEG: 1 × 65537 pixels, more than the 65500 pixels a side it can hold."},
        {tallest, OutputFormat::avif, 0,
         "Too large for AVIF: 1 × 65537 pixels, more than the 65536 pixels a side it can hold."},
        {padded, OutputFormat::webp, 0,
         "Too large to convert: 64 × 48 pixels need 105 MB of memory, more than the 60 MB available."},
    };
    for (const Row& row : rows) {
        const std::string what = row.source.filename().string() + " -> " + std::string(rawValue(row.format));
        FileConversionJob job = jobFor(row.source, row.format, dir / "out");
        if (row.resizeTo > 0) {
            job.settings.output.resizeEnabled = true;
            job.settings.output.resizeUnit = row.unit;
            job.settings.output.resizeLongEdge = row.resizeTo;
            job.settings.output.resizeShortEdge = 1;
        }
        if (row.dpi > 0) {
            job.settings.output.dpiEnabled = true;
            job.settings.output.dpiValue = row.dpi;
        }
        const FileConversionOutcome outcome = convertFile(job, small);
        if (row.error.empty()) {
            EXPECT_TRUE(outcome.output) << what << ": " << outcome.errorText.value_or("");
        } else {
            EXPECT_EQ(outcome.errorText.value_or(""), row.error) << what;
            EXPECT_FALSE(outcome.output) << what;
        }
    }
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// The estimate that decides which conversions run side by side counts, on top of the pixels, the
// bytes of the source its decoder holds whole: what the refusal above weighs, and no less.
TEST_F(ConversionAdmissionTest, TheEstimateCountsTheSourceBytesItsDecoderHolds) {
    const fs::path source = dir / "in/photo.jpg";
    ASSERT_TRUE(makePicture(source));
    OutputSettings settings;
    settings.format = OutputFormat::webp;
    constexpr std::uint64_t kBudget = std::uint64_t{1} << 40U;
    constexpr std::uint64_t kHeld = std::uint64_t{100} << 20U;
    const std::uint64_t pixelsAlone = admissionEstimate(source, settings, std::nullopt, kBudget, 0);
    EXPECT_GT(pixelsAlone, 0U);
    EXPECT_EQ(admissionEstimate(source, settings, std::nullopt, kBudget, kHeld), pixelsAlone + kHeld);

    ConversionMemoryFacts facts;
    facts.width = 64;
    facts.height = 48;
    facts.heldSourceBytes = kHeld;
    EXPECT_EQ(estimatedConversionBytes(facts), 64 * 48 * estimatedBytesPerPixel(facts) + kHeld);
}

/// A PNG of a header alone: IHDR claiming `side` x `side` RGB pixels of `bits` bits with a wrong
/// checksum (the metadata readers take it, the decoder refuses it before allocating), then IEND.
fs::path claimedPNG(const fs::path& path, std::uint32_t side, std::uint8_t bits) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (int i = 0; i < 2; ++i) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(side >> shift));
        }
    }
    bytes.insert(bytes.end(), {bits, 2, 0, 0, 0, 0, 0, 0, 0});
    bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The estimate counts what the encoders hold for the source's depth: 16-bit sources are rendered
// and encoded deeper by HEIC and AVIF, so at a budget of 12,637 MiB a 16-bit picture of a size
// whose 8-bit form is admitted is refused from its header, with the budget's message.
TEST_F(ConversionAdmissionTest, RefusesFromTheHeaderWhatA16BitSourceWouldNeed) {
    ConversionPipeline budget(1, std::uint64_t{12'637} << 20);
    struct Row {
        std::uint32_t side;
        std::uint8_t bits;
        OutputFormat format;
        std::string error;  ///< empty: admitted (and then refused by the decoder)
    };
    const std::vector<Row> rows = {
        {19000, 16, OutputFormat::heic,
         "Too large to convert: 19000 × 19000 pixels need 14441 MB of memory, more than the 13250 MB "
         "available."},
        {19000, 8, OutputFormat::heic, ""},
        {17000, 16, OutputFormat::avif,
         "Too large to convert: 17000 × 17000 pixels need 13873 MB of memory, more than the 13250 MB "
         "available."},
        {17000, 8, OutputFormat::avif, ""},
        {22000, 16, OutputFormat::avif,
         "Too large to convert: 22000 × 22000 pixels need 23233 MB of memory, more than the 13250 MB "
         "available."},
    };
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.side) + "-" + std::to_string(row.bits) + ".png";
        const std::string what = name + " -> " + std::string(rawValue(row.format));
        const FileConversionOutcome outcome = convertFile(
            jobFor(claimedPNG(dir / "in" / name, row.side, row.bits), row.format, dir / "out"), budget);
        EXPECT_FALSE(outcome.output) << what;
        if (row.error.empty()) {
            EXPECT_EQ(outcome.errorText.value_or("").rfind("Too large", 0), std::string::npos) << what;
        } else {
            EXPECT_EQ(outcome.errorText.value_or(""), row.error) << what;
        }
    }
}

}  // namespace
}  // namespace ketro
