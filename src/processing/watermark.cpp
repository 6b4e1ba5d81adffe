/*
 * Draws a logo image and a text onto an image as watermarks. applyWatermark decodes the logo
 * bytes, has compositeLogoWatermark size, place, prepare and blend the logo, then has
 * drawTextWatermark render the text and draw it on top. Both drawers turn watermarkOrigin's
 * lower-left origin into a clamped top-left pixel and convert images that are not three-channel
 * RGB to an sRGB copy. They then pass compositeItem a per-pixel premultiplied RGBA source, and
 * compositeItem reads, blends and writes back one clipped row span at a time through
 * WorkingRowCodec. Each drawer returns the image unchanged when its inputs are unusable or
 * anything throws.
 */
#include "processing/watermark.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/core/color_transform.h"
#include "codecs/core/pixel_limits.h"
#include "codecs/decoders/decoders.h"
#include "platform/temporary_file.h"
#include "processing/lanczos_resampler.h"
#include "processing/text_renderer.h"
#include "processing/working_row_codec.h"

namespace ketro {

namespace {

// Text always uses sourceOver; a logo uses screen or multiply only when asked for and its
// background is not removed.
enum class Blend { sourceOver, screen, multiply };

// Item positions far outside any image are clamped so that the integer arithmetic stays exact.
constexpr double kPositionLimit = 1e12;

bool sameSpace(const std::shared_ptr<const ColorSpace>& a, const std::shared_ptr<const ColorSpace>& b) {
    // Pointer equality covers the same object and two nulls. Otherwise both must be present and
    // sameAs each other, so one null and one set space count as different.
    return a == b || (a != nullptr && b != nullptr && a->sameAs(*b));
}

// The image to draw on: RGB images as they are, grey and CMYK ones converted to sRGB first.
std::optional<Image> drawableCopy(const Image& image) {
    const auto& space = image.colorSpace();
    // Nothing means draw in place: the image already has three colour channels and either no space
    // or an RGB one.
    if (image.colorChannels() == 3 && (space == nullptr || space->model() == ColorModel::rgb)) {
        return std::nullopt;
    }
    // The sRGB copy is asked for in the image's own sample type.
    ColorTransformOptions options;
    options.sampleType = image.sampleType();
    return transformImage(image, ColorSpace::sRGB(), options);
}

// Composites an item of ow x oh whose top-left pixel lands on (left, top) of the image; `source`
// gives the item's premultiplied working RGBA at (ox, oy). Only the part inside the image is
// touched. `row` holds image.width() x channels floats.
template <typename Source>
void compositeItem(Image& image, const WorkingRowCodec& codec, std::int64_t left, std::int64_t top,
                   std::uint32_t ow, std::uint32_t oh, Blend blend, const Source& source,
                   std::vector<float>& row) {
    const auto w = static_cast<std::int64_t>(image.width());
    const auto h = static_cast<std::int64_t>(image.height());
    // The item's box is intersected with the image. A 100 × 50 item at (-30, 10) on a 640 × 480
    // image touches columns 0 to 69 and rows 10 to 59.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + ow, w);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t y1 = std::min<std::int64_t>(top + oh, h);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const int n = codec.channels();
    const bool alpha = codec.hasAlpha();
    // Only the covered span of each row is read and written, from column x0 for `count` pixels.
    const auto count = static_cast<std::uint32_t>(x1 - x0);
    for (std::int64_t y = y0; y < y1; ++y) {
        codec.read(image, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x0), count, row.data());
        for (std::uint32_t i = 0; i < count; ++i) {
            std::array<float, 4> s{};
            // Source coordinates are relative to the item: the first covered item column is x0 -
            // left, which is 30 in the example above.
            source(static_cast<std::uint32_t>(x0 - left + i), static_cast<std::uint32_t>(y - top), s.data());
            float* d = row.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
            const float sa = s[3];
            // An image without alpha counts as opaque for the multiply blend.
            const float da = alpha ? d[n - 1] : 1.0f;
            for (int c = 0; c < 3; ++c) {
                switch (blend) {
                    case Blend::sourceOver:
                        d[c] = blendSourceOver(s[static_cast<std::size_t>(c)], d[c], sa);
                        break;
                    case Blend::screen:
                        d[c] = blendScreen(s[static_cast<std::size_t>(c)], d[c]);
                        break;
                    case Blend::multiply:
                        d[c] = blendMultiply(s[static_cast<std::size_t>(c)], d[c], sa, da);
                        break;
                }
            }
            // When the image has alpha, that channel is blended by the same rule, with the source
            // alpha as the source value.
            if (alpha) {
                switch (blend) {
                    case Blend::sourceOver:
                        d[n - 1] = blendSourceOver(sa, da, sa);
                        break;
                    case Blend::screen:
                        d[n - 1] = blendScreen(sa, da);
                        break;
                    case Blend::multiply:
                        d[n - 1] = blendMultiply(sa, da, sa, da);
                        break;
                }
            }
        }
        // Writes back the same span that was read, so pixels outside the item keep their values.
        codec.write(row.data(), image, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x0), count);
    }
}

