#pragma once

#include <QByteArray>
#include <QImage>

namespace ketro {

/// Decodes a picture's bytes with Qt (a row of the thumbnail cache, a preview a camera handed over,
/// a PNG file on a card, the watermark logo); a null image when they do not decode.
///
/// PNG bytes whose chunks claim more data than the bytes hold are refused before Qt sees them:
/// Qt's PNG reader answers a read past the end of the input after the image data with zeros, so
/// one chunk there claiming a gigabyte made a 250-byte row take tens of seconds to "read", and it
/// allocates what a chunk before the image data claims (1.9 GB for a 276-byte file). A missing
/// checksum after the last chunk is accepted, as Qt does. Qt is handed the PNG without its text
/// and Exif chunks, which it would inflate and keep (3.9 GB for a 0.8 MB file of compressed text).
/// Never throws except std::bad_alloc. Any thread.
[[nodiscard]] QImage decodeThumbnailBytes(const QByteArray& bytes);

/// Whether `bytes` are not PNG, or are PNG whose every chunk's data lies inside `bytes`.
[[nodiscard]] bool pngChunksFitInside(const QByteArray& bytes) noexcept;

}  // namespace ketro
