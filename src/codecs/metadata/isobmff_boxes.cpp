/*
 * Finds the Exif and XMP items of the primary image of a HEIF or AVIF file and returns their
 * bytes, parsing the boxes directly. primaryImageMetadata finds 'meta', reads the primary item id
 * from 'pitm', and lists Exif and unencoded XMP items from 'iinf'. It then reads the 'cdsc' links
 * from 'iref', picks one item of each kind, locates it through 'iloc', and joins its extents with
 * itemData. Every step parses through ByteReader, which fails softly, so a group of reads is
 * checked once through ok() afterwards.
 */
#include "codecs/metadata/isobmff_boxes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace ketro::isobmff {

std::uint64_t ByteReader::read(std::size_t bytes) noexcept {
    // More than 8 bytes would shift bits out of the 64-bit value. Jumping to the end makes left()
    // 0, so every later read fails too. Example: the bytes 00 00 01 02 read with read(4) give 258.
    if (bytes > 8 || bytes > left()) {
        ok_ = false;
        at_ = bytes_.size();
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        value = (value << 8U) | bytes_[at_ + i];
    }
    at_ += bytes;
    return value;
}

std::span<const std::uint8_t> ByteReader::take(std::size_t bytes) noexcept {
    if (bytes > left()) {
        ok_ = false;
        at_ = bytes_.size();
        return {};
    }
    const auto part = bytes_.subspan(at_, bytes);
    at_ += bytes;
    return part;
}

std::string_view ByteReader::text() noexcept {
    const auto rest = bytes_.subspan(at_);
    const auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(end - rest.begin());
    // text() never clears ok_. The +1 passes the zero byte, and min stops at the end when there is
    // none. Example: with "ab\0c" left, the length is 2 and at_ advances 3.
    at_ += std::min(length + 1, rest.size());
    return {reinterpret_cast<const char*>(rest.data()), length};  // NOLINT
}

std::optional<std::span<const std::uint8_t>> findBox(std::span<const std::uint8_t> bytes,
                                                     std::string_view type) {
    std::optional<std::span<const std::uint8_t>> found;
    // Returning true stops the walk at the first match, so any later box of the same type is
    // ignored.
    forEachBox(bytes, [&](std::string_view name, std::span<const std::uint8_t> payload) {
        if (name == type) {
            found = payload;
        }
        return found.has_value();
    });
    return found;
}

