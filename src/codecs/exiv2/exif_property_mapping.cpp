/*
 * Translates Exif and IPTC data between Exiv2's stores and property dictionaries grouped as
 * {TIFF}, {Exif}, {GPS} and {IPTC}. Reading, addExifToProperties and addIptcToProperties route
 * each datum by its group, map its name through the rename tables and convert its value with
 * toProperty or gpsProperty, repairing text into UTF-8. Writing, exifDataFromProperties calls
 * setExifFromProperty per key, which finds the tag through exifKeyForProperty and builds a value
 * of the tag's default type in makeValue, using rationalText and secondsText for rationals.
 * iptcDataFromProperties rebuilds the application record and ends with declareIptcUTF8. Both
 * directions search the same tables by either column, so each name must stay unique in both
 * columns.
 */
#include "codecs/exiv2/exif_property_mapping.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ketro::metadata_detail {
namespace {

using NamePair = std::pair<std::string_view, std::string_view>;  // Exiv2 name, property key

// IFD0 tags that belong to the {TIFF} group.
constexpr std::array<std::string_view, 20> kTIFFTags = {"Compression",
                                                        "PhotometricInterpretation",
                                                        "DocumentName",
                                                        "ImageDescription",
                                                        "Make",
                                                        "Model",
                                                        "Orientation",
                                                        "XResolution",
                                                        "YResolution",
                                                        "ResolutionUnit",
                                                        "Software",
                                                        "DateTime",
                                                        "Artist",
                                                        "HostComputer",
                                                        "Copyright",
                                                        "WhitePoint",
                                                        "PrimaryChromaticities",
                                                        "TileWidth",
                                                        "TileLength",
                                                        "TransferFunction"};

// {TIFF} keys that describe the source file's structure, never carried into an output's Exif.
constexpr std::array<std::string_view, 5> kTIFFStructureKeys = {
    "Compression", "PhotometricInterpretation", "TileWidth", "TileLength", "TransferFunction"};

// Exif tags that are pointers or opaque vendor data.
constexpr std::array<std::string_view, 3> kExifSkipped = {"MakerNote", "InteroperabilityTag", "OffsetSchema"};

// Exif tag names whose property key is spelled differently.
constexpr std::array<NamePair, 5> kExifRenames = {{{"FocalLengthIn35mmFilm", "FocalLenIn35mmFilm"},
                                                   {"SubjectDistanceRange", "SubjectDistRange"},
                                                   {"SubSecTime", "SubsecTime"},
                                                   {"SubSecTimeOriginal", "SubsecTimeOriginal"},
                                                   {"SubSecTimeDigitized", "SubsecTimeDigitized"}}};

// GPS tag names whose property key is not the tag name without its "GPS" prefix.
constexpr std::array<NamePair, 2> kGPSRenames = {
    {{"GPSVersionID", "Version"}, {"GPSDifferential", "Differental"}}};

// GPS coordinates: degrees, minutes and seconds in Exif, decimal degrees as properties.
constexpr std::array<std::string_view, 4> kGPSCoordinates = {"GPSLatitude", "GPSLongitude", "GPSDestLatitude",
                                                             "GPSDestLongitude"};

// IPTC application record datasets and their property keys: every dataset of the record but the
// rasterized caption and the preview, which are pictures of the source's texts and pixels.
constexpr std::array<NamePair, 53> kIPTCNames = {{{"RecordVersion", "ApplicationRecordVersion"},
                                                  {"ObjectType", "ObjectTypeReference"},
                                                  {"ObjectAttribute", "ObjectAttributeReference"},
                                                  {"ObjectName", "ObjectName"},
                                                  {"EditStatus", "EditStatus"},
                                                  {"EditorialUpdate", "EditorialUpdate"},
                                                  {"Urgency", "Urgency"},
                                                  {"Subject", "SubjectReference"},
                                                  {"Category", "Category"},
                                                  {"SuppCategory", "SupplementalCategory"},
                                                  {"FixtureId", "FixtureIdentifier"},
                                                  {"Keywords", "Keywords"},
                                                  {"LocationCode", "ContentLocationCode"},
                                                  {"LocationName", "ContentLocationName"},
                                                  {"ReleaseDate", "ReleaseDate"},
                                                  {"ReleaseTime", "ReleaseTime"},
                                                  {"ExpirationDate", "ExpirationDate"},
                                                  {"ExpirationTime", "ExpirationTime"},
                                                  {"SpecialInstructions", "SpecialInstructions"},
                                                  {"ActionAdvised", "ActionAdvised"},
                                                  {"ReferenceService", "ReferenceService"},
                                                  {"ReferenceDate", "ReferenceDate"},
                                                  {"ReferenceNumber", "ReferenceNumber"},
                                                  {"DateCreated", "DateCreated"},
                                                  {"TimeCreated", "TimeCreated"},
                                                  {"DigitizationDate", "DigitalCreationDate"},
                                                  {"DigitizationTime", "DigitalCreationTime"},
                                                  {"Program", "OriginatingProgram"},
                                                  {"ProgramVersion", "ProgramVersion"},
                                                  {"ObjectCycle", "ObjectCycle"},
                                                  {"Byline", "Byline"},
                                                  {"BylineTitle", "BylineTitle"},
                                                  {"City", "City"},
                                                  {"SubLocation", "SubLocation"},
                                                  {"ProvinceState", "Province/State"},
                                                  {"CountryCode", "Country/PrimaryLocationCode"},
                                                  {"CountryName", "Country/PrimaryLocationName"},
                                                  {"TransmissionReference", "OriginalTransmissionReference"},
                                                  {"Headline", "Headline"},
                                                  {"Credit", "Credit"},
                                                  {"Source", "Source"},
                                                  {"Copyright", "CopyrightNotice"},
                                                  {"Contact", "Contact"},
                                                  {"Caption", "Caption/Abstract"},
                                                  {"Writer", "Writer/Editor"},
                                                  {"ImageType", "ImageType"},
                                                  {"ImageOrientation", "ImageOrientation"},
                                                  {"Language", "LanguageIdentifier"},
                                                  {"AudioType", "AudioType"},
                                                  {"AudioRate", "AudioSamplingRate"},
                                                  {"AudioResolution", "AudioSamplingResolution"},
                                                  {"AudioDuration", "AudioDuration"},
                                                  {"AudioOutcue", "AudioOutcue"}}};

// Linear, exact and case-sensitive search over a small fixed table.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// With forward set, maps an Exiv2 name to its property key, otherwise a key back to its Exiv2
// name; the first matching pair wins, and an empty view means no entry, which callers take as
// keeping the name. Example: renamed(kGPSRenames, "Version", false) gives "GPSVersionID".
template <std::size_t N>
std::string_view renamed(const std::array<NamePair, N>& table, std::string_view name, bool forward) {
    for (const auto& [exivName, propertyKey] : table) {
        if ((forward ? exivName : propertyKey) == name) {
            return forward ? propertyKey : exivName;
        }
    }
    return {};
}

bool isRational(Exiv2::TypeId type) {
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational;
}

// The number of the rational at `i`; 0 for a zero denominator.
double rationalAt(const Exiv2::Exifdatum& datum, long i) {
    // fractionAt exposes the stored pair, so a value of 5/0 yields 0 here instead of an infinity
    // or NaN.
    const Fraction f = fractionAt(datum.value(), i);
    return f.denominator == 0.0 ? 0.0 : f.numerator / f.denominator;
}

// tiffIfd counts as an integer, so IFD offsets read and write as plain numbers.
bool isInteger(Exiv2::TypeId type) {
    switch (type) {
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong:
        case Exiv2::tiffIfd:
            return true;
        default:
            return false;
    }
}

// Converts by the datum's type: ASCII and comment values become UTF-8 text, numeric types become
// one number for a count of 1 and an array otherwise, anything else becomes raw bytes. Example:
// XResolution 72/1 gives 72.0, a SHORT holding 8 8 8 gives an array of three integers. None makes
// the caller drop the datum.
std::optional<PropertyValue> toProperty(const Exiv2::Exifdatum& datum) {
    const Exiv2::TypeId type = datum.typeId();
    const long count = datum.count();
    if (type == Exiv2::asciiString) {
        return PropertyValue(textAsUTF8(datum.toString()));
    }
    if (type == Exiv2::comment) {
        if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum.value())) {
            return PropertyValue(textAsUTF8(comment->comment()));
        }
        // A comment-typed datum that does not hold a CommentValue yields nothing rather than a
        // guessed text.
        return std::nullopt;
    }
    if (isInteger(type) || isRational(type) || type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
        if (count <= 0) {
            return std::nullopt;
        }
        auto element = [&](long i) -> PropertyValue {
            if (isInteger(type)) {
                return PropertyValue(static_cast<std::int64_t>(datum.toLong(i)));
            }
            if (isRational(type)) {
                return PropertyValue(rationalAt(datum, i));
            }
            // Doubles come from the stored vector because toFloat returns a float and would lose
            // precision.
            if (const auto* real = dynamic_cast<const Exiv2::DoubleValue*>(&datum.value())) {
                return PropertyValue(real->value_.at(static_cast<std::size_t>(i)));
            }
            return PropertyValue(static_cast<double>(datum.toFloat(i)));
        };
        if (count == 1) {
            return element(0);
        }
        PropertyArray values;
        values.reserve(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            values.push_back(element(i));
        }
        return PropertyValue(std::move(values));
    }
    // Undefined and anything else: the raw bytes.
    const long size = datum.size();
    // Empty undefined data yields nothing instead of an empty byte string.
    if (size <= 0) {
        return std::nullopt;
    }
    PropertyBytes bytes(static_cast<std::size_t>(size));
    datum.copy(bytes.data(), Exiv2::littleEndian);
    return PropertyValue(std::move(bytes));
}

