#pragma once

#include <memory>

#include "codecs/encoding/format_encoder.h"

namespace ketro {

// One factory per output format, each defined in its format's area (jpeg, png, tiff, heic,
// webp_avif, jxl). The format table (output_format_table.h) calls them; nothing self-registers.
// Each returns a new stateless encoder and never throws except std::bad_alloc. Any thread.

[[nodiscard]] std::unique_ptr<FormatEncoder> makeJPEGEncoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makePNGEncoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeTIFF8Encoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeTIFF16Encoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeHEICEncoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeWebPEncoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeAVIFEncoder();
[[nodiscard]] std::unique_ptr<FormatEncoder> makeJXLEncoder();

}  // namespace ketro
