// The Exif and XMP items of a HEIF file's primary image, however its 'iloc' box places them.

#include "codecs/metadata/isobmff_boxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ketro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of value, most significant first: put(out, 0x4400, 2) appends 0x44,
// 0x00.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Appends the characters; terminated adds the zero byte that ends the string fields in infe
// entries.
void put(Bytes& out, const std::string& text, bool terminated = false) {
    out.insert(out.end(), text.begin(), text.end());
    if (terminated) {
        out.push_back(0);
    }
}

// The size counts the 8-byte size-and-type header and the payload, plus 4 when a version is given.
// That extra word is the full-box header, with the version in its top byte and flags zero; a
// 2-byte payload with version 0 gives size 14.
Bytes box(const std::string& type, const Bytes& payload, int version = -1) {
    Bytes out;
    put(out, payload.size() + 8 + (version >= 0 ? 4 : 0), 4);
    put(out, type);
    if (version >= 0) {
        put(out, static_cast<std::uint64_t>(version) << 24U, 4);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

const Bytes kTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::string kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";

// One iloc extent of an item.
struct Extent {
    bool inIdat;         // construction method 1, else 0 (in the file)
    std::size_t offset;  // into the payload below (idat's, or the data after the boxes)
    std::size_t length;
};

/// A file of an 'ftyp', a 'meta' with item 1 'hvc1' (primary), item 2 'Exif' and item 3 XMP, both
/// describing item 1, then `data` after the boxes; `idat` in the 'meta'. With `version0` the
/// 'iloc' is of version 0 (no construction method: every extent in the file).
Bytes heifFile(const std::vector<Extent>& exif, const std::vector<Extent>& xmp, const Bytes& idat,
               const Bytes& data, bool version0 = false) {
    // Built twice because in-file extents must point past the boxes, whose size is only known
    // after building. Every offset is a fixed 4-byte field, so the size does not depend on
    // dataStart, and a first pass with 0 measures it.
    const auto build = [&](std::size_t dataStart) {
        Bytes infos;
        put(infos, 3, 2);
        // Each version-2 infe holds the item id, a zero protection index, the item type and an
        // empty name; the mime item adds its content type.
        for (const auto& [id, type] : {std::pair{1, "hvc1"}, std::pair{2, "Exif"}, std::pair{3, "mime"}}) {
            Bytes entry;
            put(entry, static_cast<std::uint64_t>(id), 2);
            put(entry, 0, 2);
            put(entry, type);
            put(entry, "", true);
            if (std::string(type) == "mime") {
                put(entry, "application/rdf+xml", true);
            }
            const Bytes infe = box("infe", entry, 2);
            infos.insert(infos.end(), infe.begin(), infe.end());
        }
        Bytes references;
        // cdsc references from items 2 and 3, with a count of 1, to item 1.
        for (const int from : {2, 3}) {
            Bytes cdsc;
            put(cdsc, static_cast<std::uint64_t>(from), 2);
            put(cdsc, 1, 2);
            put(cdsc, 1, 2);
            const Bytes reference = box("cdsc", cdsc);
            references.insert(references.end(), reference.begin(), reference.end());
        }
        Bytes locations;
        put(locations, 0x4400, 2);  // offsets and lengths of 4 bytes, no base offset
        put(locations, 3, 2);
        // Item 1 gets one 1-byte extent at the start of the data.
        for (const auto& [id, extents] :
             {std::pair{1, std::vector<Extent>{{false, 0, 1}}}, std::pair{2, exif}, std::pair{3, xmp}}) {
            put(locations, static_cast<std::uint64_t>(id), 2);
            // The construction method is per item, so the first extent's inIdat decides it for all
            // of that item's extents.
            const bool inIdat = !extents.empty() && extents.front().inIdat;
            // A version-0 iloc has no construction-method field, so every extent is read as lying
            // in the file.
            if (!version0) {
                put(locations, inIdat ? 1 : 0, 2);
            }
            put(locations, 0, 2);  // data_reference_index
            put(locations, extents.size(), 2);
            for (const Extent& extent : extents) {
                // In-file extents are shifted by dataStart; idat extents are relative to the idat
                // payload.
                put(locations, extent.offset + (extent.inIdat ? 0 : dataStart), 4);
                put(locations, extent.length, 4);
            }
        }
        Bytes pitm;
        put(pitm, 1, 2);
        Bytes meta;
        // The idat box is always present, even when empty.
        for (const Bytes& part : {box("pitm", pitm, 0), box("iinf", infos, 0), box("iref", references, 0),
                                  box("iloc", locations, version0 ? 0 : 1), box("idat", idat)}) {
            meta.insert(meta.end(), part.begin(), part.end());
        }
        Bytes file = box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0});
        const Bytes metaBox = box("meta", meta, 0);
        file.insert(file.end(), metaBox.begin(), metaBox.end());
        return file;
    };
    const std::size_t dataStart = build(0).size();
    Bytes file = build(dataStart);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

/// An Exif item's content: the offset field, what it passes over, the TIFF block.
Bytes exifItem(std::uint32_t offsetField, const std::string& before) {
    // With offsetField 6 and a six-byte "Exif" header in before, the field skips the header to
    // reach kTiff; with 0 and nothing before, kTiff follows the field directly.
    Bytes item;
    put(item, offsetField, 4);
    put(item, before);
    item.insert(item.end(), kTiff.begin(), kTiff.end());
    return item;
}

TEST(PrimaryImageMetadata, ReadsTheItemsWhereverTheyLie) {
    const Bytes withHeader = exifItem(6, std::string("Exif\0\0", 6));
    const Bytes bare = exifItem(0, "");
    const Bytes xmp(kXmp.begin(), kXmp.end());
    Bytes xmpPadded = xmp;
    xmpPadded.push_back(0);
    xmpPadded.push_back(0);
    const auto joined = [](const Bytes& a, const Bytes& b) {
        Bytes out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        bool exif;
        bool xmp;
    };
    // The cases pin several rules. Zero padding is trimmed from the XMP. An Exif item split over
    // two idat extents is joined. An offset field of 0 in front of a header still yields kTiff. An
    // XMP extent overrunning the file drops only the XMP, and an offset field past the item drops
    // only the Exif. The result itself is present every time.
    const std::vector<Case> cases = {
        {"in the file, version 0",
         heifFile({{false, 0, withHeader.size()}}, {{false, withHeader.size(), xmp.size()}}, {},
                  joined(withHeader, xmp), true),
         true, true},
        {"Exif without a header, XMP zero-padded",
         heifFile({{false, 0, bare.size()}}, {{false, bare.size(), xmpPadded.size()}}, {},
                  joined(bare, xmpPadded)),
         true, true},
        {"in the idat, the Exif in two extents",
         heifFile({{true, 0, 9}, {true, 9, bare.size() - 9}}, {{true, bare.size(), xmp.size()}},
                  joined(bare, xmp), {}),
         true, true},
        {"an offset field that misses the block after \"Exif\" 00 00",
         heifFile({{false, 0, withHeader.size()}}, {}, {}, exifItem(0, std::string("Exif\0\0", 6))), true,
         false},
        {"the XMP past the end of the file",
         heifFile({{false, 0, bare.size()}}, {{false, bare.size(), 4096}}, {}, joined(bare, xmp)), true,
         false},
        {"an offset field past the item", heifFile({{false, 0, bare.size()}}, {}, {}, exifItem(4096, "")),
         false, false},
    };
    for (const Case& c : cases) {
        const auto found = isobmff::primaryImageMetadata(c.file);
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->exif, c.exif ? kTiff : Bytes()) << c.what;
        EXPECT_EQ(found->xmp, c.xmp ? xmp : Bytes()) << c.what;
    }
    // Without a 'meta' box (a JPEG XL container, say) there is nothing to read.
    EXPECT_FALSE(isobmff::primaryImageMetadata(box("ftyp", Bytes{'j', 'x', 'l', ' ', 0, 0, 0, 0})));
}

}  // namespace
}  // namespace ketro
