#include "codecs/exiv2/copy_edited_xmp_metadata.h"

#include <memory>
#include <string>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/exiv2/metadata_source.h"
#include "codecs/exiv2/source_image_metadata.h"
#include "codecs/exiv2/source_xmp.h"
#include "platform/source_file.h"

namespace ketro {
namespace {

/// Whether the source holds Exif or IPTC that its outputs carry, whether or not any of it has an
/// XMP form (IPTC dates, the Exif ISO speed have none): an output that takes its Exif and IPTC
/// together with the tree (TIFF) would lose them without one.
bool holdsLegacyMetadata(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc) {
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        if (group == "Image" || group == "Photo" || group == "GPSInfo") {
            return true;
        }
    }
    for (const Exiv2::Iptcdatum& datum : iptc) {
        if (datum.record() == Exiv2::IptcDataSets::application2) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                  const MetadataSettings& settings) {
    // Read, never mapped: a source shortened by another program meanwhile gives no metadata
    // instead of SIGBUS. A TIFF's pixel data is left unread.
    return copyEditedXMPMetadata(readMetadataSource(path), settings);
}

std::optional<MetadataTree> copyEditedXMPMetadata(const SourceFile& file, const MetadataSettings& settings) {
    ensureExiv2Initialised();
    MetadataTree tree;
    bool legacy = false;
    if (file.ok() && !file.bytes.empty()) {
        try {
            std::unique_ptr<Exiv2::Image> image(
                Exiv2::ImageFactory::open(file.bytes.data(), static_cast<long>(file.bytes.size())).release());
            if (image) {
                const std::span<const std::uint8_t> bytes(file.bytes.data(), file.bytes.size());
                readSourceImageMetadata(*image, bytes);
                tree =
                    MetadataTree::fromSource(image->exifData(), image->iptcData(), sourceXmp(*image, bytes));
                legacy = holdsLegacyMetadata(image->exifData(), image->iptcData());
            }
        } catch (...) {
            tree = MetadataTree();
            legacy = false;
        }
    }
    if (settings.copyright.empty() && settings.author.empty() && settings.caption.empty() &&
        tree.count() == 0 && !legacy) {
        return std::nullopt;
    }
    (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFOrientation, PropertyValue(1));
    if (!settings.copyright.empty()) {
        (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFCopyright,
                                                 PropertyValue(settings.copyright));
    }
    if (!settings.author.empty()) {
        (void)tree.setValueMatchingImageProperty(
            kPropTIFFDictionary, kPropTIFFArtist,
            PropertyValue(PropertyArray{PropertyValue(settings.author)}));
    }
    if (!settings.caption.empty()) {
        (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFImageDescription,
                                                 PropertyValue(settings.caption));
    }
    if (settings.removeGPS) {
        tree.removeLocation();
    }
    return tree;
}

}  // namespace ketro
