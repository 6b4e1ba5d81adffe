// The values of a source's Exif and IPTC as every output carries them: Exif numbers of their true
// types (unsigned RATIONAL, signed SRATIONAL, LONG) through the property dictionary, the edited
// tree and every kind of output block; legacy texts that are not what their block declares; every
// IPTC dataset. Each output is read back with Exiv2.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/container_metadata.h"
#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/exif_property_mapping.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/filter_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro::legacy_values_test {
namespace {

using test::ScratchFolder;

/// A small JPEG whose metadata `fill` sets with Exiv2.
std::filesystem::path makeSource(const ScratchFolder& folder, const std::string& name,
                                 const std::function<void(Exiv2::Image&)>& fill) {
    // The metadata is read before `fill` runs, so the fill adds to what makeJPEG wrote;
    // writeMetadata then stores the result back under the same path.
    const auto path = folder / name;
    EXPECT_TRUE(test::makeJPEG(path));
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    fill(*image);
    image->writeMetadata();
    return path;
}

/// The three stores of one output.
struct Blocks {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;

    Blocks() = default;
    // Copies the three stores out of the image, so they outlive the image handle.
    explicit Blocks(const std::filesystem::path& path) {
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        exif = image->exifData();
        iptc = image->iptcData();
        xmp = image->xmpData();
    }
    /// The blocks of a container's Exif payload and XMP packet (HEIC, WebP, AVIF, JPEG XL).
    Blocks(const std::vector<std::uint8_t>& exifPayload, const std::vector<std::uint8_t>& xmpPacket) {
        // An empty payload or packet leaves that store empty, so its lookups give empty strings
        // and the checks fail on values rather than on decoding.
        if (!exifPayload.empty()) {
            Exiv2::ExifParser::decode(exif, exifPayload.data(), static_cast<long>(exifPayload.size()));
        }
        if (!xmpPacket.empty()) {
            // The packet bytes are copied into a string, the form XmpParser::decode takes.
            Exiv2::XmpParser::decode(xmp, std::string(xmpPacket.begin(), xmpPacket.end()));
        }
    }

