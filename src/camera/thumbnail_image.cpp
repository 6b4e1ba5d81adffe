#include "camera/thumbnail_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ketro {

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr unsigned char kSignature[kSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
/// Length and type before a chunk's data; its checksum after.
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kChecksumSize = 4;

std::uint32_t bigEndian32(const unsigned char* bytes) noexcept {
    return (std::uint32_t{bytes[0]} << 24U) | (std::uint32_t{bytes[1]} << 16U) |
           (std::uint32_t{bytes[2]} << 8U) | std::uint32_t{bytes[3]};
}

// PNG chunks that Qt's reader would keep in memory and no picture shown here needs: text (each
// inflated up to 8 MB, a thousand of them) and Exif.
bool isTextChunk(const unsigned char* type) noexcept {
    for (const char* text : {"tEXt", "zTXt", "iTXt", "eXIf"}) {
        if (std::equal(type, type + 4, text)) {
            return true;
        }
    }
    return false;
}

// `bytes` (a PNG whose chunks all fit inside) without its text chunks.
QByteArray withoutTextChunks(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    QByteArray kept = bytes.left(kSignatureSize);
    std::size_t at = kSignatureSize;
    while (at < size) {
        const std::size_t end =
            std::min(size, at + kChunkHeaderSize + bigEndian32(data + at) + kChecksumSize);
        if (!isTextChunk(data + at + 4)) {
            kept.append(bytes.constData() + at, static_cast<qsizetype>(end - at));
        }
        at = end;
    }
    return kept;
}

}  // namespace

bool pngChunksFitInside(const QByteArray& bytes) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size < kSignatureSize) {
        return true;
    }
    for (std::size_t i = 0; i < kSignatureSize; ++i) {
        if (data[i] != kSignature[i]) {
            return true;  // not PNG: Qt's other readers stop at the end of the input
        }
    }
    std::size_t at = kSignatureSize;
    while (at < size) {
        if (size - at < kChunkHeaderSize) {
            return false;
        }
        const std::size_t length = bigEndian32(data + at);
        const std::size_t dataEnd = at + kChunkHeaderSize;
        if (length > size - dataEnd) {
            return false;
        }
        // The last chunk may lack its checksum.
        at = dataEnd + length + kChecksumSize;
    }
    return true;
}

QImage decodeThumbnailBytes(const QByteArray& bytes) {
    if (!pngChunksFitInside(bytes)) {
        return {};
    }
    if (bytes.startsWith(QByteArray(reinterpret_cast<const char*>(kSignature), kSignatureSize))) {
        return QImage::fromData(withoutTextChunks(bytes));
    }
    return QImage::fromData(bytes);
}

}  // namespace ketro
