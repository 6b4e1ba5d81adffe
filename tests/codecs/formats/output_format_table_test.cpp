#include "codecs/formats/output_format_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "codecs/core/codec_error.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encode_test_support.h"
#include "codecs/encoding/encode_settings.h"

namespace ketro {
namespace {

class OutputFormatTableTest : public ::testing::TestWithParam<OutputFormat> {
  protected:
    test::ScratchFolder folder_;
};

/// What one encode left behind: the text a failure shows the user, empty on success.
std::string failureText(const FormatEncoder& encoder, const Image& image, const std::filesystem::path& path,
                        const EncodeSettings& settings) {
    try {
        encoder.encode(image, path, settings);
        return {};
    } catch (const ConversionError& error) {
        return error.description().empty() ? "(empty)" : error.description();
    } catch (const CodecError& error) {
        return error.message().empty() ? "(empty)" : error.message();
    }
}

// Every format's encoder, with and without a target size, prints nothing; a destination that
// cannot be written fails with a message for the user, prints nothing and leaves no file.
TEST_P(OutputFormatTableTest, EncodesQuietlyAndFailsWithAMessage) {
    const OutputFormatInfo& info = formatInfo(GetParam());
    const auto encoder = info.makeEncoder();
    const Image image = test::gradientImage(48, 32, 4, SampleType::uint8);
    const std::string extension = "." + std::string(info.extension);

    EncodeSettings settings;
    settings.quality = 80.0;
    std::string failure = "not run";
    std::string printed = test::captureOutput(
        [&] { failure = failureText(*encoder, image, folder_.path() / ("plain" + extension), settings); });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / ("plain" + extension)));

    settings.targetFileSize = 1500;
    printed = test::captureOutput(
        [&] { failure = failureText(*encoder, image, folder_.path() / ("target" + extension), settings); });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(printed, "");

    const auto unwritable = folder_.path() / "missing" / ("x" + extension);
    printed =
        test::captureOutput([&] { failure = failureText(*encoder, image, unwritable, EncodeSettings{}); });
    EXPECT_NE(failure, "");
    EXPECT_NE(failure, "(empty)");
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

/// A picture with smooth gradients and fine detail: red rises to the right, green downwards, blue
/// waves diagonally with a period of about 30 pixels, and a checkerboard of two-pixel squares in dark and
/// light grey fills a square (sharp edges that a lossy encoder at a high quality keeps).
Image gradientWithDetail() {
    constexpr std::uint32_t width = 128;
    constexpr std::uint32_t height = 96;
    Image image(width, height, 3, SampleType::uint8, AlphaMode::none);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.data() + (std::size_t{y} * width + x) * 3;
            if (x >= 80 && x < 112 && y >= 16 && y < 48) {
                const std::uint8_t value = (x / 2 + y / 2) % 2 == 0 ? 48 : 208;
                pixel[0] = pixel[1] = pixel[2] = value;
                continue;
            }
            pixel[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            pixel[2] = static_cast<std::uint8_t>(128.0 + 60.0 * std::sin((x + 2.0 * y) / 5.0));
        }
    }
    return image;
}

/// RGB pixels in 8 bits per sample, scaled from the file's own depth.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

/// Reads a binary PPM (P6, 8 or 16 bits, as the independent decoders write it), or none.
std::optional<DecodedPicture> readPPM(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> file = test::readFileBytes(path);
    const std::string bytes(file.begin(), file.end());
    std::size_t at = 0;
    const auto nextField = [&]() -> std::optional<std::string> {
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) {
            ++at;
        }
        if (start == at) {
            return std::nullopt;
        }
        return bytes.substr(start, at - start);
    };
    const auto magic = nextField();
    const auto width = nextField();
    const auto height = nextField();
    const auto maxValue = nextField();
    if (!magic || *magic != "P6" || !width || !height || !maxValue) {
        return std::nullopt;
    }
    ++at;  // the one blank after the maximum value
    DecodedPicture picture;
    picture.width = static_cast<std::uint32_t>(std::stoul(*width));
    picture.height = static_cast<std::uint32_t>(std::stoul(*height));
    const unsigned long maximum = std::stoul(*maxValue);
    const std::size_t samples = std::size_t{picture.width} * picture.height * 3;
    const std::size_t sampleBytes = maximum > 255 ? 2 : 1;
    if (maximum == 0 || maximum > 65535 || bytes.size() < at + samples * sampleBytes) {
        return std::nullopt;
    }
    picture.rgb.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        unsigned long value = static_cast<unsigned char>(bytes[at + i * sampleBytes]);
        if (sampleBytes == 2) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + i * 2 + 1]);
        }
        picture.rgb[i] = static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
    }
    return picture;
}

bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;  // NOLINT: test helper
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

