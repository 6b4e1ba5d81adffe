#include "codecs/encoding/output_metadata.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <new>

#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/exif_property_mapping.h"
#include "codecs/metadata/exiv2_setup.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_tree.h"

namespace ketro {

namespace {

/// States the output's own orientation, pixel size and resolution in `exif`, whatever the source
/// or the merged tree said.
void stateOutputFacts(Exiv2::ExifData& exif, const OutputFacts& facts) {
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(facts.width);
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(facts.height);
    for (const char* key :
         {"Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit"}) {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        if (found != exif.end()) {
            exif.erase(found);
        }
    }
    if (facts.dpi > 0.0f && std::isfinite(facts.dpi)) {
        // Rational with a denominator that keeps two decimals of the resolution.
        const auto numerator = static_cast<std::int32_t>(std::lround(std::min(facts.dpi, 65535.0f) * 100.0f));
        exif["Exif.Image.XResolution"] = Exiv2::URational(static_cast<std::uint32_t>(numerator), 100);
        exif["Exif.Image.YResolution"] = Exiv2::URational(static_cast<std::uint32_t>(numerator), 100);
        exif["Exif.Image.ResolutionUnit"] = static_cast<std::uint16_t>(2);
    }
}

}  // namespace

ImageProperties outputProperties(const ImageProperties* source, const OutputFacts& facts) {
    ImageProperties properties = source != nullptr ? *source : ImageProperties{};
    properties[std::string(kPropOrientation)] = 1;
    properties[std::string(kPropPixelWidth)] = std::int64_t{facts.width};
    properties[std::string(kPropPixelHeight)] = std::int64_t{facts.height};
    ImageProperties& tiff = properties.groupForUpdate(kPropTIFFDictionary);
    tiff[std::string(kPropTIFFOrientation)] = 1;
    ImageProperties& exif = properties.groupForUpdate(kPropExifDictionary);
    exif[std::string(kPropExifPixelXDimension)] = std::int64_t{facts.width};
    exif[std::string(kPropExifPixelYDimension)] = std::int64_t{facts.height};
    if (facts.dpi > 0.0f && std::isfinite(facts.dpi)) {
        const double dpi = facts.dpi;
        tiff[std::string(kPropTIFFXResolution)] = dpi;
        tiff[std::string(kPropTIFFYResolution)] = dpi;
        tiff[std::string(kPropTIFFResolutionUnit)] = 2;
        properties[std::string(kPropDPIWidth)] = dpi;
        properties[std::string(kPropDPIHeight)] = dpi;
    } else {
        tiff.erase(std::string(kPropTIFFXResolution));
        tiff.erase(std::string(kPropTIFFYResolution));
        tiff.erase(std::string(kPropTIFFResolutionUnit));
        properties.erase(std::string(kPropDPIWidth));
        properties.erase(std::string(kPropDPIHeight));
    }
    return properties;
}

std::optional<std::vector<std::uint8_t>> embedOutputMetadata(std::span<const std::uint8_t> file,
                                                             const EncodeSettings& settings,
                                                             const OutputFacts& facts, bool forceExif) {
    if (settings.exifProperties == nullptr && settings.imageMetadata == nullptr && !forceExif) {
        return std::nullopt;
    }
    ensureExiv2Initialised();
    try {
        const ImageProperties properties = outputProperties(settings.exifProperties.get(), facts);
        Exiv2::ExifData exif = metadata_detail::exifDataFromProperties(properties);
        Exiv2::IptcData iptc = metadata_detail::iptcDataFromProperties(properties);
        Exiv2::XmpData xmp;
        if (settings.imageMetadata != nullptr) {
            settings.imageMetadata->mergeInto(exif, iptc, xmp);
        }
        stateOutputFacts(exif, facts);
        Exiv2::ExifThumb(exif).erase();
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (image.get() == nullptr) {
            return std::nullopt;
        }
        image->readMetadata();
        image->setExifData(exif);
        if (!iptc.empty()) {
            image->setIptcData(iptc);
        }
        if (!xmp.empty()) {
            image->setXmpData(xmp);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            return std::nullopt;
        }
        const long size = io.size();
        if (size <= 0) {
            return std::nullopt;
        }
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf buffer = io.read(size);
        io.close();
        if (buffer.size_ != size) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace ketro
