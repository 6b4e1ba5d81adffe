// Writes the crafted files bench/memory/peak_memory.sh converts: each is a few hundred bytes to
// a few megabytes and claims a picture of hundreds of megapixels.
//
// Usage: make_claims FOLDER
//        make_claims --onebit SIDE FILE      (one one-bit PNG of SIDE x SIDE)
//        make_claims --png LAYOUT BITS SIDE FILE
//                                            (one interlaced 8- or 16-bit PNG of SIDE x SIDE,
//                                             LAYOUT grey, rgb or rgba)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void bigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void littleEndian16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
    bigEndian(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    bigEndian(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

/// A one-bit grey PNG of vertical stripes, compressed a row at a time.
Bytes oneBitPNG(std::uint32_t side) {
    const Bytes row = [&] {
        Bytes r(1 + (side + 7) / 8, 0xAA);
        r[0] = 0;
        return r;
    }();
    z_stream stream{};
    deflateInit(&stream, 9);
    Bytes compressed;
    Bytes buffer(1 << 16);
    for (std::uint32_t y = 0; y <= side; ++y) {
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            compressed.insert(compressed.end(), buffer.data(),
                              buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    bigEndian(header, side);
    bigEndian(header, side);
    header.insert(header.end(), {1, 0, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

/// Deflates the rows `row(pass, y, bytes)` fills, each after its filter byte 0, as one zlib stream.
template <typename FillRow>
Bytes deflateRows(const std::vector<std::pair<std::uint32_t, std::size_t>>& passes, FillRow fillRow) {
    z_stream stream{};
    deflateInit(&stream, 6);
    Bytes compressed;
    Bytes buffer(1 << 16);
    Bytes row;
    auto put = [&](const Bytes& in, int flush) {
        stream.next_in = const_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(in.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            compressed.insert(compressed.end(), buffer.data(),
                              buffer.data() + (buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        const auto [rows, rowBytes] = passes[pass];
        for (std::uint32_t y = 0; y < rows; ++y) {
            row.assign(1 + rowBytes, 0);
            fillRow(pass, y, row.data() + 1);
            put(row, Z_NO_FLUSH);
        }
    }
    put({}, Z_FINISH);
    deflateEnd(&stream);
    return compressed;
}

/// An Adam7-interlaced PNG of side x side with `channels` samples a pixel (1 grey, 3 RGB, 4 RGBA)
/// of 8 or 16 bits (interlaced, so the conversion never takes the strip road): diagonal colour
/// bands of 256 pixels; the alpha, where there is one, varies across the picture.
Bytes interlacedPNG(std::uint32_t side, int channels, int bits) {
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const std::size_t pixelBytes = static_cast<std::size_t>(channels) * (bits == 16 ? 2 : 1);
    std::vector<std::pair<std::uint32_t, std::size_t>> passes;
    for (const Pass& p : adam7) {
        const std::uint32_t columns = side > p.x0 ? (side - p.x0 + p.dx - 1) / p.dx : 0;
        const std::uint32_t rows = side > p.y0 ? (side - p.y0 + p.dy - 1) / p.dy : 0;
        passes.emplace_back(columns == 0 ? 0 : rows, columns * pixelBytes);
    }
    const Bytes idat = deflateRows(passes, [&](std::size_t pass, std::uint32_t row, std::uint8_t* out) {
        const Pass& p = adam7[pass];
        const std::uint32_t y = p.y0 + row * p.dy;
        const std::size_t columns = passes[pass].second / pixelBytes;
        for (std::size_t i = 0; i < columns; ++i) {
            const std::uint32_t x = p.x0 + static_cast<std::uint32_t>(i) * p.dx;
            const std::uint32_t band = (x + y) % 256;
            const std::uint32_t rgba[4] = {band * 257, (255 - band) * 257, ((x / 16) % 2) * 40000 + 8000,
                                           65535 - (x + y) * 30000 / (2 * side)};
            const std::uint32_t grey[1] = {band * 257};
            const std::uint32_t* samples = channels == 1 ? grey : rgba;
            for (int c = 0; c < channels; ++c) {
                const std::uint32_t sample = samples[channels == 4 || c < 3 ? c : 3];
                *out++ = static_cast<std::uint8_t>(sample >> 8);
                if (bits == 16) {
                    *out++ = static_cast<std::uint8_t>(sample * 7);  // low bits that an 8-bit copy loses
                }
            }
        }
    });
    const std::uint8_t colourType = channels == 1 ? 0 : channels == 3 ? 2 : 6;
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    bigEndian(header, side);
    bigEndian(header, side);
    header.insert(header.end(), {static_cast<std::uint8_t>(bits), colourType, 0, 0, 1});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

/// A 16-bit RGB PNG of side x side, every row the same bands of 16 pixels (a few megabytes for
/// hundreds of megapixels).
Bytes deepPNG(std::uint32_t side) {
    const std::vector<std::pair<std::uint32_t, std::size_t>> rows = {{side, std::size_t{side} * 6}};
    const Bytes idat = deflateRows(rows, [&](std::size_t, std::uint32_t, std::uint8_t* out) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint8_t level = (x / 16) % 2 == 0 ? 0x30 : 0xC0;
            for (int sample = 0; sample < 3; ++sample) {
                *out++ = level;
                *out++ = static_cast<std::uint8_t>(sample * 40);
            }
        }
    });
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    bigEndian(header, side);
    bigEndian(header, side);
    header.insert(header.end(), {16, 2, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", {});
    return png;
}

class BitWriter {
  public:
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++used_) {
            if (used_ % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1u) << (used_ % 8)));
        }
    }
    Bytes bytes;

  private:
    int used_ = 0;
};

/// A GIF whose logical screen is side x side while its one frame is 16 x 16 white pixels.
Bytes screenGIF(std::uint32_t side) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    littleEndian16(out, side);
    littleEndian16(out, side);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0, 2});
    BitWriter codes;
    for (int i = 0; i < 256; ++i) {
        codes.put(4, 3);  // clear code: the codes never grow past 3 bits
        codes.put(1, 3);
    }
    codes.put(5, 3);
    for (std::size_t at = 0; at < codes.bytes.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, codes.bytes.size() - at);
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), codes.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    out.insert(out.end(), {0, 0x3B});
    return out;
}

/// A JPEG XL codestream header claiming side x side 8-bit sRGB pixels, then zeros.
Bytes jxlClaim(std::uint32_t side) {
    BitWriter bits;
    bits.put(0xFF, 8);
    bits.put(0x0A, 8);
    bits.put(0, 1);
    bits.put(2, 2);
    bits.put(side - 1, 18);
    bits.put(0, 3);
    bits.put(2, 2);
    bits.put(side - 1, 18);
    bits.put(1, 1);
    bits.bytes.resize(235, 0);
    return bits.bytes;
}

bool write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--onebit") {
        // One one-bit PNG of the given side, for the per-pixel figures of each encoder.
        return write(argv[3], oneBitPNG(static_cast<std::uint32_t>(std::stoul(argv[2])))) ? 0 : 1;
    }
    if (argc == 6 && std::string(argv[1]) == "--png") {
        // One interlaced PNG of a layout and depth, for the per-pixel figures by source depth.
        const std::string layout = argv[2];
        const int channels = layout == "grey" ? 1 : layout == "rgb" ? 3 : layout == "rgba" ? 4 : 0;
        const int bits = std::stoi(argv[3]);
        if (channels == 0 || (bits != 8 && bits != 16)) {
            std::fprintf(stderr, "make_claims --png: LAYOUT is grey, rgb or rgba, BITS 8 or 16\n");
            return 2;
        }
        return write(argv[5], interlacedPNG(static_cast<std::uint32_t>(std::stoul(argv[4])), channels, bits))
                   ? 0
                   : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make_claims FOLDER | make_claims --onebit SIDE FILE | "
                     "make_claims --png LAYOUT BITS SIDE FILE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write(folder + "/onebit22000.png", oneBitPNG(22000)) &&
                    write(folder + "/screen22000-gif.png", screenGIF(22000)) &&
                    write(folder + "/claim20000.jxl", jxlClaim(20000)) &&
                    write(folder + "/deep21600.png", deepPNG(21600)) &&
                    write(folder + "/deep22000.png", deepPNG(22000));
    return ok ? 0 : 1;
}
