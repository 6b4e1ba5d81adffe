#pragma once

#include <filesystem>

namespace ketro {

class Image;
struct EncodeSettings;

/// Writes one image as one output file of a given format.
///
/// Implementations hold no state: any number of calls may run at the same time on different
/// threads. Each call creates and removes its own temporary files; none remains afterwards.
class FormatEncoder {
  public:
    FormatEncoder() = default;
    FormatEncoder(const FormatEncoder&) = default;
    FormatEncoder& operator=(const FormatEncoder&) = default;
    virtual ~FormatEncoder() = default;

    /// Encodes `image` (any colour space, 1-4 channels, any sample type) into `destination`
    /// according to `settings`. On success the destination holds the complete file.
    ///
    /// Throws `ConversionError::writeFailed` with a message naming the failed step, or the
    /// `CodecError` of a codec wrapper unchanged. Any thread.
    virtual void encode(const Image& image, const std::filesystem::path& destination,
                        const EncodeSettings& settings) const = 0;

    /// `encode` for an image the caller gives up, so that an encoder whose library keeps its own
    /// copy of the pixels may free the image as soon as that copy is made. The same file as `encode`.
    virtual void encodeOwned(Image image, const std::filesystem::path& destination,
                             const EncodeSettings& settings) const;
};

}  // namespace ketro
