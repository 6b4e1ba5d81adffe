// Writes the crafted files bench/memory/peak_memory.sh converts: each is a few hundred bytes to
// a few kilobytes and claims a picture of hundreds of megapixels.
//
// Usage: make_claims FOLDER
//        make_claims --onebit SIDE FILE   (one one-bit PNG of SIDE x SIDE)
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_claims FOLDER | make_claims --onebit SIDE FILE\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write(folder + "/onebit22000.png", oneBitPNG(22000)) &&
                    write(folder + "/screen22000-gif.png", screenGIF(22000)) &&
                    write(folder + "/claim20000.jxl", jxlClaim(20000));
    return ok ? 0 : 1;
}