std::optional<PropertyValue> gpsProperty(const Exiv2::Exifdatum& datum, std::string_view tag) {
    // Degrees, minutes and seconds fold into unsigned decimal degrees; the hemisphere stays in the
    // separate Ref tag. Example: 51/1 30/1 36/1 gives 51 + 0.5 + 0.01 = 51.51; a zero denominator
    // counts as 0 through rationalAt.
    if (contains(kGPSCoordinates, tag) && isRational(datum.typeId()) && datum.count() == 3) {
        return PropertyValue(rationalAt(datum, 0) + rationalAt(datum, 1) / 60.0 +
                             rationalAt(datum, 2) / 3600.0);
    }
    // Example: 14/1 5/1 765/100 gives "14:05:07.65". A fraction that rounds to 100 hundredths is
    // capped at 99, so 7.996 s gives "07.99" and never carries into the seconds.
    if (tag == "GPSTimeStamp" && isRational(datum.typeId()) && datum.count() == 3) {
        const double h = rationalAt(datum, 0);
        const double m = rationalAt(datum, 1);
        const double s = rationalAt(datum, 2);
        auto two = [](double v) {
            // Clamping to 0..99 keeps each part at two digits.
            const auto n = static_cast<long>(std::floor(std::clamp(v, 0.0, 99.0)));
            std::string out = n < 10 ? "0" : "";
            return out + std::to_string(n);
        };
        std::string text = two(h) + ":" + two(m) + ":" + two(s);
        const double fraction = s - std::floor(s);
        if (fraction > 0.0 && std::isfinite(fraction)) {
            const auto hundredths = static_cast<long>(std::lround(fraction * 100.0));
            text += "." + two(static_cast<double>(std::min(hundredths, 99L)));
        }
        return PropertyValue(std::move(text));
    }
    return toProperty(datum);
}

