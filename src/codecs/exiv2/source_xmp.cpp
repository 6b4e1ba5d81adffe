/*
 * Decodes XMP packets in fallback stages and completes the XMP that Exiv2 read from a source.
 * decodeXmpPacket tries the packet as it stands, then the packet cut at its end marker or root
 * element, then that text with every rdf:about value emptied, and clears the XmpData after each
 * failed try. sourceXmp starts from Exiv2's parsed XMP. It falls back to the raw packet or the
 * TIFF XMLPacket tag, removes the HasExtendedXMP pointer and, for a JPEG only, rebuilds the
 * extension from its APP1 chunks. It then verifies the extension's MD5 and merges the top-level
 * properties the main packet lacks.
 */
#include "codecs/exiv2/source_xmp.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/exiv2/md5.h"

namespace ketro {
namespace {

// Matched against each datum's full key text; its value is the GUID that names the extension and
// must equal its MD5.
constexpr std::string_view kExtendedPointerKey = "Xmp.xmpNote.HasExtendedXMP";
// The explicit length 35 keeps the terminating zero byte, which a plain literal conversion would
// stop before.
constexpr std::string_view kExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
// GUID, full length and offset.
constexpr std::size_t kExtensionChunkHeader = 32 + 4 + 4;

// XmpParser::decode returns 0 on success; a nonzero result or an exception clears `xmp`, so the
// next try never starts from partial properties.
bool decodes(const std::string& packet, Exiv2::XmpData& xmp) {
    try {
        if (Exiv2::XmpParser::decode(xmp, packet) == 0) {
            return true;
        }
    } catch (...) {
        // Refused like any other packet that does not decode.
    }
    xmp.clear();
    return false;
}

/// The packet from its first '<' to the end of its end marker, or of its root element when it has
/// no wrapper; none when neither is there.
std::optional<std::string> packetUpToItsEnd(std::string_view packet) {
    // Whatever precedes the first '<' is dropped.
    const std::size_t start = packet.find('<');
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t end = std::string_view::npos;
    // The end marker is searched only from `start`, and the cut runs through its closing "?>".
    if (const std::size_t marker = packet.find("<?xpacket end=", start); marker != std::string_view::npos) {
        if (const std::size_t close = packet.find("?>", marker); close != std::string_view::npos) {
            end = close + 2;
        }
    }
    if (end == std::string_view::npos) {
        // The roots are tried in this order and the first found wins; rfind takes its last
        // occurrence, so text between repeated closing tags stays inside.
        for (std::string_view root : {"</x:xmpmeta>", "</x:xapmeta>", "</rdf:RDF>"}) {
            if (const std::size_t close = packet.rfind(root);
                close != std::string_view::npos && close > start) {
                end = close + root.size();
                break;
            }
        }
    }
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(packet.substr(start, end - start));
}

/// `packet` with every rdf:about naming nothing.
std::string withOneSubject(std::string packet) {
    constexpr std::string_view kAbout = "rdf:about=";
    // The search resumes one past the match, and erasing only shortens the text after `open`, so
    // no occurrence is skipped; unquoted values are left alone.
    for (std::size_t at = packet.find(kAbout); at != std::string::npos; at = packet.find(kAbout, at + 1)) {
        const std::size_t open = at + kAbout.size();
        if (open >= packet.size() || (packet[open] != '"' && packet[open] != '\'')) {
            continue;
        }
        const std::size_t close = packet.find(packet[open], open + 1);
        if (close == std::string::npos) {
            // An unterminated quote ends the rewrite, keeping the rest unchanged.
            break;
        }
        // rdf:about="uuid:a" becomes rdf:about="", keeping whichever quote mark it had.
        packet.erase(open + 1, close - open - 1);
    }
    return packet;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

struct ExtensionChunk {
    std::uint32_t fullLength = 0;
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> data;
};

/// The extension chunks named `guid` in the APP1 segments of a JPEG, up to its first scan.
std::vector<ExtensionChunk> extensionChunks(std::span<const std::uint8_t> bytes, std::string_view guid) {
    std::vector<ExtensionChunk> chunks;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return chunks;
    }
    std::size_t m = 2;
    while (m + 4 <= bytes.size() && bytes[m] == 0xFF) {
        const std::uint8_t marker = bytes[m + 1];
        if (marker == 0xFF) {  // a fill byte
            ++m;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        // SOI, TEM and RST0 to RST7 carry no length field, so only the two marker bytes are
        // skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            m += 2;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(bytes[m + 2]) << 8 | bytes[m + 3];
        const std::size_t end = m + 2 + length;
        if (length < 2 || end > bytes.size()) {
            break;
        }
        const std::span<const std::uint8_t> payload = bytes.subspan(m + 4, length - 2);
        // A usable payload holds at least 75 bytes: the 35-byte signature and the 40-byte chunk
        // header.
        if (marker == 0xE1 && payload.size() >= kExtensionSignature.size() + kExtensionChunkHeader &&
            std::memcmp(payload.data(), kExtensionSignature.data(), kExtensionSignature.size()) == 0) {
            const std::uint8_t* header = payload.data() + kExtensionSignature.size();
            if (std::string_view(reinterpret_cast<const char*>(header), 32) == guid) {  // NOLINT
                // The chunk's data is the rest of the payload after those 75 bytes.
                chunks.push_back({bigEndian32(header + 32), bigEndian32(header + 36),
                                  payload.subspan(kExtensionSignature.size() + kExtensionChunkHeader)});
            }
        }
        m = end;
    }
    return chunks;
}

/// The extension named `guid`, when its chunks cover it exactly and its MD5 is that GUID.
std::optional<std::string> joinedExtension(std::span<const std::uint8_t> bytes, const std::string& guid) {
    std::vector<ExtensionChunk> chunks = extensionChunks(bytes, guid);
    if (chunks.empty()) {
        return std::nullopt;
    }
    const std::uint32_t fullLength = chunks.front().fullLength;
    std::size_t held = 0;
    for (const ExtensionChunk& chunk : chunks) {
        // `offset > fullLength` is tested first, so `fullLength - chunk.offset` cannot wrap
        // around.
        if (chunk.fullLength != fullLength || chunk.offset > fullLength ||
            chunk.data.size() > fullLength - chunk.offset) {
            return std::nullopt;
        }
        held += chunk.data.size();
    }
    // With a stated full length of 100000 and chunks holding 60000 bytes, this returns before the
    // 100000-byte string is allocated.
    if (held < fullLength) {  // it cannot be covered; nothing is allocated on the header's word
        return std::nullopt;
    }
    std::sort(chunks.begin(), chunks.end(),
              [](const ExtensionChunk& a, const ExtensionChunk& b) { return a.offset < b.offset; });
    std::string extension(fullLength, '\0');
    std::size_t covered = 0;
    for (const ExtensionChunk& chunk : chunks) {
        // After sorting by offset, overlapping chunks are accepted and later ones overwrite
        // earlier ones. For example, chunks at 0 (65000 bytes) and 65000 (35000 bytes) cover
        // 100000 exactly.
        if (chunk.offset > covered) {
            return std::nullopt;  // a gap
        }
        std::memcpy(extension.data() + chunk.offset, chunk.data.data(), chunk.data.size());
        covered = std::max<std::size_t>(covered, chunk.offset + chunk.data.size());
    }
    // The comparison is exact, so a GUID written in lower case does not match.
    if (covered != fullLength ||
        md5UpperHex(std::span(reinterpret_cast<const std::uint8_t*>(extension.data()),
                              extension.size())) !=  // NOLINT
            guid) {
        return std::nullopt;
    }
    return extension;
}

// "Xmp.dc.subject[1]" and "Xmp.dc.subject/x" both give "Xmp.dc.subject", so a merge works on whole
// top-level properties.
std::string topLevelKey(const std::string& key) {
    return key.substr(0, key.find_first_of("[/"));
}

}  // namespace

bool decodeXmpPacket(std::string_view packet, Exiv2::XmpData& xmp) {
    ensureExiv2Initialised();
    xmp.clear();
    // The cut is tried only when it differs from the input, avoiding a second identical decode.
    if (decodes(std::string(packet), xmp)) {
        return true;
    }
    const std::optional<std::string> cut = packetUpToItsEnd(packet);
    if (cut && *cut != packet && decodes(*cut, xmp)) {
        return true;
    }
    // The subject rewrite works on the cut when there is one, and is tried only when it changed
    // the text.
    const std::string source = cut ? *cut : std::string(packet);
    const std::string oneSubject = withOneSubject(source);
    return oneSubject != source && decodes(oneSubject, xmp);
}

Exiv2::XmpData sourceXmp(const Exiv2::Image& image, std::span<const std::uint8_t> fileBytes) {
    // Exiv2's parsed XMP is kept as is; the raw packet is decoded only when that is empty.
    Exiv2::XmpData xmp = image.xmpData();
    if (xmp.empty()) {
        std::string packet = image.xmpPacket();
        if (packet.empty()) {
            // A TIFF-structured file holds it in tag 700, which Exiv2 keeps among the Exif tags.
            const Exiv2::ExifData& exif = image.exifData();
            if (const auto tag = exif.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket")); tag != exif.end()) {
                // Copies the tag value's size() bytes into the packet string.
                std::vector<Exiv2::byte> raw(static_cast<std::size_t>(tag->size()));
                tag->copy(raw.data(), Exiv2::littleEndian);
                packet.assign(raw.begin(), raw.end());
            }
        }
        if (!packet.empty() && !decodeXmpPacket(packet, xmp)) {
            xmp.clear();
        }
    }
    // Found by its key's text: Exiv2 knows the prefix only once a packet has declared it.
    const auto pointer = std::find_if(xmp.begin(), xmp.end(), [](const Exiv2::Xmpdatum& datum) {
        return datum.key() == kExtendedPointerKey;
    });
    if (pointer == xmp.end()) {
        return xmp;
    }
    // The pointer is erased before any format or extension check, so it never reaches the result.
    const std::string guid = pointer->toString();
    xmp.erase(pointer);
    if (image.imageType() != Exiv2::ImageType::jpeg) {
        return xmp;
    }
    const std::optional<std::string> extension = joinedExtension(fileBytes, guid);
    Exiv2::XmpData extended;
    if (!extension || !decodeXmpPacket(*extension, extended)) {
        return xmp;
    }
    // An extension property whose top-level key the main packet already has is dropped with all
    // its sub-elements, so the main packet wins.
    std::set<std::string> present;
    for (const Exiv2::Xmpdatum& datum : xmp) {
        present.insert(topLevelKey(datum.key()));
    }
    for (const Exiv2::Xmpdatum& datum : extended) {
        // A pointer inside the extension is skipped too, so none comes back through the merge.
        if (datum.key() != kExtendedPointerKey && present.count(topLevelKey(datum.key())) == 0) {
            xmp.add(datum);
        }
    }
    return xmp;
}

}  // namespace ketro
