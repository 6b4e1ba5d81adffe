#include "codecs/metadata/copy_edited_xmp_metadata.h"

#include <memory>

#include <exiv2/exiv2.hpp>

#include "codecs/metadata/exiv2_setup.h"
#include "codecs/metadata/mapped_file.h"

namespace ketro {

std::optional<MetadataTree> copyEditedXMPMetadata(const std::filesystem::path& path,
                                                  const MetadataSettings& settings) {
    // Exiv2 setup has to happen before ImageFactory is used below.
    ensureExiv2Initialised();
    MetadataTree tree;
    if (auto file = MappedFile::open(path)) {
        try {
            std::unique_ptr<Exiv2::Image> image(
                Exiv2::ImageFactory::open(file->data(), static_cast<long>(file->size())).release());
            if (image) {
                image->readMetadata();
                tree = MetadataTree::fromSource(image->exifData(), image->iptcData(), image->xmpData());
            }
        } catch (...) {
            // Any exception while reading drops a partly filled tree, so the edits start from
            // nothing.
            tree = MetadataTree();
        }
    }
    // When there is nothing read and nothing to add, the result is no metadata at all rather than
    // an empty tree; otherwise orientation is always forced to 1 next.
    if (settings.copyright.empty() && settings.author.empty() && settings.caption.empty() &&
        tree.count() == 0) {
        return std::nullopt;
    }
    (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFOrientation, PropertyValue(1));
    if (!settings.copyright.empty()) {
        (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFCopyright,
                                                 PropertyValue(settings.copyright));
    }
    // The author is stored as a one-element array, not as plain text.
    if (!settings.author.empty()) {
        (void)tree.setValueMatchingImageProperty(
            kPropTIFFDictionary, kPropTIFFArtist,
            PropertyValue(PropertyArray{PropertyValue(settings.author)}));
    }
    if (!settings.caption.empty()) {
        (void)tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFImageDescription,
                                                 PropertyValue(settings.caption));
    }
    // Location is removed after the edits, so nothing added above is affected by it.
    if (settings.removeGPS) {
        tree.removeLocation();
    }
    return tree;
}

}  // namespace ketro
