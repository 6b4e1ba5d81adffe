#include "camera/thumbnail_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace ketro {
namespace {

QByteArray encoded(const char* format) {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    EXPECT_TRUE(buffer.open(QIODevice::WriteOnly));
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

/// A text chunk whose length field claims `claimed` bytes, followed by only `actual` bytes.
QByteArray textChunk(quint32 claimed, int actual) {
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8) {
        chunk.append(static_cast<char>((claimed >> shift) & 0xFFU));
    }
    chunk.append("tEXt");
    chunk.append(QByteArray(actual, 'x'));
    chunk.append(QByteArray(4, '\0'));  // checksum (wrong: libpng only warns)
    return chunk;
}

TEST(ThumbnailImage, RefusesPNGWhoseChunksClaimMoreThanTheBytesHold) {
    const QByteArray png = encoded("PNG");
    const qsizetype iend = png.size() - 12;  // length, "IEND", checksum
    struct Case {
        const char* what;
        QByteArray bytes;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {"a whole PNG", png, true},
        {"a JPEG", encoded("JPEG"), true},
        {"a PNG without its last checksum", png.left(png.size() - 4), true},
        {"a text chunk that fits, after the image data", png.left(iend) + textChunk(3, 3) + png.mid(iend),
         true},
        {"a text chunk claiming a gigabyte after the image data", png.left(iend) + textChunk(0x40000000U, 20),
         false},
        {"a chunk cut inside its header", png.left(iend) + QByteArray("\0\0", 2), false},
    };
    for (const Case& c : cases) {
        const QImage image = decodeThumbnailBytes(c.bytes);
        EXPECT_EQ(!image.isNull(), c.decodes) << c.what;
        EXPECT_EQ(pngChunksFitInside(c.bytes), c.decodes || !c.bytes.startsWith("\x89PNG")) << c.what;
    }
}

/// A complete chunk (length, type, data, checksum).
QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((static_cast<quint32>(data.size()) >> shift) & 0xFFU));
    }
    out.append(type, 4);
    out.append(data);
    quint32 crc = 0xFFFFFFFFU;
    for (qsizetype i = 4; i < out.size(); ++i) {
        crc ^= static_cast<quint8>(out.at(i));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
        }
    }
    crc ^= 0xFFFFFFFFU;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((crc >> shift) & 0xFFU));
    }
    return out;
}

// Compressed text that inflates to nearly 8 MB a chunk, libpng's limit (Qt keeps up to a thousand
// such chunks: 3.9 GB from a 0.8 MB file), is never inflated, and the picture still decodes.
TEST(ThumbnailImage, TextChunksAreNotInflated) {
    const QByteArray png = encoded("PNG");
    QByteArray text("Comment\0\0", 9);
    text.append(qCompress(QByteArray(7'900'000, 'x')).mid(4));  // the zlib stream after Qt's size
    QByteArray texts;
    for (int i = 0; i < 4; ++i) {
        texts.append(chunk("zTXt", text));
    }
    const QImage image = decodeThumbnailBytes(png.left(33) + texts + png.mid(33));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(image.textKeys().isEmpty());
}

}  // namespace
}  // namespace ketro
