// Usage: colour_rows_bench — converts a 4200 x 2800 frame of 16-bit ProPhoto RGB (a smooth image
// with fine noise, as a photograph's neighbouring pixels are alike) into sRGB with the strip road's
// row conversion and with LittleCMS's own transform (perceptual, no cache), on the calling thread,
// and prints the best of three runs of each in nanoseconds per pixel and whether the bytes agree.

#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "codecs/core/c_handles.h"
#include "codecs/core/color_space.h"
#include "codecs/core/row_color_transform.h"

namespace {

using Clock = std::chrono::steady_clock;
// The frame is 4200 x 2800 = 11,760,000 pixels; at three 16-bit samples a pixel the input takes
// 70,560,000 bytes.
constexpr std::uint32_t kWidth = 4200;
constexpr std::uint32_t kHeight = 2800;

// Runs the work three times and keeps the shortest steady_clock time in seconds. Starting at 1e30
// means the first run always replaces it.
double bestSeconds(const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Builds interleaved R,G,B 16-bit samples in row-major order. Each sample is a smooth ramp plus a
// little noise, so neighbouring pixels stay close.
std::vector<std::uint16_t> frame() {
    std::vector<std::uint16_t> samples(std::size_t{kWidth} * kHeight * 3);
    std::uint32_t state = 1;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint16_t* pixel = samples.data() + (std::size_t{y} * kWidth + x) * 3;
            for (std::uint32_t c = 0; c < 3; ++c) {
                // A linear congruential step that wraps modulo 2^32 through unsigned arithmetic.
                // It steps once per sample, so the three channels of a pixel get different noise.
                state = state * 1664525u + 1013904223u;
                // The horizontal ramp is steeper for each later channel, and the vertical ramp
                // adds up to 40000; the sum wraps at 65536. Example for x=2100, y=1400, c=0:
                // 2100*65535/4200 = 32767, plus 1400*40000/2800 = 20000, gives 52767. The largest
                // product, 4199*3*65535, still fits in 32 bits.
                const std::uint32_t smooth = (x * (c + 1) * 65535u / kWidth + y * 40000u / kHeight) % 65536u;
                // state >> 26 keeps the top 6 bits, so it adds 0..63. The min saturates at 65535
                // instead of wrapping to a dark value.
                pixel[c] =
                    static_cast<std::uint16_t>(std::min<std::uint32_t>(65535u, smooth + (state >> 26)));
            }
        }
    }
    return samples;
}

}  // namespace

int main() {
    using namespace ketro;
    const std::vector<std::uint16_t> input = frame();
    // Both conversions take byte pointers and byte strides. LittleCMS's TYPE_RGB_16 reads the
    // samples as native-order 16-bit words.
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    const double pixels = static_cast<double>(kWidth) * kHeight;
    // One pass for 8-bit output (3 bytes a pixel) and one for 16-bit output (6 bytes a pixel).
    for (const SampleType target : {SampleType::uint8, SampleType::uint16}) {
        const std::size_t outBytes = target == SampleType::uint8 ? 3 : 6;
        std::vector<std::uint8_t> ours(std::size_t{kWidth} * kHeight * outBytes);
        std::vector<std::uint8_t> theirs(ours.size());
        const RowColorTransform rows(3, SampleType::uint16, ColorSpace::proPhotoRGB(), ColorSpace::sRGB(),
                                     target);
        const CmsProfile source = ColorSpace::proPhotoRGB()->openProfile();
        const CmsProfile sRGB = ColorSpace::sRGB()->openProfile();
        // The reference uses the same two profiles and perceptual intent. cmsFLAGS_NOCACHE turns
        // off LittleCMS's reuse of the previous pixel's result, so every pixel is computed.
        const CmsTransform plain(cmsCreateTransform(source.get(), TYPE_RGB_16, sRGB.get(),
                                                    target == SampleType::uint8 ? TYPE_RGB_8 : TYPE_RGB_16,
                                                    INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
        const double oursSeconds = bestSeconds([&] {
            // The input rows are kWidth*6 bytes apart and the output rows kWidth*outBytes, so both
            // images are tightly packed.
            rows.convert(in, std::size_t{kWidth} * 6, ours.data(), kWidth * outBytes, kWidth, kHeight);
        });
        const double theirSeconds = bestSeconds([&] {
            // The arguments are pixels per line, line count, then the input and output bytes per
            // line. The two trailing zeros are plane strides, unused for interleaved data.
            cmsDoTransformLineStride(plain.get(), in, theirs.data(), kWidth, kHeight, kWidth * 6,
                                     static_cast<cmsUInt32Number>(kWidth * outBytes), 0, 0);
        });
        // Nanoseconds per pixel is seconds*1e9/11,760,000. ours == theirs compares the whole
        // buffers byte for byte, as left by each side's last run.
        std::printf("16-bit ProPhoto -> %s sRGB: rows %.2f ns/pixel, LittleCMS %.2f ns/pixel, bytes %s\n",
                    target == SampleType::uint8 ? "8-bit" : "16-bit", oursSeconds * 1e9 / pixels,
                    theirSeconds * 1e9 / pixels, ours == theirs ? "identical" : "DIFFERENT");
    }
    return 0;
}
