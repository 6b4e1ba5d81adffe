#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <exiv2/exiv2.hpp>

namespace ketro {

/// Decodes a serialised XMP packet into `xmp` as other readers read it: as it stands, else the
/// bytes from its first '<' up to its end marker (`<?xpacket end=...?>`, or the closing
/// `</x:xmpmeta>` of a packet without the wrapper) whatever follows them (padding, another
/// program's leftovers), else that again with its top-level descriptions naming one subject (an
/// empty rdf:about; the XMP toolkit refuses descriptions that name different ones, which other
/// readers take as one). The properties are those written. Returns false, with `xmp` empty, when
/// none of these decodes. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] bool decodeXmpPacket(std::string_view packet, Exiv2::XmpData& xmp);

/// The XMP of a source that Exiv2 has read (`image` after readMetadata), completed where Exiv2's own
/// reading falls short: a packet it could not decode is decoded by `decodeXmpPacket`, and a JPEG's
/// extended XMP (APP1 segments "http://ns.adobe.com/xmp/extension/", each a 32-digit GUID, the
/// extension's full length and the chunk's offset, big-endian, then the chunk) is joined when its
/// chunks cover it exactly and its GUID, the upper-case MD5 of the whole extension, is the one
/// the packet names in xmpNote:HasExtendedXMP; its properties join those of the packet that the
/// packet lacks. The pointer itself never stays: no output carries extension segments, so it
/// would point at nothing. `fileBytes` are the source's bytes. Never throws except std::bad_alloc.
[[nodiscard]] Exiv2::XmpData sourceXmp(const Exiv2::Image& image, std::span<const std::uint8_t> fileBytes);

}  // namespace ketro
