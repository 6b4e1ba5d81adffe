// How the XMP, IPTC and Exif of a source reach an output: the XMP as written with the legacy
// blocks only filling in, IPTC texts that read back as written, edits in every block, undefined
// GPS values left out. Each output is read back with Exiv2; exiftool, where installed, reads the
// same outputs in a check of its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/exif_blob.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/filter_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro {
namespace {

using test::ScratchFolder;

const std::string kUTF8Name =
    "J\xC3\xBCrgen \xC3\x98"
    "deg\xC3\xA5rd \xE6\x9D\xB1\xE4\xBA\xAC";  // Jürgen Ødegård 東京
const std::string kUTF8NameCut =
    "J\xC3\xBCrgen \xC3\x98"
    "deg\xC3\xA5rd";                                          // Jürgen Ødegård
const std::string kUTF8City = "T\xC5\x8Dky\xC5\x8D";          // Tōkyō
const std::string kUTF8Keyword = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
const std::string kUTF8Author = "Ann \xC3\x9C";               // Ann Ü

/// A small JPEG (or PNG, by the extension) whose metadata `fill` sets with Exiv2.
std::filesystem::path makeSource(const ScratchFolder& folder, const std::string& name,
                                 const std::function<void(Exiv2::Image&)>& fill) {
    const auto path = folder / name;
    // The path is returned even when makeJPEG fails; the EXPECT only records the failure.
    EXPECT_TRUE(test::makeJPEG(path));
    // The metadata is read before `fill` runs, so the fill adds to what makeJPEG put into the
    // file, and writeMetadata then stores the edited containers back under the same path.
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    fill(*image);
    image->writeMetadata();
    return path;
}

// add appends a new dataset on every call, unlike operator[], which finds or creates a single one;
// the repeated By-lines and Keywords of the sources depend on this.
void addIptc(Exiv2::IptcData& iptc, const std::string& key, const std::string& text) {
    Exiv2::StringValue value(text);
    iptc.add(Exiv2::IptcKey(key), &value);
}

// Each read appends one item, so the array keeps the order of `items`; `type` chooses a bag, as
// for dc:subject, or a seq, as for dc:creator.
void addXmpArray(Exiv2::XmpData& xmp, const std::string& key, Exiv2::TypeId type,
                 const std::vector<std::string>& items) {
    Exiv2::XmpArrayValue value(type);
    for (const std::string& item : items) {
        value.read(item);
    }
    xmp.add(Exiv2::XmpKey(key), &value);
}

// XMP that says RIGHT where the older IPTC copy (declared UTF-8) says WRONG; a camera's blank
// description; properties that only the Exif (Make) or only the IPTC (Headline, Caption) hold.
std::filesystem::path makeReconciliationSource(const ScratchFolder& folder) {
    return makeSource(folder, "reconcile.jpg", [](Exiv2::Image& image) {
        image.exifData()["Exif.Image.Make"] = "Maker";
        // Ten spaces: a description with no visible text, which the tree is expected to pass over
        // in favour of the IPTC caption.
        image.exifData()["Exif.Image.ImageDescription"] = "          ";
        Exiv2::IptcData& iptc = image.iptcData();
        // operator[] keeps a single character-set dataset, while the texts below go through
        // addIptc.
        iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
        addIptc(iptc, "Iptc.Application2.Copyright", "WRONG-IPTC-Copyright");
        addIptc(iptc, "Iptc.Application2.Keywords", "WRONG-IPTC-Keywords");
        addIptc(iptc, "Iptc.Application2.City", "WRONG-IPTC-City");
        // The By-line is shorter than the XMP creator, so the output's By-line shows whether the
        // IPTC block was kept as it was or rewritten from the XMP.
        addIptc(iptc, "Iptc.Application2.Byline", kUTF8NameCut);
        addIptc(iptc, "Iptc.Application2.Headline", "IPTC-Headline");
        addIptc(iptc, "Iptc.Application2.Caption", "IPTC-Caption");
        Exiv2::XmpData& xmp = image.xmpData();
        xmp["Xmp.dc.rights"] = "RIGHT-XMP-Copyright";
        addXmpArray(xmp, "Xmp.dc.subject", Exiv2::xmpBag,
                    {"RIGHT1of2-XMP-Keywords", "RIGHT2of2-XMP-Keywords"});
        xmp["Xmp.photoshop.City"] = "RIGHT-XMP-City";
        addXmpArray(xmp, "Xmp.dc.creator", Exiv2::xmpSeq, {kUTF8Name});
    });
}

// IPTC only: the same texts as UTF-8 declared by 1:90, or as ISO 8859-1 without it.
std::filesystem::path makeIptcSource(const ScratchFolder& folder, bool utf8) {
    // A distinct file name for each encoding lets both sources share one folder.
    return makeSource(folder, utf8 ? "iptc-utf8.jpg" : "iptc-latin1.jpg", [utf8](Exiv2::Image& image) {
        Exiv2::IptcData& iptc = image.iptcData();
        if (utf8) {
            iptc["Iptc.Envelope.CharacterSet"] = "\x1b%G";
            addIptc(iptc, "Iptc.Application2.Byline", kUTF8Name);
            addIptc(iptc, "Iptc.Application2.City", kUTF8City);
            // Two separate Keywords datasets, each appended by addIptc, so the output must keep
            // both and in this order.
            addIptc(iptc, "Iptc.Application2.Keywords",
                    "Stra\xC3\x9F"
                    "e");
            addIptc(iptc, "Iptc.Application2.Keywords", kUTF8Keyword);
        } else {
            // No character-set dataset, and each accented letter is a single byte, so these texts
            // are not valid UTF-8.
            addIptc(iptc, "Iptc.Application2.Byline",
                    "J\xFCrgen \xD8"
                    "deg\xE5rd");
            addIptc(iptc, "Iptc.Application2.City", "Z\xFCrich");
            addIptc(iptc, "Iptc.Application2.Keywords",
                    "Stra\xDF"
                    "e");
        }
    });
}

// Old texts in all three blocks, two By-lines, a kept keyword and an IPTC city.
std::filesystem::path makeEditedSource(const ScratchFolder& folder) {
    return makeSource(folder, "edited.jpg", [](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        exif["Exif.Image.Artist"] = "Old Author";
        exif["Exif.Image.Copyright"] = "Old Copyright";
        exif["Exif.Image.ImageDescription"] = "Old caption";
        Exiv2::IptcData& iptc = image.iptcData();
        // Two By-lines, so the edit test can check that one edited author replaces both with a
        // single dataset.
        addIptc(iptc, "Iptc.Application2.Byline", "Old One");
        addIptc(iptc, "Iptc.Application2.Byline", "Old Two");
        addIptc(iptc, "Iptc.Application2.Copyright", "Old Copyright");
        addIptc(iptc, "Iptc.Application2.Caption", "Old caption");
        // Keywords are not among the edited settings, so this one is expected to pass through
        // unchanged.
        addIptc(iptc, "Iptc.Application2.Keywords", "kept");
        addIptc(iptc, "Iptc.Application2.City", "Paris");
        addXmpArray(image.xmpData(), "Xmp.dc.creator", Exiv2::xmpSeq, {"Old Author"});
    });
}

MetadataSettings editSettings() {
    MetadataSettings settings;
    settings.author = kUTF8Author;
    settings.copyright = "\xC2\xA9 New";  // © New
    settings.caption = "New caption";
    settings.removeGPS = true;
    return settings;
}

/// An output of `extension` ("jpg" or "png") made from `source` as a conversion makes it: the
/// filtered properties and the edited tree embedded into a freshly encoded file.
std::filesystem::path convert(const ScratchFolder& folder, const std::filesystem::path& source,
                              const std::string& extension, const MetadataSettings& settings = {}) {
    // The name comes from the source stem, so each source and extension pair gets its own file,
    // and a repeated call overwrites it: reconcile.jpg converted to png gives reconcile-out.png.
    const auto output = folder / (source.stem().string() + "-out." + extension);
    // ImageMagick draws a plain gray canvas, and -strip leaves it without metadata of its own, so
    // anything read back came from the embedding below.
    EXPECT_TRUE(test::run({"convert", "-size", "16x8", "xc:gray", "-strip", output.string()}));
    const auto properties = readImageProperties(source);
    const auto tree = copyEditedXMPMetadata(source, settings);
    EXPECT_TRUE(properties && tree);
    if (properties && tree) {
        // The first flag keeps GPS only when the settings do not remove it; the other four are
        // passed as true.
        const ImageProperties filtered =
            filterImageProperties(*properties, !settings.removeGPS, true, true, true, true);
        // The 16 and 8 match the canvas size drawn above. If properties or tree are missing, the
        // bare canvas is returned and the EXPECT above has already failed.
        EXPECT_TRUE(embedOutputMetadata(output, &filtered, &*tree, ExifOutputGeometry{16, 8, 72.0}));
    }
    return output;
}

/// The three blocks of a file, read with Exiv2.
struct Blocks {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;

