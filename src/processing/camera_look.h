#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "codecs/core/image.h"
#include "processing/working_encoding.h"

namespace ketro {

/// One pixel through the camera-look colour kernel: the lightness of the blurred preview plus the
/// local detail of the development (its lightness minus that of its blurred copy), with the
/// preview's a* and b*. All inputs and the result are sRGB-encoded RGB; the result is clamped
/// below at 0 before encoding, not above. Pure; any thread.
[[nodiscard]] std::array<float, 3> chromaTone(const std::array<float, 3>& sooc,
                                              const std::array<float, 3>& orig,
                                              const std::array<float, 3>& blurSooc,
                                              const std::array<float, 3>& blurOrig) noexcept;

/// The blur radius of the camera look for a development of `width` x `height`: one
/// hundred-and-fiftieth of the longer side, at least 4.
[[nodiscard]] double cameraLookSigma(std::uint32_t width, std::uint32_t height) noexcept;

/// The camera's embedded preview of the RAW file at `rawFile`, turned upright by the RAW's
/// orientation and no larger than the RAW image's longer side (9000 pixels at most). Nothing when
/// the file has no readable preview.
///
/// Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::optional<Image> loadEmbeddedPreview(const std::filesystem::path& rawFile);

/// Transfers the camera's rendering (the embedded preview of `rawFile`) onto the upright
/// development `image`: colour and broad lightness from the preview, fine detail from the
/// development. Returns the image unchanged when there is no preview or anything fails.
///
/// Never throws. Any thread; large images use a few threads of their own.
[[nodiscard]] Image applyCameraLook(const std::filesystem::path& rawFile, Image image,
                                    WorkingEncoding encoding) noexcept;

/// The same with an upright preview at hand. The preview is stretched onto the image's size
/// (bilinear); both are blurred with `cameraLookSigma` (clamped at the edges) and the kernel
/// `chromaTone` runs over every pixel in `encoding`. The alpha of the image passes through; the
/// result keeps the image's layout and colour space. The image is returned unchanged when either
/// is empty, the image is not RGB, or one of the two is portrait and the other landscape (a
/// preview that is not turned like the development).
///
/// Never throws. Any thread.
[[nodiscard]] Image applyCameraLook(const Image& preview, Image image, WorkingEncoding encoding) noexcept;

}  // namespace ketro
