// How the XMP of a source is read when Exiv2's own reading falls short: packets with bytes after
// their end, descriptions that name different subjects, a JPEG's extended XMP; and how an output
// carries a packet larger than one JPEG segment.

#include "codecs/exiv2/source_xmp.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/md5.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro::source_xmp_test {
namespace {

using test::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// The packet wrapper around an xmpmeta element; the cases below keep it, drop it or put bytes
// after its end.
const std::string kPacketStart = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const std::string kPacketEnd = "<?xpacket end=\"w\"?>";

// Wraps RDF descriptions in the x:xmpmeta and rdf:RDF roots with their namespaces, with no packet
// wrapper.
std::string xmpmeta(const std::string& descriptions) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           descriptions + "</rdf:RDF></x:xmpmeta>";
}

// A title, a rating and two keywords.
const std::string kDescription =
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Scanned title</rdf:li></rdf:Alt></dc:title>"
    "<dc:subject><rdf:Bag><rdf:li>scan</rdf:li><rdf:li>archive</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description>";

// Copies the bytes only, with no terminator; a string_view of explicit length lets embedded NULs
// through.
void append(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Emits the low `size` bytes of `value`, most significant first: bigEndian(0x1234, 2) gives 0x12
// 0x34, and any higher bytes are dropped.
Bytes bigEndian(std::uint32_t value, int size) {
    Bytes out;
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

/// `jpeg` with APP1 segments (signature and payload each) put right after its SOI.
Bytes withSegments(const Bytes& jpeg, const std::vector<std::pair<std::string, Bytes>>& segments) {
    // Keeps the two SOI bytes, so the new segments come before every segment the JPEG already has.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& [signature, payload] : segments) {
        // A JPEG segment length counts its own two bytes, the signature and the payload, but not
        // the marker: a 29-byte XMP signature with a 1000-byte packet gives 1031. It has to fit in
        // 16 bits.
        const Bytes length = bigEndian(static_cast<std::uint32_t>(2 + signature.size() + payload.size()), 2);
        out.push_back(0xFF);
        out.push_back(0xE1);
        out.insert(out.end(), length.begin(), length.end());
        append(out, signature);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Both signatures end in a NUL, hence the explicit lengths; without them the string would stop
// before that NUL.
const std::string kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
const std::string kExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};

/// A small JPEG at `path` whose XMP segment holds `packet` byte for byte.
void writeJPEGWithPacket(const std::filesystem::path& path, const std::string& packet) {
    // makeJPEG writes the file, which is then read back and rewritten with the XMP segment
    // inserted.
    ASSERT_TRUE(test::makeJPEG(path));
    test::writeBytes(
        path, withSegments(test::readBytes(path), {{kXmpSignature, Bytes(packet.begin(), packet.end())}}));
}

/// The CRC of a PNG chunk (its type and data).
std::uint32_t pngCRC(const Bytes& bytes) {
    // The reflected CRC-32 that PNG chunks carry: start from all ones, shift bit by bit, and
    // invert at the end.
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0U - (crc & 1U) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only then, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

/// A small PNG at `path` whose iTXt XMP chunk holds `packet` byte for byte.
void writePNGWithPacket(const std::filesystem::path& path, const std::string& packet) {
    ASSERT_TRUE(test::run({"convert", "-size", "8x4", "xc:gray", path.string()}));
    const Bytes png = test::readBytes(path);
    Bytes data;
    append(data, std::string_view("iTXtXML:com.adobe.xmp\0\0\0\0\0", 27));
    append(data, packet);
    // The length field counts only the chunk data, so the four type bytes at the front of `data`
    // are taken off; the CRC below covers type and data together.
    Bytes chunk = bigEndian(static_cast<std::uint32_t>(data.size() - 4), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const Bytes crc = bigEndian(pngCRC(data), 4);
    chunk.insert(chunk.end(), crc.begin(), crc.end());
    // 33 bytes are the 8-byte signature plus IHDR (4 length, 4 type, 13 data, 4 CRC), so the XMP
    // chunk lands right after IHDR.
    Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    test::writeBytes(path, out);
}

/// A small grey TIFF at `path` whose XMP tag (700) holds `packet` byte for byte.
void writeTIFFWithPacket(const std::filesystem::path& path, const std::string& packet) {
    // Writes the low `size` bytes of `value` least significant first, matching the "II" byte
    // order.
    const auto little = [](Bytes& out, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    constexpr std::uint32_t kEntries = 10;
    // The pixels follow the 8-byte header, the 2-byte entry count, ten 12-byte entries and the
    // 4-byte next-IFD offset: 8 + 2 + 120 + 4 = 134.
    constexpr std::uint32_t kPixels = 8 + 2 + kEntries * 12 + 4;
    // The packet follows the 32 pixel bytes (8 × 4, one 8-bit sample each), at offset 166.
    constexpr std::uint32_t kPacket = kPixels + 8 * 4;
    Bytes out = {'I', 'I', 42, 0};
    little(out, 8, 4);
    little(out, kEntries, 2);
    // Entries go in ascending tag order as TIFF requires, each as tag, type (3 SHORT, 4 LONG, 1
    // BYTE), count and value or offset: 8 × 4 pixels, 8 bits, no compression, BlackIsZero, one
    // strip of 32 bytes at kPixels, and tag 700 holding the packet at kPacket.
    const std::uint32_t entries[kEntries][4] = {
        {256, 3, 1, 8},  {257, 3, 1, 4},
        {258, 3, 1, 8},  {259, 3, 1, 1},
        {262, 3, 1, 1},  {273, 4, 1, kPixels},
        {277, 3, 1, 1},  {278, 3, 1, 4},
        {279, 4, 1, 32}, {700, 1, static_cast<std::uint32_t>(packet.size()), kPacket}};
    for (const auto& entry : entries) {
        little(out, entry[0], 2);
        little(out, entry[1], 2);
        little(out, entry[2], 4);
        little(out, entry[3], 4);
    }
    // A zero next-IFD offset ends the chain after the single IFD.
    little(out, 0, 4);
    out.insert(out.end(), 32, 0x80);
    append(out, packet);
    test::writeBytes(path, out);
}

// "-" stands for an absent key, so a missing property shows up as a distinct mismatch.
std::string textOf(const Exiv2::XmpData& xmp, const std::string& key) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    return found == xmp.end() ? std::string("-") : found->toString();
}

// Reads the written file with Exiv2 alone, independently of the code under test.
Exiv2::XmpData xmpOfFile(const std::filesystem::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    return image->xmpData();
}

/// An output of `extension` ("jpg", "png" or "tif") made from `source` as a conversion makes it.
std::filesystem::path convert(const ScratchFolder& folder, const std::filesystem::path& source,
                              const std::string& extension) {
    // The name joins the source's stem, its extension and the target's, e.g. trail.jpg to png
    // gives trail-jpg-out.png, so outputs of different sources never overwrite each other.
    const auto output =
        folder / (source.stem().string() + "-" + source.extension().string().substr(1) + "-out." + extension);
    // The output starts as a stripped grey image; only embedOutputMetadata then gives it the
    // source's metadata.
    EXPECT_TRUE(test::run({"convert", "-size", "16x8", "xc:gray", "-strip", output.string()}));
    const auto properties = readImageProperties(source);
    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    EXPECT_TRUE(tree.has_value());
    if (tree) {
        // Sources that readImageProperties cannot read still get their XMP embedded, with a null
        // properties pointer; the geometry matches the 16x8 image written above.
        EXPECT_TRUE(embedOutputMetadata(output, properties ? &*properties : nullptr, &*tree,
                                        ExifOutputGeometry{16, 8, 72.0}));
    }
    return output;
}

// Cases that decode must yield the rating and the title; the ones that fail must leave the XmpData
// empty.
TEST(DecodeXmpPacket, ReadsWhatOtherReadersRead) {
    const std::string whole = kPacketStart + xmpmeta(kDescription) + "\n" + kPacketEnd;
    const std::string twoSubjects =
        "<rdf:Description rdf:about=\"uuid:one\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmp:Rating=\"4\"/><rdf:Description rdf:about='uuid:two' "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
        "xml:lang=\"x-default\">Scanned title</rdf:li></rdf:Alt></dc:title></rdf:Description>";
    struct Case {
        const char* what;
        std::string packet;
        bool decodes;
    };
    const Case cases[] = {
        {"as written", whole, true},
        {"padding and leftovers after the end marker",
         whole + std::string(100, ' ') + std::string("\0\0leftovers\xFF\xFE", 14), true},
        {"a packet after its end marker", whole + whole, true},
        {"no wrapper", xmpmeta(kDescription), true},
        {"no wrapper, leftovers after the root", "  " + xmpmeta(kDescription) + "\n\x01garbage", true},
        {"descriptions naming different subjects", kPacketStart + xmpmeta(twoSubjects) + kPacketEnd, true},
        {"cut short", whole.substr(0, whole.size() / 2), false},
        {"not XML", "plain text", false},
    };
    // SCOPED_TRACE names the failing case, and ASSERT_EQ stops at the first mismatch so an
    // undecoded packet is never read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exiv2::XmpData xmp;
        ASSERT_EQ(decodeXmpPacket(c.packet, xmp), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(textOf(xmp, "Xmp.xmp.Rating"), "4");
            EXPECT_EQ(textOf(xmp, "Xmp.dc.title"), "lang=\"x-default\" Scanned title");
        } else {
            EXPECT_TRUE(xmp.empty());
        }
    }
}

// The same padded packet with trailing NULs is placed byte for byte in a JPEG segment, a PNG iTXt
// chunk and a TIFF tag, then each source is converted to each of the three targets, nine outputs
// in all.
TEST(SourceXmp, APacketWithBytesAfterItsEndReachesEveryOutput) {
    ScratchFolder folder;
    const std::string packet = kPacketStart + xmpmeta(kDescription) + "\n" + kPacketEnd +
                               std::string(64, ' ') + std::string("\0\0leftovers", 11);
    writeJPEGWithPacket(folder / "trail.jpg", packet);
    writePNGWithPacket(folder / "trail.png", packet);
    writeTIFFWithPacket(folder / "trail.tif", packet);
    for (const char* source : {"trail.jpg", "trail.png", "trail.tif"}) {
        for (const char* extension : {"jpg", "png", "tif"}) {
            SCOPED_TRACE(std::string(source) + " to " + extension);
            const Exiv2::XmpData out = xmpOfFile(convert(folder, folder / source, extension));
            EXPECT_EQ(textOf(out, "Xmp.xmp.Rating"), "4");
            EXPECT_EQ(textOf(out, "Xmp.dc.title"), "lang=\"x-default\" Scanned title");
            EXPECT_EQ(textOf(out, "Xmp.dc.subject"), "scan, archive");
        }
    }
}

// The CreateDate and ModifyDate read from the XMP must stand over the Exif dates that exiftool
// writes afterwards.
TEST(SourceXmp, TheXMPDatesStandOverTheCamerasExifDates) {
    ScratchFolder folder;
    // Descriptions with different subjects, as programs that add to a camera's packet leave them;
    // the camera's Exif holds other dates.
    const std::string descriptions =
        "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1a\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"2017-06-27T11:52:32+05:30\" "
        "xmp:ModifyDate=\"2017-06-28T09:00:00+05:30\"/>"
        "<rdf:Description rdf:about=\"uuid:faf5bdd5-ba3d-11da-ad31-d33d75182f1b\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
        "photoshop:DateCreated=\"2017-06-27T11:52:32+05:30\"/>";
    const auto source = folder / "dates.jpg";
    writeJPEGWithPacket(source, kPacketStart + xmpmeta(descriptions) + kPacketEnd);
    ASSERT_TRUE(test::exiftool(
        source, {"-EXIF:DateTimeOriginal=2017:11:27 01:01:01", "-EXIF:CreateDate=2017:11:27 01:01:01",
                 "-EXIF:ModifyDate=2017:11:27 01:01:01", "-EXIF:Make=Maker"}));
    // Every target must carry the XMP dates unchanged, time zone offset included.
    for (const char* extension : {"jpg", "png", "tif"}) {
        SCOPED_TRACE(extension);
        const Exiv2::XmpData out = xmpOfFile(convert(folder, source, extension));
        EXPECT_EQ(textOf(out, "Xmp.xmp.CreateDate"), "2017-06-27T11:52:32+05:30");
        EXPECT_EQ(textOf(out, "Xmp.xmp.ModifyDate"), "2017-06-28T09:00:00+05:30");
        EXPECT_EQ(textOf(out, "Xmp.photoshop.DateCreated"), "2017-06-27T11:52:32+05:30");
        // What the XMP lacks still comes from the Exif.
        EXPECT_EQ(textOf(out, "Xmp.tiff.Make"), "Maker");
    }
}

// md5UpperHex is checked against fixed digests, written in uppercase hex as it returns them.
TEST(Md5, KnownDigests) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
        // 55, 56 and 64 bytes: the length still fits the last block, just does not, a whole block.
        {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
        {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
        {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    };
    // A failure prints only the input size, since some inputs are long.
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(md5UpperHex(
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),  // NOLINT
                  digest)
            << text.size();
    }
}

// The extension of the extended-XMP fixtures: a history too long for the main packet, and a title
// that the main packet holds too (the main packet's stands).
const std::string kExtension = xmpmeta(
    "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" photoshop:History=\"" +
    std::string(3000, 'h') +
    "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Extension title</rdf:li></rdf:Alt>"
    "</dc:title></rdf:Description>");

// The extension's GUID is the uppercase hex MD5 of its bytes, 32 characters, which is what the
// joining code checks it against.
std::string extensionGUID() {
    return md5UpperHex(std::span(reinterpret_cast<const std::uint8_t*>(kExtension.data()),  // NOLINT
                                 kExtension.size()));
}

/// The main packet, pointing at `guid`.
std::string mainPacket(const std::string& guid) {
    // HasExtendedXMP carries the GUID that the extension segments must match; the main packet's
    // own title differs from the extension's, to show which one stands.
    return kPacketStart +
           xmpmeta(
               "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\" xmpNote:HasExtendedXMP=\"" +
               guid +
               "\"><dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><rdf:Alt><rdf:li "
               "xml:lang=\"x-default\">Main title</rdf:li></rdf:Alt></dc:title></rdf:Description>") +
           kPacketEnd;
}

/// An extension segment's payload: GUID, full length, offset and the bytes of `extension` from
/// `offset` on, `size` of them.
Bytes extensionChunk(const std::string& guid, const std::string& extension, std::size_t offset,
                     std::size_t size, std::uint32_t fullLength) {
    // Layout: the 32-character GUID, then full length and offset as 4-byte big-endian numbers,
    // then the chunk's bytes.
    Bytes payload;
    append(payload, guid);
    const Bytes length = bigEndian(fullLength, 4);
    const Bytes at = bigEndian(static_cast<std::uint32_t>(offset), 4);
    payload.insert(payload.end(), length.begin(), length.end());
    payload.insert(payload.end(), at.begin(), at.end());
    append(payload, std::string_view(extension).substr(offset, size));
    return payload;
}

// Whatever the extension segments hold, the main packet must be read and the pointer property
// dropped; the history is joined only when every byte of the extension arrives under a GUID equal
// to its MD5.
TEST(SourceXmp, AJPEGsExtendedXMPIsJoinedWhenItsGUIDChecksOut) {
    ScratchFolder folder;
    const std::string guid = extensionGUID();
    const std::size_t half = kExtension.size() / 2;
    const auto full = static_cast<std::uint32_t>(kExtension.size());
    // 32 characters, the right length for a GUID, but not the MD5 of kExtension.
    const std::string otherGUID(32, 'A');
    struct Case {
        const char* what;
        std::string pointer;
        std::vector<Bytes> chunks;
        bool joined;
    };
    const Case cases[] = {
        // Chunks in any order, each in a segment of its own.
        {"whole",
         guid,
         {extensionChunk(guid, kExtension, half, kExtension.size() - half, full),
          extensionChunk(guid, kExtension, 0, half, full)},
         true},
        {"a chunk missing", guid, {extensionChunk(guid, kExtension, 0, half, full)}, false},
        {"a chunk missing, another given thrice",
         guid,
         {extensionChunk(guid, kExtension, 0, half, full), extensionChunk(guid, kExtension, 0, half, full),
          extensionChunk(guid, kExtension, 0, half, full)},
         false},
        {"a GUID that is not its MD5",
         otherGUID,
         {extensionChunk(otherGUID, kExtension, 0, half, full),
          extensionChunk(otherGUID, kExtension, half, kExtension.size() - half, full)},
         false},
        {"a full length that the chunks do not reach",
         guid,
         {extensionChunk(guid, kExtension, 0, half, 0x7FFFFFFF),
          extensionChunk(guid, kExtension, half, kExtension.size() - half, 0x7FFFFFFF)},
         false},
        {"no extension at all", guid, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses one path and remakes the JPEG before inserting that case's segments.
        const auto source = folder / "extended.jpg";
        ASSERT_TRUE(test::makeJPEG(source));
        const std::string packet = mainPacket(c.pointer);
        std::vector<std::pair<std::string, Bytes>> segments = {
            {kXmpSignature, Bytes(packet.begin(), packet.end())}};
        for (const Bytes& chunk : c.chunks) {
            segments.emplace_back(kExtensionSignature, chunk);
        }
        test::writeBytes(source, withSegments(test::readBytes(source), segments));

        const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
        ASSERT_TRUE(tree.has_value());
        // The pointer is dropped whether or not the extension was joined.
        EXPECT_FALSE(tree->contains("xmpNote:HasExtendedXMP"));
        EXPECT_EQ(tree->text("xmp:Rating"), "3");
        // The extension's title is never expected; the main packet's stands even when the two are
        // joined.
        EXPECT_EQ(tree->text("dc:title"), "lang=\"x-default\" Main title");
        EXPECT_EQ(tree->contains("photoshop:History"), c.joined);
        for (const char* extension : {"jpg", "png"}) {
            SCOPED_TRACE(extension);
            const Exiv2::XmpData out = xmpOfFile(convert(folder, source, extension));
            // Outputs must carry the 3000-character history exactly when it was joined, and never
            // the pointer, in both targets.
            EXPECT_EQ(textOf(out, "Xmp.photoshop.History"), c.joined ? std::string(3000, 'h') : "-");
            EXPECT_EQ(textOf(out, "Xmp.dc.title"), "lang=\"x-default\" Main title");
            EXPECT_EQ(std::count_if(
                          out.begin(), out.end(),
                          [](const Exiv2::Xmpdatum& d) { return d.key() == "Xmp.xmpNote.HasExtendedXMP"; }),
                      0);
        }
    }
}

/// A PNG source whose XMP holds `count` properties of about 60 bytes in a namespace of its own.
std::filesystem::path makeManyPropertiesSource(const ScratchFolder& folder, int count) {
    // Every name is "t:p" plus six digits starting at 100000, so all keys are equally long and
    // values differ only in the digits of i: i = 7 gives a shorter value than i = 2500.
    std::string properties;
    for (int i = 0; i < count; ++i) {
        const std::string name = "t:p" + std::to_string(100000 + i);
        properties += "<" + name + ">value " + std::to_string(i) + " of many small properties</" + name + ">";
    }
    const auto source = folder / ("many" + std::to_string(count) + ".png");
    writePNGWithPacket(source, kPacketStart +
                                   xmpmeta("<rdf:Description rdf:about=\"\" "
                                           "xmlns:t=\"http://example.com/many/1.0/\" "
                                           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"5\">" +
                                           properties + "</rdf:Description>") +
                                   kPacketEnd);
    return source;
}

TEST(FitXmpIntoJPEGSegment, LeavesOutTheHeaviestPropertiesAndNoMore) {
    ScratchFolder folder;
    // 3000 properties of about 65 bytes serialised: about two thirds of them must go.
    const auto source = makeManyPropertiesSource(folder, 3000);
    const auto jpeg = convert(folder, source, "jpg");
    const Exiv2::XmpData out = xmpOfFile(jpeg);
    std::vector<int> kept;
    for (const Exiv2::Xmpdatum& datum : out) {
        // Keys of the test namespace start with "Xmp.t.p"; the six digits after it, less 100000,
        // give back i.
        if (datum.key().rfind("Xmp.t.p", 0) == 0) {
            kept.push_back(std::stoi(datum.key().substr(7)) - 100000);
        }
    }
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), 3000U);
    EXPECT_EQ(textOf(out, "Xmp.xmp.Rating"), "5");
    // The heaviest go first (the longest value, all keys being as long), the lowest key first
    // among equals: what stays is the end of that order.
    std::vector<int> order(3000);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return std::to_string(a).size() > std::to_string(b).size(); });
    // What stays must be exactly the last kept.size() entries of that order.
    std::vector<int> expected(order.end() - static_cast<std::ptrdiff_t>(kept.size()), order.end());
    std::sort(expected.begin(), expected.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);
    // The entry just before the kept tail, the lightest property that was dropped.
    const int lastDropped = order[3000 - kept.size() - 1];
    // As few as fit go: the packet with one more property would not fit one segment.
    Exiv2::XmpData more = out;
    more["Xmp.t.p" + std::to_string(100000 + lastDropped)] =
        "value " + std::to_string(lastDropped) + " of many small properties";
    std::string packet;
    ASSERT_EQ(Exiv2::XmpParser::encode(packet, more, Exiv2::XmpParser::useCompactFormat), 0);
    // 65535, the largest segment length, less 2 length bytes and the 29-byte signature, leaves
    // 65504 bytes for the packet; with the dropped property back it must no longer fit.
    EXPECT_GT(packet.size(), 65535U - 2 - 29);
    ASSERT_EQ(Exiv2::XmpParser::encode(packet, out, Exiv2::XmpParser::useCompactFormat), 0);
    EXPECT_LE(packet.size(), 65535U - 2 - 29);
}

}  // namespace
}  // namespace ketro::source_xmp_test
