#include "processing/conversion_memory.h"

#include <avif/avif.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/decoders/decoders.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/encoding/format_encoder.h"
#include "codecs/formats/output_format_table.h"
#include "model/extension_tables.h"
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
    {OutputFormat::tiff16, 12.7, 8.8}, {OutputFormat::webp, 21.2, 20.1}, {OutputFormat::heic, 24.0, 39.6},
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
         "Too large for AVIF: 1 × 65537 pixels, more than the 32768 pixels a side it can hold."},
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

/// A PNG of a header alone: IHDR claiming `width` x `height` RGB pixels of `bits` bits with a
/// wrong checksum (the metadata readers take it, the decoder refuses it before allocating), then IEND.
fs::path claimedPNG(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint8_t bits) {
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (const std::uint32_t side : {width, height}) {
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
// and encoded deeper by HEIC and AVIF, so at a budget of 12,637 MiB (10,000 MiB for AVIF, whose
// pictures are smaller) a 16-bit picture of a size whose 8-bit form is admitted is refused from its
// header, with the budget's message.
TEST_F(ConversionAdmissionTest, RefusesFromTheHeaderWhatA16BitSourceWouldNeed) {
    ConversionPipeline budget(1, std::uint64_t{12'637} << 20);
    ConversionPipeline smallBudget(1, std::uint64_t{10'000} << 20);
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
        {16384, 16, OutputFormat::avif,
         "Too large to convert: 16384 × 16384 pixels need 12885 MB of memory, more than the 10485 MB "
         "available."},
        {16384, 8, OutputFormat::avif, ""},
    };
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.side) + "-" + std::to_string(row.bits) + ".png";
        const std::string what = name + " -> " + std::string(rawValue(row.format));
        const FileConversionOutcome outcome = convertFile(
            jobFor(claimedPNG(dir / "in" / name, row.side, row.side, row.bits), row.format, dir / "out"),
            row.format == OutputFormat::avif ? smallBudget : budget);
        EXPECT_FALSE(outcome.output) << what;
        if (row.error.empty()) {
            EXPECT_EQ(outcome.errorText.value_or("").rfind("Too large", 0), std::string::npos) << what;
        } else {
            EXPECT_EQ(outcome.errorText.value_or(""), row.error) << what;
        }
    }
}

// Beyond the sizes each format writes so that its readers open them again, the output is refused
// from the source's header with a line that says so, before anything is decoded or encoded; at the
// limits it is admitted.
TEST_F(ConversionAdmissionTest, RefusesFromTheHeaderWhatTheFormatsReadersCannotOpen) {
    ConversionPipeline pipeline(1, std::uint64_t{64} << 30);
    struct Row {
        std::uint32_t width;
        std::uint32_t height;
        OutputFormat format;
        std::string error;  ///< empty: admitted (and then refused by the decoder: the file is a header)
    };
    const std::string side = " pixels a side it can hold.";
    const std::string narrow = " pixels a side it can hold when the other side is under 32 pixels.";
    const std::vector<Row> rows = {
        {65500, 1, OutputFormat::jpeg, ""},
        {65501, 1, OutputFormat::jpeg, "Too large for JPEG: 65501 × 1 pixels, more than the 65500" + side},
        {1, 1048576, OutputFormat::png, ""},
        {1, 1048577, OutputFormat::png,
         "Too large for PNG: 1 × 1048577 pixels, more than the 1048576" + side},
        {1048576, 1, OutputFormat::tiff16, ""},
        {1048576, 1, OutputFormat::jxl, ""},
        {16383, 1, OutputFormat::webp, ""},
        {1, 16384, OutputFormat::webp, "Too large for WebP: 1 × 16384 pixels, more than the 16383" + side},
        // libavif and libheif read AVIF up to 32768 pixels a side and 16384 x 16384 in all.
        {32768, 1, OutputFormat::avif, ""},
        {40000, 1, OutputFormat::avif, "Too large for AVIF: 40000 × 1 pixels, more than the 32768" + side},
        {1, 32769, OutputFormat::avif, "Too large for AVIF: 1 × 32769 pixels, more than the 32768" + side},
        {16384, 16384, OutputFormat::avif, ""},
        {16385, 16384, OutputFormat::avif,
         "Too large for AVIF: 16385 × 16384 pixels, more than the 268435456 pixels it can hold."},
        {22000, 22000, OutputFormat::avif,
         "Too large for AVIF: 22000 × 22000 pixels, more than the 268435456 pixels it can hold."},
        // libheif reads HEIC up to 32767 pixels a side (32768 only where it need not crop); x265
        // codes a side under 32 pixels with at most 4216 pixels beside it.
        {32767, 32, OutputFormat::heic, ""},
        {32768, 32, OutputFormat::heic, "Too large for HEIC: 32768 × 32 pixels, more than the 32767" + side},
        {4216, 31, OutputFormat::heic, ""},
        {4217, 32, OutputFormat::heic, ""},
        {5000, 1, OutputFormat::heic, "Too large for HEIC: 5000 × 1 pixels, more than the 4216" + narrow},
        {8191, 1, OutputFormat::heic, "Too large for HEIC: 8191 × 1 pixels, more than the 4216" + narrow},
        {16384, 8, OutputFormat::heic, "Too large for HEIC: 16384 × 8 pixels, more than the 4216" + narrow},
        {31, 4217, OutputFormat::heic, "Too large for HEIC: 31 × 4217 pixels, more than the 4216" + narrow},
    };
    for (const Row& row : rows) {
        const std::string name = std::to_string(row.width) + "x" + std::to_string(row.height) + ".png";
        const std::string what = name + " -> " + std::string(rawValue(row.format));
        const FileConversionOutcome outcome = convertFile(
            jobFor(claimedPNG(dir / "in" / name, row.width, row.height, 8), row.format, dir / "out"),
            pipeline);
        EXPECT_FALSE(outcome.output) << what;
        if (row.error.empty()) {
            EXPECT_EQ(outcome.errorText.value_or("").rfind("Too large", 0), std::string::npos)
                << what << ": " << outcome.errorText.value_or("");
        } else {
            EXPECT_EQ(outcome.errorText.value_or(""), row.error) << what;
        }
    }
}

/// The size at which the format's own library, at its default limits, decodes `path`: libavif as
/// its avifdec runs it (strict checks included), libheif as its heif-dec does; none when it refuses.
std::optional<std::pair<std::uint32_t, std::uint32_t>> librarySize(const fs::path& path,
                                                                   OutputFormat format) {
    if (format == OutputFormat::avif) {
        avifDecoder* decoder = avifDecoderCreate();
        avifImage* image = avifImageCreateEmpty();
        const bool read = avifDecoderReadFile(decoder, image, path.c_str()) == AVIF_RESULT_OK;
        const std::pair size{image->width, image->height};
        avifImageDestroy(image);
        avifDecoderDestroy(decoder);
        return read ? std::optional(size) : std::nullopt;
    }
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        size = std::pair{static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved)),
                         static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved))};
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return size;
}

