#pragma once

#include <cstdint>
#include <memory>

#include "codecs/core/image.h"

namespace ketro {

class ColorSpace;

/// The rendering intents the converter offers.
enum class RenderingIntent : std::uint8_t { perceptual, relativeColorimetric };

/// How `transformImage` renders.
struct ColorTransformOptions {
    /// Sample type of the result.
    SampleType sampleType = SampleType::uint8;
    RenderingIntent intent = RenderingIntent::perceptual;
    bool blackPointCompensation = false;
    /// Drop the alpha channel by compositing the colours onto black, as drawing into a bitmap
    /// without alpha does. Destinations with four colour channels (CMYK) always drop alpha this way,
    /// since an image holds at most four channels.
    bool dropAlpha = false;
};

/// Converts `source` from its colour space (none means sRGB; a grey image without a grey space
/// means grey with the sRGB curve) into `destination` (none means sRGB), with the sample type,
/// intent and black-point compensation of `options`. Grey, RGB and CMYK sources convert into grey,
/// RGB or CMYK destinations; the result's channel count follows the destination's model.
///
/// Alpha is kept with the source's alpha mode unless dropped (see `ColorTransformOptions`):
/// straight alpha passes through, premultiplied colours are un-premultiplied for the conversion
/// and premultiplied again afterwards. When both spaces have the same ICC bytes the samples are
/// only converted to the requested type, without any colour transform.
///
/// The result carries `destination` as its colour space. Throws `ConversionError::writeFailed`
/// when a profile cannot be opened, the pixel layout does not match the source space or
/// LittleCMS cannot build the transform. Any thread: every LittleCMS handle is created per call.
/// Large images are converted in bands on several threads, which the call waits for.
[[nodiscard]] Image transformImage(const Image& source, std::shared_ptr<const ColorSpace> destination,
                                   const ColorTransformOptions& options = {});

/// As above for a source the caller gives up: when nothing would change (identical ICC bytes, the
/// same sample type, and alpha absent or kept) the source itself comes back, tagged with the
/// destination, without copying a sample. Throws as above. Any thread.
[[nodiscard]] Image transformImage(Image&& source, std::shared_ptr<const ColorSpace> destination,
                                   const ColorTransformOptions& options = {});

}  // namespace ketro