// Example: "GPSLatitudeRef" gives "LatitudeRef", "GPSVersionID" gives "Version" through the table;
// a tag without the prefix is kept whole.
std::string propertyKeyForGPSTag(std::string_view tag) {
    if (auto key = renamed(kGPSRenames, tag, true); !key.empty()) {
        return std::string(key);
    }
    if (tag.substr(0, 3) == "GPS") {
        return std::string(tag.substr(3));
    }
    return std::string(tag);
}

// Numbers of a scalar or an array of numbers; none when any element is not a finite number.
std::optional<std::vector<double>> numbersOf(const PropertyValue& value) {
    // An empty array also yields none, so no zero-count value is ever written.
    if (auto n = value.asNumber()) {
        if (!std::isfinite(*n)) {
            return std::nullopt;
        }
        return std::vector<double>{*n};
    }
    if (const PropertyArray* array = value.asArray()) {
        std::vector<double> out;
        for (const PropertyValue& element : *array) {
            auto n = element.asNumber();
            if (!n || !std::isfinite(*n)) {
                return std::nullopt;
            }
            out.push_back(*n);
        }
        if (out.empty()) {
            return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

// A RATIONAL holds two unsigned 32-bit numbers, an SRATIONAL two signed ones.
std::string rationalText(double value, bool isSigned) {
    // Unsigned negatives become 0 and every value is clamped to the type's range first.
    // Power-of-ten denominators up to 10^6 are tried, stopping before a further factor of ten
    // could push the numerator past the limit. Example: 0.125 misses at 1, 10 and 100 and fits at
    // 1000, giving "125/1000"; fractions are not reduced.
    if (!isSigned && value < 0.0) {
        value = 0.0;
    }
    const double kMax = isSigned ? 2147483647.0 : 4294967295.0;
    value = std::clamp(value, isSigned ? -kMax : 0.0, kMax);
    std::int64_t denominator = 1;
    const auto offBy = [&](std::int64_t d) {
        const double scaled = value * static_cast<double>(d);
        return std::abs(scaled - std::round(scaled));
    };
    while (denominator < 1000000 && std::abs(value * static_cast<double>(denominator)) < kMax / 10.0 &&
           offBy(denominator) > 1e-9) {
        denominator *= 10;
    }
    if (offBy(denominator) > 1e-9) {
        // No short decimal fraction (1/3 s, -1/3 EV): the last convergent of the continued
        // fraction whose parts still fit the type.
        const double magnitude = std::abs(value);
        double rest = magnitude;
        // Starting from 1/0 and 0/1, h = a·h0 + h1 and k = a·k0 + k1 give each convergent.
        // Example: 1/3 takes a=0 giving 0/1, then a=3 giving 1/3, which matches within 1e-12 and
        // returns "1/3", or "-1/3" when the value is negative.
        std::int64_t h0 = 1, h1 = 0, k0 = 0, k1 = 1;  // convergents h/k, newest first
        for (int step = 0; step < 64; ++step) {
            const double whole = std::floor(rest);
            // Stops before a convergent whose numerator or denominator would exceed the limit, so
            // the last one that fits is kept.
            if (whole * static_cast<double>(h0) + static_cast<double>(h1) > kMax ||
                whole * static_cast<double>(k0) + static_cast<double>(k1) > kMax) {
                break;
            }
            const auto a = static_cast<std::int64_t>(whole);
            const std::int64_t h = a * h0 + h1;
            const std::int64_t k = a * k0 + k1;
            h1 = h0;
            k1 = k0;
            h0 = h;
            k0 = k;
            if (std::abs(magnitude - static_cast<double>(h) / static_cast<double>(k)) <=
                    1e-12 * std::max(1.0, magnitude) ||
                rest - whole <= 0.0) {
                break;
            }
            rest = 1.0 / (rest - whole);
        }
        // k0 is still 0 only when no step ran; the power-of-ten result below is then used.
        if (k0 > 0) {
            return std::to_string(value < 0.0 ? -h0 : h0) + "/" + std::to_string(k0);
        }
    }
    // Example: 72 fits at denominator 1 and gives "72/1".
    const auto numerator = static_cast<std::int64_t>(std::llround(value * static_cast<double>(denominator)));
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

// Seconds of arc as an unsigned rational of up to eight decimals (phones write n/100000000): the
// largest power of ten up to 10^8 whose numerator still fits 32 bits, trailing zeros dropped.
std::string secondsText(double seconds) {
    // Example: 36.123456789 fits with 10^8 and gives "3612345679/100000000"; 45 needs 10^7 because
    // 4.5·10^9 exceeds 32 bits, and stripping zeros turns 450000000/10000000 into "45/1".
    seconds = std::clamp(seconds, 0.0, 60.0);
    std::uint64_t denominator = 100000000;
    while (denominator > 1 && seconds * static_cast<double>(denominator) > 4294967295.0) {
        denominator /= 10;
    }
    auto numerator = static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(denominator)));
    while (denominator > 1 && numerator % 10 == 0) {
        numerator /= 10;
        denominator /= 10;
    }
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

// Null means the property cannot be expressed in the tag's default type, which makes
// setExifFromProperty skip the tag. Text types accept text, a number only for ASCII and bytes only
// for comments; GPS times and coordinates have their own text forms; other numeric types take one
// number or an array; undefined takes bytes, text or numbers.
std::unique_ptr<Exiv2::Value> makeValue(Exiv2::TypeId type, const PropertyValue& value,
                                        std::string_view tag) {
    auto created = Exiv2::Value::create(type);
    // Ownership of the created value moves into a std::unique_ptr so every return path frees it.
    std::unique_ptr<Exiv2::Value> result(created.release());
    if (type == Exiv2::asciiString || type == Exiv2::comment) {
        if (const std::string* text = value.asText()) {
            result->read(*text);
            return result;
        }
        if (auto n = value.asNumber(); n && type == Exiv2::asciiString) {
            result->read(formatNumber(*n));
            return result;
        }
        if (const PropertyBytes* bytes = value.asBytes(); bytes != nullptr && type == Exiv2::comment) {
            result->read(bytes->data(), static_cast<long>(bytes->size()), Exiv2::littleEndian);
            return result;
        }
        return nullptr;
    }
    // Example: "14:05:07.65" parses to 14, 5 and 7.65 and is written "14/1 5/1 765/100"; negative
    // parts clamp to 0. Text that is not H:M:S gives null, while a non-text value falls through to
    // the numeric branch.
    if (isRational(type) && tag == "GPSTimeStamp") {
        if (const std::string* text = value.asText()) {
            int h = 0;
            int m = 0;
            double s = 0.0;
            const char* p = text->data();
            const char* end = p + text->size();
            auto r1 = std::from_chars(p, end, h);
            if (r1.ec != std::errc{} || r1.ptr == end || *r1.ptr != ':') {
                return nullptr;
            }
            auto r2 = std::from_chars(r1.ptr + 1, end, m);
            if (r2.ec != std::errc{} || r2.ptr == end || *r2.ptr != ':') {
                return nullptr;
            }
            auto r3 = std::from_chars(r2.ptr + 1, end, s);
            if (r3.ec != std::errc{}) {
                return nullptr;
            }
            result->read(rationalText(h, false) + " " + rationalText(m, false) + " " +
                         rationalText(s, false));
            return result;
        }
    }
    // The sign is dropped, leaving the hemisphere to the Ref tag. Example: 51.51 splits into 51,
    // 30 and about 35.99999 seconds, which secondsText rounds and strips to give "51/1 30/1 36/1".
    // A non-finite value falls through to the numeric branch.
    if (isRational(type) && contains(kGPSCoordinates, tag)) {
        if (auto n = value.asNumber(); n && std::isfinite(*n)) {
            const double degrees = std::abs(*n);
            const double whole = std::floor(degrees);
            const double minutes = std::floor((degrees - whole) * 60.0);
            const double seconds = ((degrees - whole) * 60.0 - minutes) * 60.0;
            result->read(rationalText(whole, false) + " " + rationalText(minutes, false) + " " +
                         secondsText(seconds));
            return result;
        }
    }
    // Numbers are joined by spaces in the type's text form for Exiv2's read to parse. Integers are
    // rounded and clamped to ±4294967295 whatever the exact integer type; floats and doubles use
    // formatNumber.
    if (isRational(type) || isInteger(type) || type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
        auto numbers = numbersOf(value);
        if (!numbers) {
            return nullptr;
        }
        std::string text;
        for (double n : *numbers) {
            if (!text.empty()) {
                text += ' ';
            }
            if (isRational(type)) {
                text += rationalText(n, type == Exiv2::signedRational);
            } else if (isInteger(type)) {
                constexpr double kLimit = 4294967295.0;
                text += std::to_string(std::llround(std::clamp(n, -kLimit, kLimit)));
            } else {
                text += formatNumber(n);
            }
        }
        // read returns 0 on success; text Exiv2 cannot parse yields null.
        return result->read(text) == 0 ? std::move(result) : nullptr;
    }
    // Undefined: bytes, or an array of byte values, or a text's bytes.
    PropertyBytes bytes;
    if (const PropertyBytes* raw = value.asBytes()) {
        bytes = *raw;
    } else if (const std::string* text = value.asText()) {
        bytes.assign(text->begin(), text->end());
    } else if (auto numbers = numbersOf(value)) {
        // Each number becomes one byte, rounded and clamped to 0..255. Example: [1, 300, -5] gives
        // bytes 1, 255, 0.
        for (double n : *numbers) {
            bytes.push_back(static_cast<std::uint8_t>(std::clamp(std::llround(n), 0LL, 255LL)));
        }
    } else {
        return nullptr;
    }
    // An empty result gives null, so no zero-length tag is written.
    if (bytes.empty()) {
        return nullptr;
    }
    result->read(bytes.data(), static_cast<long>(bytes.size()), Exiv2::littleEndian);
    return result;
}

// Lead bytes 0x80 to 0xC1 and 0xF5 upward, bad continuation bytes, truncated sequences, overlong
// forms, surrogates and code points past U+10FFFF all fail. Example: E0 80 80 decodes to 0, below
// the 0x800 minimum for three bytes, so it fails.
bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07U;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails rather than reading past it.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6) | (next & 0x3FU);
        }
        // Overlong forms, UTF-16 surrogates and code points beyond U+10FFFF are not UTF-8.
        constexpr std::array<std::uint32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// Latin-1 code points equal their byte values, so each byte of 0x80 or more becomes a two-byte
// sequence. Example: 0xE9 becomes C3 A9.
std::string latin1ToUTF8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// Example: "Exif.GPSInfo.GPSLatitude" gives "GPSLatitude"; a key without a dot is returned whole.
std::string_view tagOfKey(std::string_view exifKey) {
    const auto dot = exifKey.rfind('.');
    return dot == std::string_view::npos ? exifKey : exifKey.substr(dot + 1);
}

}  // namespace

