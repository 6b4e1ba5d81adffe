#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "codecs/metadata/image_properties.h"

namespace ketro {

/// The edited, XMP-shaped metadata of one output file.
///
/// It holds the source's XMP as written, completed by the XMP derived from its Exif (TIFF, Exif and
/// GPS tags: camera, dates, lens, location) and its IPTC for the properties the XMP lacks, so that
/// every output format keeps what it can carry. Edits made through `setValueMatchingImageProperty`
/// go into the XMP and are also kept as Exif tags and, for the artist, copyright and description,
/// as IPTC datasets, so that a writer puts them into every store the output carries;
/// `removeLocation` takes GPS and location data out of the tree and makes the writer take them out
/// of the file's Exif and IPTC as well.
///
/// Tag paths are written "prefix:Name" ("exif:GPSLatitude", "photoshop:City"; nested parts as
/// "iptcExt:LocationShown[1]/Iptc4xmpExt:City").
///
/// A plain value, copied freely; const member functions may be called from several threads at
/// once. Nothing here throws except std::bad_alloc.
class MetadataTree final {
  public:
    MetadataTree() = default;

    /// The tree of a source: its XMP unchanged, plus the XMP converted from its Exif and then from
    /// its IPTC for each top-level property the tree does not hold yet (the legacy copies never
    /// replace what the XMP says). Exif texts of nothing but spaces and GPS values that are
    /// undefined (0/0) convert to nothing. Tags that describe the source's pixels (dimensions,
    /// sample layout) are left out: they would be wrong for a processed output. Maker notes and the
    /// thumbnail are never part of the tree.
    [[nodiscard]] static MetadataTree fromSource(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                                                 const Exiv2::XmpData& xmp);

    /// The XMP store of the tree.
    [[nodiscard]] const Exiv2::XmpData& xmp() const noexcept { return xmp_; }
    /// The Exif tags set through `setValueMatchingImageProperty`, for the writer's Exif store.
    [[nodiscard]] const Exiv2::ExifData& exifEdits() const noexcept { return exifEdits_; }
    /// The IPTC datasets set through `setValueMatchingImageProperty` (By-line, CopyrightNotice,
    /// Caption-Abstract), for an output that carries IPTC.
    [[nodiscard]] const Exiv2::IptcData& iptcEdits() const noexcept { return iptcEdits_; }
    /// Whether writers remove GPS and location data from the Exif, IPTC and XMP they write.
    [[nodiscard]] bool removesLocation() const noexcept { return removesLocation_; }
    /// The number of tags in the tree.
    [[nodiscard]] std::size_t count() const noexcept;
    /// Whether the tree holds a tag at `path` (or below it).
    [[nodiscard]] bool contains(std::string_view path) const;
    /// The text form of the tag at `path`, or none.
    [[nodiscard]] std::optional<std::string> text(std::string_view path) const;
    /// Every tag path of the tree, in the tree's order.
    [[nodiscard]] std::vector<std::string> paths() const;

    /// Sets an image property ({TIFF}, {Exif} or {GPS} group key and property key) in the tree, the
    /// way the property maps to XMP (TIFF artist, copyright and description become dc:creator,
    /// dc:rights and dc:description), and keeps it as an Exif edit; the artist, copyright and
    /// description are kept as IPTC edits too (By-line, CopyrightNotice, Caption-Abstract). An
    /// artist given as an array of texts becomes one dc:creator entry and one By-line per text. Returns false
    /// when the property has no tag or the value does not fit it; the tree is then unchanged.
    bool setValueMatchingImageProperty(std::string_view groupKey, std::string_view key,
                                       const PropertyValue& value);

    /// Removes the tag at `path` and everything below it; a missing path does nothing.
    void removePath(std::string_view path);

    /// Removes every GPS and location tag (paths whose lower-cased form contains "gps", "city",
    /// "country", "location", "province" or "sublocation", or ends with ":state", then the fixed
    /// Exif GPS paths) and marks the tree so that writers also clean the Exif and IPTC stores.
    void removeLocation();

    /// The tree as a serialised XMP packet (UTF-8, with the packet wrapper); none when the tree is
    /// empty or cannot be serialised.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> xmpPacket() const;

    /// Merges the tree into the metadata of a file about to be written: its XMP tags replace the
    /// file's tags of the same path, its Exif edits replace the file's Exif tags, its IPTC edits
    /// replace every dataset of their kind when the file carries IPTC (which is then declared
    /// UTF-8), and when the tree removes location data every GPS and location tag leaves all three
    /// stores. The embedded
    /// thumbnail (IFD1) is dropped from `exif`. Throws what Exiv2 throws.
    void mergeInto(Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp) const;

    /// Whether a tag path or store key names GPS or location data (the test of `removeLocation`).
    [[nodiscard]] static bool isLocationPath(std::string_view path);
    /// The tag path of an Exiv2 XMP key ("Xmp.exif.GPSLatitude" gives "exif:GPSLatitude").
    [[nodiscard]] static std::string pathOfKey(std::string_view exiv2Key);
    /// The Exiv2 XMP key of a tag path ("exif:GPSLatitude" gives "Xmp.exif.GPSLatitude").
    [[nodiscard]] static std::string keyOfPath(std::string_view path);

  private:
    void convertExifEditsToXmp(const Exiv2::ExifData& edits);

    Exiv2::XmpData xmp_;
    Exiv2::ExifData exifEdits_;
    Exiv2::IptcData iptcEdits_;
    bool removesLocation_ = false;
};

}  // namespace ketro
