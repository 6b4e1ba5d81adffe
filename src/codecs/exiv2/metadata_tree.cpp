/*
 * Keeps a file's metadata as one XMP store, filled from the source's own XMP and from what its
 * Exif and IPTC convert to, and records edits made through image properties both in that XMP and
 * as pending Exif and IPTC edits. fromSource builds the tree; setValueMatchingImageProperty,
 * removePath and removeLocation change it; xmpPacket serialises it; mergeInto writes it over an
 * output's Exif, IPTC and XMP stores. Callers name entries by path ("dc:title"), which pathOfKey
 * and keyOfPath convert to and from Exiv2 keys ("Xmp.dc.title"). The removesLocation_ flag set by
 * removeLocation makes mergeInto also strip location data from the output's own stores.
 */
#include "codecs/exiv2/metadata_tree.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "codecs/exiv2/exif_property_mapping.h"
#include "codecs/exiv2/exiv2_setup.h"
#include "platform/file_extension.h"

namespace ketro {
namespace {

// XMP tags that describe the source's pixels; a processed output has its own.
constexpr std::array<std::string_view, 13> kSourceStructureKeys = {"Xmp.tiff.ImageWidth",
                                                                   "Xmp.tiff.ImageLength",
                                                                   "Xmp.tiff.BitsPerSample",
                                                                   "Xmp.tiff.Compression",
                                                                   "Xmp.tiff.PhotometricInterpretation",
                                                                   "Xmp.tiff.SamplesPerPixel",
                                                                   "Xmp.tiff.PlanarConfiguration",
                                                                   "Xmp.tiff.YCbCrSubSampling",
                                                                   "Xmp.tiff.YCbCrPositioning",
                                                                   "Xmp.exif.PixelXDimension",
                                                                   "Xmp.exif.PixelYDimension",
                                                                   "Xmp.tiff.NativeDigest",
                                                                   "Xmp.exif.NativeDigest"};

// The Exif GPS paths removed after the word test, in this order.
constexpr std::array<std::string_view, 16> kFixedGPSPaths = {
    "exif:GPSLatitude",        "exif:GPSLongitude",    "exif:GPSAltitude",  "exif:GPSAltitudeRef",
    "exif:GPSLatitudeRef",     "exif:GPSLongitudeRef", "exif:GPSTimeStamp", "exif:GPSDateStamp",
    "exif:GPSStatus",          "exif:GPSSpeed",        "exif:GPSSpeedRef",  "exif:GPSImgDirection",
    "exif:GPSImgDirectionRef", "exif:GPSDOP",          "exif:GPSMapDatum",  "exif:GPSVersionID"};

// The IPTC dataset that carries each text property an edit sets.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kIptcOfTIFFText = {{
    {kPropTIFFArtist, "Iptc.Application2.Byline"},
    {kPropTIFFCopyright, "Iptc.Application2.Copyright"},
    {kPropTIFFImageDescription, "Iptc.Application2.Caption"},
}};

// Whether `key` is `base` or lies below it (an array item or a struct field).
bool isAtOrBelow(std::string_view key, std::string_view base) {
    // Key "Xmp.dc.subject[1]" lies below base "Xmp.dc.subject", but "Xmp.dc.subjectX" only shares
    // the prefix and fails the next-character test, so a property whose name extends another's is
    // not removed with it.
    if (key.size() < base.size() || key.substr(0, base.size()) != base) {
        return false;
    }
    return key.size() == base.size() || key[base.size()] == '[' || key[base.size()] == '/';
}

template <typename Store>
void eraseWhere(Store& store, auto predicate) {
    // erase returns the element after the erased one, so the iterator advances only when nothing
    // was erased; advancing after an erase would skip an element.
    for (auto it = store.begin(); it != store.end();) {
        if (predicate(it->key())) {
            it = store.erase(it);
        } else {
            ++it;
        }
    }
}

void eraseXmpAtOrBelow(Exiv2::XmpData& xmp, std::string_view key) {
    eraseWhere(xmp, [&](const std::string& k) { return isAtOrBelow(k, key); });
}

// The top-level property of an XMP key: the key without its array index or struct field.
std::string topLevelKey(const std::string& key) {
    // With neither "[" nor "/" present, find_first_of gives npos and substr keeps the whole key;
    // "Xmp.dc.title[1]" gives "Xmp.dc.title".
    return key.substr(0, key.find_first_of("[/"));
}

