/*
 * Encodes images with HEICEncoder and writeHEIF, then reads the files back through libheif and
 * Exiv2. The tests check bit depth, chroma format, alpha, colour profile, Exif and XMP, and the
 * messages of write failures. readHeif gathers what they compare into a HeifFacts, or returns
 * nothing when libheif cannot open, find or decode the primary image. Each test writes into the
 * fixture's scratch folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <libheif/heif.h>
#include <exiv2/exiv2.hpp>

#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/encode_test_support.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/exiv2/metadata_tree.h"
#include "codecs/heic/heic_encoder.h"
#include "codecs/heic/heif_writer.h"
#include "codecs/metadata/image_properties.h"

namespace ketro {
namespace {

using test::gradientImage;

/// What the tests read back from a HEIC file with libheif.
struct HeifFacts {
    int lumaBits = 0;
    // -1 until the hvcC box is found, so a file without one fails any chroma expectation.
    int chromaFormat = -1;
    bool hasAlpha = false;
    heif_color_profile_type profileType = heif_color_profile_type_not_present;
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> exif;  // without the 4-byte header offset
    std::string xmp;
    int width = 0;
};

std::optional<HeifFacts> readHeif(const std::filesystem::path& path) {
    heif_context* context = heif_context_alloc();
    // The owner frees the context on every early return below; the image handle gets the same
    // treatment once obtained.
    std::unique_ptr<heif_context, void (*)(heif_context*)> contextOwner(context, heif_context_free);
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleOwner(
        handle, heif_image_handle_release);
    HeifFacts facts;
    facts.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
    facts.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
    facts.width = heif_image_handle_get_width(handle);
    facts.profileType = heif_image_handle_get_color_profile_type(handle);
    // A size of 0 means no raw profile, and the copy is then skipped.
    facts.icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (!facts.icc.empty()) {
        (void)heif_image_handle_get_raw_color_profile(handle, facts.icc.data());
    }
    // Room for four Exif or mime block IDs; only the first of each kind is read.
    heif_item_id ids[4];
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", ids, 4) > 0) {
        std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, ids[0]));
        (void)heif_image_handle_get_metadata(handle, ids[0], block.data());
        // The Exif block begins with a 4-byte offset ahead of the TIFF data. Only longer blocks
        // yield Exif, and the offset is dropped.
        if (block.size() > 4) {
            facts.exif.assign(block.begin() + 4, block.end());
        }
    }
    // XMP is stored as a mime block; its bytes are kept as text so tests can search for a value.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids, 4) > 0) {
        std::vector<std::uint8_t> block(heif_image_handle_get_metadata_size(handle, ids[0]));
        (void)heif_image_handle_get_metadata(handle, ids[0], block.data());
        facts.xmp.assign(block.begin(), block.end());
    }
    heif_image* image = nullptr;
    // Decoding to interleaved RGB shows the picture itself is readable. The decoded image is not
    // used and is released at once.
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_release(image);
    // The coded chroma format: chroma_format_idc in the HEVC configuration box (1 = 4:2:0, 3 = 4:4:4).
    const auto bytes = test::readFileBytes(path);
    const std::string_view tag = "hvcC";
    const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    // `at` points at the four type letters, so the configuration record starts at at+4. Requiring
    // more than 20 bytes from `at` keeps index 20 in range, and the low two bits of that byte hold
    // the chroma format.
    if (at != bytes.end() && bytes.end() - at > 20) {
        facts.chromaFormat = at[4 + 16] & 3;
    }
    return facts;
}

// Exiv2 parses the TIFF-structured Exif into key/value entries the tests look up by key.
Exiv2::ExifData parseExif(const std::vector<std::uint8_t>& tiff) {
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, tiff.data(), tiff.size());
    return exif;
}

bool fileContains(const std::filesystem::path& path, std::string_view needle) {
    const auto bytes = test::readFileBytes(path);
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Shared settings: Display P3 output, orientation 6 both at the top level and in the TIFF
// dictionary, a camera make, and an XMP artist set through the metadata tree. The EXPECT_TRUE
// checks that the tree accepted the artist.
EncodeSettings photoSettings() {
    EncodeSettings settings;
    settings.quality = 80.0;
    settings.colorProfile = OutputColorProfile::displayP3;
    ImageProperties properties;
    properties[std::string(kPropOrientation)] = 6;
    ImageProperties tiff;
    tiff[std::string(kPropTIFFOrientation)] = 6;
    tiff[std::string(kPropTIFFMake)] = "Ketro Test Camera";
    properties[std::string(kPropTIFFDictionary)] = tiff;
    settings.exifProperties = std::make_shared<const ImageProperties>(properties);
    MetadataTree tree;
    EXPECT_TRUE(
        tree.setValueMatchingImageProperty(kPropTIFFDictionary, kPropTIFFArtist, PropertyValue("Jane Roe")));
    settings.imageMetadata = std::make_shared<const MetadataTree>(tree);
    return settings;
}

class HEICEncoderTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder;
    HEICEncoder encoder;
};

// An 8-bit RGBA source comes out 8-bit 4:2:0 (chroma format 1), without alpha, carrying the P3
// profile byte for byte. Although the settings ask for orientation 6, the file has no irot box and
// its Exif orientation is 1. The DPI lands in both resolution tags, and the make and XMP artist
// survive.
TEST_F(HEICEncoderTest, EightBitSourceGivesEightBit420WithProfileExifAndXmp) {
    EncodeSettings settings = photoSettings();
    settings.dpi = 240.0f;
    const auto path = folder / "photo.heic";
    encoder.encode(gradientImage(64, 48, 4, SampleType::uint8), path, settings);
    const auto facts = readHeif(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->lumaBits, 8);
    EXPECT_EQ(facts->chromaFormat, 1);
    EXPECT_FALSE(facts->hasAlpha);
    EXPECT_EQ(facts->profileType, heif_color_profile_type_prof);
    EXPECT_EQ(facts->icc, ColorSpace::displayP3()->iccData());
    EXPECT_FALSE(fileContains(path, "irot"));

    const Exiv2::ExifData exif = parseExif(facts->exif);
    ASSERT_FALSE(exif.empty());
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    ASSERT_NE(orientation, exif.end());
    EXPECT_EQ(orientation->toLong(), 1);
    const auto xResolution = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    ASSERT_NE(xResolution, exif.end());
    EXPECT_FLOAT_EQ(xResolution->toFloat(), 240.0f);
    const auto yResolution = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    ASSERT_NE(yResolution, exif.end());
    EXPECT_FLOAT_EQ(yResolution->toFloat(), 240.0f);
    const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    ASSERT_NE(make, exif.end());
    EXPECT_EQ(make->toString(), "Ketro Test Camera");
    EXPECT_NE(facts->xmp.find("Jane Roe"), std::string::npos);
}

// With sourceBitsPerComponent at 16, a 16-bit RGBA source gives 10-bit luma and keeps its alpha. A
// profile is still embedded although no colour profile was chosen.
TEST_F(HEICEncoderTest, DeepSourceGivesTenBitAndKeepsTransparency) {
    EncodeSettings settings;
    settings.quality = 70.0;
    settings.sourceBitsPerComponent = 16;
    const auto path = folder / "deep.heic";
    encoder.encode(gradientImage(64, 48, 4, SampleType::uint16), path, settings);
    const auto facts = readHeif(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->lumaBits, 10);
    EXPECT_TRUE(facts->hasAlpha);
    EXPECT_EQ(facts->profileType, heif_color_profile_type_prof);
    EXPECT_TRUE(facts->exif.empty());  // no properties, no tree: no metadata
}

// Here sourceBitsPerComponent keeps its default, so 16-bit samples alone do not make a deep file:
// the output is 8-bit and the alpha is flattened away.
TEST_F(HEICEncoderTest, EightBitSourceIsFlattenedEvenWhenRenderedDeep) {
    EncodeSettings settings;
    settings.quality = 70.0;
    const auto path = folder / "flat.heic";
    encoder.encode(gradientImage(32, 32, 4, SampleType::uint16), path, settings);
    const auto facts = readHeif(path);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->lumaBits, 8);
    EXPECT_FALSE(facts->hasAlpha);
}

// Asking for lossless at quality 100 does not bypass the size search. A 1-byte target is met by no
// trial, so the result is smaller than the lossless file yet still decodes.
TEST_F(HEICEncoderTest, TargetSizeSearchRunsEvenWhenLosslessIsAsked) {
    const Image image = gradientImage(64, 48, 3, SampleType::uint8);
    EncodeSettings best;
    best.quality = 100.0;
    best.lossless = true;
    encoder.encode(image, folder / "best.heic", best);

    EncodeSettings tiny = best;
    tiny.targetFileSize = 1;  // nothing fits: quality 1
    encoder.encode(image, folder / "tiny.heic", tiny);
    EXPECT_LT(std::filesystem::file_size(folder / "tiny.heic"),
              std::filesystem::file_size(folder / "best.heic"));
    EXPECT_TRUE(readHeif(folder / "tiny.heic"));
}

TEST_F(HEICEncoderTest, UnwritableDestinationFailsWithFinalizeMessage) {
    // A missing parent folder makes the final write fail. The error is a writeFailed
    // ConversionError whose message joins the step with the system's reason.
    EncodeSettings settings;
    try {
        encoder.encode(gradientImage(16, 16, 3, SampleType::uint8), folder / "missing" / "x.heic", settings);
        FAIL() << "no error";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.kind(), ConversionError::Kind::writeFailed);
        EXPECT_EQ(error.message(), "HEIC finalize failed: No such file or directory");
    }
}

// libheif's own reason reaches the message after the step that it refused.
TEST_F(HEICEncoderTest, RefusedImageKeepsLibheifsReason) {
    // libheif's encoder plugin rejects this width. writeHEIF returns a CodecError from domain
    // HEIFWriter with code 2 and leaves no file; HEICEncoder throws a writeFailed ConversionError
    // with the same message.
    const Image tooWide = gradientImage(40000, 8, 3, SampleType::uint8);
    const auto error = writeHEIF(tooWide, 50, {}, {}, {}, folder / "wide.heic");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "HEIFWriter");
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->message(),
              "HEIC finalize failed: Encoder plugin generated an error: Invalid image size");
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.heic"));
    try {
        encoder.encode(tooWide, folder / "wide.heic", EncodeSettings{});
        FAIL() << "no error";
    } catch (const ConversionError& thrown) {
        EXPECT_EQ(thrown.kind(), ConversionError::Kind::writeFailed);
        EXPECT_EQ(thrown.message(), error->message());
    }
}

TEST_F(HEICEncoderTest, EncodingPrintsNothing) {
    // The photo settings exercise profile and metadata writing, and none of it may print anything.
    const EncodeSettings settings = photoSettings();
    const Image image = gradientImage(64, 48, 3, SampleType::uint8);
    const std::string printed =
        test::captureOutput([&] { encoder.encode(image, folder / "quiet.heic", settings); });
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace ketro
