/*
 * Builds standalone Exif and XMP byte blocks for containers written without the metadata library.
 * The Exif starts from the properties and output geometry, then the edited tree merges its edits
 * into Exif, IPTC and XMP, and the Exif and XMP are serialised. Any exception while building drops
 * both blocks.
 */
#include "codecs/exiv2/container_metadata.h"

#include <cstdint>
#include <string>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/exiv2/metadata_tree.h"

namespace ketro {

MetadataBlocks makeContainerMetadata(const ImageProperties& properties, const MetadataTree* tree,
                                     const ExifOutputGeometry& output) {
    ensureExiv2Initialised();
    MetadataBlocks result;
    try {
        Exiv2::ExifData exif = makeOutputExif(properties, output);
        Exiv2::IptcData iptc;
        Exiv2::XmpData xmp;
        if (tree != nullptr) {
            // The tree writes into all three stores, but only the Exif and XMP are serialised
            // here; the IPTC is discarded.
            tree->mergeInto(exif, iptc, xmp);
        }
        // The orientation is already applied to the pixels.
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);

        Exiv2::Blob blob;
        // With no base buffer the Exif is encoded from scratch, in little-endian byte order.
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
        result.exif.assign(blob.begin(), blob.end());
        if (!xmp.empty()) {
            std::string packet;
            // A non-zero result from the XMP encoder leaves the XMP block empty while the Exif is
            // kept.
            if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) == 0) {
                result.xmp.assign(packet.begin(), packet.end());
            }
        }
    } catch (...) {
        // Metadata that cannot be made is left out; the image is still written.
        return MetadataBlocks{};
    }
    return result;
}

}  // namespace ketro
