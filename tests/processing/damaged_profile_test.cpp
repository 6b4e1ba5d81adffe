// A source whose embedded profile opens but gives no conversion (cut short) is converted as sRGB,
// on the strip road and the whole-image road, from every format that carries such a profile.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <avif/avif.h>
#include <libheif/heif.h>

#include "codecs/core/color_space.h"
#include "codecs/decoders/decoders.h"
#include "codecs/decoders/row_reader_choice.h"
#include "codecs/exiv2/read_image_properties.h"
#include "model/extension_tables.h"
#include "picture_fixtures.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::makePicture;
using testing::ScratchFolder;

/// sRGB's profile cut after its header and tag table: LittleCMS opens it, and fails when a
/// transform needs its tags.
std::vector<std::uint8_t> cutProfile() {
    // The profile is copied from the program's own sRGB so the plain and damaged twins differ only
    // in whether the profile is cut.
    std::vector<std::uint8_t> icc = ColorSpace::sRGB()->iccData();
    // Keeping 400 bytes leaves the 128-byte ICC header and what follows up to the cut; tag data
    // beyond it is gone, so opening succeeds and building a transform fails.
    icc.resize(400);
    return icc;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // In a void helper a failed ASSERT returns at once, so nothing is written and fclose is not
    // reached with a null file.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

/// 64 x 48 RGB samples of a gradient.
std::vector<std::uint8_t> gradientRGB() {
    // 64 × 48 pixels of 3 bytes, packed with no padding: each row is 192 bytes.
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // i % 192 is the byte within its row and i / 192 the row, so the value climbs along a row
        // and by 2 per row. The cast keeps the low 8 bits: the last byte, 191 + 47 × 2 = 285,
        // becomes 29.
        rgb[i] = static_cast<std::uint8_t>((i % 192) + (i / 192) * 2);
    }
    return rgb;
}

/// A HEIC of the gradient, with `icc` as its profile when not empty.
void writeHEIC(const fs::path& path, const std::vector<std::uint8_t>& icc) {
    // Owning pointers with their release functions free the context, encoder and image when an
    // ASSERT returns early.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoderOwner(encoder, heif_encoder_release);
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code,
              heif_error_Ok);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> imageOwner(image, heif_image_release);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8).code, heif_error_Ok);
    int stride = 0;
    // The plane's stride may exceed 64 × 3, so rows are copied one at a time rather than in one
    // block.
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> rgb = gradientRGB();
    for (int y = 0; y < 48; ++y) {
        std::memcpy(plane + y * stride, rgb.data() + y * 64 * 3, 64 * 3);
    }
    // An empty profile leaves the file untagged, which gives the plain twin.
    if (!icc.empty()) {
        ASSERT_EQ(heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size()).code,
                  heif_error_Ok);
    }
    ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr).code, heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(context.get(), path.c_str()).code, heif_error_Ok);
}

/// An AVIF of the gradient, with `icc` as its profile when not empty.
void writeAVIF(const fs::path& path, const std::vector<std::uint8_t>& icc) {
    // 8-bit 4:4:4 YUV keeps full chroma, so the gradient is not subsampled before encoding.
    std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(64, 48, 8, AVIF_PIXEL_FORMAT_YUV444), avifImageDestroy);
    avifRGBImage rgb;
    // The defaults come from the image's size and depth. The format is then set to 3-channel RGB
    // with packed rows to match gradientRGB.
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    std::vector<std::uint8_t> pixels = gradientRGB();
    rgb.pixels = pixels.data();
    rgb.rowBytes = 64 * 3;
    // The pixels must be in the YUV planes before avifEncoderWrite, which encodes only those
    // planes.
    ASSERT_EQ(avifImageRGBToYUV(image.get(), &rgb), AVIF_RESULT_OK);
    if (!icc.empty()) {
        avifImageSetProfileICC(image.get(), icc.data(), icc.size());
    }
    std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(), avifEncoderDestroy);
    // The encoded bytes are copied into a vector for writeBytes, then the library's buffer is
    // freed.
    avifRWData output = AVIF_DATA_EMPTY;
    ASSERT_EQ(avifEncoderWrite(encoder.get(), image.get(), &output), AVIF_RESULT_OK);
    writeBytes(path, std::vector<std::uint8_t>(output.data, output.data + output.size));
    avifRWDataFree(&output);
}

struct Source {
    const char* name;
    /// Writes the picture, with `icc` embedded when not empty.
    std::function<void(const fs::path&, const std::vector<std::uint8_t>& icc, const fs::path& iccFile)> make;
    bool streams;  // converted on the strip road
};

