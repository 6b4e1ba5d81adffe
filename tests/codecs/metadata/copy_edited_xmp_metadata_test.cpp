#include "codecs/exiv2/copy_edited_xmp_metadata.h"

#include <gtest/gtest.h>

#include "metadata_fixtures.h"

namespace ketro {
namespace {

using test::ScratchFolder;

// A JPEG with orientation 6, camera and date, GPS, IPTC location and XMP location tags.
std::filesystem::path makeLocatedJPEG(const ScratchFolder& folder) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions returning
    // void; a failure is recorded and the path is returned anyway.
    const auto path = folder / "located.jpg";
    EXPECT_TRUE(test::makeJPEG(path));
    // The # suffix makes exiftool write Orientation as the raw number 6 rather than a text label.
    // The tags span Exif, GPS, IPTC and XMP, so every family of location tag is present.
    EXPECT_TRUE(test::exiftool(path, {"-Orientation#=6",
                                      "-Make=Maker",
                                      "-Model=Model X 100",
                                      "-DateTimeOriginal=2024:05:17 14:03:22",
                                      "-GPSLatitude=48.5",
                                      "-GPSLatitudeRef=N",
                                      "-GPSLongitude=2.25",
                                      "-GPSLongitudeRef=E",
                                      "-GPSAltitude=35",
                                      "-SubjectLocation=10 5",
                                      "-IPTC:City=Paris",
                                      "-IPTC:Province-State=IDF",
                                      "-IPTC:Country-PrimaryLocationCode=FRA",
                                      "-IPTC:Country-PrimaryLocationName=France",
                                      "-IPTC:Sub-location=Rivoli",
                                      "-IPTC:Keywords=museum",
                                      "-XMP-photoshop:City=Paris",
                                      "-XMP-photoshop:State=IDF",
                                      "-XMP-photoshop:Country=France",
                                      "-XMP-iptcCore:Location=Louvre",
                                      "-XMP-iptcCore:CountryCode=FR",
                                      "-XMP-dc:Subject=art"}));
    return path;
}

TEST(CopyEditedXMPMetadata, RemoveGPSTakesEveryLocationTagOutOfTheTree) {
    ScratchFolder folder;
    const auto path = makeLocatedJPEG(folder);
    MetadataSettings settings;
    settings.removeGPS = true;
    const auto tree = copyEditedXMPMetadata(path, settings);
    ASSERT_TRUE(tree.has_value());
    // paths() lists the whole tree, so this sweeps for any location path, not only the named ones
    // below.
    for (const std::string& p : tree->paths()) {
        EXPECT_FALSE(MetadataTree::isLocationPath(p)) << p;
    }
    // The list covers Exif GPS tags, Exif SubjectLocation, and the photoshop and iptc location
    // paths.
    for (const char* p : {"exif:GPSLatitude", "exif:GPSLongitude", "exif:GPSAltitude", "exif:GPSVersionID",
                          "exif:SubjectLocation", "photoshop:City", "photoshop:State", "photoshop:Country",
                          "iptc:Location", "iptc:CountryCode"}) {
        EXPECT_FALSE(tree->contains(p)) << p;
    }
    // The tree also records that location was removed.
    EXPECT_TRUE(tree->removesLocation());
    // What is not location stays.
    EXPECT_EQ(tree->text("tiff:Model"), "Model X 100");
    EXPECT_TRUE(tree->contains("exif:DateTimeOriginal"));
    EXPECT_TRUE(tree->contains("dc:subject"));
    // The source said 6; the copy states 1 regardless.
    EXPECT_EQ(tree->text("tiff:Orientation"), "1");
}

TEST(CopyEditedXMPMetadata, WithoutRemoveGPSTheLocationStays) {
    ScratchFolder folder;
    const auto path = makeLocatedJPEG(folder);
    // Default settings: nothing removed and no texts.
    const auto tree = copyEditedXMPMetadata(path, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(tree->removesLocation());
    for (const char* p : {"exif:GPSLatitude", "exif:GPSLongitude", "photoshop:City", "photoshop:State",
                          "photoshop:Country", "iptc:Location", "iptc:CountryCode", "exif:SubjectLocation"}) {
        EXPECT_TRUE(tree->contains(p)) << p;
    }
}

TEST(CopyEditedXMPMetadata, EmptyTextsOnlyResetTheOrientation) {
    ScratchFolder folder;
    const auto path = makeLocatedJPEG(folder);
    const auto tree = copyEditedXMPMetadata(path, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->text("tiff:Orientation"), "1");
    // Empty text settings add no dc:creator, dc:rights or dc:description.
    EXPECT_FALSE(tree->contains("dc:creator"));
    EXPECT_FALSE(tree->contains("dc:rights"));
    EXPECT_FALSE(tree->contains("dc:description"));
    ASSERT_EQ(tree->exifEdits().count(), 1);
    EXPECT_EQ(tree->exifEdits().begin()->key(), "Exif.Image.Orientation");
    EXPECT_EQ(tree->exifEdits().begin()->toLong(), 1);
    // The source's pixel dimensions are not carried.
    EXPECT_FALSE(tree->contains("exif:PixelXDimension"));
}

TEST(CopyEditedXMPMetadata, TextsAreWrittenAndTheAuthorIsAOneElementList) {
    ScratchFolder folder;
    const auto path = makeLocatedJPEG(folder);
    MetadataSettings settings;
    settings.copyright = "© 2024 Someone";
    settings.author = "Ann Example, Jr.";
    settings.caption = "A caption";
    const auto tree = copyEditedXMPMetadata(path, settings);
    ASSERT_TRUE(tree.has_value());
    const Exiv2::XmpData& xmp = tree->xmp();
    const auto creator = xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator"));
    ASSERT_NE(creator, xmp.end());
    // The author is stored as an ordered XMP sequence of one item, so the comma inside the name is
    // not taken as a separator.
    EXPECT_EQ(creator->typeId(), Exiv2::xmpSeq);
    EXPECT_EQ(creator->count(), 1);
    EXPECT_EQ(creator->toString(0), "Ann Example, Jr.");
    // text() renders language-alternative values with their lang qualifier first, here the
    // x-default entry.
    EXPECT_EQ(tree->text("dc:rights"), "lang=\"x-default\" © 2024 Someone");
    EXPECT_EQ(tree->text("dc:description"), "lang=\"x-default\" A caption");
    const Exiv2::ExifData& edits = tree->exifEdits();
    // The texts are mirrored into Exif edits under the matching Image tags.
    EXPECT_EQ(edits.findKey(Exiv2::ExifKey("Exif.Image.Artist"))->toString(), "Ann Example, Jr.");
    EXPECT_EQ(edits.findKey(Exiv2::ExifKey("Exif.Image.Copyright"))->toString(), "© 2024 Someone");
    EXPECT_EQ(edits.findKey(Exiv2::ExifKey("Exif.Image.ImageDescription"))->toString(), "A caption");
}

TEST(CopyEditedXMPMetadata, SourceWithoutMetadataGivesATreeOnlyWhenATextIsSet) {
    ScratchFolder folder;
    const auto bare = folder / "bare.jpg";
    // ImageMagick's convert with -strip produces a JPEG with no metadata.
    ASSERT_TRUE(test::run({"convert", "-size", "4x4", "xc:blue", "-strip", bare.string()}));
    MetadataSettings settings;
    settings.removeGPS = true;
    // With only removeGPS set there is nothing to write; a missing file is treated like a bare one
    // rather than as an error.
    EXPECT_FALSE(copyEditedXMPMetadata(bare, settings).has_value());
    EXPECT_FALSE(copyEditedXMPMetadata(folder / "missing.jpg", settings).has_value());

    settings.author = "Ann";
    // Once a text is set, both sources give a tree with the orientation reset and the author.
    for (const auto& source : {bare, folder / "missing.jpg"}) {
        const auto tree = copyEditedXMPMetadata(source, settings);
        ASSERT_TRUE(tree.has_value());
        EXPECT_EQ(tree->text("tiff:Orientation"), "1");
        EXPECT_EQ(tree->text("dc:creator"), "Ann");
    }
}

TEST(MetadataTree, XMPPacketParsesBackToTheSameTags) {
    ScratchFolder folder;
    const auto path = makeLocatedJPEG(folder);
    MetadataSettings settings;
    settings.author = "Ann";
    const auto tree = copyEditedXMPMetadata(path, settings);
    ASSERT_TRUE(tree.has_value());
    const auto packet = tree->xmpPacket();
    ASSERT_TRUE(packet.has_value());
    // The packet is XML text; Exiv2's parser returns 0 on success.
    const std::string text(packet->begin(), packet->end());
    EXPECT_NE(text.find("photoshop:City"), std::string::npos);
    Exiv2::XmpData parsed;
    ASSERT_EQ(Exiv2::XmpParser::decode(parsed, text), 0);
    // The round trip keeps the same number of XMP entries.
    EXPECT_EQ(parsed.count(), tree->xmp().count());
    // An empty tree yields no packet.
    EXPECT_FALSE(MetadataTree().xmpPacket().has_value());
}

TEST(MetadataTree, PathsAndKeys) {
    // A key is "Xmp." + prefix + "." + property; a path is prefix + ":" + property.
    EXPECT_EQ(MetadataTree::pathOfKey("Xmp.exif.GPSLatitude"), "exif:GPSLatitude");
    EXPECT_EQ(MetadataTree::keyOfPath("exif:GPSLatitude"), "Xmp.exif.GPSLatitude");
    // Only the first colon of a path becomes a dot; the nested part keeps its own colons.
    EXPECT_EQ(MetadataTree::keyOfPath("iptcExt:LocationShown[1]/Iptc4xmpExt:City"),
              "Xmp.iptcExt.LocationShown[1]/Iptc4xmpExt:City");
    EXPECT_TRUE(MetadataTree::isLocationPath("photoshop:State"));
    EXPECT_TRUE(MetadataTree::isLocationPath("Iptc4xmpCore:SubLocation"));
    EXPECT_FALSE(MetadataTree::isLocationPath("tiff:Make"));
    // A property that merely contains "State" is not a location path, while photoshop:State is.
    EXPECT_FALSE(MetadataTree::isLocationPath("exif:StateOfMind"));
}

}  // namespace
}  // namespace ketro