// Adds the properties of `legacy` that `xmp` does not hold at all (whole, with every array item and
// struct field); a property `xmp` holds is left as it is.
void addMissingProperties(Exiv2::XmpData& xmp, const Exiv2::XmpData& legacy) {
    // The set is filled before anything is added and never updated, so every item of a legacy
    // array is added, not only its first one.
    std::set<std::string> present;
    for (const Exiv2::Xmpdatum& datum : xmp) {
        present.insert(topLevelKey(datum.key()));
    }
    for (const Exiv2::Xmpdatum& datum : legacy) {
        if (present.count(topLevelKey(datum.key())) == 0) {
            xmp.add(datum);
        }
    }
}

// An ASCII tag holding nothing but spaces (cameras fill ImageDescription so): no value to carry.
bool isBlankText(const Exiv2::Exifdatum& datum) {
    if (datum.typeId() != Exiv2::asciiString) {
        return false;
    }
    const std::string text = datum.toString();
    // The explicit length 5 keeps the NUL in the set of blank characters; an empty text also
    // counts as blank, since the search then finds nothing.
    return text.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string::npos;
}

// The XMP converted from the legacy blocks with every text valid UTF-8: Exiv2 copies a text that
// is not what its block declares (Latin-1 bytes in IPTC declared UTF-8, an Exif text or comment in
// a code page) unchanged, and one such text fails the whole packet when it is serialised.
void readInvalidTextsAsLatin1(Exiv2::XmpData& xmp) {
    const auto repaired = [](std::string& text) {
        std::string valid = metadata_detail::textAsUTF8(text);
        const bool changed = valid != text;
        text = std::move(valid);
        return changed;
    };
    for (Exiv2::Xmpdatum& datum : xmp) {
        // Repairs are made on a clone, and the datum takes it only when a text changed, so an
        // untouched value is left as it was.
        auto cloned = datum.value().clone();
        std::unique_ptr<Exiv2::Value> copy(cloned.release());
        bool changed = false;
        if (auto* text = dynamic_cast<Exiv2::XmpTextValue*>(copy.get())) {
            changed = repaired(text->value_);
        } else if (const auto* array = dynamic_cast<const Exiv2::XmpArrayValue*>(copy.get())) {
            // An array is rebuilt with the same array type from its items read as strings, one
            // read per item, because its items cannot be edited in place.
            auto items = std::make_unique<Exiv2::XmpArrayValue>(array->typeId());
            for (long i = 0; i < array->count(); ++i) {
                std::string item = array->toString(i);
                changed = repaired(item) || changed;
                items->read(item);
            }
            copy = std::move(items);
        } else if (auto* alternatives = dynamic_cast<Exiv2::LangAltValue*>(copy.get())) {
            for (auto& entry : alternatives->value_) {
                changed = repaired(entry.second) || changed;
            }
        }
        if (changed) {
            datum.setValue(copy.get());
        }
    }
}

// The IPTC creation date (2:55) with its time (2:60), which Exiv2 does not convert, as
// photoshop:DateCreated ("2017-06-27T11:52:32+05:30").
void addIptcCreationDate(const Exiv2::IptcData& iptc, Exiv2::XmpData& fromIptc) {
    const Exiv2::XmpKey target("Xmp.photoshop.DateCreated");
    const auto date = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.DateCreated"));
    // A date that Exiv2 already converted is left as it is; nothing is added then.
    if (date == iptc.end() || fromIptc.findKey(target) != fromIptc.end()) {
        return;
    }
    const auto* day = dynamic_cast<const Exiv2::DateValue*>(&date->value());
    // A year of 0 is taken as no date, so nothing is added.
    if (day == nullptr || day->getDate().year == 0) {
        return;
    }
    std::string text = date->toString();
    const auto time = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.TimeCreated"));
    if (time != iptc.end() && dynamic_cast<const Exiv2::TimeValue*>(&time->value()) != nullptr) {
        // The time is joined with "T" only when 2:60 holds a time value; otherwise the date stands
        // alone.
        text += "T" + time->toString();
    }
    Exiv2::XmpTextValue value(text);
    fromIptc.add(target, &value);
}

}  // namespace