/// A picture made by ImageMagick with `extra`, its Exif orientation set when `orientation` is not 0.
std::function<void(const fs::path&, const std::vector<std::uint8_t>&, const fs::path&)> magick(
    std::string extra, int orientation = 0) {
    // extra and orientation are captured by value because the returned function outlives this
    // call.
    return [extra, orientation](const fs::path& path, const std::vector<std::uint8_t>& icc,
                                const fs::path& iccFile) {
        // The cut profile's file path goes to ImageMagick's -profile in single quotes, so the
        // shell takes it as one argument.
        const std::string profile = icc.empty() ? "" : " -profile '" + iccFile.string() + "'";
        ASSERT_TRUE(makePicture(path, "53x41", extra + profile)) << path;
        // A non-zero orientation (6 in the table) makes the file need turning, which sends it down
        // the whole-image road.
        if (orientation != 0) {
            ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation=" +
                                   std::to_string(orientation) + " -n '" + path.string() + "'")
                                      .c_str()),
                      0);
        }
    };
}

TEST(DamagedProfile, ASourceWhoseProfileGivesNoConversionIsConvertedAsSRGB) {
    ScratchFolder dir;
    const std::vector<std::uint8_t> cut = cutProfile();
    // If the cut profile could not open, the test would check a missing profile rather than one
    // that fails only when used.
    ASSERT_NE(ColorSpace::fromICC(cut), nullptr) << "the profile must open, to fail only when used";
    const fs::path iccFile = dir / "cut.icc";
    writeBytes(iccFile, cut);
    const std::vector<Source> sources = {
        {"strips.tif", magick("-depth 16 -compress none -define tiff:rows-per-strip=8"), true},
        {"strips8.tif", magick("-depth 8 -compress none"), true},
        {"turned.tif", magick("-depth 16 -compress none", 6), false},
        {"photo.jpg", magick("-quality 95"), true},
        {"turned.jpg", magick("-quality 95", 6), false},
        {"photo.webp", magick("-quality 95"), false},
        {"photo.heic", [](const fs::path& path, const auto& icc, const fs::path&) { writeHEIC(path, icc); },
         false},
        {"photo.avif", [](const fs::path& path, const auto& icc, const fs::path&) { writeAVIF(path, icc); },
         false},
    };
    ConversionPipeline pipeline;
    for (const Source& source : sources) {
        // The same picture with and without the damaged profile converts to the same pixels.
        std::vector<Image> converted;
        // Plain runs first, so converted[0] is the untagged source and converted[1] the damaged
        // one.
        for (const bool damaged : {false, true}) {
            const fs::path folder = dir / (damaged ? "damaged" : "plain");
            fs::create_directories(folder / "out");
            const fs::path path = folder / source.name;
            source.make(path, damaged ? cut : std::vector<std::uint8_t>(), iccFile);
            // Upright files read row by row take the strip road; turned ones the whole-image road.
            const auto reader = openRowReader(path, rawExtensions(), readImageProperties(path));
            // The strip road is taken exactly when a row reader opens and reports upright
            // orientation 1; this must match each source's streams flag.
            EXPECT_EQ(reader != nullptr && reader->layout().orientation == 1, source.streams) << source.name;
            FileConversionJob job;
            job.settings.output.format = OutputFormat::png;
            // sRGB output forces a colour transform from the source's space, which is where the
            // damaged profile would fail.
            job.settings.output.colorProfile = OutputColorProfile::sRGB;
            job.settings.output.outputFolder = folder / "out";
            job.source = path;
            const FileConversionOutcome outcome = convertFile(job, pipeline);
            ASSERT_TRUE(outcome.output)
                << source.name << (damaged ? ", damaged: " : ": ") << outcome.errorText.value_or("");
            // The written PNG is decoded back so its embedded profile and its pixels can both be
            // checked.
            DecodedImage written = decodeSource(*outcome.output, rawExtensions(), false);
            ASSERT_NE(written.colorSpace, nullptr) << source.name;
            EXPECT_TRUE(written.colorSpace->sameAs(*ColorSpace::sRGB())) << source.name;
            converted.push_back(std::move(written.image));
        }
        // Equal sizes are checked first so the memcmp below reads within both buffers.
        ASSERT_EQ(converted[0].byteSize(), converted[1].byteSize()) << source.name;
        // Byte-identical output shows the damaged profile was handled exactly like no profile, as
        // sRGB.
        EXPECT_EQ(std::memcmp(converted[0].data(), converted[1].data(), converted[0].byteSize()), 0)
            << source.name;
    }
}

}  // namespace
}  // namespace ketro
