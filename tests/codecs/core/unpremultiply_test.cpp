/*
 * Tests unpremultiply on one-pixel RGBA images. It checks that colour is divided by alpha with
 * rounding and clamping, that alpha zero gives zero colour, and that straight images are left
 * untouched. The helper builds a premultiplied image, runs the conversion and checks that the
 * alpha mode switches to straight.
 */
#include "codecs/core/unpremultiply.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "codecs/core/image.h"

namespace ketro {
namespace {

template <typename T>
std::array<T, 4> unpremultiplied(SampleType type, std::array<T, 4> pixel) {
    Image image(1, 1, 4, type, AlphaMode::premultiplied);
    T* p = image.rowAs<T>(0);
    std::copy(pixel.begin(), pixel.end(), p);
    unpremultiply(image);
    EXPECT_EQ(image.alphaMode(), AlphaMode::straight);
    return {p[0], p[1], p[2], p[3]};
}

TEST(Unpremultiply, DividesByAlphaWithOneRuleForAlphaZero) {
    using P8 = std::array<std::uint8_t, 4>;
    struct Case {
        P8 in;
        P8 out;
    };
    // Worked values: 64 × 255 / 128 = 127.5 rounds to 128; 1 × 255 / 3 = 85; 200 × 255 / 100 = 510
    // clamps to 255.
    for (const Case c : {Case{{10, 20, 30, 255}, {10, 20, 30, 255}},           // opaque: unchanged
                         Case{{64, 32, 0, 128}, {128, 64, 0, 128}},            // halved colour doubled
                         Case{{1, 1, 1, 3}, {85, 85, 85, 3}},                  // rounded to nearest
                         Case{{9, 9, 9, 0}, {0, 0, 0, 0}},                     // alpha 0: colour 0
                         Case{{200, 200, 200, 100}, {255, 255, 255, 100}}}) {  // out of range: clamped
        EXPECT_EQ(unpremultiplied<std::uint8_t>(SampleType::uint8, c.in), c.out);
    }
    using P16 = std::array<std::uint16_t, 4>;
    // 16384 × 65535 / 32768 = 32767.5 rounds to 32768, and a sample equal to its alpha becomes the
    // full 65535.
    EXPECT_EQ(unpremultiplied<std::uint16_t>(SampleType::uint16, P16{16384, 0, 32768, 32768}),
              (P16{32768, 0, 65535, 32768}));
    EXPECT_EQ(unpremultiplied<std::uint16_t>(SampleType::uint16, P16{7, 7, 7, 0}), (P16{0, 0, 0, 0}));
}

TEST(Unpremultiply, LeavesStraightImagesAlone) {
    // With straight alpha, an alpha of 0 must not trigger the zero-colour rule, so the colour
    // sample of 50 has to survive.
    Image image(1, 1, 4, SampleType::uint8, AlphaMode::straight);
    std::uint8_t* p = image.row(0);
    p[0] = 50;
    p[3] = 0;
    unpremultiply(image);
    EXPECT_EQ(p[0], 50);
}

}  // namespace
}  // namespace ketro