MetadataTree MetadataTree::fromSource(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                                      const Exiv2::XmpData& xmp) {
    ensureExiv2Initialised();
    MetadataTree tree;
    tree.xmp_ = xmp;
    Exiv2::ExifData carried;
    // Only IFD0 ("Image"), Exif ("Photo") and GPS tags are carried; every other group, ASCII texts
    // of blanks only and 0/0 GPS values are dropped before conversion.
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        if ((group == "Image" || group == "Photo" || group == "GPSInfo") && !isBlankText(datum) &&
            !metadata_detail::isUndefinedGPSValue(datum)) {
            carried.add(datum);
        }
    }
    Exiv2::XmpData fromExif;
    try {
        metadata_detail::copyExifToXmp(carried, fromExif);
    } catch (...) {
        // Exif that does not convert stays out of the tree.
    }
    // Exiv2 puts the capture date under photoshop:DateCreated only; keep it under its Exif name too.
    const auto original = carried.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
    // The copy is made only when the Exif held DateTimeOriginal, the conversion produced
    // photoshop:DateCreated and exif:DateTimeOriginal is still absent, so an existing value is
    // never overwritten.
    const auto created = fromExif.findKey(Exiv2::XmpKey("Xmp.photoshop.DateCreated"));
    if (original != carried.end() && created != fromExif.end() &&
        fromExif.findKey(Exiv2::XmpKey("Xmp.exif.DateTimeOriginal")) == fromExif.end()) {
        Exiv2::XmpTextValue date(created->toString());
        fromExif.add(Exiv2::XmpKey("Xmp.exif.DateTimeOriginal"), &date);
    }
    Exiv2::XmpData fromIptc;
    try {
        Exiv2::copyIptcToXmp(iptc, fromIptc);
    } catch (...) {
        // Likewise for IPTC.
    }
    addIptcCreationDate(iptc, fromIptc);
    // Only the converted legacy stores are repaired; the source's own XMP in tree.xmp_ is not
    // touched by this step.
    readInvalidTextsAsLatin1(fromExif);
    readInvalidTextsAsLatin1(fromIptc);
    // The source's XMP stands as written: it is the full copy (any length, any script), while the
    // legacy blocks may be cut to their datasets' lengths, in another encoding, or left behind by a
    // program that did not keep them in step. They only fill in the properties the XMP lacks, Exif
    // before IPTC.
    addMissingProperties(tree.xmp_, fromExif);
    // Exif goes first, so when both legacy blocks yield the same property the Exif one stays,
    // since the IPTC one then counts as present.
    addMissingProperties(tree.xmp_, fromIptc);
    // Structure keys are erased after merging, so they go whether they came from the source XMP or
    // from converted Exif.
    for (std::string_view key : kSourceStructureKeys) {
        eraseXmpAtOrBelow(tree.xmp_, key);
    }
    return tree;
}

std::size_t MetadataTree::count() const noexcept {
    return static_cast<std::size_t>(xmp_.count());
}

bool MetadataTree::contains(std::string_view path) const {
    // Unlike text, which needs the exact key, this matches below the path too, so a struct or
    // array path counts as contained when any of its fields or items is.
    const std::string key = keyOfPath(path);
    return std::any_of(xmp_.begin(), xmp_.end(),
                       [&](const Exiv2::Xmpdatum& datum) { return isAtOrBelow(datum.key(), key); });
}

std::optional<std::string> MetadataTree::text(std::string_view path) const {
    const std::string key = keyOfPath(path);
    for (const Exiv2::Xmpdatum& datum : xmp_) {
        if (datum.key() == key) {
            return datum.toString();
        }
    }
    return std::nullopt;
}

std::vector<std::string> MetadataTree::paths() const {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(xmp_.count()));
    for (const Exiv2::Xmpdatum& datum : xmp_) {
        out.push_back(pathOfKey(datum.key()));
    }
    return out;
}

void MetadataTree::convertExifEditsToXmp(const Exiv2::ExifData& edits) {
    metadata_detail::copyExifToXmp(edits, xmp_);
    // Digests written by the conversion are removed, matching fromSource, so the tree does not
    // hold them.
    eraseXmpAtOrBelow(xmp_, "Xmp.tiff.NativeDigest");
    eraseXmpAtOrBelow(xmp_, "Xmp.exif.NativeDigest");
}

