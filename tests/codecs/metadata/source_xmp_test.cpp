// How the XMP of a source is read when Exiv2's own reading falls short: packets with bytes after
// their end, descriptions that name different subjects, a JPEG's extended XMP; and how an output
// carries a packet larger than one JPEG segment.

#include "codecs/exiv2/source_xmp.h"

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

const std::string kPacketStart = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const std::string kPacketEnd = "<?xpacket end=\"w\"?>";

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

void append(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

Bytes bigEndian(std::uint32_t value, int size) {
    Bytes out;
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return out;
}

/// `jpeg` with APP1 segments (signature and payload each) put right after its SOI.
Bytes withSegments(const Bytes& jpeg, const std::vector<std::pair<std::string, Bytes>>& segments) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& [signature, payload] : segments) {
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

const std::string kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
const std::string kExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};

/// A small JPEG at `path` whose XMP segment holds `packet` byte for byte.
void writeJPEGWithPacket(const std::filesystem::path& path, const std::string& packet) {
    ASSERT_TRUE(test::makeJPEG(path));
    test::writeBytes(path, withSegments(test::readBytes(path), {{kXmpSignature, Bytes(packet.begin(), packet.end())}}));
}

/// The CRC of a PNG chunk (its type and data).
std::uint32_t pngCRC(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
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
    Bytes chunk = bigEndian(static_cast<std::uint32_t>(data.size() - 4), 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const Bytes crc = bigEndian(pngCRC(data), 4);
    chunk.insert(chunk.end(), crc.begin(), crc.end());
    Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    test::writeBytes(path, out);
}

std::string textOf(const Exiv2::XmpData& xmp, const std::string& key) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    return found == xmp.end() ? std::string("-") : found->toString();
}

Exiv2::XmpData xmpOfFile(const std::filesystem::path& path) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    return image->xmpData();
}

/// An output of `extension` ("jpg", "png" or "tif") made from `source` as a conversion makes it.
std::filesystem::path convert(const ScratchFolder& folder, const std::filesystem::path& source,
                              const std::string& extension) {
    const auto output = folder / (source.stem().string() + "-" + source.extension().string().substr(1) +
                                  "-out." + extension);
    EXPECT_TRUE(test::run({"convert", "-size", "16x8", "xc:gray", "-strip", output.string()}));
    const auto properties = readImageProperties(source);
    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    EXPECT_TRUE(tree.has_value());
    if (tree) {
        EXPECT_TRUE(embedOutputMetadata(output, properties ? &*properties : nullptr, &*tree,
                                        ExifOutputGeometry{16, 8, 72.0}));
    }
    return output;
}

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

TEST(SourceXmp, APacketWithBytesAfterItsEndReachesEveryOutput) {
    ScratchFolder folder;
    const std::string packet = kPacketStart + xmpmeta(kDescription) + "\n" + kPacketEnd + std::string(64, ' ') +
                               std::string("\0\0leftovers", 11);
    writeJPEGWithPacket(folder / "trail.jpg", packet);
    writePNGWithPacket(folder / "trail.png", packet);
    for (const char* source : {"trail.jpg", "trail.png"}) {
        for (const char* extension : {"jpg", "png", "tif"}) {
            SCOPED_TRACE(std::string(source) + " to " + extension);
            const Exiv2::XmpData out = xmpOfFile(convert(folder, folder / source, extension));
            EXPECT_EQ(textOf(out, "Xmp.xmp.Rating"), "4");
            EXPECT_EQ(textOf(out, "Xmp.dc.title"), "lang=\"x-default\" Scanned title");
            EXPECT_EQ(textOf(out, "Xmp.dc.subject"), "scan, archive");
        }
    }
}

}  // namespace
}  // namespace ketro::source_xmp_test