// Rational values come from their stored pairs, so a zero denominator reaches the caller
// unchanged; other types go through Exiv2's toRational conversion. An index past the stored values
// throws std::out_of_range.
Fraction fractionAt(const Exiv2::Value& value, long i) {
    if (const auto* unsignedValue = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        const Exiv2::URational& r = unsignedValue->value_.at(static_cast<std::size_t>(i));
        return {static_cast<double>(r.first), static_cast<double>(r.second)};
    }
    if (const auto* signedValue = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        const Exiv2::Rational& r = signedValue->value_.at(static_cast<std::size_t>(i));
        return {static_cast<double>(r.first), static_cast<double>(r.second)};
    }
    const Exiv2::Rational r = value.toRational(i);
    return {static_cast<double>(r.first), static_cast<double>(r.second)};
}

// Runs Exiv2's conversion, then rewrites each GPS coordinate that has a three-part value and a
// Ref. The Exiv2-made entry is erased before the denominator check, so a zero denominator or empty
// Ref leaves no XMP entry at all. Example: 51/1 30/1 36/1 with Ref "N" gives 3090.6 minutes, 51
// degrees and "51,30.6000000N".
void copyExifToXmp(const Exiv2::ExifData& exif, Exiv2::XmpData& xmp) {
    Exiv2::copyExifToXmp(exif, xmp);
    for (std::string_view tag : kGPSCoordinates) {
        const std::string key = "Exif.GPSInfo." + std::string(tag);
        const auto value = exif.findKey(Exiv2::ExifKey(key));
        const auto ref = exif.findKey(Exiv2::ExifKey(key + "Ref"));
        if (value == exif.end() || ref == exif.end() || value->count() != 3) {
            continue;
        }
        const Exiv2::XmpKey xmpKey("Xmp.exif." + std::string(tag));
        const auto existing = xmp.findKey(xmpKey);
        if (existing != xmp.end()) {
            xmp.erase(existing);
        }
        const Fraction d = fractionAt(value->value(), 0);
        const Fraction m = fractionAt(value->value(), 1);
        const Fraction s = fractionAt(value->value(), 2);
        const std::string letter = ref->toString().substr(0, 1);
        if (d.denominator == 0.0 || m.denominator == 0.0 || s.denominator == 0.0 || letter.empty()) {
            continue;
        }
        // XMP's form: whole degrees, a comma, decimal minutes and the reference letter.
        const double minutes = d.numerator / d.denominator * 60.0 + m.numerator / m.denominator +
                               s.numerator / s.denominator / 60.0;
        const double degrees = std::floor(minutes / 60.0);
        std::array<char, 64> fraction{};
        const auto written = std::to_chars(fraction.data(), fraction.data() + fraction.size(),
                                           minutes - degrees * 60.0, std::chars_format::fixed, 7);
        if (written.ec != std::errc{}) {
            continue;
        }
        xmp[xmpKey.key()] = formatNumber(degrees) + "," + std::string(fraction.data(), written.ptr) + letter;
    }
}