bool MetadataTree::setValueMatchingImageProperty(std::string_view groupKey, std::string_view key,
                                                 const PropertyValue& value) {
    ensureExiv2Initialised();
    // Artist ["A", "B"] becomes the Exif text "A; B", while dc:creator gets two items and IPTC two
    // Byline datasets; elements that are not texts are skipped, and with no names at all the call
    // returns false having changed nothing.
    const bool isArtist = groupKey == kPropTIFFDictionary && key == kPropTIFFArtist;
    std::vector<std::string> artists;
    PropertyValue exifValue = value;
    if (isArtist) {
        if (const std::string* single = value.asText()) {
            artists.push_back(*single);
        } else if (const PropertyArray* array = value.asArray()) {
            for (const PropertyValue& element : *array) {
                if (const std::string* name = element.asText()) {
                    artists.push_back(*name);
                }
            }
        }
        if (artists.empty()) {
            return false;
        }
        std::string joined;
        for (const std::string& name : artists) {
            joined += (joined.empty() ? "" : "; ") + name;
        }
        exifValue = PropertyValue(joined);
    }
    try {
        Exiv2::ExifData single;
        if (!metadata_detail::setExifFromProperty(single, groupKey, key, exifValue)) {
            return false;
        }
        for (const Exiv2::Exifdatum& datum : single) {
            // operator[] creates the datum when the tag is new, so a later edit of the same tag
            // replaces the earlier value instead of adding a second.
            exifEdits_[datum.key()].setValue(&datum.value());
        }
        if (groupKey == kPropGPSDictionary) {
            // Coordinates convert to XMP together with their reference letters.
            Exiv2::ExifData gps;
            // Every GPS edit stored so far is converted again, so a coordinate edited earlier is
            // converted together with a reference letter edited now.
            for (const Exiv2::Exifdatum& datum : exifEdits_) {
                if (datum.groupName() == "GPSInfo") {
                    gps.add(datum);
                }
            }
            convertExifEditsToXmp(gps);
        } else {
            convertExifEditsToXmp(single);
        }
        if (isArtist) {
            // The old creator array is erased whole first, so a shorter list of names leaves no
            // stale items behind.
            eraseXmpAtOrBelow(xmp_, "Xmp.dc.creator");
            Exiv2::XmpArrayValue creators(Exiv2::xmpSeq);
            for (const std::string& name : artists) {
                creators.read(name);
            }
            xmp_.add(Exiv2::XmpKey("Xmp.dc.creator"), &creators);
        }
        if (groupKey == kPropTIFFDictionary) {
            for (const auto& [textKey, iptcKey] : kIptcOfTIFFText) {
                if (key != textKey) {
                    continue;
                }
                const Exiv2::IptcKey dataset{std::string(iptcKey)};
                // Earlier edits of this dataset are dropped first, so a repeated edit replaces
                // rather than appends.
                eraseWhere(iptcEdits_, [&](const std::string& k) { return k == dataset.key(); });
                // A text other than the artist yields one dataset, taken from the first Exif datum
                // set above.
                for (const std::string& text : isArtist ? artists : std::vector{single.begin()->toString()}) {
                    Exiv2::StringValue datasetValue(text);
                    iptcEdits_.add(dataset, &datasetValue);
                }
            }
        }
        return true;
    } catch (...) {
        // Any exception thrown while converting or storing the edit is reported as false.
        return false;
    }
}

void MetadataTree::removePath(std::string_view path) {
    eraseXmpAtOrBelow(xmp_, keyOfPath(path));
}

