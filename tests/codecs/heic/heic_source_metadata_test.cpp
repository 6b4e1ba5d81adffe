// The Exif and XMP of HEIC sources shaped as phones write them, read into the image properties and
// the metadata tree that every output's metadata is made from.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "codecs/core/color_space.h"
#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

using testing::ScratchFolder;

/// A little-endian TIFF block ("II*\0") with Make, Model and orientation 6 in IFD0.
std::vector<std::uint8_t> tiffExif(const std::string& make, const std::string& model) {
    // Lays the block out as the 8-byte header, IFD0 at offset 8, a 2-byte entry count, three
    // 12-byte entries and a 4-byte next-IFD offset, then the two strings. For make "Maker" and
    // model "Phone X1", the Make text sits at offset 50 and the Model text at 56.
    std::vector<std::uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Appends `v` as two bytes, low byte first, to match the "II" byte order.
    const auto u16 = [&](unsigned v) {
        t.push_back(static_cast<std::uint8_t>(v & 0xFFU));
        t.push_back(static_cast<std::uint8_t>(v >> 8U));
    };
    // Appends the low four bytes of `v`, low byte first.
    const auto u32 = [&](std::size_t v) {
        for (unsigned i = 0; i < 4; ++i) {
            t.push_back(static_cast<std::uint8_t>((v >> (8U * i)) & 0xFFU));
        }
    };
    // The first byte after IFD0 (8 + 2 + 36 + 4 = 50), where the string values begin.
    const std::size_t values = 8 + 2 + 3 * 12 + 4;
    u16(3);
    // Type 2 is ASCII, and its count includes the terminating NUL.
    u16(0x10F), u16(2), u32(make.size() + 1), u32(values);
    // The Model text follows the Make text and its NUL.
    u16(0x110), u16(2), u32(model.size() + 1), u32(values + make.size() + 1);
    // Type 3 is SHORT with count 1, so the value 6 is stored in the entry itself and padded with a
    // zero short.
    u16(0x112), u16(3), u32(1), u16(6), u16(0);
    // A next-IFD offset of 0 ends the chain after IFD0.
    u32(0);
    // Writes the strings in the order the offsets above assume, each followed by its NUL.
    t.insert(t.end(), make.begin(), make.end());
    t.push_back(0);
    t.insert(t.end(), model.begin(), model.end());
    t.push_back(0);
    return t;
}

/// A bare x:xmpmeta element (no packet wrapper) with a rating and a title.
std::string bareXMP(int rating, const std::string& title) {
    // The tests expect the title back as `lang="x-default" harbour`, so the language attribute is
    // part of what is checked.
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmp:Rating=\"" +
           std::to_string(rating) + "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
           "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// One test parameter: a combination of the layouts a source may use for its Exif, XMP, profile and
// extra images.
struct PhoneShape {
    const char* name;
    bool exifHeader;     // "Exif" 00 00 before the TIFF block (offset field 6) rather than none (0)
    bool packetWrapper;  // the XMP inside <?xpacket ...?> rather than bare
    bool gainMap;        // a second image, with metadata of its own, beside the primary one
    int profile;         // 0 none, 1 sRGB, 2 sRGB whose stated length is not its size
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const PhoneShape& shape, std::ostream* out) {
    *out << shape.name;
}

using HeifContext = std::unique_ptr<heif_context, void (*)(heif_context*)>;
using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// Builds an 8-bit interleaved RGB image filled with a gradient. It uses EXPECT rather than ASSERT
// because gtest's ASSERT macros only work in functions that return void.
HeifImage rgbImage(int width, int height) {
    heif_image* image = nullptr;
    EXPECT_EQ(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code,
              heif_error_Ok);
    EXPECT_EQ(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code, heif_error_Ok);
    int stride = 0;
    std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            // Rows are indexed by the stride libheif reports, which may be wider than width × 3.
            // For example, x = 40 and y = 1 give 283, which is stored as 27.
            pixels[y * stride + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
        }
    }
    return {image, heif_image_release};
}