// Any invalid sequence makes the whole text be read as Latin-1, including parts that were valid
// multi-byte UTF-8.
std::string textAsUTF8(std::string text) {
    return isValidUTF8(text) ? std::move(text) : latin1ToUTF8(text);
}

// Without a format, std::to_chars gives the shortest text that reads back to the same double, so
// 72.0 becomes "72" and 0.1 becomes "0.1".
std::string formatNumber(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// IFD0 tags are kept only when listed in kTIFFTags, Photo tags unless skipped, and GPSInfo tags;
// tags whose name starts with "0x", the form Exiv2 gives tags it does not know, are dropped, and
// any other group is ignored. Orientation is stored both at the top level and in {TIFF}.
void addExifToProperties(const Exiv2::ExifData& exif, ImageProperties& properties) {
    std::vector<std::string> undefinedGPSTags;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (group == "Image") {
            if (!contains(kTIFFTags, tag)) {
                continue;
            }
            if (auto value = toProperty(datum)) {
                if (tag == "Orientation") {
                    properties[std::string(kPropOrientation)] = *value;
                }
                properties.groupForUpdate(kPropTIFFDictionary)[tag] = std::move(*value);
            }
        } else if (group == "Photo") {
            if (contains(kExifSkipped, tag) || tag.rfind("0x", 0) == 0) {
                continue;
            }
            if (auto value = toProperty(datum)) {
                const std::string_view key = renamed(kExifRenames, tag, true);
                properties.groupForUpdate(kPropExifDictionary)[key.empty() ? tag : std::string(key)] =
                    std::move(*value);
            }
        } else if (group == "GPSInfo") {
            if (tag.rfind("0x", 0) == 0) {
                continue;
            }
            // GPS rationals with a zero denominator are skipped, and their Ref keys are erased
            // after the loop so the order in which Ref and value are met does not matter. Example:
            // latitude 51/1 30/0 36/1 leaves neither Latitude nor LatitudeRef.
            if (isUndefinedGPSValue(datum)) {
                undefinedGPSTags.push_back(tag);
                continue;
            }
            if (auto value = gpsProperty(datum, tag)) {
                properties.groupForUpdate(kPropGPSDictionary)[propertyKeyForGPSTag(tag)] = std::move(*value);
            }
        }
    }
    // A reference letter without its value refers to nothing.
    for (const std::string& tag : undefinedGPSTags) {
        // The erase runs only when a {GPS} group already exists.
        if (properties.group(kPropGPSDictionary) != nullptr) {
            properties.groupForUpdate(kPropGPSDictionary).erase(propertyKeyForGPSTag(tag) + "Ref");
        }
    }
}