    // Copies the three stores out of the image, so they stay usable after the image handle is
    // released at the end of the constructor.
    explicit Blocks(const std::filesystem::path& path) {
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        exif = image->exifData();
        iptc = image->iptcData();
        xmp = image->xmpData();
    }

    // Every dataset with the key is returned in stored order, so repeated datasets each appear and
    // an absent key gives an empty vector.
    [[nodiscard]] std::vector<std::string> iptcTexts(const std::string& key) const {
        std::vector<std::string> texts;
        for (const Exiv2::Iptcdatum& datum : iptc) {
            if (datum.key() == key) {
                texts.push_back(datum.toString());
            }
        }
        return texts;
    }
    // An absent key and an empty value both give an empty string.
    [[nodiscard]] std::string xmpText(const std::string& key) const {
        const auto found = xmp.findKey(Exiv2::XmpKey(key));
        return found == xmp.end() ? std::string() : found->toString();
    }
    [[nodiscard]] std::string exifText(const std::string& key) const {
        const auto found = exif.findKey(Exiv2::ExifKey(key));
        return found == exif.end() ? std::string() : found->toString();
    }
};

using Texts = std::vector<std::string>;

TEST(SourceMetadata, TheXMPStandsAndTheLegacyCopiesOnlyFillIn) {
    ScratchFolder folder;
    const auto source = makeReconciliationSource(folder);
    // The tree is checked on its own before any output is written, so a failure here points at the
    // reconciliation rather than at the embedding.
    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    // Exiv2 prints a language alternative with its language qualifier in front, hence the
    // lang="x-default" prefix.
    EXPECT_EQ(tree->text("dc:rights"), "lang=\"x-default\" RIGHT-XMP-Copyright");
    EXPECT_EQ(tree->text("photoshop:City"), "RIGHT-XMP-City");
    EXPECT_EQ(tree->text("dc:creator"), kUTF8Name);
    const auto subject = tree->xmp().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    ASSERT_NE(subject, tree->xmp().end());
    // Both bag items of the XMP survive in order, and the IPTC Keywords do not join them.
    ASSERT_EQ(subject->count(), 2);
    EXPECT_EQ(subject->toString(0), "RIGHT1of2-XMP-Keywords");
    EXPECT_EQ(subject->toString(1), "RIGHT2of2-XMP-Keywords");
    // What the XMP lacks comes from the Exif, then from the IPTC; a blank Exif text is no value.
    EXPECT_EQ(tree->text("tiff:Make"), "Maker");
    EXPECT_EQ(tree->text("photoshop:Headline"), "IPTC-Headline");
    // The caption comes from the IPTC because the Exif description holds only spaces.
    EXPECT_EQ(tree->text("dc:description"), "lang=\"x-default\" IPTC-Caption");

    for (const char* extension : {"jpg", "png"}) {
        SCOPED_TRACE(extension);
        const Blocks out(convert(folder, source, extension));
        EXPECT_EQ(out.xmpText("Xmp.dc.rights"), "lang=\"x-default\" RIGHT-XMP-Copyright");
        // Exiv2 prints an array value as its items joined by a comma and a space.
        EXPECT_EQ(out.xmpText("Xmp.dc.subject"), "RIGHT1of2-XMP-Keywords, RIGHT2of2-XMP-Keywords");
        EXPECT_EQ(out.xmpText("Xmp.photoshop.City"), "RIGHT-XMP-City");
        EXPECT_EQ(out.xmpText("Xmp.dc.creator"), kUTF8Name);
        // The IPTC block stays what it was, and says how its texts are encoded.
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Byline"), Texts{kUTF8NameCut});
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Copyright"), Texts{"WRONG-IPTC-Copyright"});
        // The character-set dataset is kept, so the By-line bytes above stay declared as UTF-8.
        EXPECT_EQ(out.iptcTexts("Iptc.Envelope.CharacterSet"), Texts{"\x1b%G"});
    }
}

TEST(SourceMetadata, IPTCTextsReadBackAsWritten) {
    ScratchFolder folder;
    // Each case pairs a source encoding with the UTF-8 texts the outputs are expected to hold.
    struct Case {
        bool utf8Source;
        Texts byline, city, keywords;
    };
    const Case cases[] = {
        {true,
         {kUTF8Name},
         {kUTF8City},
         {"Stra\xC3\x9F"
          "e",
          kUTF8Keyword}},
        // ISO 8859-1 without a character-set dataset leaves as UTF-8 with one.
        {false,
         {"J\xC3\xBCrgen \xC3\x98"
          "deg\xC3\xA5rd"},
         {"Z\xC3\xBCrich"},
         {"Stra\xC3\x9F"
          "e"}},
    };
    // In the second case, each one-byte accented letter of the source is expected back as a
    // two-byte UTF-8 sequence, and the character-set dataset is expected to be added.
    for (const Case& c : cases) {
        const auto source = makeIptcSource(folder, c.utf8Source);
        for (const char* extension : {"jpg", "png"}) {
            SCOPED_TRACE(source.filename().string() + " to " + extension);
            const Blocks out(convert(folder, source, extension));
            EXPECT_EQ(out.iptcTexts("Iptc.Envelope.CharacterSet"), Texts{"\x1b%G"});
            EXPECT_EQ(out.iptcTexts("Iptc.Application2.Byline"), c.byline);
            EXPECT_EQ(out.iptcTexts("Iptc.Application2.City"), c.city);
            EXPECT_EQ(out.iptcTexts("Iptc.Application2.Keywords"), c.keywords);
            // The XMP creator is expected to match the first By-line, with the same decoding.
            EXPECT_EQ(out.xmpText("Xmp.dc.creator"), c.byline.front());
        }
    }
}

TEST(SourceMetadata, EditsReplaceTheTextsInEveryBlockTheOutputCarries) {
    ScratchFolder folder;
    const auto source = makeEditedSource(folder);
    const MetadataSettings settings = editSettings();
    for (const char* extension : {"jpg", "png"}) {
        SCOPED_TRACE(extension);
        const Blocks out(convert(folder, source, extension, settings));
        // The two old By-lines collapse into one dataset holding the new author.
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Byline"), Texts{kUTF8Author});
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Copyright"), Texts{settings.copyright});
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Caption"), Texts{"New caption"});
        EXPECT_EQ(out.iptcTexts("Iptc.Application2.Keywords"), Texts{"kept"});
        EXPECT_EQ(out.iptcTexts("Iptc.Envelope.CharacterSet"), Texts{"\x1b%G"});
        EXPECT_TRUE(out.iptcTexts("Iptc.Application2.City").empty());  // the location still goes
        EXPECT_EQ(out.exifText("Exif.Image.Artist"), kUTF8Author);
        EXPECT_EQ(out.exifText("Exif.Image.Copyright"), settings.copyright);
        EXPECT_EQ(out.exifText("Exif.Image.ImageDescription"), "New caption");
        EXPECT_EQ(out.xmpText("Xmp.dc.creator"), kUTF8Author);
        // Edited texts in the XMP are language alternatives too, under x-default.
        EXPECT_EQ(out.xmpText("Xmp.dc.rights"), "lang=\"x-default\" " + settings.copyright);
        EXPECT_EQ(out.xmpText("Xmp.dc.description"), "lang=\"x-default\" New caption");
    }
    // A source without IPTC gives an output without IPTC: an edit fills the blocks there are.
    const auto plain = makeSource(folder, "plain.jpg",
                                  [](Exiv2::Image& image) { image.exifData()["Exif.Image.Make"] = "Maker"; });
    // The plain source holds only an Exif Make, so the edited output must still have an empty IPTC
    // store.
    EXPECT_TRUE(Blocks(convert(folder, plain, "jpg", settings)).iptc.empty());
}

TEST(SourceMetadata, AnUndefinedGPSPositionStaysAbsent) {
    ScratchFolder folder;
    const auto source = makeSource(folder, "nowhere.jpg", [](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        exif["Exif.Image.Make"] = "Maker";
        Exiv2::URationalValue unknown;
        // A zero denominator in each of the three parts makes the value undefined; the refs below
        // are defined but are still expected to be dropped along with it.
        unknown.read("0/0 0/0 0/0");
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&unknown);
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&unknown);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        Exiv2::URationalValue height;
        height.read("0/0");
        exif["Exif.GPSInfo.GPSAltitude"].setValue(&height);
        // 90/1 is defined, so it shows that GPS values are not dropped wholesale.
        exif["Exif.GPSInfo.GPSImgDirection"] = Exiv2::URational(90, 1);
    });
    const auto properties = readImageProperties(source);
    ASSERT_TRUE(properties.has_value());
    // The GPS group still exists because ImgDirection stays in it.
    const ImageProperties* gps = properties->group(kPropGPSDictionary);
    ASSERT_NE(gps, nullptr);
    for (const char* key : {"Latitude", "LatitudeRef", "Longitude", "LongitudeRef", "Altitude"}) {
        EXPECT_EQ(gps->value(key), nullptr) << key;
    }
    EXPECT_EQ(gps->number("ImgDirection"), 90.0);  // a defined GPS value stays

    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(tree->contains("exif:GPSLatitude"));
    EXPECT_FALSE(tree->contains("exif:GPSAltitude"));

    // The Exif blob is built from the unfiltered properties and decoded back with Exiv2, which
    // checks the Exif writer apart from any file embedding.
    const auto blob = makeExifBlob(*properties, ExifOutputGeometry{16, 8, 72.0});
    ASSERT_TRUE(blob.has_value());
    Exiv2::ExifData exif;
    // decode takes the size as a long, hence the cast.
    Exiv2::ExifParser::decode(exif, blob->data(), static_cast<long>(blob->size()));
    for (const char* key :
         {"Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSAltitude"}) {
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey(key)), exif.end()) << key;
    }
    // The Make must be there, so an empty or failed blob cannot pass the loop above.
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end());
}