    [[nodiscard]] std::string exifText(const std::string& key) const {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        return found == exif.end() ? std::string() : found->toString();
    }
    [[nodiscard]] std::string xmpText(const std::string& key) const {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        return found == xmp.end() ? std::string() : found->toString();
    }
    // Every dataset with the key, in stored order; empty when the key is absent.
    [[nodiscard]] std::vector<std::string> iptcTexts(const std::string& key) const {
        std::vector<std::string> texts;
        for (const Exiv2::Iptcdatum& datum : iptc) {
            if (datum.key() == key) {
                texts.push_back(datum.toString());
            }
        }
        return texts;
    }
};

/// One way an output gets its metadata, as a conversion gives it.
struct OutputKind {
    // Labels failures, and lets a test choose which kinds it checks IPTC in.
    const char* name;
    // Turns the filtered properties and the edited tree into the read-back stores of one output.
    std::function<Blocks(const ScratchFolder&, const ImageProperties&, const MetadataTree&)> make;
};

/// An output file written by ImageMagick (`extension`: jpg, png or tif), then given the metadata.
Blocks embedIntoFile(const ScratchFolder& folder, const std::string& extension,
                     const ImageProperties& properties, const MetadataTree& tree) {
    // Each call writes to out.<extension>, so a later call of the same kind overwrites the earlier
    // output.
    const auto output = folder / ("out." + extension);
    EXPECT_TRUE(test::run({"convert", "-size", "16x8", "xc:gray", "-strip", output.string()}));
    // A TIFF is rewritten in place with the public.tiff type and a geometry of 0 and 0 rather than
    // the canvas size; JPEG and PNG go through embedOutputMetadata.
    if (extension == "tif") {
        EXPECT_TRUE(
            rewriteMetadataInPlace(output, tree, "public.tiff", &properties, ExifOutputGeometry{0, 0, 72.0}));
    } else {
        EXPECT_TRUE(embedOutputMetadata(output, &properties, &tree, ExifOutputGeometry{16, 8, 72.0}));
    }
    return Blocks(output);
}

std::vector<OutputKind> outputKinds() {
    return {
        {"JPEG", [](auto& f, auto& p, auto& t) { return embedIntoFile(f, "jpg", p, t); }},
        {"PNG", [](auto& f, auto& p, auto& t) { return embedIntoFile(f, "png", p, t); }},
        {"TIFF", [](auto& f, auto& p, auto& t) { return embedIntoFile(f, "tif", p, t); }},
        // WebP, AVIF and JPEG XL take an Exif payload and the tree's packet.
        {"blobs",
         [](auto&, auto& p, auto& t) {
             // value_or gives an empty vector when the blob or the packet is missing, so the
             // Blocks constructor leaves that store empty.
             return Blocks(
                 makeExifBlob(p, ExifOutputGeometry{16, 8, 72.0}).value_or(std::vector<std::uint8_t>{}),
                 t.xmpPacket().value_or(std::vector<std::uint8_t>{}));
         }},
        {"HEIC",
         [](auto&, auto& p, auto& t) {
             // The container metadata comes back as Exif and XMP byte vectors, decoded in the same
             // way as the blobs.
             const MetadataBlocks blocks = makeContainerMetadata(p, &t, ExifOutputGeometry{16, 8, 72.0});
             return Blocks(blocks.exif, blocks.xmp);
         }},
    };
}

/// What a conversion hands an encoder for `source`: its filtered properties and its edited tree.
struct SourceMetadata {
    ImageProperties properties;
    MetadataTree tree;
};

// After a failed read, an empty SourceMetadata is returned, and the EXPECTs have recorded the
// failure.
SourceMetadata readSource(const std::filesystem::path& source, const MetadataSettings& settings = {}) {
    const auto properties = readImageProperties(source);
    const auto tree = copyEditedXMPMetadata(source, settings);
    EXPECT_TRUE(properties.has_value());
    EXPECT_TRUE(tree.has_value());
    if (!properties || !tree) {
        return {};
    }
    // GPS is kept unless the settings remove it; the other four flags are passed as true.
    ImageProperties filtered =
        filterImageProperties(*properties, !settings.removeGPS, true, true, true, true);
    // The texts edited in, as a conversion puts them into the properties too.
    for (const auto& [key, text] :
         {std::pair{kPropTIFFCopyright, &settings.copyright}, std::pair{kPropTIFFArtist, &settings.author},
          std::pair{kPropTIFFImageDescription, &settings.caption}}) {
        // Only a non-empty edit is written, so an empty setting leaves the source's TIFF text in
        // place.
        if (!text->empty()) {
            // The edited text replaces any value already under that key in the TIFF group.
            filtered.groupForUpdate(kPropTIFFDictionary)[std::string(key)] = *text;
        }
    }
    return {std::move(filtered), *tree};
}

// A phone's GPS seconds over 10^8 (25.64660003"), numerators of 2^31 and more, a negative SRATIONAL
// and a LONG above 2^31.
std::filesystem::path makeLargeNumbersSource(const ScratchFolder& folder) {
    return makeSource(folder, "numbers.jpg", [](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        exif["Exif.Image.Make"] = "Maker";
        Exiv2::URationalValue latitude;
        // Seconds 2564660003/100000000 = 25.64660003, with a numerator above 2^31 = 2147483648
        // that still fits an unsigned 32-bit RATIONAL.
        latitude.read("47/1 12/1 2564660003/100000000");
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        Exiv2::URationalValue longitude;
        // 3000000000/100000000 = 30 seconds, so the longitude is 8 + 30/60 + 30/3600 degrees,
        // west.
        longitude.read("8/1 30/1 3000000000/100000000");
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&longitude);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "W";
        // 4294967295 is 2^32 − 1, the largest unsigned 32-bit numerator.
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(4294967295U, 1);
        // 3000000000/1000000 = 3000 exactly.
        exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(3000000000U, 1000000);
        exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(-1, 3);
        // A LONG above 2^31, so reading it as signed 32-bit would turn it negative.
        exif["Exif.Photo.ISOSpeed"] = std::uint32_t{4000000000U};
    });
}

