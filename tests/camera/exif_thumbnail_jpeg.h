#pragma once

// Builds small JPEG files with and without an Exif thumbnail, for the camera driver tests.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>

namespace ketro::testing {

inline QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

/// `main` as JPEG with an APP1 Exif segment whose IFD1 carries `thumbnail` (JPEG bytes).
inline QByteArray jpegWithExifThumbnail(const QImage& main, const QByteArray& thumbnail) {
    QByteArray tiff;
    const auto u16 = [&](std::uint16_t v) {
        tiff.append(static_cast<char>(v & 0xff));
        tiff.append(static_cast<char>(v >> 8));
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v & 0xffff));
        u16(static_cast<std::uint16_t>(v >> 16));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(static_cast<std::uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    tiff.append("II");
    u16(42);
    u32(8);
    // IFD0 at 8: orientation; next IFD at 26.
    u16(1);
    entry(0x0112, 3, 1);
    u32(26);
    // IFD1 at 26: a JPEG thumbnail at 68.
    u16(3);
    entry(0x0103, 3, 6);
    entry(0x0201, 4, 68);
    entry(0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    u32(0);
    tiff.append(thumbnail);

    QByteArray app1("Exif\0\0", 6);
    app1.append(tiff);
    const int length = static_cast<int>(app1.size()) + 2;
    QByteArray out("\xff\xd8\xff\xe1", 4);
    out.append(static_cast<char>((length >> 8) & 0xff));
    out.append(static_cast<char>(length & 0xff));
    out.append(app1);
    out.append(jpegOf(main).mid(2));  // the main image without its own SOI
    return out;
}

}  // namespace ketro::testing
