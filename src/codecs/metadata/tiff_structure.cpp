/*
 * Decodes the header, directories and field values of a TIFF-structured file on demand through a
 * SourceFileReader. open() reads the eight-byte header, picks the byte order from its mark, and
 * uses a byte-order-only partial structure to decode the magic number and first directory offset.
 * readDirectory() reads a directory's count, then its whole table, into TiffField entries whose
 * four value bytes stay raw. numbers() and reals() go through valueBytes(), which takes values
 * from those bytes or reads them at valueOffset(), and decode them in the file's byte order.
 */
#include "codecs/metadata/tiff_structure.h"

#include <algorithm>

namespace ketro {

namespace {

// Only these types are decoded by numbers() and reals(); typeSize still gives sizes for the
// others.
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kTypeIFD = 13;

/// Bytes per value of a TIFF field type; unknown types count one byte per value, as the metadata
/// reader counts them.
std::uint64_t typeSize(std::uint16_t type) {
    // The size decides whether values sit in the four value bytes or out of line, so an unknown
    // type counted at one byte keeps up to four values inline.
    switch (type) {
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

const TiffField* TiffDirectory::find(std::uint16_t tag) const noexcept {
    // Searching from the back makes a repeated tag resolve to its last field.
    const auto it =
        std::find_if(fields.rbegin(), fields.rend(), [tag](const TiffField& f) { return f.tag == tag; });
    return it == fields.rend() ? nullptr : &*it;
}

std::optional<TiffStructure> TiffStructure::open(const SourceFileReader& reader) {
    std::array<std::uint8_t, 8> header{};
    if (!reader.read(0, header)) {
        return std::nullopt;
    }
    bool bigEndian = false;
    if (header[0] == 'I' && header[1] == 'I') {
        bigEndian = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
        bigEndian = true;
    } else {
        return std::nullopt;
    }
    // The constructor needs the byte order before u16 and u32 can decode, so a structure with zero
    // magic and offset reads the rest of the header.
    const TiffStructure partial(reader, bigEndian, 0, 0);
    return TiffStructure(reader, bigEndian, partial.u16(&header[2]), partial.u32(&header[4]));
}

std::uint16_t TiffStructure::u16(const std::uint8_t* p) const noexcept {
    return bigEndian_ ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                      : static_cast<std::uint16_t>((p[1] << 8) | p[0]);
}

std::uint32_t TiffStructure::u32(const std::uint8_t* p) const noexcept {
    return bigEndian_
               ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
                     p[0];
}

std::optional<TiffDirectory> TiffStructure::readDirectory(std::uint32_t offset) const {
    std::array<std::uint8_t, 2> countBytes{};
    // An offset below 8 would point into the header; a failed read means the count lies past the
    // end.
    if (offset < 8 || !reader_->read(offset, countBytes)) {
        return std::nullopt;
    }
    const std::uint16_t count = u16(countBytes.data());
    TiffDirectory directory;
    directory.offset = offset;
    // A count of 65535 gives the largest table: 2 + 786420 + 4 = 786426 bytes.
    directory.tableSize = 2 + std::uint64_t{count} * 12 + 4;
    // The whole table is read in one request, so a table that does not lie wholly in the file
    // yields none.
    std::vector<std::uint8_t> table(directory.tableSize);
    if (!reader_->read(offset, table)) {
        return std::nullopt;
    }
    directory.fields.resize(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries start after the 2-byte count, 12 bytes apart: entry 3 occupies table bytes 38 to
        // 49.
        const std::uint8_t* entry = &table[2 + std::size_t{i} * 12];
        TiffField& field = directory.fields[i];
        field.tag = u16(entry);
        field.type = u16(entry + 2);
        field.count = u32(entry + 4);
        // The value bytes stay undecoded, since whether they hold values or an offset depends on
        // type and count.
        std::copy_n(entry + 8, 4, field.value.begin());
    }
    // The four bytes after the last entry hold the next directory's offset.
    directory.next = u32(&table[directory.tableSize - 4]);
    return directory;
}

std::uint64_t TiffStructure::valueSize(const TiffField& field) noexcept {
    // Example: 10 LONG values take 40 bytes, 3 SHORTs take 6; the count is widened to 64 bits
    // before the multiply.
    return field.count * typeSize(field.type);
}

std::uint32_t TiffStructure::valueOffset(const TiffField& field) const noexcept {
    // Meaningful only when valueSize exceeds 4; the value bytes are then read as an offset in the
    // file's byte order.
    return u32(field.value.data());
}

std::optional<std::vector<std::uint8_t>> TiffStructure::valueBytes(const TiffField& field) const {
    const std::uint64_t size = valueSize(field);
    // Values of up to four bytes are copied from the start of the field's value bytes; larger ones
    // are read at the offset, failing if any byte lies past the end. A count of 0 gives an empty
    // vector.
    std::vector<std::uint8_t> bytes(size);
    if (size <= 4) {
        std::copy_n(field.value.begin(), size, bytes.begin());
    } else if (!reader_->read(valueOffset(field), bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint64_t>> TiffStructure::numbers(const TiffField& field,
                                                                 std::uint64_t maxCount) const {
    // The count is checked before any bytes are allocated or read, so maxCount bounds the memory
    // used.
    if ((field.type != kTypeShort && field.type != kTypeLong && field.type != kTypeIFD) ||
        field.count > maxCount) {
        return std::nullopt;
    }
    const auto bytes = valueBytes(field);
    if (!bytes) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> values(field.count);
    for (std::uint32_t i = 0; i < field.count; ++i) {
        // SHORTs are 2 bytes apart, LONG and IFD values 4; each is widened to 64 bits.
        values[i] = field.type == kTypeShort ? u16(&(*bytes)[i * 2U]) : u32(&(*bytes)[i * 4U]);
    }
    return values;
}

std::optional<std::vector<double>> TiffStructure::reals(const TiffField& field,
                                                        std::uint64_t maxCount) const {
    if (field.type != kTypeRational) {
        // IFD offsets are not treated as reals; SHORT and LONG go through numbers(), which refuses
        // every other type.
        const auto whole = field.type == kTypeIFD ? std::nullopt : numbers(field, maxCount);
        if (!whole) {
            return std::nullopt;
        }
        return std::vector<double>(whole->begin(), whole->end());
    }
    if (field.count > maxCount) {
        return std::nullopt;
    }
    const auto bytes = valueBytes(field);
    if (!bytes) {
        return std::nullopt;
    }
    std::vector<double> values(field.count);
    for (std::uint32_t i = 0; i < field.count; ++i) {
        // Each RATIONAL is two LONGs, numerator then denominator, 8 bytes apart; 72 over 1 gives
        // 72.0.
        const double numerator = u32(&(*bytes)[i * 8U]);
        const double denominator = u32(&(*bytes)[i * 8U + 4]);
        values[i] = numerator / denominator;
    }
    return values;
}

}  // namespace ketro
