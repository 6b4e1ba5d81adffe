#pragma once

#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// What happens to the source's alpha channel when an image is rendered for an encoder.
enum class AlphaOutput {
    /// Composite onto black: RGB out (what formats without alpha, such as JPEG, receive).
    flatten,
    /// Always RGBA out, straight (unassociated) alpha; an opaque source gets alpha at full value.
    keep,
    /// RGBA out (straight alpha) when at least one pixel is not fully opaque, RGB otherwise.
    keepWhenTransparent,
};

/// The preparation every encoder shares: converts `image` (grey, grey+alpha, RGB, RGBA or CMYK in
/// its own colour space; null space means sRGB; any sample type, straight or premultiplied alpha)
/// into `target` (an RGB space) as interleaved RGB or RGBA (straight alpha) with `sampleType` (uint8
/// or uint16) samples, tagged with `target`. Colours are converted with the perceptual intent
/// directly from the source profile into the target, so no intermediate working space clips them;
/// `wideWorkingSpace` therefore gives the same result and is accepted so that callers pass the
/// setting on. Identical source and target spaces copy the samples without a transform. Flattening
/// composites onto black, as drawing into a bitmap without alpha does.
///
/// Throws `ConversionError::writeFailed("Rendering the image for output failed")` when no transform
/// between the spaces can be built or the image is empty. Any thread.
[[nodiscard]] Image renderForOutput(const Image& image, const std::shared_ptr<const ColorSpace>& target,
                                    SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace);

/// The pixels an encoder writes: the source itself when it already has the requested layout (sample
/// type, RGB without alpha or RGBA with straight alpha as `alpha` asks, and the target's colour
/// space), otherwise a rendered copy. Spares a full-size copy for the common case of an 8-bit RGB
/// image that is already in the output space. The source must outlive the result. Move-only.
class PreparedImage final {
  public:
    /// Refers to `source` without copying it.
    [[nodiscard]] static PreparedImage borrowing(const Image& source) noexcept {
        PreparedImage prepared;
        prepared.view_ = &source;
        return prepared;
    }
    /// Holds a rendered image.
    [[nodiscard]] static PreparedImage owning(Image rendered) noexcept {
        PreparedImage prepared;
        prepared.owned_ = std::move(rendered);
        return prepared;
    }
    PreparedImage(PreparedImage&& other) noexcept : view_(other.view_), owned_(std::move(other.owned_)) {}
    PreparedImage& operator=(PreparedImage&&) = delete;
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;
    ~PreparedImage() = default;

    [[nodiscard]] const Image& image() const noexcept { return view_ != nullptr ? *view_ : owned_; }

  private:
    PreparedImage() = default;

    const Image* view_ = nullptr;
    Image owned_;
};

/// `renderForOutput`, or the source itself when nothing needs to change (see `PreparedImage`).
/// Throws as `renderForOutput`. Any thread.
[[nodiscard]] PreparedImage prepareForOutput(const Image& image,
                                             const std::shared_ptr<const ColorSpace>& target,
                                             SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace);

/// `prepareForOutput` for a source the caller gives up: the source itself when nothing needs to
/// change, otherwise the rendered copy, the source being freed as soon as the copy is made. Throws
/// as `renderForOutput`. Any thread.
[[nodiscard]] Image prepareOwnedForOutput(Image image, const std::shared_ptr<const ColorSpace>& target,
                                          SampleType sampleType, AlphaOutput alpha, bool wideWorkingSpace);

/// Rows [first, first + count) of `image` as `renderForOutput` renders them with alpha kept
/// (`keepAlpha`, straight RGBA out, an opaque source getting full alpha) or flattened (RGB out):
/// the same samples as the same rows of the whole image rendered at once. For encoders that widen
/// a large image to its output layout a band at a time instead of holding a second full frame;
/// decide `keepAlpha` once for the whole image (hasTransparency), never per band. The rows must
/// lie inside the image. Throws as `renderForOutput`. Any thread.
[[nodiscard]] Image renderRowsForOutput(const Image& image, std::uint32_t first, std::uint32_t count,
                                        const std::shared_ptr<const ColorSpace>& target,
                                        SampleType sampleType, bool keepAlpha);

/// True when the image has an alpha channel with at least one sample below full opacity. Any thread.
[[nodiscard]] bool hasTransparency(const Image& image) noexcept;

}  // namespace ketro
