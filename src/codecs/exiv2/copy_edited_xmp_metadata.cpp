#include "codecs/exiv2/copy_edited_xmp_metadata.h"

#include <memory>

#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/exiv2_setup.h"
#include "codecs/exiv2/metadata_source.h"
#include "codecs/exiv2/source_image_metadata.h"
#include "codecs/exiv2/source_xmp.h"
#include "platform/source_file.h"

namespace ketro {

std::optional<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                  const MetadataSettings& settings) {
    // Read, never mapped: a source shortened by another program meanwhile gives no metadata
    // instead of SIGBUS. A TIFF's pixel data is left unread.
    return copyEditedXMPMetadata(readMetadataSource(path), settings);
}

std::optional<MetadataTree> copyEditedXMPMetadata(const SourceFile& file, const MetadataSettings& settings) {
    ensureExiv2Initialised();
    MetadataTree tree;
    if (file.ok() && !file.bytes.empty()) {
        try {
            std::unique_ptr<Exiv2::Image> image(
                Exiv2::ImageFactory::open(file.bytes.data(), static_cast<long>(file.bytes.size())).release());
            if (image) {
                const std::span<const std::uint8_t> bytes(file.bytes.data(), file.bytes.size());
                readSourceImageMetadata(*image, bytes);
                tree = MetadataTree::fromSource(image->exifData(), image->iptcData(), sourceXmp(*image, bytes));
            }
        } catch (...) {
            tree = MetadataTree();
        }
    }
    if (settings.copyright.empty() && settings.author.empty() && settings.caption.empty() &&
        tree.count() == 0) {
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
