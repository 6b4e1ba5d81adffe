#include "processing/streamed_conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/jpeg/jpeg_encoder.h"
#include "picture_fixtures.h"
#include "platform/thread_budget.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::makePicture;
using testing::ScratchFolder;

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A reader of a mid-grey RGB image that fails, or asks for a stop, at a given row.
class FailingReader final : public RowReader {
  public:
    FailingReader(std::uint32_t height, std::uint32_t failAt) : failAt_(failAt) {
        layout_.width = 24;
        layout_.height = height;
    }
    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            if (next_ == failAt_) {
                throw ConversionError::readFailed();
            }
            std::fill_n(rows + stride * i, layout_.rowBytes(), std::uint8_t{128});
        }
    }

  private:
    std::uint32_t failAt_;
    std::uint32_t next_ = 0;
};

class StreamedConversionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        writeBytes(dir / "prophoto.icc", ColorSpace::proPhotoRGB()->iccData());
    }

    /// A 16-row-unaligned picture tall enough for the strip ring to wrap several times.
    fs::path picture(const std::string& name, const std::string& extra) {
        const fs::path path = dir / ("in/" + name);
        EXPECT_TRUE(makePicture(path, "53x301", extra)) << name;
        return path;
    }

    ScratchFolder dir;
};

// The rows streamed through the strip ring come out byte for byte as the JPEG encoder writes the
// whole decoded image, for every source layout read row by row, every output option the road
// takes, and both the one-thread and the threaded ring.
TEST_F(StreamedConversionTest, WritesTheBytesOfTheWholeImageEncoder) {
    struct Source {
        const char* name;
        const char* extra;
    };
    const std::string profile = "-profile '" + (dir / "prophoto.icc").string() + "'";
    const std::vector<Source> sources = {
        {"rgb8.tif", "-depth 8 -compress none"},
        {"rgb16.tif", "-depth 16 -compress none"},
        {"rgb16-lzw-prophoto.tif", nullptr},
        {"grey8.tif", "-colorspace Gray -depth 8 -compress lzw"},
        {"grey16.tif", "-colorspace Gray -depth 16 -compress zip"},
    };
    struct Output {
        const char* what;
        OutputColorProfile profile;
        bool chroma444;
        bool progressive;
        float dpi;
    };
    const std::vector<Output> outputs = {
        {"original", OutputColorProfile::original, false, false, 72.0f},
        {"srgb 4:4:4", OutputColorProfile::sRGB, true, false, 300.0f},
        {"display p3 progressive", OutputColorProfile::displayP3, false, true, 0.0f},
    };
    for (const Source& source : sources) {
        const std::string extra =
            source.extra != nullptr ? source.extra : "-depth 16 -compress lzw " + profile;
        const fs::path path = picture(source.name, extra);
        const DecodedImage decoded = decodeSource(path, rawExtensions(), false);
        for (const Output& output : outputs) {
            EncodeSettings settings;
            settings.quality = 87.4;
            settings.dpi = output.dpi;
            settings.colorProfile = output.profile;
            settings.chroma444 = output.chroma444;
            settings.progressive = output.progressive;
            settings.sourceColorSpace = decoded.colorSpace;
            const fs::path whole = dir / "out/whole.jpg";
            JPEGEncoder().encode(decoded.image, whole, settings);
            for (const unsigned threads : {1u, 8u}) {
                const ScopedThreadBudget budget(threads);
                auto reader = openRowReader(path, rawExtensions());
                ASSERT_NE(reader, nullptr) << source.name;
                const fs::path streamed = dir / "out/streamed.jpg";
                fs::remove(streamed);
                ASSERT_EQ(encodeStreamed(*reader, OutputFormat::jpeg, settings, streamed, {}),
                          StreamedOutcome::written);
                EXPECT_EQ(bytesOf(streamed), bytesOf(whole))
                    << source.name << " -> " << output.what << ", " << threads << " threads";
            }
        }
    }
}

TEST_F(StreamedConversionTest, OnlyPlainStripedTIFFsAreReadRowByRow) {
    struct Case {
        const char* name;
        const char* extra;
        bool streams;
    };
    const std::vector<Case> cases = {
        {"plain.tif", "-depth 16", true},
        {"plain.tiff.jpg-named.tiff", "-depth 8", true},
        {"alpha.tif", "-alpha set -channel A -evaluate set 50% +channel", false},
        {"tiled.tif", "-define tiff:tile-geometry=32x32", false},
        {"cmyk.tif", "-colorspace CMYK", false},
        {"planar.tif", "-interlace Plane", false},
        {"photo.png", "", false},
        {"photo.jpg", "", false},
    };
    for (const Case& c : cases) {
        const fs::path path = picture(c.name, c.extra);
        EXPECT_EQ(openRowReader(path, rawExtensions()) != nullptr, c.streams) << c.name;
    }
    EXPECT_EQ(openRowReader(dir / "in/missing.tif", rawExtensions()), nullptr);
    // A TIFF named as a camera RAW goes to the RAW decoder, never row by row.
    fs::copy_file(dir / "in/plain.tif", dir / "in/plain.dng");
    EXPECT_EQ(openRowReader(dir / "in/plain.dng", rawExtensions()), nullptr);
}