/// Decodes `file` with a command-line decoder of its format that shares no code with this
/// program's readers (libjpeg-turbo's djpeg, libwebp's dwebp, libjxl's djxl, libheif's and
/// libavif's example decoders, ImageMagick for PNG and TIFF) into a PPM, and reads that.
std::optional<DecodedPicture> decodeIndependently(OutputFormat format, const std::filesystem::path& file) {
    const std::filesystem::path ppm = file.string() + ".ppm";
    const std::filesystem::path png = file.string() + ".png";
    bool decoded = false;
    switch (format) {
        case OutputFormat::jpeg:
            decoded = runQuietly("djpeg -pnm -outfile " + quoted(ppm) + " " + quoted(file));
            break;
        case OutputFormat::png:
        case OutputFormat::tiff8:
        case OutputFormat::tiff16:
            decoded = runQuietly("convert " + quoted(file) + " ppm:" + quoted(ppm));
            break;
        case OutputFormat::heic:
            decoded = runQuietly("heif-convert " + quoted(file) + " " + quoted(png)) &&
                      runQuietly("convert " + quoted(png) + " ppm:" + quoted(ppm));
            break;
        case OutputFormat::webp:
            decoded = runQuietly("dwebp " + quoted(file) + " -ppm -o " + quoted(ppm));
            break;
        case OutputFormat::avif:
            decoded = runQuietly("avifdec " + quoted(file) + " " + quoted(png)) &&
                      runQuietly("convert " + quoted(png) + " ppm:" + quoted(ppm));
            break;
        case OutputFormat::jxl:
            decoded = runQuietly("djxl " + quoted(file) + " " + quoted(ppm));
            break;
    }
    if (!decoded) {
        return std::nullopt;
    }
    return readPPM(ppm);
}

/// The peak signal-to-noise ratio of `decoded` against `original` in dB (infinite when equal).
double psnr(const Image& original, const DecodedPicture& decoded) {
    double squares = 0.0;
    for (std::size_t i = 0; i < decoded.rgb.size(); ++i) {
        const double difference = static_cast<double>(original.data()[i]) - decoded.rgb[i];
        squares += difference * difference;
    }
    if (squares == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    const double meanSquare = squares / static_cast<double>(decoded.rgb.size());
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

// Every format's encoder writes a file that another program decodes to the same picture: exactly
// for the formats without a quality (PNG, TIFF), and above 30 dB PSNR at quality 90 for the lossy
// ones (libjpeg-turbo's own cjpeg reaches 37 dB on this picture). A lossy format's file grows strictly with
// the quality asked for.
TEST_P(OutputFormatTableTest, RoundTripsThroughAnIndependentDecoderAndGrowsWithQuality) {
    const OutputFormatInfo& info = formatInfo(GetParam());
    const auto encoder = info.makeEncoder();
    const Image image = gradientWithDetail();
    const std::string extension = "." + std::string(info.extension);
    const bool lossy = info.reportsQuality;

    EncodeSettings settings;
    settings.quality = 90.0;
    const auto file = folder_.path() / ("round" + extension);
    ASSERT_EQ(failureText(*encoder, image, file, settings), "");
    const std::optional<DecodedPicture> decoded = decodeIndependently(info.format, file);
    ASSERT_TRUE(decoded.has_value()) << "the independent decoder did not read " << file;
    ASSERT_EQ(decoded->width, image.width());
    ASSERT_EQ(decoded->height, image.height());
    const double quality = psnr(image, *decoded);
    if (lossy) {
        EXPECT_GT(quality, 30.0);
    } else {
        EXPECT_TRUE(std::isinf(quality)) << "PSNR " << quality << " dB";
    }

    if (!lossy) {
        return;
    }
    // Well-spaced qualities: each step changes the quantiser enough that every library's file
    // grows, so the sizes rise strictly rather than merely not fall.
    std::vector<std::uintmax_t> sizes;
    for (const double step : {20.0, 50.0, 80.0, 95.0}) {
        settings.quality = step;
        const auto sized = folder_.path() / ("q" + std::to_string(static_cast<int>(step)) + extension);
        ASSERT_EQ(failureText(*encoder, image, sized, settings), "");
        sizes.push_back(std::filesystem::file_size(sized));
    }
    for (std::size_t i = 1; i < sizes.size(); ++i) {
        EXPECT_GT(sizes[i], sizes[i - 1]) << "quality step " << i;
    }
}

std::vector<OutputFormat> everyFormat() {
    std::vector<OutputFormat> formats;
    for (const OutputFormatInfo& row : outputFormatTable()) {
        formats.push_back(row.format);
    }
    return formats;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, OutputFormatTableTest, ::testing::ValuesIn(everyFormat()),
                         [](const ::testing::TestParamInfo<OutputFormat>& param) {
                             std::string name(formatInfo(param.param).extension);
                             return name + std::to_string(static_cast<int>(param.param));
                         });

}  // namespace
}  // namespace ketro