// Only GPSInfo rationals qualify; one zero denominator among the parts is enough.
bool isUndefinedGPSValue(const Exiv2::Exifdatum& datum) {
    if (datum.groupName() != "GPSInfo" || !isRational(datum.typeId())) {
        return false;
    }
    for (long i = 0; i < datum.count(); ++i) {
        if (fractionAt(datum.value(), i).denominator == 0.0) {
            return true;
        }
    }
    return false;
}

// Reads only application-record datasets named in kIPTCNames. Repeatable datasets collect into an
// array in store order; a non-repeatable one keeps the last value met. A non-array value already
// under a repeatable key is replaced by a fresh array.
void addIptcToProperties(const Exiv2::IptcData& iptc, ImageProperties& properties) {
    // Exiv2 names the texts' encoding: UTF-8 by the envelope's 1:90 dataset or because every text
    // is valid UTF-8 ("ASCII" when all are plain ASCII); none leaves ISO 8859-1, the IIM default.
    const char* charset = iptc.detectCharset();
    const bool latin1 = charset == nullptr;
    for (const Exiv2::Iptcdatum& datum : iptc) {
        if (datum.record() != Exiv2::IptcDataSets::application2) {
            continue;
        }
        const std::string_view key = renamed(kIPTCNames, datum.tagName(), true);
        if (key.empty()) {
            continue;
        }
        // When a charset is named, textAsUTF8 still converts any single text that is not valid
        // UTF-8.
        std::string text = latin1 ? latin1ToUTF8(datum.toString()) : textAsUTF8(datum.toString());
        ImageProperties& group = properties.groupForUpdate(kPropIPTCDictionary);
        if (Exiv2::IptcDataSets::dataSetRepeatable(datum.tag(), datum.record())) {
            auto it = group.find(key);
            if (it == group.end() || it->second.asArray() == nullptr) {
                it = group.insert_or_assign(std::string(key), PropertyValue(PropertyArray{})).first;
            }
            // The branch above guarantees an array here, so std::get cannot throw.
            std::get<PropertyArray>(it->second.storage()).emplace_back(std::move(text));
        } else {
            group[std::string(key)] = PropertyValue(std::move(text));
        }
    }
}