TEST(StreamedSettings, OnlySettingsWithoutAWholeImageStepStream) {
    OutputSettings base;
    base.format = OutputFormat::jpeg;
    EXPECT_TRUE(settingsStreamRows(base));
    struct Case {
        const char* what;
        std::function<void(OutputSettings&)> change;
    };
    const std::vector<Case> cases = {
        {"png output", [](OutputSettings& s) { s.format = OutputFormat::png; }},
        {"webp output", [](OutputSettings& s) { s.format = OutputFormat::webp; }},
        {"resize",
         [](OutputSettings& s) {
             s.resizeEnabled = true;
             s.resizeLongEdge = 2048;
             s.resizeShortEdge = 1365;
         }},
        {"watermark", [](OutputSettings& s) { s.watermark.isEnabled = true; }},
        {"target size", [](OutputSettings& s) { s.targetSizeEnabled = true; }},
        {"cmyk", [](OutputSettings& s) { s.colorProfile = OutputColorProfile::cmyk; }},
    };
    for (const Case& c : cases) {
        OutputSettings settings = base;
        c.change(settings);
        EXPECT_FALSE(settingsStreamRows(settings)) << c.what;
    }
}

// A damaged source fails the way the whole-image decoder does, and a stop ends the run, on the
// caller's thread alone and through the threaded ring; neither leaves an output.
TEST_F(StreamedConversionTest, ReadFailuresAndStopsEndTheRunWithoutOutput) {
    EncodeSettings settings;
    const fs::path out = dir / "out/x.jpg";
    for (const unsigned threads : {1u, 2u, 8u}) {
        const ScopedThreadBudget budget(threads);
        for (const std::uint32_t failAt : {0u, 15u, 16u, 250u, 399u}) {
            FailingReader reader(400, failAt);
            EXPECT_THROW((void)encodeStreamed(reader, OutputFormat::jpeg, settings, out, {}), ConversionError)
                << threads << " threads, row " << failAt;
            EXPECT_FALSE(fs::exists(out));
        }
        int polls = 0;
        FailingReader reader(400, 1000);
        EXPECT_EQ(encodeStreamed(reader, OutputFormat::jpeg, settings, out, [&] { return ++polls > 3; }),
                  StreamedOutcome::stopped);
        EXPECT_EQ(polls, 4);
        EXPECT_FALSE(fs::exists(out));
        FailingReader whole(400, 1000);
        EXPECT_EQ(encodeStreamed(whole, OutputFormat::jpeg, settings, out, {}), StreamedOutcome::written);
        EXPECT_TRUE(fs::exists(out));
        fs::remove(out);
    }
}

// Through the per-file conversion: an upright TIFF takes the strip road and keeps the whole road's
// resolution, profile and name; a turned one falls back to the whole road and comes out turned.
TEST_F(StreamedConversionTest, ConvertFileStreamsUprightFilesAndTurnsTheOthers) {
    ConversionPipeline pipeline;
    const fs::path upright = picture("upright.tif", "-depth 16 -density 240 -units PixelsPerInch");
    const fs::path turned = picture("turned.tif", "-depth 16 -orient RightTop");
    FileConversionJob job;
    job.settings.output.format = OutputFormat::jpeg;
    job.settings.output.colorProfile = OutputColorProfile::displayP3;
    job.settings.output.outputFolder = dir / "out";
    job.source = upright;
    const FileConversionOutcome first = convertFile(job, pipeline);
    ASSERT_TRUE(first.output) << first.errorText.value_or("");
    EXPECT_EQ(first.output->filename(), "upright.jpg");
    const DecodedImage written = decodeSource(*first.output, rawExtensions(), false);
    EXPECT_EQ(written.image.width(), 53u);
    EXPECT_EQ(written.image.height(), 301u);
    EXPECT_FLOAT_EQ(written.dpiX, 240.0f);
    ASSERT_NE(written.colorSpace, nullptr);
    EXPECT_TRUE(written.colorSpace->sameAs(*ColorSpace::displayP3()));

    job.source = turned;
    const FileConversionOutcome second = convertFile(job, pipeline);
    ASSERT_TRUE(second.output) << second.errorText.value_or("");
    const DecodedImage turnedBack = decodeSource(*second.output, rawExtensions(), false);
    EXPECT_EQ(turnedBack.image.width(), 301u);
    EXPECT_EQ(turnedBack.image.height(), 53u);
}

}  // namespace
}  // namespace ketro
