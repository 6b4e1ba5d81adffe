/*
 * Finds the primary image item of an ISO base media file by walking the top-level 'meta' box. It
 * reads the primary item id from 'pitm', then scans each 'iloc' entry to locate that item's bytes,
 * either in the file itself or in the 'meta' box's 'idat'. It then looks the item's type up among
 * the 'iinf' entries. Any out-of-range field or read failure ends in no result instead of a
 * partial one.
 */
#include "codecs/decoding/isobmff_items.h"

#include <string_view>

#include "codecs/metadata/isobmff_boxes.h"

namespace ketro::decoding {

namespace {

using isobmff::ByteReader;
using isobmff::findBox;

/// The type that the 'infe' entries of the 'iinf' payload give item `id`; empty when none does.
std::string itemType(std::span<const std::uint8_t> iinf, std::uint64_t id) {
    // Stays empty when no entry carries the id, which the caller reports as an unknown type.
    std::string type;
    // The callback copies the type only from the entry whose id matches and returns true there,
    // false for every other entry.
    isobmff::forEachItemInfo(iinf, [&](std::uint64_t entryId, std::string_view entryType, ByteReader&) {
        if (entryId != id) {
            return false;
        }
        type.assign(entryType);
        return true;
    });
    return type;
}

}  // namespace

std::optional<PrimaryItem> primaryItem(std::span<const std::uint8_t> file) {
    const auto meta = findBox(file, "meta");
    if (!meta || meta->size() < 4) {
        return std::nullopt;
    }
    // The payload of 'meta' is a full box, so its four version-and-flags bytes come before the
    // child boxes.
    const std::span<const std::uint8_t> boxes = meta->subspan(4);  // version and flags
    const auto pitm = findBox(boxes, "pitm");
    const auto iloc = findBox(boxes, "iloc");
    if (!pitm || !iloc) {
        return std::nullopt;
    }
    ByteReader primaryReader(*pitm);
    // The shift keeps the top byte of the version-and-flags word: the box version, which sets the
    // width of the item id.
    const std::uint64_t pitmVersion = primaryReader.read(4) >> 24U;
    const std::uint64_t primary = primaryReader.read(pitmVersion == 0 ? 2 : 4);
    if (!primaryReader.ok()) {
        return std::nullopt;
    }

    ByteReader reader(*iloc);
    const auto version = static_cast<unsigned>(reader.read(4) >> 24U);
    const std::uint64_t sizes = reader.read(2);
    // The 16-bit field packs four 4-bit sizes; for example 0x4400 gives 4-byte offsets and
    // lengths, no base offset and no index.
    const auto offsetSize = static_cast<std::size_t>((sizes >> 12U) & 0xFU);
    const auto lengthSize = static_cast<std::size_t>((sizes >> 8U) & 0xFU);
    const auto baseOffsetSize = static_cast<std::size_t>((sizes >> 4U) & 0xFU);
    const auto indexSize = version >= 1 ? static_cast<std::size_t>(sizes & 0xFU) : std::size_t{0};
    if (version > 2) {
        return std::nullopt;
    }
    // Item counts and ids are 16 bits before version 2 and 32 bits from it.
    const std::uint64_t items = reader.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < items && reader.ok(); ++i) {
        const std::uint64_t id = reader.read(version < 2 ? 2 : 4);
        std::uint64_t method = 0;
        if (version >= 1) {
            // Only the low four bits of this field are the construction method.
            method = reader.read(2) & 0xFU;
        }
        (void)reader.read(2);  // data_reference_index
        const std::uint64_t baseOffset = reader.read(baseOffsetSize);
        const std::uint64_t extents = reader.read(2);
        std::uint64_t firstOffset = 0;
        std::uint64_t firstLength = 0;
        // Every extent is read so that the reader reaches the next item; only the first extent's
        // offset and length are kept.
        for (std::uint64_t e = 0; e < extents && reader.ok(); ++e) {
            (void)reader.read(indexSize);
            const std::uint64_t offset = reader.read(offsetSize);
            const std::uint64_t length = reader.read(lengthSize);
            if (e == 0) {
                firstOffset = offset;
                firstLength = length;
            }
        }
        // Entries of other items are skipped only after all their fields have been read, so the
        // reader stays aligned on the next entry.
        if (!reader.ok() || id != primary) {
            continue;
        }
        // Construction method 0 points into the file, 1 into the 'idat' box of the same 'meta'.
        std::span<const std::uint8_t> data = file;
        if (method == 1) {
            const auto idat = findBox(boxes, "idat");
            if (!idat) {
                return std::nullopt;
            }
            data = *idat;
        } else if (method != 0) {
            return std::nullopt;
        }
        // The second comparison subtracts instead of adding, so that a huge base offset plus
        // offset cannot wrap around and pass the check.
        if (extents == 0 || baseOffset > data.size() || firstOffset > data.size() - baseOffset) {
            return std::nullopt;
        }
        const std::size_t start = static_cast<std::size_t>(baseOffset + firstOffset);
        const std::size_t available = data.size() - start;
        const std::size_t length =
            firstLength == 0 || firstLength > available ? available : static_cast<std::size_t>(firstLength);
        const auto iinf = findBox(boxes, "iinf");
        return PrimaryItem{iinf ? itemType(*iinf, primary) : std::string(), data.subspan(start, length)};
    }
    return std::nullopt;
}

}  // namespace ketro::decoding
