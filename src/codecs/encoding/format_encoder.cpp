/*
 * The default owned variant forwards to encode, so the image stays alive until encoding returns.
 */
#include "codecs/encoding/format_encoder.h"

#include "codecs/core/image.h"

namespace ketro {

void FormatEncoder::encodeOwned(Image image, const std::filesystem::path& destination,
                                const EncodeSettings& settings) const {
    encode(image, destination, settings);
}

}  // namespace ketro