/// A flat grey RGB picture of `width` x `height` pixels.
Image greyPicture(std::uint32_t width, std::uint32_t height) {
    Image image(width, height, 3, SampleType::uint8, AlphaMode::none);
    std::fill(image.data(), image.data() + image.byteSize(), std::uint8_t{128});
    return image;
}

// At the limits above, each format's encoder writes a file that reads back whole: in this program,
// and for AVIF and HEIC, whose limits are their readers', in libavif and libheif at their default
// limits (those of their own tools, avifdec and heif-dec). Thin pictures keep it cheap; the formats
// whose only limit is the project's own (PNG, TIFF, JPEG XL) are its readers' to keep.
TEST(OutputSizeLimits, TheLargestOutputOfEachFormatReadsBack) {
    const ScratchFolder dir;
    struct Row {
        OutputFormat format;
        std::uint32_t width;
        std::uint32_t height;
    };
    const std::vector<Row> rows = {
        {OutputFormat::jpeg, 65500, 1},  {OutputFormat::webp, 1, 16383}, {OutputFormat::avif, 32768, 1},
        {OutputFormat::heic, 32767, 32}, {OutputFormat::heic, 4216, 1},  {OutputFormat::heic, 31, 4216},
    };
    for (const Row& row : rows) {
        const OutputFormatInfo& info = formatInfo(row.format);
        const std::string name =
            std::to_string(row.width) + "x" + std::to_string(row.height) + "." + std::string(info.extension);
        const fs::path path = dir / name;
        EXPECT_FALSE(outputSizeRefusal(info.storedName, info.sizeLimit, row.width, row.height)) << name;
        info.makeEncoder()->encode(greyPicture(row.width, row.height), path, EncodeSettings{});
        const DecodedImage decoded = decodeSource(path, rawExtensions(), false);
        EXPECT_EQ(decoded.image.width(), row.width) << name;
        EXPECT_EQ(decoded.image.height(), row.height) << name;
        if (row.format == OutputFormat::avif || row.format == OutputFormat::heic) {
            EXPECT_EQ(librarySize(path, row.format), (std::pair{row.width, row.height})) << name;
        }
    }
}

}  // namespace
}  // namespace ketro