TEST(ExifNumbers, PropertiesReadRationalsAndLongsAsTheirTypesSay) {
    ScratchFolder folder;
    const auto properties = readImageProperties(makeLargeNumbersSource(folder));
    ASSERT_TRUE(properties.has_value());
    // 47 + 12/60 + 25.64660003/3600 = 47.20712405556; value_or(0.0) turns a missing value into a
    // failed comparison.
    EXPECT_NEAR(properties->number(kPropGPSDictionary, kPropGPSLatitude).value_or(0.0),
                47.0 + 12.0 / 60.0 + 25.64660003 / 3600.0, 1e-12);
    EXPECT_NEAR(properties->number(kPropGPSDictionary, kPropGPSLongitude).value_or(0.0),
                8.0 + 30.0 / 60.0 + 30.0 / 3600.0, 1e-12);
    EXPECT_EQ(properties->number(kPropGPSDictionary, kPropGPSAltitude), 3000.0);
    EXPECT_EQ(properties->number(kPropExifDictionary, "ExposureTime"), 4294967295.0);
    EXPECT_NEAR(properties->number(kPropExifDictionary, "ExposureBiasValue").value_or(0.0), -1.0 / 3.0,
                1e-12);
    EXPECT_EQ(properties->number(kPropExifDictionary, "ISOSpeed"), 4000000000.0);
}

TEST(ExifNumbers, EveryOutputCarriesTheSourcesNumbersExactly) {
    ScratchFolder folder;
    const SourceMetadata source = readSource(makeLargeNumbersSource(folder));
    for (const OutputKind& kind : outputKinds()) {
        SCOPED_TRACE(kind.name);
        const Blocks out = kind.make(folder, source.properties, source.tree);
        // The seconds keep the source's exact fraction, while the longitude's 3000000000/100000000
        // is expected reduced to 30/1; both carry the same numbers.
        EXPECT_EQ(out.exifText("Exif.GPSInfo.GPSLatitude"), "47/1 12/1 2564660003/100000000");
        EXPECT_EQ(out.exifText("Exif.GPSInfo.GPSLongitude"), "8/1 30/1 30/1");
        // 3000/1 rather than the source's 3000000000/1000000, with the same value.
        EXPECT_EQ(out.exifText("Exif.GPSInfo.GPSAltitude"), "3000/1");
        EXPECT_EQ(out.exifText("Exif.Photo.ExposureTime"), "4294967295/1");
        EXPECT_EQ(out.exifText("Exif.Photo.ExposureBiasValue"), "-1/3");
        EXPECT_EQ(out.exifText("Exif.Photo.ISOSpeed"), "4000000000");
        // The XMP derived from the Exif: degrees and decimal minutes.
        EXPECT_EQ(out.xmpText("Xmp.exif.GPSLatitude"), "47,12.4274433N");
        // The minutes are 30 + 30/60 = 30.5, followed by the W ref.
        EXPECT_EQ(out.xmpText("Xmp.exif.GPSLongitude"), "8,30.5000000W");
        EXPECT_EQ(out.xmpText("Xmp.exif.ExposureTime"), "4294967295/1");
    }
}

