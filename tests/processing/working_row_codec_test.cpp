/*
 * Checks that WorkingRowCodec reads 8-bit stored samples into working floats through each
 * channel's curve and writes working floats back to the codes they came from. The first test sends
 * every code of a row through read and then write, for sRGB, Adobe RGB and grey images, in linear
 * light and in sRGB-encoded working values; the second sweeps the whole range of working values
 * through write alone.
 */
#include "processing/working_row_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "codecs/core/color_space.h"

namespace ketro {
namespace {

// An 8-bit row whose samples run through every code, each channel offset from the others.
Image everyCode(int channels, std::shared_ptr<const ColorSpace> space) {
    // Channel c is shifted by 85 codes, wrapping at 256: pixel 200 of channel 1 holds 285 − 256 =
    // 29, so each channel still covers all 256 codes while a pixel's channels differ.
    Image image(256, 1, channels, SampleType::uint8, AlphaMode::none, std::move(space));
    for (std::uint32_t x = 0; x < 256; ++x) {
        for (int c = 0; c < channels; ++c) {
            image.row(0)[x * static_cast<std::uint32_t>(channels) + static_cast<std::uint32_t>(c)] =
                static_cast<std::uint8_t>(x + static_cast<std::uint32_t>(c) * 85);
        }
    }
    return image;
}

struct CodecCase {
    const char* name;
    int channels;
    std::shared_ptr<const ColorSpace> space;
    WorkingEncoding encoding;
    int writeTolerance;  // codes: the 16-bit steps of the encode table cannot tell the darkest codes
                         // of a pure gamma curve in linear light apart
};

TEST(WorkingRowCodec, EightBitRowsReadAsEachChannelsCurveAndWriteBackTheirCodes) {
    const CodecCase cases[] = {
        {"sRGB linear", 3, nullptr, WorkingEncoding::linearLight, 0},
        {"sRGB encoded", 3, nullptr, WorkingEncoding::sRGBEncoded, 0},
        {"Adobe RGB linear", 3, ColorSpace::adobeRGB(), WorkingEncoding::linearLight, 1},
        {"Adobe RGB encoded", 3, ColorSpace::adobeRGB(), WorkingEncoding::sRGBEncoded, 0},
        {"grey linear", 1, nullptr, WorkingEncoding::linearLight, 0},
    };
    for (const CodecCase& c : cases) {
        const Image image = everyCode(c.channels, c.space);
        const WorkingRowCodec codec(image, c.encoding);
        // From column 5 on: the offset must count in pixels, not samples.
        const std::uint32_t x0 = 5;
        const std::uint32_t count = 256 - x0;
        std::vector<float> working(static_cast<std::size_t>(count) * static_cast<std::size_t>(c.channels));
        // Each working value must equal toWorking of its own code over 255, so read adds nothing
        // beyond the per-channel curve and lands at the right pixel.
        codec.read(image, 0, x0, count, working.data());
        for (std::uint32_t x = 0; x < count; ++x) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const std::uint8_t code = image.row(
                    0)[(x0 + x) * static_cast<std::uint32_t>(c.channels) + static_cast<std::uint32_t>(ch)];
                ASSERT_FLOAT_EQ(
                    working[x * static_cast<std::uint32_t>(c.channels) + static_cast<std::uint32_t>(ch)],
                    codec.toWorking(ch, static_cast<float>(code) / 255.0f))
                    << c.name << " x " << x << " channel " << ch;
            }
        }
        // Only columns x0..255 are written into the fresh copy, so the comparison begins at sample
        // x0 × channels.
        Image copy(256, 1, c.channels, SampleType::uint8, AlphaMode::none, c.space);
        codec.write(working.data(), copy, 0, x0, count);
        for (std::uint32_t i = x0 * static_cast<std::uint32_t>(c.channels); i < image.rowBytes(); ++i) {
            ASSERT_LE(std::abs(copy.row(0)[i] - image.row(0)[i]), c.writeTolerance)
                << c.name << " sample " << i;
        }
    }
}

TEST(WorkingRowCodec, EveryEncodeStepWritesTheCodeOfItsValue) {
    // One working value in every 1/65535 step of the 8-bit encode, for the sRGB curve and the
    // stored values as they are.
    constexpr std::uint32_t kSteps = 65535;
    for (const auto encoding : {WorkingEncoding::linearLight, WorkingEncoding::sRGBEncoded}) {
        Image row(kSteps, 1, 1, SampleType::uint8, AlphaMode::none);
        const WorkingRowCodec codec(row, encoding);
        std::vector<float> working(kSteps);
        for (std::uint32_t i = 0; i < kSteps; ++i) {
            // Value (i + 0.25) / 65535 lies inside step i, clear of its edges; it must write the
            // code of the step's lower bound i / 65535, passed through linearToSRGB in linear
            // light, then rounded and clamped to 0..255.
            working[i] = (static_cast<float>(i) + 0.25f) / static_cast<float>(kSteps);
        }
        codec.write(working.data(), row, 0, 0, kSteps);
        for (std::uint32_t i = 0; i < kSteps; ++i) {
            const float step = static_cast<float>(i) / static_cast<float>(kSteps);
            const float stored = encoding == WorkingEncoding::linearLight ? linearToSRGB(step) : step;
            ASSERT_EQ(row.row(0)[i], std::clamp(std::lround(stored * 255.0f), 0L, 255L)) << i;
        }
    }
}

}  // namespace
}  // namespace ketro
