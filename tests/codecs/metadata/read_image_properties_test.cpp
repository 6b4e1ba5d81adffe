/*
 * Tests of readImageProperties on images made with the convert tool or test::makeJPEG and tagged
 * with exiftool, each test in its own ScratchFolder. The first two check that values land both at
 * the top level and in their group's dictionary (TIFF, Exif, GPS, IPTC, JFIF, PNG), with repeated
 * IPTC keywords read back as one array. The third checks that a FIFO, a directory, a missing path,
 * a JPEG whose segment runs past the end of the file and an empty file all give no value.
 */
#include "codecs/exiv2/read_image_properties.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "metadata_fixtures.h"

namespace ketro {
namespace {

using test::ScratchFolder;

// Every tag is written by exiftool into a plain JPEG, so only readImageProperties decides where
// each value ends up.
TEST(ReadImageProperties, JPEGWithExifGPSAndIPTCGivesTheGroups) {
    ScratchFolder folder;
    const auto path = folder / "gps.jpg";
    ASSERT_TRUE(test::makeJPEG(path, 20, 10));
    ASSERT_TRUE(test::exiftool(
        path, {"-Orientation#=6", "-Make=Maker", "-Model=Model X 100",
               "-DateTimeOriginal=2024:05:17 14:03:22", "-LensModel=Lens 50", "-Copyright=Someone",
               "-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-GPSLongitude=11.25", "-GPSLongitudeRef=E",
               "-GPSTimeStamp=14:03:22", "-IPTC:City=Munich", "-IPTC:Keywords=one", "-IPTC:Keywords=two",
               "-XResolution=300", "-YResolution=300", "-ResolutionUnit=inches"}));

    const auto properties = readImageProperties(path);
    ASSERT_TRUE(properties.has_value());
    // Orientation 6 is expected twice: as the top-level number here and inside the TIFF dictionary
    // further down.
    EXPECT_EQ(properties->number(kPropOrientation), 6.0);
    EXPECT_EQ(properties->number(kPropPixelWidth), 20.0);
    EXPECT_EQ(properties->number(kPropPixelHeight), 10.0);
    EXPECT_EQ(properties->number(kPropDepth), 8.0);
    EXPECT_EQ(properties->number(kPropTIFFDictionary, kPropTIFFOrientation), 6.0);
    EXPECT_EQ(properties->number(kPropTIFFDictionary, kPropTIFFXResolution), 300.0);
    ASSERT_NE(properties->text(kPropTIFFDictionary, kPropTIFFModel), nullptr);
    EXPECT_EQ(*properties->text(kPropTIFFDictionary, kPropTIFFModel), "Model X 100");
    ASSERT_NE(properties->text(kPropExifDictionary, kPropExifDateTimeOriginal), nullptr);
    EXPECT_EQ(*properties->text(kPropExifDictionary, kPropExifDateTimeOriginal), "2024:05:17 14:03:22");
    // Only the lens model's presence is checked, not its text.
    EXPECT_NE(properties->text(kPropExifDictionary, kPropExifLensModel), nullptr);
    // exiftool stores the decimal degrees as rationals, so the value read back is compared with a
    // tolerance; value_or(0) turns a missing value into a failed comparison instead of a bad
    // dereference.
    EXPECT_NEAR(properties->number(kPropGPSDictionary, kPropGPSLatitude).value_or(0), 48.5, 1e-6);
    EXPECT_NEAR(properties->number(kPropGPSDictionary, kPropGPSLongitude).value_or(0), 11.25, 1e-6);
    ASSERT_NE(properties->text(kPropGPSDictionary, kPropGPSLatitudeRef), nullptr);
    EXPECT_EQ(*properties->text(kPropGPSDictionary, kPropGPSLatitudeRef), "N");
    ASSERT_NE(properties->text(kPropGPSDictionary, kPropGPSTimeStamp), nullptr);
    EXPECT_EQ(*properties->text(kPropGPSDictionary, kPropGPSTimeStamp), "14:03:22");
    ASSERT_NE(properties->text(kPropIPTCDictionary, kPropIPTCCity), nullptr);
    EXPECT_EQ(*properties->text(kPropIPTCDictionary, kPropIPTCCity), "Munich");
    // The two Keywords arguments give two IPTC entries; the reader must fold them into one array
    // that keeps their order.
    const ImageProperties* iptc = properties->group(kPropIPTCDictionary);
    ASSERT_NE(iptc, nullptr);
    const PropertyValue* keywords = iptc->value(kPropIPTCKeywords);
    ASSERT_NE(keywords, nullptr);
    EXPECT_EQ(*keywords, PropertyValue(PropertyArray{PropertyValue("one"), PropertyValue("two")}));
}

// JFIF density unit 1 is pixels per inch, and the top-level DPI is expected to follow it; for the
// PNG, 28.35 pixels per centimetre is stored as pixels per metre, 28.35 × 100 = 2835.
TEST(ReadImageProperties, JFIFDensityAndPNGPixelsPerMetre) {
    ScratchFolder folder;
    const auto jpeg = folder / "density.jpg";
    ASSERT_TRUE(test::run(
        {"convert", "-size", "4x4", "xc:red", "-units", "PixelsPerInch", "-density", "150", jpeg.string()}));
    auto properties = readImageProperties(jpeg);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->number(kPropJFIFDictionary, kPropJFIFXDensity), 150.0);
    EXPECT_EQ(properties->number(kPropJFIFDictionary, kPropJFIFDensityUnit), 1.0);
    EXPECT_EQ(properties->number(kPropDPIWidth), 150.0);

    const auto png = folder / "density.png";
    ASSERT_TRUE(test::run({"convert", "-size", "4x3", "xc:red", "-units", "PixelsPerCentimeter", "-density",
                           "28.35", png.string()}));
    properties = readImageProperties(png);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->number(kPropPNGDictionary, kPropPNGXPixelsPerMeter), 2835.0);
    EXPECT_EQ(properties->number(kPropPixelWidth), 4.0);
    EXPECT_EQ(properties->number(kPropPixelHeight), 3.0);
}

TEST(ReadImageProperties, RefusesWhatIsNotARegularImageFile) {
    ScratchFolder folder;
    const auto fifo = folder / "pipe.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the pipe, so a reader that opened it for reading would wait forever and
    // hang the test instead of failing it.
    EXPECT_FALSE(readImageProperties(fifo).has_value());  // must not block
    EXPECT_FALSE(readImageProperties(folder.path()).has_value());
    EXPECT_FALSE(readImageProperties(folder / "missing.jpg").has_value());
    const auto junk = folder / "junk.jpg";
    // SOI, then an APP1 marker whose length field says 0xFFFF bytes while only two follow, so the
    // segment claims far more than the file holds.
    test::writeBytes(junk, {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'});
    EXPECT_FALSE(readImageProperties(junk).has_value());
    const auto empty = folder / "empty.jpg";
    test::writeBytes(empty, {});
    EXPECT_FALSE(readImageProperties(empty).has_value());
}

}  // namespace
}  // namespace ketro