TEST(ExifNumbers, ANumberIsWrittenAsTheClosestRationalItsTypeHolds) {
    struct Case {
        const char* key;  // {Exif} key: ExposureTime is a RATIONAL, ExposureBiasValue an SRATIONAL
        double value;
        const char* expected;  // none: only the closeness is checked
    };
    // A value beyond the type's range is expected clamped: 5e9 to 4294967295/1, −2 in the unsigned
    // type to 0/1, and 3e9 in the signed type to 2147483647/1 = 2^31 − 1.
    const Case cases[] = {
        {"ExposureTime", 1.0 / 3.0, "1/3"},
        {"ExposureTime", 3000000000.0, "3000000000/1"},
        {"ExposureTime", 4294967295.0, "4294967295/1"},
        {"ExposureTime", 5e9, "4294967295/1"},
        {"ExposureTime", -2.0, "0/1"},
        {"ExposureTime", 0.1234567891234, nullptr},
        {"ExposureTime", 123456.789012345, nullptr},
        {"ExposureBiasValue", -1.0 / 3.0, "-1/3"},
        {"ExposureBiasValue", 3e9, "2147483647/1"},
        {"ExposureBiasValue", -0.7071067811865476, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + metadata_detail::formatNumber(c.value));
        ImageProperties properties;
        // Only this one Exif value is set, and makeExifBlob puts it under Exif.Photo, where it is
        // read back below.
        properties.groupForUpdate(kPropExifDictionary)[c.key] = c.value;
        const auto blob = makeExifBlob(properties, ExifOutputGeometry{16, 8, 72.0});
        ASSERT_TRUE(blob.has_value());
        // No XMP packet is given, so only the Exif store is filled.
        const Blocks out(*blob, {});
        const auto datum = out.exif.findKey(Exiv2::ExifKey(std::string("Exif.Photo.") + c.key));
        ASSERT_NE(datum, out.exif.end());
        if (c.expected != nullptr) {
            EXPECT_EQ(datum->toString(), c.expected);
        } else {
            // The fraction must lie within 1e-12 of the value relative to its size, or absolutely
            // below 1: 123456.789012345 allows about 1.2e-7.
            const auto f = metadata_detail::fractionAt(datum->value(), 0);
            EXPECT_NEAR(f.numerator / f.denominator, c.value, 1e-12 * std::max(1.0, std::abs(c.value)));
        }
    }
}

TEST(ExifNumbers, AnEditedPositionReachesTheTreeExactly) {
    MetadataTree tree;
    const double latitude = 47.0 + 12.0 / 60.0 + 25.64660003 / 3600.0;
    // The ref gives the N at the end of the XMP text below.
    ASSERT_TRUE(
        tree.setValueMatchingImageProperty(kPropGPSDictionary, kPropGPSLatitudeRef, PropertyValue("N")));
    ASSERT_TRUE(
        tree.setValueMatchingImageProperty(kPropGPSDictionary, kPropGPSLatitude, PropertyValue(latitude)));
    EXPECT_EQ(tree.text("exif:GPSLatitude"), "47,12.4274433N");
    // exifEdits is expected to hold the source's exact fraction for the seconds, not a rounded
    // one.
    const auto edit = tree.exifEdits().findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"));
    ASSERT_NE(edit, tree.exifEdits().end());
    EXPECT_EQ(edit->toString(), "47/1 12/1 2564660003/100000000");
}

TEST(ExifNumbers, ExiftoolReadsThePositionOfEveryFileOutput) {
    if (!test::run({"exiftool", "-ver"})) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    ScratchFolder folder;
    const SourceMetadata source = readSource(makeLargeNumbersSource(folder));
    for (const char* extension : {"jpg", "png", "tif"}) {
        SCOPED_TRACE(extension);
        (void)embedIntoFile(folder, extension, source.properties, source.tree);
        // The Exif gives 47 + 12/60 + 25.64660003/3600 = 47.2071240555639, while the XMP's
        // minutes, kept to seven decimals, give 47 + 12.4274433/60 = 47.207124055.
        EXPECT_EQ(test::exiftoolReadAll(folder / (std::string("out.") + extension),
                                        {"-GPS:GPSLatitude", "-XMP-exif:GPSLatitude"}),
                  (std::vector<std::string>{"47.2071240555639", "47.207124055"}));
    }
}

