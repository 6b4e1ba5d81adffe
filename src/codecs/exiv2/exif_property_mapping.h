#pragma once

// Translation between Exiv2's Exif and IPTC stores and the image-property dictionary. Used by the
// reader of source properties and by the writers of output Exif; internal to the metadata area.

#include <optional>
#include <string>
#include <string_view>

#include <exiv2/exiv2.hpp>

#include "codecs/metadata/image_properties.h"

namespace ketro::metadata_detail {

/// One rational of an Exif value, its two parts as the file stores them: unsigned for a RATIONAL
/// (Exiv2's own conversions read a RATIONAL's parts as signed 32-bit numbers, so that a numerator
/// of 2^31 or more, as phones write GPS seconds, turns negative), signed for an SRATIONAL, the
/// number over 1 for any other type.
struct Fraction {
    double numerator = 0.0;
    double denominator = 1.0;
};
[[nodiscard]] Fraction fractionAt(const Exiv2::Value& value, long i);

/// Converts Exif to XMP as Exiv2 does, with the GPS coordinates worked out from their true
/// unsigned parts (Exiv2 reads them signed). Throws what Exiv2 throws.
void copyExifToXmp(const Exiv2::ExifData& exif, Exiv2::XmpData& xmp);

/// Adds the IFD0, Exif and GPS tags of `exif` to the {TIFF}, {Exif} and {GPS} groups of
/// `properties` (and the orientation at top level). Maker notes, pointers and the thumbnail IFD
/// are left out, and so is a GPS value that is undefined (`isUndefinedGPSValue`) together with its
/// reference letter. Throws what Exiv2 throws.
void addExifToProperties(const Exiv2::ExifData& exif, ImageProperties& properties);

/// Whether `datum` is a GPS tag whose rational value has a zero denominator: cameras write 0/0 for
/// a position they do not know, which is no position at all (never 0 degrees).
[[nodiscard]] bool isUndefinedGPSValue(const Exiv2::Exifdatum& datum);

/// Adds the IPTC application record datasets of `iptc` to the {IPTC} group, as UTF-8 texts: the
/// bytes are UTF-8 when the envelope's character set (1:90) says so, or when they are valid UTF-8
/// without that dataset; otherwise they are ISO 8859-1. A text that is not valid UTF-8 under the
/// UTF-8 declaration is read as ISO 8859-1 on its own.
void addIptcToProperties(const Exiv2::IptcData& iptc, ImageProperties& properties);

/// `text` when it is valid UTF-8, else its bytes read as ISO 8859-1: a legacy text that is not
/// what its block declares (a Latin-1 By-line under a UTF-8 declaration, an Exif text in a code
/// page) keeps its letters and never reaches the XMP, which must be UTF-8, as an invalid text.
[[nodiscard]] std::string textAsUTF8(std::string text);

/// Declares the texts of `iptc` UTF-8 (the envelope's character set 1:90 set to ESC % G) when it
/// holds any application record dataset, so that readers do not take them for ISO 8859-1. The
/// IPTC this program writes is always UTF-8.
void declareIptcUTF8(Exiv2::IptcData& iptc);

/// The Exiv2 Exif key ("Exif.Image.Copyright") of property `key` in group `groupKey` ({TIFF},
/// {Exif} or {GPS}); none for keys that have no Exif tag or describe the file's structure.
[[nodiscard]] std::optional<std::string> exifKeyForProperty(std::string_view groupKey, std::string_view key);

/// Sets the Exif tag of one property to `value`, converted to the tag's type. Returns false (and
/// changes nothing) when the property has no Exif tag or the value does not fit the tag.
bool setExifFromProperty(Exiv2::ExifData& exif, std::string_view groupKey, std::string_view key,
                         const PropertyValue& value);

/// The Exif store described by the {TIFF}, {Exif} and {GPS} groups of `properties`.
[[nodiscard]] Exiv2::ExifData exifDataFromProperties(const ImageProperties& properties);

/// The IPTC store described by the {IPTC} group of `properties` (UTF-8 texts, declared so).
[[nodiscard]] Exiv2::IptcData iptcDataFromProperties(const ImageProperties& properties);

/// Formats a number without locale influence (shortest round-trip form).
[[nodiscard]] std::string formatNumber(double value);

}  // namespace ketro::metadata_detail
