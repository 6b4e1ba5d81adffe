/*
 * Turns any decoded image into the RGB or RGBA layout and colour space an encoder writes.
 * renderForOutput checks its inputs, decides whether alpha survives, runs the colour transform and
 * then repairs the alpha layout. prepareForOutput and prepareOwnedForOutput skip all of that when
 * fitsAsItIs finds the source already matching. renderRowsForOutput copies a band of rows into a
 * small image and renders only that band. hasTransparency scans the last channel of each pixel and
 * drives the keepWhenTransparent choice.
 */
#include "codecs/encoding/output_rendering.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/unpremultiply.h"

namespace ketro {

namespace {

// The single message for every rendering failure, including failures raised inside the transform.
constexpr const char* kRenderFailed = "Rendering the image for output failed";

// Widens interleaved RGB to RGBA with alpha at the type's maximum (255 for uint8, 65535 for
// uint16); it is only called with these two types.
template <typename T>
Image withOpaqueAlpha(const Image& rgb) {
    Image rgba(rgb.width(), rgb.height(), 4, rgb.sampleType(), AlphaMode::straight, rgb.colorSpace(),
               ImageFill::uninitialised);
    for (std::uint32_t y = 0; y < rgb.height(); ++y) {
        const T* in = rgb.rowAs<T>(y);
        T* out = rgba.rowAs<T>(y);
        for (std::uint32_t x = 0; x < rgb.width(); ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = std::numeric_limits<T>::max();
        }
    }
    return rgba;
}

// Treats the last channel as alpha and reads it with memcpy, so no alignment is assumed; for 8-bit
// RGBA, pixel 2's alpha is at byte (2*4+3)*1 = 11. Integer alpha below its maximum counts as
// transparent, float alpha below 1.0 does.
template <typename T>
bool anyTransparent(const Image& image) noexcept {
    const auto channels = static_cast<std::size_t>(image.channels());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (std::uint32_t x = 0; x < image.width(); ++x) {
            T alpha{};
            std::memcpy(&alpha, row + (x * channels + channels - 1) * sizeof(T), sizeof(T));
            if constexpr (std::is_floating_point_v<T>) {
                if (alpha < T{1}) {
                    return true;
                }
            } else if (alpha != std::numeric_limits<T>::max()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool hasTransparency(const Image& image) noexcept {
    // An image without an alpha channel or without pixels has nothing to scan.
    if (!image.hasAlpha() || image.empty()) {
        return false;
    }
    switch (image.sampleType()) {
        case SampleType::uint8:
            return anyTransparent<std::uint8_t>(image);
        case SampleType::uint16:
            return anyTransparent<std::uint16_t>(image);
        case SampleType::float32:
            return anyTransparent<float>(image);
    }
    return false;
}

Image renderForOutput(const Image& image, const std::shared_ptr<const ColorSpace>& target,
                      SampleType sampleType, AlphaOutput alpha, bool /*wideWorkingSpace*/) {
    // Only uint8 or uint16 output into an RGB target is produced; a float32 request is refused
    // with the same error as a failed transform.
    if (image.empty() || target == nullptr || target->model() != ColorModel::rgb ||
        sampleType == SampleType::float32) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    bool keepAlpha = false;
    switch (alpha) {
        case AlphaOutput::flatten:
            break;
        case AlphaOutput::keep:
            keepAlpha = true;
            break;
        // Opacity is judged on the whole source before the transform, so the decision does not
        // depend on rendered values.
        case AlphaOutput::keepWhenTransparent:
            keepAlpha = hasTransparency(image);
            break;
    }
    ColorTransformOptions options;
    options.sampleType = sampleType;
    // The intent is always perceptual; dropAlpha makes the transform return RGB whenever alpha is
    // not kept.
    options.intent = RenderingIntent::perceptual;
    options.dropAlpha = !keepAlpha;
    Image rendered;
    try {
        rendered = transformImage(image, target, options);
    } catch (const ConversionError&) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    if (!keepAlpha) {
        return rendered;
    }
    // An opaque source such as grey or RGB comes back without alpha, so keep receives a full-value
    // alpha channel added here.
    if (!rendered.hasAlpha()) {
        return sampleType == SampleType::uint8 ? withOpaqueAlpha<std::uint8_t>(rendered)
                                               : withOpaqueAlpha<std::uint16_t>(rendered);
    }
    // Puts the rendered alpha into the straight form that the output promises.
    unpremultiply(rendered);
    return rendered;
}

Image renderRowsForOutput(const Image& image, std::uint32_t first, std::uint32_t count,
                          const std::shared_ptr<const ColorSpace>& target, SampleType sampleType,
                          bool keepAlpha) {
    // Rejects empty bands and ranges past the bottom; comparing count with height - first avoids
    // overflowing first + count. With height 100 and first 90, count 10 passes and count 11 fails.
    if (image.empty() || count == 0 || first >= image.height() || count > image.height() - first) {
        throw ConversionError::writeFailed(kRenderFailed);
    }
    // The band keeps the source's layout (one byte per pixel for grey), so only `count` rows are
    // ever widened at once.
    Image band(image.width(), count, image.channels(), image.sampleType(), image.alphaMode(),
               image.colorSpace(), ImageFill::uninitialised);
    // The copy takes the rows from first onward as one contiguous block of rowBytes * count bytes.
    std::memcpy(band.data(), image.row(first), image.rowBytes() * count);
    // keepAlpha maps to keep, never to keepWhenTransparent, so every band gets the same layout
    // whatever its own pixels hold.
    return renderForOutput(band, target, sampleType, keepAlpha ? AlphaOutput::keep : AlphaOutput::flatten,
                           false);
}

namespace {
/// Whether `image` already has the layout and colour space `prepareForOutput` asks for.
bool fitsAsItIs(const Image& image, const std::shared_ptr<const ColorSpace>& target, SampleType sampleType,
                AlphaOutput alpha) {
    // A different sample type always needs rendering.
    if (image.empty() || target == nullptr || image.sampleType() != sampleType) {
        return false;
    }
    const auto& own = image.colorSpace();
    // A source without a colour space counts as sRGB, as it does in renderForOutput.
    const bool sameSpace = own != nullptr ? own->sameAs(*target) : target->sameAs(*ColorSpace::sRGB());
    bool layoutFits = false;
    // Plain RGB fits flatten and keepWhenTransparent, since an opaque source stays RGB there; keep
    // needs RGBA.
    if (image.channels() == 3 && !image.hasAlpha()) {
        layoutFits = alpha != AlphaOutput::keep;
    } else if (image.channels() == 4 && image.alphaMode() == AlphaMode::straight) {
        layoutFits = alpha == AlphaOutput::keep ||
                     (alpha == AlphaOutput::keepWhenTransparent && hasTransparency(image));
    }
    return sameSpace && layoutFits;
}
}  // namespace

PreparedImage prepareForOutput(const Image& image, const std::shared_ptr<const ColorSpace>& target,
                               SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace) {
    if (fitsAsItIs(image, target, sampleType, alpha)) {
        // The result points at image, so the caller's image must outlive it.
        return PreparedImage::borrowing(image);
    }
    return PreparedImage::owning(renderForOutput(image, target, sampleType, alpha, wideWorkingSpace));
}

Image prepareOwnedForOutput(Image image, const std::shared_ptr<const ColorSpace>& target,
                            SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace) {
    if (fitsAsItIs(image, target, sampleType, alpha)) {
        // Returning the by-value parameter moves it out, so no pixels are copied.
        return image;
    }
    // The source parameter is destroyed when this function returns, after the rendered copy
    // exists.
    return renderForOutput(image, target, sampleType, alpha, wideWorkingSpace);
}

}  // namespace ketro