namespace {

constexpr std::string_view kXMPContentType = "application/rdf+xml";

enum class MetadataKind : std::uint8_t { exif, xmp };

/// The Exif and XMP items the 'infe' entries of an 'iinf' payload declare, by item id, in the
/// entries' order.
std::vector<std::pair<std::uint64_t, MetadataKind>> metadataItems(std::span<const std::uint8_t> iinf) {
    std::vector<std::pair<std::uint64_t, MetadataKind>> items;
    forEachItemInfo(iinf, [&](std::uint64_t id, std::string_view type, ByteReader& rest) {
        (void)rest.text();  // item_name
        if (type == "Exif") {
            items.emplace_back(id, MetadataKind::exif);
        } else if (type == "mime") {
            const std::string_view contentType = rest.text();
            // An absent content encoding reads as empty, which counts as unencoded below.
            const std::string_view contentEncoding = rest.left() > 0 ? rest.text() : std::string_view();
            // An encoded packet (deflate, ...) is not read.
            if (contentType == kXMPContentType && contentEncoding.empty()) {
                items.emplace_back(id, MetadataKind::xmp);
            }
        }
        // Returning false keeps the walk going, so every 'infe' entry is seen.
        return false;
    });
    return items;
}

/// The items each item describes, by the 'cdsc' references of an 'iref' payload.
std::multimap<std::uint64_t, std::uint64_t> describedItems(std::span<const std::uint8_t> iref) {
    std::multimap<std::uint64_t, std::uint64_t> described;
    ByteReader reader(iref);
    // The version is the top byte of the full box's 32-bit version-and-flags word. The flags are
    // ignored.
    const std::uint64_t version = reader.read(4) >> 24U;
    const std::size_t idSize = version == 0 ? 2 : 4;
    if (!reader.ok()) {
        return described;
    }
    forEachBox(reader.take(reader.left()), [&](std::string_view name, std::span<const std::uint8_t> payload) {
        if (name != "cdsc") {
            return false;
        }
        ByteReader reference(payload);
        const std::uint64_t from = reference.read(idSize);
        const std::uint64_t count = reference.read(2);
        // A count larger than the payload holds stops at the first failed read.
        for (std::uint64_t i = 0; i < count && reference.ok(); ++i) {
            const std::uint64_t to = reference.read(idSize);
            // A cut-off target id is dropped, not stored as 0.
            if (reference.ok()) {
                described.emplace(from, to);
            }
        }
        return false;
    });
    return described;
}

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct ItemLocation {
    std::uint64_t method = 0;
    std::uint64_t baseOffset = 0;
    std::vector<Extent> extents;
};

/// The locations of the items `wanted` by the 'iloc' payload; an item it cannot read is absent.
std::map<std::uint64_t, ItemLocation> itemLocations(std::span<const std::uint8_t> iloc,
                                                    const std::vector<std::uint64_t>& wanted) {
    std::map<std::uint64_t, ItemLocation> locations;
    ByteReader reader(iloc);
    const auto version = static_cast<unsigned>(reader.read(4) >> 24U);
    const std::uint64_t sizes = reader.read(2);
    // One 16-bit field packs four 4-bit sizes. Example: 0x4400 gives offset size 4, length size 4,
    // base offset size 0 and index size 0. A size above 8 makes the read fail, which ends the item
    // loop.
    const auto offsetSize = static_cast<std::size_t>((sizes >> 12U) & 0xFU);
    const auto lengthSize = static_cast<std::size_t>((sizes >> 8U) & 0xFU);
    const auto baseOffsetSize = static_cast<std::size_t>((sizes >> 4U) & 0xFU);
    const auto indexSize = version >= 1 ? static_cast<std::size_t>(sizes & 0xFU) : std::size_t{0};
    // The version is checked only after the fixed header is read. An unknown version yields no
    // locations.
    if (version > 2) {
        return locations;
    }
    const std::uint64_t items = reader.read(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < items && reader.ok(); ++i) {
        const std::uint64_t id = reader.read(version < 2 ? 2 : 4);
        ItemLocation location;
        if (version >= 1) {
            // The construction method is the low 4 bits of a 16-bit field.
            location.method = reader.read(2) & 0xFU;
        }
        (void)reader.read(2);  // data_reference_index
        location.baseOffset = reader.read(baseOffsetSize);
        const std::uint64_t extents = reader.read(2);
        const bool keep = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
        // Extents of unwanted items are still read so the reader reaches the next item. A size of
        // 0 reads as 0 without consuming bytes.
        for (std::uint64_t e = 0; e < extents && reader.ok(); ++e) {
            (void)reader.read(indexSize);
            Extent extent;
            extent.offset = reader.read(offsetSize);
            extent.length = reader.read(lengthSize);
            if (keep) {
                location.extents.push_back(extent);
            }
        }
        // Only the first record of a repeated id is kept. A record cut short is dropped, and the
        // loop ends there.
        if (reader.ok() && keep && !locations.contains(id)) {
            locations.emplace(id, std::move(location));
        }
    }
    return locations;
}

/// The bytes of an item, its extents joined; none when an extent lies outside its data or the
/// whole would exceed the file.
std::optional<std::vector<std::uint8_t>> itemData(std::span<const std::uint8_t> file,
                                                  std::span<const std::uint8_t> metaBoxes,
                                                  const ItemLocation& location) {
    // Method 0 offsets count from the start of the file and method 1 offsets from the 'idat'
    // payload. Other methods are refused.
    std::span<const std::uint8_t> data = file;
    if (location.method == 1) {
        const auto idat = findBox(metaBoxes, "idat");
        if (!idat) {
            return std::nullopt;
        }
        data = *idat;
    } else if (location.method != 0) {
        return std::nullopt;
    }
    // A base offset equal to the data's size is allowed and leaves an empty base.
    if (location.extents.empty() || location.baseOffset > data.size()) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> base = data.subspan(static_cast<std::size_t>(location.baseOffset));
    std::vector<std::uint8_t> bytes;
    for (const Extent& extent : location.extents) {
        if (extent.offset > base.size()) {
            return std::nullopt;
        }
        const std::size_t available = base.size() - static_cast<std::size_t>(extent.offset);
        // A length of 0 runs to the end of the data.
        const std::uint64_t length = extent.length == 0 ? available : extent.length;
        // The second test caps the joined bytes at the file's size, so repeated extents cannot
        // inflate it. Example: for a 100-byte file with two 60-byte extents, the second test finds
        // 60 > 40 and the item is refused. Since bytes never exceeds file.size(), the subtraction
        // cannot wrap.
        if (length > available || length > file.size() - bytes.size()) {
            return std::nullopt;
        }
        const auto part =
            base.subspan(static_cast<std::size_t>(extent.offset), static_cast<std::size_t>(length));
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

bool startsWithTiffHeader(std::span<const std::uint8_t> bytes) noexcept {
    static constexpr std::uint8_t kIntel[] = {'I', 'I', 42, 0};
    static constexpr std::uint8_t kMotorola[] = {'M', 'M', 0, 42};
    // Eight bytes are required, the byte order mark and magic number plus the 32-bit first IFD
    // offset, though only the first four are compared.
    return bytes.size() >= 8 &&
           (std::memcmp(bytes.data(), kIntel, 4) == 0 || std::memcmp(bytes.data(), kMotorola, 4) == 0);
}

/// The TIFF-structured block of an Exif item: after its 32-bit offset field, at that offset (0
/// when the block follows at once, 6 after "Exif" and two zero bytes); an item whose offset misses
/// the block but which starts "Exif" 00 00 followed by it is read as such.
std::vector<std::uint8_t> exifBlock(std::span<const std::uint8_t> item) {
    if (item.size() < 4) {
        return {};
    }
    ByteReader reader(item);
    const std::uint64_t offset = reader.read(4);
    const std::span<const std::uint8_t> rest = item.subspan(4);
    // Comparing offset with rest.size() first keeps subspan in range. Example: for a body of
    // "Exif" 00 00 followed by "II*" 00, an offset of 6 lands on the block.
    if (offset < rest.size() && startsWithTiffHeader(rest.subspan(static_cast<std::size_t>(offset)))) {
        const auto block = rest.subspan(static_cast<std::size_t>(offset));
        return {block.begin(), block.end()};
    }
    static constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    // This is the fallback for an offset field that misses the block when the Exif header follows
    // the field directly.
    if (rest.size() > sizeof kExifHeader && std::memcmp(rest.data(), kExifHeader, sizeof kExifHeader) == 0 &&
        startsWithTiffHeader(rest.subspan(sizeof kExifHeader))) {
        const auto block = rest.subspan(sizeof kExifHeader);
        return {block.begin(), block.end()};
    }
    return {};
}

}  // namespace

std::optional<PrimaryImageMetadata> primaryImageMetadata(std::span<const std::uint8_t> file) {
    const auto meta = findBox(file, "meta");
    if (!meta || meta->size() < 4) {
        return std::nullopt;
    }
    // 'meta' is a full box, so its child boxes begin after 4 bytes.
    const std::span<const std::uint8_t> boxes = meta->subspan(4);  // version and flags
    const auto pitm = findBox(boxes, "pitm");
    if (!pitm) {
        return std::nullopt;
    }
    ByteReader primaryReader(*pitm);
    const std::uint64_t pitmVersion = primaryReader.read(4) >> 24U;
    // A version 0 'pitm' stores a 16-bit item id, and later versions a 32-bit one.
    const std::uint64_t primary = primaryReader.read(pitmVersion == 0 ? 2 : 4);
    if (!primaryReader.ok()) {
        return std::nullopt;
    }
    PrimaryImageMetadata found;
    const auto iinf = findBox(boxes, "iinf");
    const auto iloc = findBox(boxes, "iloc");
    if (!iinf || !iloc) {
        // Without 'iinf' or 'iloc', the result is empty metadata rather than none.
        return found;
    }
    const auto items = metadataItems(*iinf);
    const auto iref = findBox(boxes, "iref");
    // Without 'iref' no item describes anything, so the first item of each kind is chosen.
    const auto described = iref ? describedItems(*iref) : std::multimap<std::uint64_t, std::uint64_t>();

    // Of each kind, the first item describing the primary image, else the first describing none.
    std::optional<std::uint64_t> chosen[2];
    // Index 0 holds Exif and index 1 holds XMP, by the enum's values. An item linked to the
    // primary image replaces an earlier unlinked choice. Example: for XMP items 5 (no links) then
    // 7 (cdsc to the primary), 5 is chosen first and 7 replaces it. An item linked only to other
    // images is never chosen.
    bool chosenDescribesPrimary[2] = {false, false};
    for (const auto& [id, kind] : items) {
        const auto index = static_cast<std::size_t>(kind);
        const auto [first, last] = described.equal_range(id);
        const bool describesPrimary = std::any_of(
            first, last, [primary = primary](const auto& link) { return link.second == primary; });
        if (describesPrimary && !chosenDescribesPrimary[index]) {
            chosen[index] = id;
            chosenDescribesPrimary[index] = true;
        } else if (first == last && !chosen[index]) {
            chosen[index] = id;
        }
    }
    std::vector<std::uint64_t> wanted;
    for (const auto& id : chosen) {
        if (id) {
            wanted.push_back(*id);
        }
    }
    // Only the locations of the chosen ids are kept.
    const auto locations = itemLocations(*iloc, wanted);
    const auto read = [&](const std::optional<std::uint64_t>& id) -> std::vector<std::uint8_t> {
        if (!id) {
            return {};
        }
        // A missing location or unreadable data yields an empty vector. exifBlock turns that into
        // an empty block, since it is shorter than 4 bytes.
        const auto location = locations.find(*id);
        if (location == locations.end()) {
            return {};
        }
        return itemData(file, boxes, location->second).value_or(std::vector<std::uint8_t>());
    };
    found.exif = exifBlock(read(chosen[static_cast<std::size_t>(MetadataKind::exif)]));
    found.xmp = read(chosen[static_cast<std::size_t>(MetadataKind::xmp)]);
    // With no zero byte, the packet is left whole.
    found.xmp.erase(std::find(found.xmp.begin(), found.xmp.end(), std::uint8_t{0}), found.xmp.end());
    return found;
}

}  // namespace ketro::isobmff
