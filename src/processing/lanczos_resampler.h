#pragma once

#include <cstdint>
#include <vector>

#include "codecs/core/image.h"
#include "codecs/decoding/row_reader.h"
#include "processing/working_encoding.h"

namespace ketro {

/// The filter taps of one axis: for every output position the first input index, the number of
/// taps and their weights (normalised to sum 1). Indices past an edge are folded onto the edge
/// sample (clamp to edge).
struct ResampleTaps {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> count;
    /// maxCount weights per output position; unused ones are 0.
    std::vector<float> weights;
    std::uint32_t maxCount = 0;
};

/// Lanczos-3 taps that map `inSize` samples onto `outSize` samples (pixel centres aligned, scale
/// outSize / inSize). When shrinking, the kernel is widened by the reduction factor so that it
/// also filters out what the smaller grid cannot hold.
[[nodiscard]] ResampleTaps lanczosTaps(std::uint32_t inSize, std::uint32_t outSize);

/// Resamples `image` to exactly `width` x `height` with a separable Lanczos-3 filter, clamped to
/// the edge, computed in `encoding` on premultiplied floats. The result keeps the image's channel
/// count, sample type, alpha mode and colour space.
///
/// Throws `ConversionError::writeFailed` when the size is outside the pixel limit. Any thread; it
/// may use a few threads of its own for large images.
[[nodiscard]] Image resampleLanczos(const Image& image, std::uint32_t width, std::uint32_t height,
                                    WorkingEncoding encoding);

/// The same filter, returning the working samples (premultiplied floats in `encoding`, channels of
/// `image` per pixel, rows top to bottom) instead of an image.
[[nodiscard]] std::vector<float> resampleLanczosWorking(const Image& image, std::uint32_t width,
                                                        std::uint32_t height, WorkingEncoding encoding);

/// `resampleLanczos` of the picture `reader` delivers (from its next row on, all of its rows),
/// decoded a strip at a time: the whole picture is never held, and the samples are those of
/// resampling it whole. Throws what `RowReader::readRows` throws and as resampleLanczos. Any
/// thread (the reader's own).
[[nodiscard]] Image resampleLanczosRows(RowReader& reader, std::uint32_t width, std::uint32_t height,
                                        WorkingEncoding encoding);

}  // namespace ketro
