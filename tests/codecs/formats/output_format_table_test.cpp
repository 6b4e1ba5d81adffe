#include "codecs/formats/output_format_table.h"

#include <gtest/gtest.h>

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
