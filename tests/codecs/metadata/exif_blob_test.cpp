/*
 * Tests makeExifBlob, which turns an ImageProperties map into a TIFF-structured Exif payload, and
 * extractExifPayload, which walks a JPEG's segments to pull that payload out of its Exif segment.
 * Blobs are checked by decoding them with Exiv2 and reading tags. The extractor is driven by byte
 * sequences assembled with segment and concat, plus one round trip of a makeExifBlob payload
 * through a JPEG layout. An optional ExifOutputGeometry decides which pixel-size and resolution
 * tags the blob states.
 */
#include "codecs/exiv2/exif_blob.h"

#include <gtest/gtest.h>

namespace ketro {
namespace {

// The parser's return code is ignored; a payload that fails to decode shows up as missing tags in
// the checks.
Exiv2::ExifData decode(const std::vector<std::uint8_t>& payload) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, payload.data(), static_cast<std::uint32_t>(payload.size()));
    return exif;
}

// -1 marks an absent tag; none of the values the tests expect is negative.
long tagValue(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? -1 : it->toLong();
}

TEST(MakeExifBlob, OrientationIsOneWhateverTheSourceSaid) {
    ImageProperties properties;
    // Top-level orientation 6 and TIFF orientation 8 both differ from the 1 the blob must state.
    properties[std::string(kPropOrientation)] = 6;
    properties[std::string(kPropTIFFDictionary)] = ImageProperties{{"Orientation", 8}, {"Make", "Maker"}};
    const auto payload = makeExifBlob(properties);
    ASSERT_TRUE(payload.has_value());
    ASSERT_GE(payload->size(), 8U);
    EXPECT_EQ((*payload)[0], 'I');  // little-endian TIFF block, no "Exif" header
    EXPECT_EQ((*payload)[1], 'I');
    const auto exif = decode(*payload);
    EXPECT_EQ(tagValue(exif, "Exif.Image.Orientation"), 1);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Maker");
    // With no resolution in the properties, the blob states XResolution 72.
    EXPECT_EQ(tagValue(exif, "Exif.Image.XResolution"), 72);

    // Even empty properties give a blob, holding at least the orientation.
    const auto empty = makeExifBlob(ImageProperties{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(tagValue(decode(*empty), "Exif.Image.Orientation"), 1);
}

TEST(MakeExifBlob, CarriesExifAndGPSAndStatesTheOutputGeometry) {
    ImageProperties properties;
    properties[std::string(kPropExifDictionary)] =
        ImageProperties{{"DateTimeOriginal", "2024:05:17 14:03:22"},
                        {"FNumber", 2.8},
                        {"ISOSpeedRatings", PropertyArray{400}},
                        {"PixelXDimension", 6000},
                        {"PixelYDimension", 4000},
                        {"LensModel", "Lens 50"}};
    properties[std::string(kPropGPSDictionary)] = ImageProperties{{"Latitude", 48.5},
                                                                  {"LatitudeRef", "N"},
                                                                  {"TimeStamp", "14:03:22.50"},
                                                                  {"Version", PropertyArray{2, 3, 0, 0}}};
    // The geometry's 1200 × 800 replaces the source's 6000 × 4000 pixel dimensions, and its 300
    // becomes the stated resolution.
    const auto payload = makeExifBlob(properties, ExifOutputGeometry{1200, 800, 300.0});
    ASSERT_TRUE(payload.has_value());
    const auto exif = decode(*payload);
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"))->toString(), "2024:05:17 14:03:22");
    EXPECT_FLOAT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Photo.FNumber"))->toFloat(), 2.8F);
    EXPECT_EQ(tagValue(exif, "Exif.Photo.ISOSpeedRatings"), 400);
    EXPECT_EQ(tagValue(exif, "Exif.Photo.PixelXDimension"), 1200);
    EXPECT_EQ(tagValue(exif, "Exif.Photo.PixelYDimension"), 800);
    EXPECT_EQ(tagValue(exif, "Exif.Image.XResolution"), 300);
    // In Exif, ResolutionUnit 2 means inches.
    EXPECT_EQ(tagValue(exif, "Exif.Image.ResolutionUnit"), 2);
    const auto latitude = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"));
    ASSERT_NE(latitude, exif.end());
    // Decimal degrees become degree, minute and second rationals: 48.5 is 48° plus 0.5 × 60 = 30
    // minutes and 0 seconds.
    EXPECT_EQ(latitude->toString(), "48/1 30/1 0/1");
    // The seconds field 22.50 becomes the rational 225/10.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSTimeStamp"))->toString(), "14/1 3/1 225/10");
    // The version array passes through as four values.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"))->toString(), "2 3 0 0");
    for (const auto& datum : exif) {
        // No thumbnail directory is written.
        EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
    }

    // Without an output geometry the source's pixel dimensions are not claimed.
    const auto plain = decode(*makeExifBlob(properties));
    EXPECT_EQ(tagValue(plain, "Exif.Photo.PixelXDimension"), -1);
}

TEST(MakeExifBlob, AnOutputOfResolutionZeroStatesNoneNotEvenTheSources) {
    ImageProperties properties;
    properties[std::string(kPropDPIWidth)] = 300;
    properties[std::string(kPropDPIHeight)] = 300;
    properties[std::string(kPropTIFFDictionary)] =
        ImageProperties{{"XResolution", 300}, {"YResolution", 300}, {"ResolutionUnit", 2}, {"Make", "Maker"}};
    // A resolution of 0.0 drops all three resolution tags, even though the properties supply DPI
    // and TIFF resolution values; unrelated TIFF tags such as Make remain.
    const auto exif = decode(*makeExifBlob(properties, ExifOutputGeometry{64, 48, 0.0}));
    for (const char* key :
         {"Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit"}) {
        EXPECT_EQ(exif.findKey(Exiv2::ExifKey(key)), exif.end()) << key;
    }
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.Make"))->toString(), "Maker");
    // Without an output to describe, the source's resolution stays.
    EXPECT_EQ(tagValue(decode(*makeExifBlob(properties)), "Exif.Image.XResolution"), 300);
}

std::vector<std::uint8_t> segment(std::uint8_t marker, const std::vector<std::uint8_t>& payload) {
    // The big-endian length counts its own two bytes plus the payload but not the marker; a
    // 14-byte payload gives length 16, written 0x00 0x10.
    const std::size_t length = payload.size() + 2;
    std::vector<std::uint8_t> out{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length & 0xFF)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Building blocks for the extractor cases. kExifApp1Payload is the six-byte Exif header followed
// by kTIFF, so a hit must yield kTIFF alone.
const std::vector<std::uint8_t> kSOI{0xFF, 0xD8};
const std::vector<std::uint8_t> kTIFF{'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> kExifApp1Payload = concat({{'E', 'x', 'i', 'f', 0, 0}, kTIFF});
const std::vector<std::uint8_t> kJFIF{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
const std::vector<std::uint8_t> kSOSAndData{0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};

struct PayloadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // nullopt means no payload was found; an empty vector means an Exif segment was found with
    // nothing after its header.
    std::optional<std::vector<std::uint8_t>> expected;
};

TEST(ExtractExifPayload, ByteTables) {
    std::vector<std::uint8_t> xmpPayload{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'x'};
    std::vector<std::uint8_t> overrunning = concat({kSOI, segment(0xE1, kExifApp1Payload)});
    // Byte 5 is the low length byte, after the two start bytes, the marker pair and the high byte;
    // adding 4 makes the segment claim four bytes past the data.
    overrunning[5] += 4;  // the declared length runs past the end
    std::vector<std::uint8_t> exifAfterSOS = concat({kSOI, kSOSAndData});
    exifAfterSOS.insert(exifAfterSOS.end() - 2, 0);  // keep the scan data opaque
    // The walk skips non-Exif segments, including an APP1 that is not Exif. It stops at the scan
    // or end marker, so later segments are never read. It requires the start marker first, 0xFF
    // before each marker, and a length of at least 2 that fits. A length of 1 aborts instead of
    // resyncing on the valid segment after it. The header must be all six bytes, and whatever
    // follows is returned unchecked, even one byte.
    const std::vector<PayloadCase> cases = {
        {"JFIF then Exif", concat({kSOI, segment(0xE0, kJFIF), segment(0xE1, kExifApp1Payload), kSOSAndData}),
         kTIFF},
        {"XMP APP1 then Exif",
         concat({kSOI, segment(0xE1, xmpPayload), segment(0xE1, kExifApp1Payload), kSOSAndData}), kTIFF},
        {"no Exif stops at SOS",
         concat({kSOI, segment(0xE0, kJFIF), kSOSAndData, segment(0xE1, kExifApp1Payload)}), std::nullopt},
        {"EOI ends the walk", concat({kSOI, {0xFF, 0xD9}, segment(0xE1, kExifApp1Payload)}), std::nullopt},
        {"four bytes", {0xFF, 0xD8, 0xFF, 0xE1}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"not a JPEG", concat({{0x89, 'P'}, segment(0xE1, kExifApp1Payload)}), std::nullopt},
        {"overrunning length", overrunning, std::nullopt},
        {"length one", concat({kSOI, {0xFF, 0xE1, 0x00, 0x01}, segment(0xE1, kExifApp1Payload)}),
         std::nullopt},
        {"no marker byte", concat({kSOI, {0x00, 0xE1, 0x00, 0x10}}), std::nullopt},
        {"header only gives an empty payload",
         concat({kSOI, segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}), kSOSAndData}), std::vector<std::uint8_t>{}},
        {"five header bytes", concat({kSOI, segment(0xE1, {'E', 'x', 'i', 'f', 0}), kSOSAndData}),
         std::nullopt},
        {"one payload byte", concat({kSOI, segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I'}), kSOSAndData}),
         std::vector<std::uint8_t>{'I'}},
    };
    for (const auto& c : cases) {
        // The case name labels each failing row.
        EXPECT_EQ(extractExifPayload(c.bytes), c.expected) << c.name;
    }
}

TEST(ExtractExifPayload, FindsWhatMakeExifBlobWroteInARealJPEGLayout) {
    const auto payload = makeExifBlob(ImageProperties{{std::string(kPropOrientation), 3}});
    ASSERT_TRUE(payload.has_value());
    std::vector<std::uint8_t> app1{'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), payload->begin(), payload->end());
    // The extractor strips the six-byte header added here and returns exactly what makeExifBlob
    // produced.
    EXPECT_EQ(extractExifPayload(concat({kSOI, segment(0xE0, kJFIF), segment(0xE1, app1), kSOSAndData})),
              payload);
}

}  // namespace
}  // namespace ketro