// {TIFF} keys must be listed and not structural; {Exif} keys are renamed back and skipped or
// pointer tags refused; {GPS} keys take their table name or regain the prefix, so "Latitude" gives
// "Exif.GPSInfo.GPSLatitude" and "Differental" gives "Exif.GPSInfo.GPSDifferential". {Exif} and
// {GPS} names are not checked against Exiv2's tags here; setExifFromProperty does that. An empty
// key or any other group gives none.
std::optional<std::string> exifKeyForProperty(std::string_view groupKey, std::string_view key) {
    if (key.empty()) {
        return std::nullopt;
    }
    if (groupKey == kPropTIFFDictionary) {
        if (!contains(kTIFFTags, key) || contains(kTIFFStructureKeys, key)) {
            return std::nullopt;
        }
        return "Exif.Image." + std::string(key);
    }
    if (groupKey == kPropExifDictionary) {
        const std::string_view tag = renamed(kExifRenames, key, false);
        const std::string name(tag.empty() ? key : tag);
        if (contains(kExifSkipped, name) || name == "ExifTag" || name == "GPSTag") {
            return std::nullopt;
        }
        return "Exif.Photo." + name;
    }
    if (groupKey == kPropGPSDictionary) {
        const std::string_view tag = renamed(kGPSRenames, key, false);
        return "Exif.GPSInfo." + (tag.empty() ? "GPS" + std::string(key) : std::string(tag));
    }
    return std::nullopt;
}

