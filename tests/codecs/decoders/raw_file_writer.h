#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ketro::testing {

/// A little-endian TIFF-structured file of one directory, written field by field, so that a test
/// can state exactly what a RAW file's header says (field types, counts, a header number other
/// than 42) whatever libtiff would write. Data blocks follow the directory and its values, in the
/// order they were added; fields may point at them.
class TiffFileBuilder {
  public:
    explicit TiffFileBuilder(std::uint16_t magic = 42) : magic_(magic) {}

    void shorts(std::uint16_t tag, const std::vector<std::uint16_t>& values) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint16_t v : values) {
            put(bytes, v, 2);
        }
        field(tag, 3, static_cast<std::uint32_t>(values.size()), bytes);
    }
    void longs(std::uint16_t tag, const std::vector<std::uint32_t>& values) {
        std::vector<std::uint8_t> bytes;
        for (const std::uint32_t v : values) {
            put(bytes, v, 4);
        }
        field(tag, 4, static_cast<std::uint32_t>(values.size()), bytes);
    }
    /// RATIONAL (type 5), or SRATIONAL (type 10) when `isSigned`; values as numerator, denominator.
    void rationals(std::uint16_t tag, const std::vector<std::pair<std::int64_t, std::uint32_t>>& values,
                   bool isSigned = false) {
        std::vector<std::uint8_t> bytes;
        for (const auto& [numerator, denominator] : values) {
            put(bytes, static_cast<std::uint32_t>(numerator), 4);
            put(bytes, denominator, 4);
        }
        field(tag, isSigned ? 10 : 5, static_cast<std::uint32_t>(values.size()), bytes);
    }
    void bytes(std::uint16_t tag, const std::vector<std::uint8_t>& values) {
        field(tag, 1, static_cast<std::uint32_t>(values.size()), values);
    }
    void text(std::uint16_t tag, const std::string& value) {
        std::vector<std::uint8_t> bytes(value.begin(), value.end());
        bytes.push_back(0);
        field(tag, 2, static_cast<std::uint32_t>(bytes.size()), bytes);
    }
    /// A LONG field whose values are the file offsets of the data blocks `blocks` plus `delta`.
    void blockOffsets(std::uint16_t tag, const std::vector<std::size_t>& blocks, std::uint32_t delta = 0) {
        offsetFields_[tag] = {blocks, delta};
        longs(tag, std::vector<std::uint32_t>(blocks.size(), 0));
    }
    /// Adds a data block; returns its index.
    std::size_t block(std::vector<std::uint8_t> data) {
        blocks_.push_back(std::move(data));
        return blocks_.size() - 1;
    }

    /// The file's bytes.
    [[nodiscard]] std::vector<std::uint8_t> build() const {
        const std::uint32_t tableSize = 2 + static_cast<std::uint32_t>(fields_.size()) * 12 + 4;
        std::uint32_t next = 8 + tableSize;
        std::map<std::uint16_t, std::uint32_t> valueOffsets;
        for (const auto& [tag, f] : fields_) {
            if (f.bytes.size() > 4) {
                valueOffsets[tag] = next;
                next += static_cast<std::uint32_t>(f.bytes.size() + (f.bytes.size() & 1U));
            }
        }
        std::vector<std::uint32_t> blockStarts;
        for (const auto& data : blocks_) {
            blockStarts.push_back(next);
            next += static_cast<std::uint32_t>(data.size());
        }
        std::vector<std::uint8_t> out{'I', 'I'};
        put(out, magic_, 2);
        put(out, 8, 4);
        put(out, static_cast<std::uint32_t>(fields_.size()), 2);
        std::vector<std::uint8_t> values;
        for (const auto& [tag, stored] : fields_) {
            Field f = stored;
            if (const auto it = offsetFields_.find(tag); it != offsetFields_.end()) {
                f.bytes.clear();
                for (const std::size_t b : it->second.first) {
                    put(f.bytes, blockStarts.at(b) + it->second.second, 4);
                }
            }
            put(out, tag, 2);
            put(out, f.type, 2);
            put(out, f.count, 4);
            if (f.bytes.size() > 4) {
                put(out, valueOffsets.at(tag), 4);
                values.insert(values.end(), f.bytes.begin(), f.bytes.end());
                if ((f.bytes.size() & 1U) != 0) {
                    values.push_back(0);
                }
            } else {
                std::array<std::uint8_t, 4> inline_{};
                std::copy(f.bytes.begin(), f.bytes.end(), inline_.begin());
                out.insert(out.end(), inline_.begin(), inline_.end());
            }
        }
        put(out, 0, 4);
        out.insert(out.end(), values.begin(), values.end());
        for (const auto& data : blocks_) {
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }

    void write(const std::filesystem::path& path) const {
        const std::vector<std::uint8_t> bytes = build();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

  private:
    struct Field {
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        std::vector<std::uint8_t> bytes;
    };

    static void put(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void field(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::vector<std::uint8_t> bytes) {
        fields_[tag] = {type, count, std::move(bytes)};
    }

    std::uint16_t magic_;
    std::map<std::uint16_t, Field> fields_;  // written in ascending tag order, as TIFF wants
    std::map<std::uint16_t, std::pair<std::vector<std::size_t>, std::uint32_t>> offsetFields_;
    std::vector<std::vector<std::uint8_t>> blocks_;
};

/// The fields every synthetic DNG here shares: a 16-bit RGGB mosaic of `width` x `height` (the
/// image's own layout fields come from the caller), black level 512, white level 65535, an identity
/// colour matrix and neutral white balance, as LibRaw develops it.
inline void addSyntheticDNGFields(TiffFileBuilder& tiff, std::uint32_t width, std::uint32_t height) {
    tiff.longs(254, {0});
    tiff.longs(256, {width});
    tiff.longs(257, {height});
    tiff.shorts(258, {16});
    tiff.shorts(262, {32803});
    tiff.text(271, "Ketro");
    tiff.text(272, "Synthetic");
    tiff.shorts(277, {1});
    tiff.shorts(284, {1});
    tiff.shorts(33421, {2, 2});
    tiff.bytes(33422, {0, 1, 1, 2});
    tiff.bytes(50706, {1, 4, 0, 0});
    tiff.bytes(50707, {1, 1, 0, 0});
    tiff.text(50708, "Ketro Synthetic");
    tiff.bytes(50710, {0, 1, 2});
    tiff.shorts(50711, {1});
    tiff.longs(50714, {512});
    tiff.longs(50717, {65535});
    tiff.rationals(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, true);
    tiff.shorts(50778, {21});
    tiff.rationals(50728, {{1, 1}, {1, 1}, {1, 1}});
}

/// The type of a DNG default crop's fields: cameras write SHORT or LONG, converters RATIONAL.
enum class CropFieldType { shortValues, longValues, rationalValues };

/// An uncompressed DNG in one strip whose mosaic is bright (40000) inside `picture` (a rectangle of
/// the active area: left, top, width, height) and exactly black outside it, so that a default crop
/// of that rectangle leaves no dark edge.
struct CroppedDNG {
    std::uint32_t width = 72;  // the raw size
    std::uint32_t height = 56;
    std::optional<std::array<std::uint32_t, 4>> activeArea;  // top, left, bottom, right
    std::array<std::uint32_t, 4> picture{2, 2, 64, 48};
    bool crop = true;                                       // states DefaultCropOrigin and -Size
    std::array<std::uint32_t, 4> cropValues{2, 2, 64, 48};  // origin x, y; size w, h
    CropFieldType cropType = CropFieldType::shortValues;
    std::uint16_t orientation = 1;
    /// Rows of the mosaic the file holds (and its StripByteCounts states): fewer than `height` make
    /// a file cut short whose header was rewritten to match, which only LibRaw's reading finds.
    std::optional<std::uint32_t> keptRows;
};

inline void writeCroppedDNG(const std::filesystem::path& path, const CroppedDNG& dng) {
    TiffFileBuilder tiff;
    const std::array<std::uint32_t, 4> area =
        dng.activeArea.value_or(std::array<std::uint32_t, 4>{0, 0, dng.height, dng.width});
    std::vector<std::uint8_t> mosaic;
    for (std::uint32_t y = 0; y < dng.height; ++y) {
        for (std::uint32_t x = 0; x < dng.width; ++x) {
            const std::int64_t px = std::int64_t{x} - area[1] - dng.picture[0];
            const std::int64_t py = std::int64_t{y} - area[0] - dng.picture[1];
            const bool inside = px >= 0 && py >= 0 && px < dng.picture[2] && py < dng.picture[3];
            const std::uint16_t value = inside ? 40000 : 512;
            mosaic.push_back(static_cast<std::uint8_t>(value));
            mosaic.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    addSyntheticDNGFields(tiff, dng.width, dng.height);
    mosaic.resize(std::size_t{dng.width} * 2 * dng.keptRows.value_or(dng.height));
    tiff.shorts(259, {1});
    tiff.blockOffsets(273, {tiff.block(mosaic)});
    tiff.shorts(274, {dng.orientation});
    tiff.longs(278, {dng.height});
    tiff.longs(279, {static_cast<std::uint32_t>(mosaic.size())});
    if (dng.crop) {
        const auto& c = dng.cropValues;
        switch (dng.cropType) {
            case CropFieldType::shortValues:
                tiff.shorts(50719, {static_cast<std::uint16_t>(c[0]), static_cast<std::uint16_t>(c[1])});
                tiff.shorts(50720, {static_cast<std::uint16_t>(c[2]), static_cast<std::uint16_t>(c[3])});
                break;
            case CropFieldType::longValues:
                tiff.longs(50719, {c[0], c[1]});
                tiff.longs(50720, {c[2], c[3]});
                break;
            case CropFieldType::rationalValues:  // in halves
                tiff.rationals(50719, {{std::int64_t{c[0]} * 2, 2}, {std::int64_t{c[1]} * 2, 2}});
                tiff.rationals(50720, {{std::int64_t{c[2]} * 2, 2}, {std::int64_t{c[3]} * 2, 2}});
                break;
        }
    }
    if (dng.activeArea) {
        tiff.longs(50829, {area[0], area[1], area[2], area[3]});
    }
    tiff.write(path);
}

/// A DNG whose image data was stripped, as a metadata tool leaves it: a 512 x 480 picture in
/// lossless-JPEG tiles of 256 x 240, of which the tile lists name only one, of 22 bytes.
inline void writeDNGWithoutImageData(const std::filesystem::path& path) {
    TiffFileBuilder tiff;
    addSyntheticDNGFields(tiff, 512, 480);
    tiff.shorts(259, {7});
    tiff.shorts(274, {1});
    tiff.longs(322, {256});
    tiff.longs(323, {240});
    const std::string dummy = "<Dummy raw image data>";
    tiff.blockOffsets(324, {tiff.block(std::vector<std::uint8_t>(dummy.begin(), dummy.end()))});
    tiff.longs(325, {static_cast<std::uint32_t>(dummy.size())});
    tiff.write(path);
}

/// A Panasonic RW2 header as the cameras write it (StripOffsets 0xFFFFFFFF, the data at
/// RawDataOffset) for a `width` x `height` sensor, followed by `data` as the image data.
inline void writePanasonicRaw(const std::filesystem::path& path, std::uint16_t width, std::uint16_t height,
                              const std::vector<std::uint8_t>& data) {
    TiffFileBuilder tiff(0x55);
    const std::size_t block = tiff.block(data);
    tiff.bytes(0x01, {'0', '3', '0', '0'});
    tiff.shorts(0x02, {width});
    tiff.shorts(0x03, {height});
    tiff.shorts(0x04, {0});
    tiff.shorts(0x05, {0});
    tiff.shorts(0x06, {height});
    tiff.shorts(0x07, {width});
    tiff.shorts(0x09, {4});
    tiff.shorts(0x0a, {12});
    tiff.shorts(0x0b, {34316});
    tiff.shorts(0x0e, {4095});
    tiff.shorts(0x0f, {4095});
    tiff.shorts(0x10, {4095});
    tiff.shorts(0x24, {512});
    tiff.shorts(0x25, {256});
    tiff.shorts(0x26, {400});
    tiff.text(0x10f, "Panasonic");
    tiff.text(0x110, "DMC-LX3");
    tiff.longs(0x111, {0xFFFFFFFFu});
    tiff.shorts(0x112, {1});
    tiff.shorts(0x116, {height});
    tiff.longs(0x117, {std::uint32_t{width} * height * 2});
    tiff.blockOffsets(0x118, {block});
    tiff.write(path);
}

}  // namespace ketro::testing