// XMP title and rating; a By-line in ISO 8859-1 bytes under the UTF-8 declaration (1:90) and an
// Exif description in ISO 8859-1: neither is valid UTF-8.
std::filesystem::path makeMisdeclaredTextsSource(const ScratchFolder& folder) {
    return makeSource(folder, "misdeclared.jpg", [](Exiv2::Image& image) {
        image.xmpData()["Xmp.dc.title"] = "XMP Title";
        image.xmpData()["Xmp.xmp.Rating"] = "4";
        // The accented letter is a single byte here, which is not valid UTF-8.
        image.exifData()["Exif.Image.ImageDescription"] = std::string("Caf\xE9");
        Exiv2::IptcData& iptc = image.iptcData();
        // Declares UTF-8, while the By-line added below is not valid UTF-8.
        iptc["Iptc.Envelope.CharacterSet"] = std::string("\x1b%G");
        Exiv2::StringValue byline("J\xFCrgen");
        iptc.add(Exiv2::IptcKey("Iptc.Application2.Byline"), &byline);
    });
}

// The UTF-8 forms that the reading is expected to produce from the one-byte letters of the source.
const std::string kJuergen = "J\xC3\xBCrgen";
const std::string kCafe = "Caf\xC3\xA9";

TEST(LegacyTexts, ATextNotValidInItsDeclaredCharacterSetIsReadAsLatin1AndSpoilsNothing) {
    ScratchFolder folder;
    const auto source = makeMisdeclaredTextsSource(folder);
    MetadataSettings withCaption;
    withCaption.caption = "New caption";
    // Runs once without edits and once with a caption, which must then replace the source's
    // description in both the XMP and the Exif.
    for (const MetadataSettings& settings : {MetadataSettings{}, withCaption}) {
        const SourceMetadata metadata = readSource(source, settings);
        const ImageProperties* iptc = metadata.properties.group(kPropIPTCDictionary);
        ASSERT_NE(iptc, nullptr);
        ASSERT_NE(iptc->value(kPropIPTCByline), nullptr);
        // The By-line is held as an array of one UTF-8 string.
        EXPECT_EQ(*iptc->value(kPropIPTCByline), PropertyValue(PropertyArray{kJuergen}));
        for (const OutputKind& kind : outputKinds()) {
            SCOPED_TRACE(std::string(kind.name) + (settings.caption.empty() ? "" : " with a caption"));
            const Blocks out = kind.make(folder, metadata.properties, metadata.tree);
            EXPECT_EQ(out.xmpText("Xmp.dc.title"), "lang=\"x-default\" XMP Title");
            EXPECT_EQ(out.xmpText("Xmp.xmp.Rating"), "4");
            EXPECT_EQ(out.xmpText("Xmp.dc.creator"), kJuergen);
            // Without a caption, the source's Exif description is expected back as UTF-8 in both
            // the XMP and the Exif.
            const std::string description = settings.caption.empty() ? kCafe : settings.caption;
            EXPECT_EQ(out.xmpText("Xmp.dc.description"), "lang=\"x-default\" " + description);
            EXPECT_EQ(out.exifText("Exif.Image.ImageDescription"), description);
            // IPTC is checked only in the JPEG and TIFF outputs, where the By-line must come back
            // as UTF-8 under the kept declaration.
            if (std::string_view(kind.name) == "JPEG" || std::string_view(kind.name) == "TIFF") {
                EXPECT_EQ(out.iptcTexts("Iptc.Application2.Byline"), std::vector<std::string>{kJuergen});
                EXPECT_EQ(out.iptcTexts("Iptc.Envelope.CharacterSet"), std::vector<std::string>{"\x1b%G"});
            }
        }
    }
}

/// The IPTC application record datasets of a file, in order, as key and text.
std::vector<std::pair<std::string, std::string>> applicationDatasets(const Exiv2::IptcData& iptc) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Exiv2::Iptcdatum& datum : iptc) {
        // Only the application record counts, so envelope datasets such as the character set are
        // left out.
        if (datum.record() == Exiv2::IptcDataSets::application2) {
            out.emplace_back(datum.key(), datum.toString());
        }
    }
    // Sorting by key and then by text makes the comparison independent of the order in which an
    // output writes its datasets.
    std::sort(out.begin(), out.end());
    return out;
}

