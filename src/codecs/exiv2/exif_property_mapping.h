#pragma once

// Translation between Exiv2's Exif and IPTC stores and the image-property dictionary. Used by the
// reader of source properties and by the writers of output Exif; internal to the metadata area.

#include <optional>
#include <string>
#include <string_view>

#include <exiv2/exiv2.hpp>

#include "codecs/metadata/image_properties.h"

namespace ketro::metadata_detail {

/// Adds the IFD0, Exif and GPS tags of `exif` to the {TIFF}, {Exif} and {GPS} groups of
/// `properties` (and the orientation at top level). Maker notes, pointers and the thumbnail IFD
/// are left out. Throws what Exiv2 throws.
void addExifToProperties(const Exiv2::ExifData& exif, ImageProperties& properties);

/// Adds the IPTC application record datasets of `iptc` to the {IPTC} group.
void addIptcToProperties(const Exiv2::IptcData& iptc, ImageProperties& properties);

/// The Exiv2 Exif key ("Exif.Image.Copyright") of property `key` in group `groupKey` ({TIFF},
/// {Exif} or {GPS}); none for keys that have no Exif tag or describe the file's structure.
[[nodiscard]] std::optional<std::string> exifKeyForProperty(std::string_view groupKey, std::string_view key);

/// Sets the Exif tag of one property to `value`, converted to the tag's type. Returns false (and
/// changes nothing) when the property has no Exif tag or the value does not fit the tag.
bool setExifFromProperty(Exiv2::ExifData& exif, std::string_view groupKey, std::string_view key,
                         const PropertyValue& value);

/// The Exif store described by the {TIFF}, {Exif} and {GPS} groups of `properties`.
[[nodiscard]] Exiv2::ExifData exifDataFromProperties(const ImageProperties& properties);

/// The IPTC store described by the {IPTC} group of `properties`.
[[nodiscard]] Exiv2::IptcData iptcDataFromProperties(const ImageProperties& properties);

/// Formats a number without locale influence (shortest round-trip form).
[[nodiscard]] std::string formatNumber(double value);

}  // namespace ketro::metadata_detail