// Zero is a position like any other: only a zero denominator makes a GPS value undefined.
TEST(SourceMetadata, AGPSPositionWithZeroPartsStays) {
    ScratchFolder folder;
    const auto source = makeSource(folder, "equator.jpg", [](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        exif["Exif.Image.Make"] = "Maker";
        Exiv2::URationalValue latitude;
        // 0 + 30/60 + 0/3600 = 0.5 degrees, the value expected below.
        latitude.read("0/1 30/1 0/1");  // 0° 30′ N
        exif["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
        exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        Exiv2::URationalValue longitude;
        longitude.read("12/1 0/1 0/1");
        exif["Exif.GPSInfo.GPSLongitude"].setValue(&longitude);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        Exiv2::URationalValue sea;
        // A zero numerator over 1 gives an altitude of 0.0, which must stay.
        sea.read("0/1");
        exif["Exif.GPSInfo.GPSAltitude"].setValue(&sea);
    });
    const auto properties = readImageProperties(source);
    ASSERT_TRUE(properties.has_value());
    const ImageProperties* gps = properties->group(kPropGPSDictionary);
    ASSERT_NE(gps, nullptr);
    // Exact equality holds because 0.5, 12.0 and 0.0 are exact in a double.
    EXPECT_EQ(gps->number("Latitude"), 0.5);
    EXPECT_EQ(gps->number("Longitude"), 12.0);
    EXPECT_EQ(gps->number("Altitude"), 0.0);
    ASSERT_NE(gps->text("LatitudeRef"), nullptr);
    EXPECT_EQ(*gps->text("LatitudeRef"), "N");

    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(tree->contains("exif:GPSLatitude"));
    EXPECT_TRUE(tree->contains("exif:GPSLongitude"));
    EXPECT_TRUE(tree->contains("exif:GPSAltitude"));

    const auto blob = makeExifBlob(*properties, ExifOutputGeometry{16, 8, 72.0});
    ASSERT_TRUE(blob.has_value());
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, blob->data(), static_cast<long>(blob->size()));
    // LatitudeRef is included; with an undefined position it was expected to be dropped.
    for (const char* key : {"Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude",
                            "Exif.GPSInfo.GPSAltitude", "Exif.GPSInfo.GPSLatitudeRef"}) {
        EXPECT_NE(exif.findKey(Exiv2::ExifKey(key)), exif.end()) << key;
    }
}

