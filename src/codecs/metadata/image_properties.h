#pragma once

// The image-property dictionary: what a source file says about itself (pixel size, orientation,
// resolution and the TIFF, Exif, GPS, IPTC, JFIF and PNG groups), keyed by the well-known property
// names below. Values are numbers, texts, byte blocks, arrays or nested dictionaries (the groups).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ketro {

class PropertyValue;

/// A dictionary from property keys to values; the groups ("{TIFF}", "{Exif}", ...) are nested
/// dictionaries of the same kind. A plain value, copied freely; distinct objects may be used from
/// different threads at once.
class ImageProperties : public std::map<std::string, PropertyValue, std::less<>> {
  public:
    using std::map<std::string, PropertyValue, std::less<>>::map;

    /// The value under `key`, or null.
    [[nodiscard]] const PropertyValue* value(std::string_view key) const;
    /// The group (nested dictionary) under `key`, or null when absent or not a dictionary.
    [[nodiscard]] const ImageProperties* group(std::string_view key) const;
    /// The group under `key`, created empty when absent; a value of another kind is replaced.
    ImageProperties& groupForUpdate(std::string_view key);
    /// The number under `key` (an integer widened to double), or none.
    [[nodiscard]] std::optional<double> number(std::string_view key) const;
    /// The number under `key` in group `groupKey`, or none.
    [[nodiscard]] std::optional<double> number(std::string_view groupKey, std::string_view key) const;
    /// The text under `key`, or null when absent or not a text.
    [[nodiscard]] const std::string* text(std::string_view key) const;
    /// The text under `key` in group `groupKey`, or null.
    [[nodiscard]] const std::string* text(std::string_view groupKey, std::string_view key) const;
};

/// Raw bytes (Exif "undefined" values).
using PropertyBytes = std::vector<std::uint8_t>;
/// An ordered list of values (repeated IPTC datasets, multi-valued Exif tags).
using PropertyArray = std::vector<PropertyValue>;

/// One value of an image-property dictionary.
class PropertyValue {
  public:
    using Storage =
        std::variant<std::int64_t, double, std::string, PropertyBytes, PropertyArray, ImageProperties>;

    PropertyValue() : storage_(std::int64_t{0}) {}
    PropertyValue(int value) : storage_(std::int64_t{value}) {}           // NOLINT implicit
    PropertyValue(unsigned value) : storage_(std::int64_t{value}) {}      // NOLINT implicit
    PropertyValue(std::int64_t value) : storage_(value) {}                // NOLINT implicit
    PropertyValue(double value) : storage_(value) {}                      // NOLINT implicit
    PropertyValue(std::string value) : storage_(std::move(value)) {}      // NOLINT implicit
    PropertyValue(const char* value) : storage_(std::string(value)) {}    // NOLINT implicit
    PropertyValue(PropertyBytes value) : storage_(std::move(value)) {}    // NOLINT implicit
    PropertyValue(PropertyArray value) : storage_(std::move(value)) {}    // NOLINT implicit
    PropertyValue(ImageProperties value) : storage_(std::move(value)) {}  // NOLINT implicit