// The top-left pixel of an item placed with its lower-left corner at `origin`; nothing when the
// position is not a finite number.
std::optional<std::array<std::int64_t, 2>> topLeftPixel(const WatermarkPoint& origin, double imageHeight,
                                                        double itemHeight) {
    const double left = std::round(origin.x);
    // The origin's y counts up from the bottom edge, while pixel rows count down. An item 50 tall
    // at y 20 on a 480-tall image has its top row at 480 - 20 - 50 = 410. round keeps infinities
    // and NaN, so the check after it still catches them.
    const double top = std::round(imageHeight - origin.y - itemHeight);
    if (!std::isfinite(left) || !std::isfinite(top)) {
        return std::nullopt;
    }
    // The clamp keeps the cast to int64 defined for huge but finite positions.
    return std::array<std::int64_t, 2>{
        static_cast<std::int64_t>(std::clamp(left, -kPositionLimit, kPositionLimit)),
        static_cast<std::int64_t>(std::clamp(top, -kPositionLimit, kPositionLimit))};
}

// The logo's bytes decoded with the project's standard decoder (through a temporary file that
// removes itself). The file's orientation is not applied, as for any drawn image.
std::optional<Image> decodeLogo(const std::vector<std::uint8_t>& bytes) {
    // No bytes means no logo.
    if (bytes.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    // The decoder reads from a path, so the bytes go to a temporary file first.
    std::optional<TemporaryFile> file = TemporaryFile::create("", error);
    if (!file) {
        return std::nullopt;
    }
    std::size_t written = 0;
    // Short writes continue from where they stopped and EINTR retries. Any other error, or a write
    // of zero bytes, gives up.
    while (written < bytes.size()) {
        const ssize_t n = ::write(file->fd(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;
        }
        written += static_cast<std::size_t>(n);
    }
    // Only the descriptor is closed: the file stays for the decoder and goes away with `file`
    // after decoding.
    file->closeDescriptor();
    DecodedImage decoded = decodeStandardImage(file->path());
    // A space the decoder reports beside the image is attached when the image carries none, so
    // sameSpace and the colour transform below can use it.
    if (decoded.image.colorSpace() == nullptr && decoded.colorSpace != nullptr) {
        decoded.image.setColorSpace(decoded.colorSpace);
    }
    return std::move(decoded.image);
}

// The logo as premultiplied working RGBA of its placed size, cleaned and faded as asked.
std::vector<float> preparedLogo(const Image& target, const Image& logo, std::uint32_t pw, std::uint32_t ph,
                                const WatermarkSettings& settings, WorkingEncoding encoding) {
    std::optional<Image> converted;
    // A logo in another space is converted into the target's space as float samples, so its values
    // mean the same colours as the image's.
    if (!sameSpace(logo.colorSpace(), target.colorSpace())) {
        ColorTransformOptions options;
        options.sampleType = SampleType::float32;
        converted = transformImage(logo, target.colorSpace(), options);
    }
    const Image& source = converted ? *converted : logo;
    // Scaling to the placed size happens in the working encoding and gives `n` floats per pixel in
    // the source's channel layout.
    const std::vector<float> scaled = resampleLanczosWorking(source, pw, ph, encoding);
    const int n = source.channels();
    // A grey logo's single value is copied into all three of R, G and B.
    const bool grey = source.colorChannels() < 3;
    const bool hasAlpha = source.hasAlpha();
    const std::size_t pixels = static_cast<std::size_t>(pw) * ph;
    std::vector<float> rgba(pixels * 4);
    const bool fade = settings.opacity < 1.0;
    const auto opacity = static_cast<float>(std::max(settings.opacity, 0.0));
    for (std::size_t i = 0; i < pixels; ++i) {
        const float* p = scaled.data() + i * static_cast<std::size_t>(n);
        float* q = rgba.data() + i * 4;
        for (std::size_t c = 0; c < 3; ++c) {
            q[c] = p[grey ? 0 : c];
        }
        // A logo without alpha is opaque.
        q[3] = hasAlpha ? p[n - 1] : 1.0f;
        // Background removal divides out alpha, then replaces the logo's alpha with one that falls
        // with brightness, a = 1 - 0.333 × (r + g + b), and multiplies the colours by it again.
        // White becomes nearly clear (a ≈ 0.001) and black stays opaque. A pixel with zero alpha
        // ends with zero colour.
        if (settings.removeBackground) {
            const float inv = q[3] > 0.0f ? 1.0f / q[3] : 0.0f;
            const float r = q[0] * inv;
            const float g = q[1] * inv;
            const float b = q[2] * inv;
            const float a = std::clamp(1.0f - 0.333f * (r + g + b), 0.0f, 1.0f);
            q[0] = r * a;
            q[1] = g * a;
            q[2] = b * a;
            q[3] = a;
        }
        // Scaling all four premultiplied values alike fades colour and alpha together: 0.5 halves
        // each one. An opacity of 1 or more leaves the logo as it is, and a negative opacity
        // becomes 0.
        if (fade) {
            for (std::size_t c = 0; c < 4; ++c) {
                q[c] *= opacity;
            }
        }
    }
    return rgba;
}

// The text colour, given in sRGB, as working values of the image's colour space.
std::array<float, 3> textColour(const Image& target, const WorkingRowCodec& codec,
                                const WatermarkSettings& s) {
    // Each component is clamped to 0..1 first, so out-of-range settings give the nearest valid
    // value.
    std::array<float, 3> stored = {static_cast<float>(std::clamp(s.colorR, 0.0, 1.0)),
                                   static_cast<float>(std::clamp(s.colorG, 0.0, 1.0)),
                                   static_cast<float>(std::clamp(s.colorB, 0.0, 1.0))};
    if (target.colorSpace() != nullptr) {
        // The colour goes through transformImage into the target's space as a one-pixel float
        // image. For an image without a space, the clamped values are used as they are.
        Image pixel(1, 1, 3, SampleType::float32, AlphaMode::none);
        std::copy(stored.begin(), stored.end(), pixel.rowAs<float>(0));
        ColorTransformOptions options;
        options.sampleType = SampleType::float32;
        const Image converted = transformImage(pixel, target.colorSpace(), options);
        std::copy(converted.rowAs<float>(0), converted.rowAs<float>(0) + 3, stored.begin());
    }
    std::array<float, 3> working{};
    for (int c = 0; c < 3; ++c) {
        // Each stored value is then mapped into the codec's working encoding, the form
        // compositeItem blends in.
        working[static_cast<std::size_t>(c)] = codec.toWorking(c, stored[static_cast<std::size_t>(c)]);
    }
    return working;
}

}  // namespace

// Returns the item's lower-left corner, with y growing upward from the bottom edge. Offsets
// multiply the image's size and move the item inward from the chosen edges; centred axes ignore
// them. On a 1000 × 800 image, a 200 × 100 item at bottomRight with offsets 0.02 and 0.05 lies at
// x = 1000 - 200 - 20 = 780 and y = 40.
WatermarkPoint watermarkOrigin(WatermarkPosition position, double width, double height, double itemWidth,
                               double itemHeight, double offsetXPercent, double offsetYPercent) noexcept {
    const double ox = offsetXPercent * width;
    const double oy = offsetYPercent * height;
    const double left = ox;
    const double centreX = (width - itemWidth) / 2.0;
    const double right = width - itemWidth - ox;
    const double top = height - itemHeight - oy;
    const double middle = (height - itemHeight) / 2.0;
    const double bottom = oy;
    switch (position) {
        case WatermarkPosition::topLeft:
            return {left, top};
        case WatermarkPosition::topCenter:
            return {centreX, top};
        case WatermarkPosition::topRight:
            return {right, top};
        case WatermarkPosition::middleLeft:
            return {left, middle};
        case WatermarkPosition::center:
            return {centreX, middle};
        case WatermarkPosition::middleRight:
            return {right, middle};
        case WatermarkPosition::bottomLeft:
            return {left, bottom};
        case WatermarkPosition::bottomCenter:
            return {centreX, bottom};
        case WatermarkPosition::bottomRight:
            return {right, bottom};
    }
    // Reached only for a value outside the enumeration; it falls back to bottom-left.
    return {left, bottom};
}

std::optional<LogoSize> placedLogoSize(double width, double height, std::uint32_t logoWidth,
                                       std::uint32_t logoHeight, double imageSizePercent) noexcept {
    // The logo's longer side becomes imageSizePercent times the image's shorter side, and the
    // other side follows the logo's aspect ratio. A 400 × 200 logo at 0.2 on a 1000 × 800 image
    // gets 160 × 80. Zero, negative or non-finite sizes and empty logos give nothing.
    const double longer = std::min(width, height) * imageSizePercent;
    if (!std::isfinite(longer) || !(longer > 0.0) || logoWidth == 0 || logoHeight == 0) {
        return std::nullopt;
    }
    const double ratio = static_cast<double>(logoWidth) / static_cast<double>(logoHeight);
    return ratio >= 1.0 ? LogoSize{longer, longer / ratio} : LogoSize{longer * ratio, longer};
}

Image compositeLogoWatermark(Image image, const Image& logo, const WatermarkSettings& settings,
                             WorkingEncoding encoding) noexcept {
    if (image.empty() || logo.empty()) {
        return image;
    }
    const auto w = static_cast<double>(image.width());
    const auto h = static_cast<double>(image.height());
    const std::optional<LogoSize> size =
        placedLogoSize(w, h, logo.width(), logo.height(), settings.imageSizePercent);
    if (!size) {
        return image;
    }
    // The pixel buffer uses rounded sizes, while placement below uses the unrounded ones. The
    // range checks run before the casts, so no out-of-range double is converted.
    const double pwd = std::round(size->width);
    const double phd = std::round(size->height);
    if (!(pwd >= 1.0 && phd >= 1.0 && pwd <= kMaxImageSide && phd <= kMaxImageSide) ||
        !isAllowedImageSize(static_cast<std::uint64_t>(pwd), static_cast<std::uint64_t>(phd))) {
        return image;
    }
    const auto pw = static_cast<std::uint32_t>(pwd);
    const auto ph = static_cast<std::uint32_t>(phd);
    const WatermarkPoint origin = watermarkOrigin(settings.logoPosition, w, h, size->width, size->height,
                                                  settings.offsetXPercent, settings.offsetYPercent);
    const auto topLeft = topLeftPixel(origin, h, size->height);
    if (!topLeft) {
        return image;
    }
    // Removing the background always forces sourceOver, whatever blend mode is set.
    Blend blend = Blend::sourceOver;
    if (!settings.removeBackground && settings.blendMode == WatermarkBlendMode::screen) {
        blend = Blend::screen;
    } else if (!settings.removeBackground && settings.blendMode == WatermarkBlendMode::multiply) {
        blend = Blend::multiply;
    }
    try {
        // `target` is either the sRGB copy or the caller's image itself.
        std::optional<Image> converted = drawableCopy(image);
        Image& target = converted ? *converted : image;
        const WorkingRowCodec codec(target, encoding);
        // The logo is prepared against `target`, so it matches the sRGB copy when one was made.
        const std::vector<float> rgba = preparedLogo(target, logo, pw, ph, settings, encoding);
        std::vector<float> row(static_cast<std::size_t>(target.width()) *
                               static_cast<std::size_t>(codec.channels()));
        compositeItem(
            target, codec, (*topLeft)[0], (*topLeft)[1], pw, ph, blend,
            [&](std::uint32_t x, std::uint32_t y, float* out) {
                // The item is stored row-major, pw pixels of four floats per row.
                const float* p = rgba.data() + (static_cast<std::size_t>(y) * pw + x) * 4;
                std::copy(p, p + 4, out);
            },
            row);
        // A converted image is returned in its drawn sRGB form; otherwise `image` was drawn in
        // place and is returned below.
        if (converted) {
            return std::move(*converted);
        }
    } catch (...) {
        // Everything is allocated before the first row is written: the image is as it was.
    }
    return image;
}

Image drawTextWatermark(Image image, const WatermarkSettings& settings, WorkingEncoding encoding) noexcept {
    // Opacity and colour are checked here because std::clamp lets NaN through.
    if (image.empty() || settings.text.empty() || !std::isfinite(settings.opacity) ||
        !std::isfinite(settings.colorR) || !std::isfinite(settings.colorG) ||
        !std::isfinite(settings.colorB)) {
        return image;
    }
    const auto w = static_cast<double>(image.width());
    const auto h = static_cast<double>(image.height());
    // The font size is fontSizePercent of the shorter side: 0.05 on a 1920 × 1080 image gives 54
    // pixels per em. A size that renderText refuses leaves the image unchanged.
    const double fontSize = std::min(w, h) * settings.fontSizePercent;
    try {
        const std::optional<TextBitmap> text = renderText(settings.text, settings.fontName, fontSize);
        if (!text) {
            return image;
        }
        const WatermarkPoint origin = watermarkOrigin(
            settings.position, w, h, static_cast<double>(text->width), static_cast<double>(text->height),
            settings.offsetXPercent, settings.offsetYPercent);
        // Placement uses the bitmap's whole-pixel size, unlike the logo, which is placed by its
        // unrounded size.
        const auto topLeft = topLeftPixel(origin, h, static_cast<double>(text->height));
        if (!topLeft) {
            return image;
        }
        std::optional<Image> converted = drawableCopy(image);
        Image& target = converted ? *converted : image;
        const WorkingRowCodec codec(target, encoding);
        const std::array<float, 3> colour = textColour(target, codec, settings);
        // The opacity is clamped to 0..1, so values above 1 do not brighten the text.
        const auto opacity = static_cast<float>(std::clamp(settings.opacity, 0.0, 1.0));
        std::vector<float> row(static_cast<std::size_t>(target.width()) *
                               static_cast<std::size_t>(codec.channels()));
        compositeItem(
            target, codec, (*topLeft)[0], (*topLeft)[1], text->width, text->height, Blend::sourceOver,
            [&](std::uint32_t x, std::uint32_t y, float* out) {
                // Coverage 0..255 becomes alpha scaled by opacity, and the colour is premultiplied
                // by that alpha: coverage 255 at opacity 0.5 gives alpha 0.5 and half the colour.
                const float a =
                    static_cast<float>(text->coverage[static_cast<std::size_t>(y) * text->width + x]) /
                    255.0f * opacity;
                out[0] = colour[0] * a;
                out[1] = colour[1] * a;
                out[2] = colour[2] * a;
                out[3] = a;
            },
            row);
        if (converted) {
            return std::move(*converted);
        }
    } catch (...) {
        // Everything is allocated before the first row is written: the image is as it was.
    }
    return image;
}

Image applyWatermark(Image image, const WatermarkSettings& settings, WorkingEncoding encoding) noexcept {
    // The logo is drawn first and the text after it, so the text lies over the logo where they
    // overlap.
    if (!settings.isEnabled) {
        return image;
    }
    if ((settings.mode == WatermarkMode::image || settings.mode == WatermarkMode::both) &&
        settings.imageData) {
        std::optional<Image> logo;
        try {
            // Decoding errors are caught here, so a bad logo never stops the text from being
            // drawn.
            logo = decodeLogo(*settings.imageData);
        } catch (...) {
            logo.reset();  // not an image: the logo is skipped
        }
        if (logo) {
            image = compositeLogoWatermark(std::move(image), *logo, settings, encoding);
        }
    }
    // Mode image draws only the logo; any other mode draws the text when there is one.
    if (settings.mode == WatermarkMode::image) {
        return image;
    }
    if (!settings.text.empty()) {
        return drawTextWatermark(std::move(image), settings, encoding);
    }
    return image;
}

}  // namespace ketro