bool MetadataTree::isLocationPath(std::string_view path) {
    // Matching is by substring of the lower-cased path, so "exif:GPSLatitude" and the Exiv2 key
    // "Exif.GPSInfo.GPSLatitude" both match through "gps"; ":state" must end the path, so
    // "photoshop:State" matches but a name merely starting with "State" does not.
    const std::string lower = asciiLowerCase(path);
    for (std::string_view word : {"gps", "city", "country", "location", "province", "sublocation"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    constexpr std::string_view kState = ":state";
    return lower.size() >= kState.size() &&
           lower.compare(lower.size() - kState.size(), kState.size(), kState) == 0;
}

void MetadataTree::removeLocation() {
    std::vector<std::string> collected;
    // Paths are collected first and removed afterwards, because removing entries while iterating
    // xmp_ would break the loop.
    for (const Exiv2::Xmpdatum& datum : xmp_) {
        std::string path = pathOfKey(datum.key());
        if (isLocationPath(path)) {
            collected.push_back(std::move(path));
        }
    }
    for (const std::string& path : collected) {
        removePath(path);
    }
    for (std::string_view path : kFixedGPSPaths) {
        removePath(path);
    }
    eraseWhere(exifEdits_, [](const std::string& key) { return isLocationPath(key); });
    // The flag makes mergeInto strip location from the output's own stores as well, which the tree
    // does not hold.
    removesLocation_ = true;
}

std::optional<std::vector<std::uint8_t>> MetadataTree::xmpPacket() const {
    // An empty tree gives no packet rather than an empty one.
    if (xmp_.empty()) {
        return std::nullopt;
    }
    ensureExiv2Initialised();
    try {
        std::string packet;
        // A nonzero status or an empty result is treated as no packet, as is any exception.
        if (Exiv2::XmpParser::encode(packet, xmp_, Exiv2::XmpParser::useCompactFormat) != 0 ||
            packet.empty()) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(packet.begin(), packet.end());
    } catch (...) {
        return std::nullopt;
    }
}

void MetadataTree::mergeInto(Exiv2::ExifData& exif, Exiv2::IptcData& iptc, Exiv2::XmpData& xmp) const {
    // Replace whole tags (arrays and structs included) that the tree holds.
    std::set<std::string> topKeys;
    // Whole top-level properties are replaced: an output array of three items over which the tree
    // holds a one-item array ends with that one item, never a mix.
    for (const Exiv2::Xmpdatum& datum : xmp_) {
        topKeys.insert(topLevelKey(datum.key()));
    }
    eraseWhere(xmp, [&](const std::string& key) { return topKeys.count(topLevelKey(key)) != 0; });
    for (const Exiv2::Xmpdatum& datum : xmp_) {
        xmp.add(datum);
    }
    for (const Exiv2::Exifdatum& datum : exifEdits_) {
        exif[datum.key()].setValue(&datum.value());
    }
    // IPTC edits go only into an output that already carries application-record datasets; an
    // output without them gets no IPTC, and the UTF-8 declaration is written only after the edits
    // are in.
    const bool carriesIptc = std::any_of(iptc.begin(), iptc.end(), [](const Exiv2::Iptcdatum& datum) {
        return datum.record() == Exiv2::IptcDataSets::application2;
    });
    if (carriesIptc && !iptcEdits_.empty()) {
        // An edited text replaces every dataset of its kind, so no reader shows the old one.
        for (const Exiv2::Iptcdatum& edit : iptcEdits_) {
            eraseWhere(iptc, [&](const std::string& key) { return key == edit.key(); });
        }
        for (const Exiv2::Iptcdatum& edit : iptcEdits_) {
            iptc.add(edit);
        }
        metadata_detail::declareIptcUTF8(iptc);
    }
    // Thumbnail tags of the output's Exif are removed on every merge, whether or not location is
    // removed.
    eraseWhere(exif, [](const std::string& key) { return key.rfind("Exif.Thumbnail.", 0) == 0; });
    if (removesLocation_) {
        // Exif and IPTC keys are tested in their Exiv2 form, XMP keys after conversion to path
        // form, since isLocationPath's ":state" test needs the colon.
        eraseWhere(exif, [](const std::string& key) { return isLocationPath(key); });
        eraseWhere(iptc, [](const std::string& key) { return isLocationPath(key); });
        eraseWhere(xmp, [](const std::string& key) { return isLocationPath(pathOfKey(key)); });
        for (std::string_view path : kFixedGPSPaths) {
            eraseXmpAtOrBelow(xmp, keyOfPath(path));
        }
    }
}

// "Xmp.dc.subject[1]" gives "dc:subject[1]"; only the first dot becomes a colon, so any later dot
// is kept.
std::string MetadataTree::pathOfKey(std::string_view exiv2Key) {
    std::string_view rest = exiv2Key;
    if (rest.substr(0, 4) == "Xmp.") {
        rest.remove_prefix(4);
    }
    std::string path(rest);
    const auto dot = path.find('.');
    if (dot != std::string::npos) {
        path[dot] = ':';
    }
    return path;
}

// "dc:subject[1]" gives "Xmp.dc.subject[1]"; a colon is changed only when it comes before any "["
// or "/", so in "Creator/ns:Field" the field's colon stays and the key is "Xmp.Creator/ns:Field".
std::string MetadataTree::keyOfPath(std::string_view path) {
    std::string key = "Xmp." + std::string(path);
    const auto colon = key.find(':');
    const auto nested = key.find_first_of("[/");
    if (colon != std::string::npos && (nested == std::string::npos || colon < nested)) {
        key[colon] = '.';
    }
    return key;
}

}  // namespace ketro