    [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
    [[nodiscard]] Storage& storage() noexcept { return storage_; }

    [[nodiscard]] bool isInteger() const noexcept { return std::holds_alternative<std::int64_t>(storage_); }
    /// The number (an integer widened to double), or none for other kinds.
    [[nodiscard]] std::optional<double> asNumber() const noexcept;
    /// The integer, or a double that is finite and whole within the 64-bit range; none otherwise.
    [[nodiscard]] std::optional<std::int64_t> asInteger() const noexcept;
    [[nodiscard]] const std::string* asText() const noexcept { return std::get_if<std::string>(&storage_); }
    [[nodiscard]] const PropertyBytes* asBytes() const noexcept {
        return std::get_if<PropertyBytes>(&storage_);
    }
    [[nodiscard]] const PropertyArray* asArray() const noexcept {
        return std::get_if<PropertyArray>(&storage_);
    }
    [[nodiscard]] const ImageProperties* asDictionary() const noexcept {
        return std::get_if<ImageProperties>(&storage_);
    }
    [[nodiscard]] ImageProperties* asDictionary() noexcept { return std::get_if<ImageProperties>(&storage_); }

    friend bool operator==(const PropertyValue& a, const PropertyValue& b) {
        return a.storage_ == b.storage_;
    }

  private:
    Storage storage_;
};

// Top-level keys.
inline constexpr std::string_view kPropOrientation = "Orientation";
inline constexpr std::string_view kPropPixelWidth = "PixelWidth";
inline constexpr std::string_view kPropPixelHeight = "PixelHeight";
inline constexpr std::string_view kPropDPIWidth = "DPIWidth";
inline constexpr std::string_view kPropDPIHeight = "DPIHeight";
inline constexpr std::string_view kPropDepth = "Depth";
inline constexpr std::string_view kPropColorModel = "ColorModel";
inline constexpr std::string_view kPropProfileName = "ProfileName";

// Values of kPropColorModel.
inline constexpr std::string_view kPropColorModelRGB = "RGB";
inline constexpr std::string_view kPropColorModelGray = "Gray";
inline constexpr std::string_view kPropColorModelCMYK = "CMYK";

// Group keys.
inline constexpr std::string_view kPropTIFFDictionary = "{TIFF}";
inline constexpr std::string_view kPropExifDictionary = "{Exif}";
inline constexpr std::string_view kPropGPSDictionary = "{GPS}";
inline constexpr std::string_view kPropIPTCDictionary = "{IPTC}";
inline constexpr std::string_view kPropJFIFDictionary = "{JFIF}";
inline constexpr std::string_view kPropPNGDictionary = "{PNG}";

// {TIFF} keys.
inline constexpr std::string_view kPropTIFFCompression = "Compression";
inline constexpr std::string_view kPropTIFFImageDescription = "ImageDescription";
inline constexpr std::string_view kPropTIFFMake = "Make";
inline constexpr std::string_view kPropTIFFModel = "Model";
inline constexpr std::string_view kPropTIFFOrientation = "Orientation";
inline constexpr std::string_view kPropTIFFXResolution = "XResolution";
inline constexpr std::string_view kPropTIFFYResolution = "YResolution";
inline constexpr std::string_view kPropTIFFResolutionUnit = "ResolutionUnit";
inline constexpr std::string_view kPropTIFFSoftware = "Software";
inline constexpr std::string_view kPropTIFFDateTime = "DateTime";
inline constexpr std::string_view kPropTIFFArtist = "Artist";
inline constexpr std::string_view kPropTIFFCopyright = "Copyright";

// {Exif} keys.
inline constexpr std::string_view kPropExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr std::string_view kPropExifDateTimeDigitized = "DateTimeDigitized";
inline constexpr std::string_view kPropExifLensMake = "LensMake";
inline constexpr std::string_view kPropExifLensModel = "LensModel";
inline constexpr std::string_view kPropExifLensSpecification = "LensSpecification";
inline constexpr std::string_view kPropExifPixelXDimension = "PixelXDimension";
inline constexpr std::string_view kPropExifPixelYDimension = "PixelYDimension";
inline constexpr std::string_view kPropExifSubjectLocation = "SubjectLocation";

// {GPS} keys.
inline constexpr std::string_view kPropGPSVersion = "Version";
inline constexpr std::string_view kPropGPSLatitude = "Latitude";
inline constexpr std::string_view kPropGPSLatitudeRef = "LatitudeRef";
inline constexpr std::string_view kPropGPSLongitude = "Longitude";
inline constexpr std::string_view kPropGPSLongitudeRef = "LongitudeRef";
inline constexpr std::string_view kPropGPSAltitude = "Altitude";
inline constexpr std::string_view kPropGPSAltitudeRef = "AltitudeRef";
inline constexpr std::string_view kPropGPSTimeStamp = "TimeStamp";
inline constexpr std::string_view kPropGPSDateStamp = "DateStamp";

// {IPTC} keys.
inline constexpr std::string_view kPropIPTCContentLocationCode = "ContentLocationCode";
inline constexpr std::string_view kPropIPTCContentLocationName = "ContentLocationName";
inline constexpr std::string_view kPropIPTCCity = "City";
inline constexpr std::string_view kPropIPTCSubLocation = "SubLocation";
inline constexpr std::string_view kPropIPTCProvinceState = "Province/State";
inline constexpr std::string_view kPropIPTCCountryPrimaryLocationCode = "Country/PrimaryLocationCode";
inline constexpr std::string_view kPropIPTCCountryPrimaryLocationName = "Country/PrimaryLocationName";
inline constexpr std::string_view kPropIPTCCopyrightNotice = "CopyrightNotice";
inline constexpr std::string_view kPropIPTCByline = "Byline";
inline constexpr std::string_view kPropIPTCCaptionAbstract = "Caption/Abstract";
inline constexpr std::string_view kPropIPTCKeywords = "Keywords";

// {JFIF} keys.
inline constexpr std::string_view kPropJFIFXDensity = "XDensity";
inline constexpr std::string_view kPropJFIFYDensity = "YDensity";
inline constexpr std::string_view kPropJFIFDensityUnit = "DensityUnit";
inline constexpr std::string_view kPropJFIFVersion = "JFIFVersion";
inline constexpr std::string_view kPropJFIFIsProgressive = "IsProgressive";

// {PNG} keys.
inline constexpr std::string_view kPropPNGXPixelsPerMeter = "XPixelsPerMeter";
inline constexpr std::string_view kPropPNGYPixelsPerMeter = "YPixelsPerMeter";

}  // namespace ketro
