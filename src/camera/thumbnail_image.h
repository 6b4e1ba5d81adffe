#pragma once

#include <QByteArray>
#include <QImage>

namespace ketro {

/// Decodes a thumbnail's bytes (a row of the thumbnail cache, or a preview a camera handed over)
/// with Qt; a null image when they do not decode.
///
/// PNG bytes whose chunks claim more data than the bytes hold are refused before Qt sees them:
/// Qt's PNG reader answers a read past the end of the input after the image data with zeros, so
/// one chunk there claiming a gigabyte made a 250-byte row take tens of seconds to "read". A
/// missing checksum after the last chunk is accepted, as Qt does. Never throws except
/// std::bad_alloc. Any thread.
[[nodiscard]] QImage decodeThumbnailBytes(const QByteArray& bytes);

/// Whether `bytes` are not PNG, or are PNG whose every chunk's data lies inside `bytes`.
[[nodiscard]] bool pngChunksFitInside(const QByteArray& bytes) noexcept;

}  // namespace ketro
