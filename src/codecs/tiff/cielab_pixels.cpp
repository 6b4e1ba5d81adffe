#include "codecs/tiff/cielab_pixels.h"

#include <cstring>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/lab_to_srgb.h"

namespace ketro {

namespace {

// L*, a* and b* of each pixel of a row of `channels` samples (alpha fourth): `max` is the largest
// sample, `unit` the a*/b* value of one step; colours premultiplied by their alpha are divided.
template <typename T>
void labOfRow(const T* row, std::size_t pixels, int channels, bool premultiplied, double max, double unit,
              double* lab) {
    constexpr T signBit = static_cast<T>(T{1} << (sizeof(T) * 8 - 1));
    const auto signedValue = [](T v) {
        return v & signBit ? static_cast<double>(v) - 2.0 * signBit : static_cast<double>(v);
    };
    for (std::size_t p = 0; p < pixels; ++p) {
        const T* pixel = row + p * static_cast<std::size_t>(channels);
        // Associated alpha scales all three (a* and b* around zero); dividing restores them.
        const double alpha = premultiplied ? pixel[3] / max : 1.0;
        const double scale = alpha > 0.0 ? 1.0 / alpha : 0.0;
        lab[p * 3] = pixel[0] / max * 100.0 * scale;
        lab[p * 3 + 1] = signedValue(pixel[1]) * unit * scale;
        lab[p * 3 + 2] = signedValue(pixel[2]) * unit * scale;
    }
}

}  // namespace

Image convertCIELabToSRGB(const Image& samples) {
    const int channels = samples.channels();
    const bool deep = samples.sampleType() == SampleType::uint16;
    if ((channels != 3 && channels != 4) || (!deep && samples.sampleType() != SampleType::uint8)) {
        throw ConversionError::readFailed();
    }
    const LabToSRGB toSRGB(samples.sampleType());
    const bool premultiplied = channels == 4 && samples.alphaMode() == AlphaMode::premultiplied;
    Image rgb(samples.width(), samples.height(), channels, samples.sampleType(),
              channels == 4 ? AlphaMode::straight : AlphaMode::none, ColorSpace::sRGB(),
              ImageFill::uninitialised);  // every sample is written below
    std::vector<double> lab(std::size_t{samples.width()} * 3);
    const std::size_t bytes = deep ? 2 : 1;
    for (std::uint32_t y = 0; y < samples.height(); ++y) {
        if (deep) {
            labOfRow(samples.rowAs<std::uint16_t>(y), samples.width(), channels, premultiplied, 65535.0,
                     1.0 / 256.0, lab.data());
        } else {
            labOfRow(samples.row(y), samples.width(), channels, premultiplied, 255.0, 1.0, lab.data());
        }
        std::uint8_t* out = rgb.row(y);
        toSRGB.convert(lab.data(), out, samples.width(), channels);
        if (channels == 4) {
            const std::uint8_t* in = samples.row(y);
            for (std::uint32_t x = 0; x < samples.width(); ++x) {
                std::memcpy(out + (std::size_t{x} * 4 + 3) * bytes, in + (std::size_t{x} * 4 + 3) * bytes,
                            bytes);
            }
        }
    }
    return rgb;
}

}  // namespace ketro