TEST(SourceMetadata, AnXMPPacketBeyondAJPEGSegmentLeavesOutOnlyItsLargestProperty) {
    ScratchFolder folder;
    std::string description;
    // Each pass appends two bytes, 80000 in all, beyond the 65535 that a JPEG segment's 16-bit
    // length allows.
    for (int i = 0; i < 40000; ++i) {
        description += "\xC3\x9C";  // Ü: 80000 bytes, more than a JPEG segment holds
    }
    // END marks the tail, so a text cut short would fail the PNG comparison below.
    description += "END";
    const auto source = folder / "long.png";
    ASSERT_TRUE(test::run({"convert", "-size", "8x4", "xc:gray", source.string()}));
    {
        auto image = Exiv2::ImageFactory::open(source.string());
        image->readMetadata();
        image->exifData()["Exif.Image.Make"] = "Maker";
        image->xmpData()["Xmp.dc.description"] = description;
        addXmpArray(image->xmpData(), "Xmp.dc.creator", Exiv2::xmpSeq, {"Ann"});
        image->writeMetadata();
    }
    const Blocks jpeg(convert(folder, source, "jpg"));
    EXPECT_EQ(jpeg.exifText("Exif.Image.Make"), "Maker");
    EXPECT_EQ(jpeg.xmpText("Xmp.dc.creator"), "Ann");
    // An empty string means the description is absent from the JPEG's XMP, while the smaller
    // creator and the Exif Make still arrive.
    EXPECT_EQ(jpeg.xmpText("Xmp.dc.description"), "");
    // A PNG holds the whole text.
    const Blocks png(convert(folder, source, "png"));
    EXPECT_EQ(png.xmpText("Xmp.dc.description"), "lang=\"x-default\" " + description);
}