// Every dataset of the application record with a value of its type, the Writer-Editor (2:122)
// among them; the rasterized caption and the preview are pictures, not descriptions.
std::filesystem::path makeEveryDatasetSource(const ScratchFolder& folder) {
    return makeSource(folder, "every-dataset.jpg", [](Exiv2::Image& image) {
        const Exiv2::DataSet* dataset = Exiv2::IptcDataSets::application2RecordList();
        // The loop walks Exiv2's application record table and stops at the entry numbered 0xFFFF,
        // which ends it.
        for (; dataset->number_ != 0xFFFF; ++dataset) {
            const std::string name = dataset->name_;
            // rfind at position 0 is a prefix test, so every name that starts with Preview is
            // skipped.
            if (name == "RasterizedCaption" || name.rfind("Preview", 0) == 0) {
                continue;
            }
            const Exiv2::IptcKey key("Iptc.Application2." + name);
            // Value::create gives the value type Exiv2 lists for the dataset, so each read below
            // parses its text as that type.
            auto value = Exiv2::Value::create(dataset->type_);
            switch (dataset->type_) {
                case Exiv2::date:
                    value->read("2017-06-27");
                    break;
                case Exiv2::time:
                    value->read("11:52:32+05:30");
                    break;
                case Exiv2::unsignedShort:
                    value->read("4");
                    break;
                default:
                    // A text naming the dataset number, cut to the dataset's maximum length: a
                    // dataset numbered 5 with a limit of 3 bytes would get "N5t".
                    value->read(
                        ("N" + std::to_string(dataset->number_) + "text").substr(0, dataset->maxbytes_));
                    break;
            }
            image.iptcData().add(key, value.get());
        }
    });
}

// IPTC that holds dates only: no XMP form of its own in Exiv2.
std::filesystem::path makeDatesOnlySource(const ScratchFolder& folder) {
    return makeSource(folder, "dates-only.jpg", [](Exiv2::Image& image) {
        // Date and time are separate datasets; the test expects them joined into one XMP date with
        // a T between them.
        image.iptcData()["Iptc.Application2.DateCreated"] = std::string("2017-06-27");
        image.iptcData()["Iptc.Application2.TimeCreated"] = std::string("11:52:32+05:30");
    });
}

TEST(LegacyIPTC, EveryDatasetOfTheSourceReachesTheOutputsThatCarryIPTC) {
    ScratchFolder folder;
    // The expectations come from reading each source back with Exiv2, not from a fixed list.
    for (const auto& source : {makeEveryDatasetSource(folder), makeDatesOnlySource(folder)}) {
        const auto expected = applicationDatasets(Blocks(source).iptc);
        // At least the two datasets of the dates-only source must be there, so an empty read
        // cannot pass.
        ASSERT_GE(expected.size(), 2U);
        const SourceMetadata metadata = readSource(source);
        for (const OutputKind& kind : outputKinds()) {
            SCOPED_TRACE(source.filename().string() + " to " + kind.name);
            const Blocks out = kind.make(folder, metadata.properties, metadata.tree);
            // The blob and HEIC kinds fill only Exif and XMP stores, so IPTC is compared only for
            // the file outputs.
            if (std::string_view(kind.name) == "JPEG" || std::string_view(kind.name) == "PNG" ||
                std::string_view(kind.name) == "TIFF") {
                EXPECT_EQ(applicationDatasets(out.iptc), expected);
            }
            // The creation date in every output's XMP, the formats without IPTC included.
            EXPECT_EQ(out.xmpText("Xmp.photoshop.DateCreated"), "2017-06-27T11:52:32+05:30");
        }
    }
}

}  // namespace
}  // namespace ketro::legacy_values_test