/// A HEIC written by libheif (which places its items through a base offset) with the Exif and XMP
/// of a phone shaped as `shape` says.
std::filesystem::path makePhoneHEIC(const ScratchFolder& folder, const PhoneShape& shape) {
    const auto path = folder / "phone.heic";
    // The context, encoder and handles are all released through their owners when the function
    // returns.
    HeifContext context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder, heif_encoder_release);
    HeifImage primary = rgbImage(64, 48);
    if (shape.profile != 0) {
        std::vector<std::uint8_t> icc = ColorSpace::sRGB()->iccData();
        if (shape.profile == 2) {
            // The extra 3 bytes make the profile's data longer than the size its header states.
            icc.resize(icc.size() + 3);  // LittleCMS reads it; the header's size is 3 short
        }
        (void)heif_image_set_raw_color_profile(primary.get(), "prof", icc.data(), icc.size());
    }
    heif_image_handle* handle = nullptr;
    EXPECT_EQ(heif_context_encode_image(context.get(), primary.get(), encoder, nullptr, &handle).code,
              heif_error_Ok);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleOwner(
        handle, heif_image_handle_release);
    // The gain map is a second image with its own "Gain"/"Map" Exif and a rating-1 XMP. Since the
    // test expects the "Maker"/"harbour" values, the reader must take only the primary image's
    // metadata.
    if (shape.gainMap) {
        HeifImage gain = rgbImage(32, 24);
        heif_image_handle* gainHandle = nullptr;
        EXPECT_EQ(heif_context_encode_image(context.get(), gain.get(), encoder, nullptr, &gainHandle).code,
                  heif_error_Ok);
        const auto gainExif = tiffExif("Gain", "Map");
        const std::string gainXmp = bareXMP(1, "gain map");
        (void)heif_context_add_exif_metadata(context.get(), gainHandle, gainExif.data(),
                                             static_cast<int>(gainExif.size()));
        (void)heif_context_add_XMP_metadata(context.get(), gainHandle, gainXmp.data(),
                                            static_cast<int>(gainXmp.size()));
        // The gain map's handle is no longer needed once its metadata has been added to the
        // context.
        heif_image_handle_release(gainHandle);
        // Marks the first encoded image as primary, so the phone metadata added below belongs to
        // the primary image.
        heif_context_set_primary_image(context.get(), handle);
    }
    std::vector<std::uint8_t> exif = tiffExif("Maker", "Phone X1");
    if (shape.exifHeader) {
        // With the six-byte "Exif" prefix, the TIFF header starts at 6 instead of 0.
        exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
    }
    // libheif writes the offset of the TIFF header before the block: 0 or 6.
    EXPECT_EQ(
        heif_context_add_exif_metadata(context.get(), handle, exif.data(), static_cast<int>(exif.size()))
            .code,
        heif_error_Ok);
    std::string xmp = bareXMP(4, "harbour");
    if (shape.packetWrapper) {
        // Wraps the same x:xmpmeta element in an xpacket begin/end pair, leaving its content
        // unchanged.
        xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + xmp +
              "<?xpacket end=\"w\"?>";
    }
    EXPECT_EQ(
        heif_context_add_XMP_metadata(context.get(), handle, xmp.data(), static_cast<int>(xmp.size())).code,
        heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
    return path;
}

class HEICSourceMetadata : public ::testing::TestWithParam<PhoneShape> {};

TEST_P(HEICSourceMetadata, ExifAndXMPOfThePrimaryImageAreRead) {
    ScratchFolder folder;
    const auto path = makePhoneHEIC(folder, GetParam());

    // The image properties keep the source's stored orientation of 6.
    const auto properties = readImageProperties(path);
    ASSERT_TRUE(properties.has_value());
    const ImageProperties* tiff = properties->group(kPropTIFFDictionary);
    ASSERT_NE(tiff, nullptr);
    ASSERT_NE(tiff->text(kPropTIFFMake), nullptr);
    EXPECT_EQ(*tiff->text(kPropTIFFMake), "Maker");
    ASSERT_NE(tiff->text(kPropTIFFModel), nullptr);
    EXPECT_EQ(*tiff->text(kPropTIFFModel), "Phone X1");
    EXPECT_EQ(properties->number(kPropOrientation), 6);

    // Default settings: the tree merges the XMP with the Exif's TIFF fields.
    const auto tree = copyEditedXMPMetadata(path, MetadataSettings{});
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(tree->text("xmp:Rating"), "4");
    EXPECT_EQ(tree->text("dc:title"), "lang=\"x-default\" harbour");
    EXPECT_EQ(tree->text("tiff:Make"), "Maker");
    EXPECT_EQ(tree->text("tiff:Model"), "Phone X1");
    // The tree states orientation 1, while the properties above keep the source's 6.
    EXPECT_EQ(tree->text("tiff:Orientation"), "1");
}

// Five shapes: bare TIFF and bare XMP with no profile, then the Exif prefix and packet wrapper
// with the plain and the misstated profile, then a gain map with each profile.
INSTANTIATE_TEST_SUITE_P(PhoneShapes, HEICSourceMetadata,
                         ::testing::Values(PhoneShape{"BareTiffBareXmp", false, false, false, 0},
                                           PhoneShape{"ExifHeaderAndPacket", true, true, false, 1},
                                           PhoneShape{"ProfileLengthOff", true, true, false, 2},
                                           PhoneShape{"GainMapBeside", false, false, true, 1},
                                           PhoneShape{"AllAtOnce", false, false, true, 2}),
                         [](const ::testing::TestParamInfo<PhoneShape>& shape) {
                             // The shape's name becomes the test's suffix, so it must contain only
                             // letters, digits and underscores.
                             return std::string(shape.param.name);
                         });

}  // namespace
}  // namespace ketro
