#include "codecs/metadata/filter_image_properties.h"

#include <initializer_list>

namespace ketro {
namespace {

// Erases each listed key that is present in the group; a missing group, or a group value that is
// not a dictionary, leaves everything as it was.
void removeFromGroup(ImageProperties& properties, std::string_view groupKey,
                     std::initializer_list<std::string_view> keys) {
    const auto it = properties.find(groupKey);
    if (it == properties.end()) {
        return;
    }
    if (ImageProperties* group = it->second.asDictionary()) {
        for (std::string_view key : keys) {
            if (const auto found = group->find(key); found != group->end()) {
                group->erase(found);
            }
        }
    }
}

// Erases a whole top-level entry, such as a group, when present.
void removeKey(ImageProperties& properties, std::string_view key) {
    if (const auto found = properties.find(key); found != properties.end()) {
        properties.erase(found);
    }
}

}  // namespace

ImageProperties filterImageProperties(const ImageProperties& properties, bool keepLocation, bool keepExif,
                                      bool keepLens, bool keepDates, bool keepCopyright) {
    ImageProperties result = properties;
    if (!keepLocation) {
        removeKey(result, kPropGPSDictionary);
        removeFromGroup(result, kPropIPTCDictionary,
                        {kPropIPTCContentLocationCode, kPropIPTCContentLocationName, kPropIPTCCity,
                         kPropIPTCSubLocation, kPropIPTCProvinceState, kPropIPTCCountryPrimaryLocationCode,
                         kPropIPTCCountryPrimaryLocationName});
    }
    if (!keepExif) {
        removeKey(result, kPropExifDictionary);
    }
    // When keepExif is false the {Exif} group is already gone, so this removal and the lens
    // removal find nothing; they only matter when Exif is kept.
    if (!keepDates) {
        removeFromGroup(result, kPropExifDictionary, {kPropExifDateTimeOriginal, kPropExifDateTimeDigitized});
    }
    if (!keepLens) {
        removeFromGroup(result, kPropExifDictionary,
                        {kPropExifLensMake, kPropExifLensModel, kPropExifLensSpecification});
    }
    if (!keepCopyright) {
        removeFromGroup(result, kPropIPTCDictionary, {kPropIPTCCopyrightNotice});
        removeFromGroup(result, kPropTIFFDictionary, {kPropTIFFCopyright});
    }
    return result;
}

}  // namespace ketro