// True when exiftool runs and reports its version; false makes the exiftool test skip.
bool haveExiftool() {
    return test::run({"exiftool", "-ver"});
}

TEST(SourceMetadata, ExiftoolReadsTheOutputsAsWritten) {
    if (!haveExiftool()) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    ScratchFolder folder;
    const auto reconciled = makeReconciliationSource(folder);
    const auto utf8 = makeIptcSource(folder, true);
    const auto edited = makeEditedSource(folder);
    for (const char* extension : {"jpg", "png"}) {
        SCOPED_TRACE(extension);
        // exiftool is expected to see the XMP texts the reconciliation keeps and the cut By-line
        // of the unchanged IPTC.
        EXPECT_EQ(test::exiftoolReadAll(convert(folder, reconciled, extension),
                                        {"-XMP-dc:Rights", "-XMP-dc:Subject", "-XMP-photoshop:City",
                                         "-XMP-dc:Creator", "-IPTC:By-line"}),
                  (Texts{"RIGHT-XMP-Copyright", "RIGHT1of2-XMP-Keywords, RIGHT2of2-XMP-Keywords",
                         "RIGHT-XMP-City", kUTF8Name, kUTF8NameCut}));
        EXPECT_EQ(test::exiftoolReadAll(convert(folder, utf8, extension), {"-IPTC:By-line", "-IPTC:City"}),
                  (Texts{kUTF8Name, kUTF8City}));
        // The City, which the Exiv2 check expects gone from the edited output, is expected here as
        // "-".
        EXPECT_EQ(test::exiftoolReadAll(convert(folder, edited, extension, editSettings()),
                                        {"-IPTC:By-line", "-IPTC:CopyrightNotice", "-IPTC:Caption-Abstract",
                                         "-EXIF:Artist", "-IPTC:City"}),
                  (Texts{kUTF8Author, "\xC2\xA9 New", "New caption", kUTF8Author, "-"}));
    }
}

}  // namespace
}  // namespace ketro