// True only when the tag is known, the value converts to the tag's default type and Exiv2 accepts
// it; the property's own type plays no part in choosing the Exif type. An entry already under the
// key is replaced, and Exiv2 exceptions, such as for a key it cannot parse, become false.
bool setExifFromProperty(Exiv2::ExifData& exif, std::string_view groupKey, std::string_view key,
                         const PropertyValue& value) {
    const auto exifKey = exifKeyForProperty(groupKey, key);
    if (!exifKey) {
        return false;
    }
    try {
        const Exiv2::ExifKey parsed(*exifKey);
        if (parsed.tagName().rfind("0x", 0) == 0) {
            return false;  // not a tag Exiv2 knows by this name
        }
        auto converted = makeValue(parsed.defaultTypeId(), value, tagOfKey(*exifKey));
        if (!converted) {
            return false;
        }
        exif[*exifKey].setValue(converted.get());
        return true;
    } catch (...) {
        return false;
    }
}

// Groups are written in the fixed order {TIFF}, {Exif}, {GPS}, and a key that cannot be written is
// skipped silently. The top-level orientation property is not read, only the one in {TIFF}.
Exiv2::ExifData exifDataFromProperties(const ImageProperties& properties) {
    Exiv2::ExifData exif;
    for (std::string_view groupKey : {kPropTIFFDictionary, kPropExifDictionary, kPropGPSDictionary}) {
        if (const ImageProperties* group = properties.group(groupKey)) {
            for (const auto& [key, value] : *group) {
                (void)setExifFromProperty(exif, groupKey, key, value);
            }
        }
    }
    return exif;
}

// Each property becomes one dataset per text: a number is formatted and an array keeps only its
// text elements, so repeatable datasets come back as repeats. A text Exiv2 cannot read is dropped
// alone, but an exception drops the rest of that key's texts.
Exiv2::IptcData iptcDataFromProperties(const ImageProperties& properties) {
    Exiv2::IptcData iptc;
    const ImageProperties* group = properties.group(kPropIPTCDictionary);
    if (group == nullptr) {
        return iptc;
    }
    for (const auto& [key, value] : *group) {
        const std::string_view dataset = renamed(kIPTCNames, key, false);
        if (dataset.empty()) {
            continue;
        }
        std::vector<std::string> texts;
        if (const std::string* text = value.asText()) {
            texts.push_back(*text);
        } else if (auto n = value.asNumber()) {
            texts.push_back(formatNumber(*n));
        } else if (const PropertyArray* array = value.asArray()) {
            for (const PropertyValue& element : *array) {
                if (const std::string* elementText = element.asText()) {
                    texts.push_back(*elementText);
                }
            }
        }
        try {
            const Exiv2::IptcKey iptcKey("Iptc.Application2." + std::string(dataset));
            for (const std::string& text : texts) {
                auto v =
                    Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(iptcKey.tag(), iptcKey.record()));
                if (v->read(text) == 0) {
                    iptc.add(iptcKey, v.get());
                }
            }
        } catch (...) {
            // A dataset Exiv2 refuses is left out.
        }
    }
    declareIptcUTF8(iptc);
    return iptc;
}

// Does nothing for a store without application-record datasets. ModelVersion is added only when
// absent, while CharacterSet is always overwritten, replacing whatever character set the store
// named before.
void declareIptcUTF8(Exiv2::IptcData& iptc) {
    const bool holdsTexts = std::any_of(iptc.begin(), iptc.end(), [](const Exiv2::Iptcdatum& datum) {
        return datum.record() == Exiv2::IptcDataSets::application2;
    });
    if (!holdsTexts) {
        return;
    }
    // The envelope record begins with its version (1:00) wherever it is used.
    if (iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.ModelVersion")) == iptc.end()) {
        iptc["Iptc.Envelope.ModelVersion"] = static_cast<std::uint16_t>(4);
    }
    iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");
}

}  // namespace ketro::metadata_detail
