/*
 * Tests for the 8-bit and 16-bit TIFF encoders and the TIFFProcessor writers behind them. Each
 * test builds a small picture, encodes it into a fresh temporary folder, and reads the file back:
 * tags and the first scanline through libtiff into a TIFFFacts record, metadata through Exiv2 or
 * exiftool. It then compares those values, or whole file bytes, with what the settings asked for.
 * The fixture creates and removes the folder around each test and silences libtiff's handlers. The
 * metadata tests build a camera JPEG with Exiv2, turn it into EncodeSettings through the metadata
 * library, and run every encoder road from tiffRoads over it.
 */
#include "codecs/tiff/tiff_encoders.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "../metadata/metadata_fixtures.h"
#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/codec_error.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/core/image.h"
#include "codecs/encoding/encode_settings.h"
#include "codecs/metadata/filter_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "codecs/metadata/metadata_library.h"
#include "codecs/tiff/tiff_processor.h"
#include "model/uuid.h"

namespace ketro {
namespace {

/// The tags the tests look at, read with libtiff.
struct TIFFFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t photometric = 0;
    std::uint16_t planar = 0;
    std::uint16_t orientation = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t compression = 0;
    // Empty when the file has no predictor tag, so a test can tell an absent tag from a written
    // value; the resolution fields below work the same way.
    std::optional<std::uint16_t> predictor;
    std::optional<float> xResolution;
    std::optional<float> yResolution;
    std::optional<std::uint16_t> resolutionUnit;
    // Bytes of the embedded ICC profile; stays empty when the file has none.
    std::vector<std::uint8_t> icc;
    std::optional<std::string> copyright;
    std::optional<std::string> artist;
    std::optional<std::string> description;
    // One entry per extra sample, e.g. a single unassociated-alpha entry for RGBA; empty for plain
    // RGB or CMYK.
    std::vector<std::uint16_t> extraSamples;
    // Number of image directories in the file; the tests expect 1, so metadata must not add a
    // second image.
    int directories = 0;
    // Raw bytes of scanline 0 as libtiff returns them, e.g. 24 pixels × 3 samples × 1 byte = 72
    // bytes for 8-bit RGB, or 144 for 16-bit RGB.
    std::vector<std::uint8_t> firstRow;
};

// Gives nullopt both when the tag is absent and when libtiff hands back a null string, so the
// tests treat the two cases the same.
std::optional<std::string> textTag(TIFF* tif, ttag_t tag) {
    const char* value = nullptr;
    if (TIFFGetField(tif, tag, &value) == 1 && value != nullptr) {
        return std::string(value);
    }
    return std::nullopt;
}

// Reads only the first directory. Returns nullopt only when libtiff cannot open the file. The
// required fields are read without checking the result, so a missing tag leaves the zero from
// TIFFFacts.
std::optional<TIFFFacts> readTIFF(const std::filesystem::path& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        return std::nullopt;
    }
    TIFFFacts f;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &f.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
    // These temporaries are shared by several tags; a field is set only when its TIFFGetField
    // succeeds, so a stale value never carries over to an absent tag.
    std::uint16_t u16 = 0;
    float real = 0;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &u16) == 1) {
        f.predictor = u16;
    }
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &real) == 1) {
        f.xResolution = real;
    }
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &real) == 1) {
        f.yResolution = real;
    }
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &u16) == 1) {
        f.resolutionUnit = u16;
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile pointer belongs to libtiff and dies with TIFFClose, so its bytes are copied here
    // first.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1) {
        f.icc.assign(static_cast<const std::uint8_t*>(icc), static_cast<const std::uint8_t*>(icc) + iccSize);
    }
    f.copyright = textTag(tif, TIFFTAG_COPYRIGHT);
    f.artist = textTag(tif, TIFFTAG_ARTIST);
    f.description = textTag(tif, TIFFTAG_IMAGEDESCRIPTION);
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // This array is also owned by libtiff and is copied before the file is closed.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1) {
        f.extraSamples.assign(extra, extra + extraCount);
    }
    f.firstRow.resize(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    // The read result is ignored; a failed read leaves the row as zeros, and the sample checks
    // then catch it.
    TIFFReadScanline(tif, f.firstRow.data(), 0, 0);
    f.directories = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return f;
}

class TIFFEncoderTest : public ::testing::Test {
  protected:
    // The random UUID gives every test its own folder. Null handlers keep libtiff from printing
    // errors and warnings during the failure tests.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("ketro-tiff-test-" + Uuid::random().uuidString());
        std::filesystem::create_directories(folder_);
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
    // Removes the folder together with every file the test wrote.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Builds a 24 × 8 sRGB picture with straight alpha only when there are 4 channels. For 8-bit,
    // sample c of pixel x is x*10+c, so pixel 1's red is 10. For 16-bit it is x*2500+c, so pixel
    // 1's red is 2500 and pixel 23's red is 57500, still inside 16 bits. The alpha channel holds
    // `alpha`; 8-bit keeps only its high byte, e.g. 0x8000 becomes 0x80. The default 0xFFFF means
    // opaque.
    static Image picture(int channels, SampleType type, std::uint16_t alpha = 0xFFFF) {
        Image image(24, 8, channels, type, channels == 4 ? AlphaMode::straight : AlphaMode::none,
                    ColorSpace::sRGB());
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            for (std::uint32_t x = 0; x < image.width(); ++x) {
                for (int c = 0; c < channels; ++c) {
                    const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                    const bool isAlpha = channels == 4 && c == 3;
                    if (type == SampleType::uint8) {
                        image.row(y)[i] = isAlpha ? static_cast<std::uint8_t>(alpha >> 8)
                                                  : static_cast<std::uint8_t>(x * 10 + c);
                    } else {
                        image.rowAs<std::uint16_t>(y)[i] =
                            isAlpha ? alpha : static_cast<std::uint16_t>(x * 2500 + c);
                    }
                }
            }
        }
        return image;
    }

    // Deletes the previous out.tiff first, so a failed encode cannot pass by reading the last
    // test's file. An unreadable result records a failure and returns empty facts, which lets the
    // later checks fail instead of crashing.
    TIFFFacts encode(const FormatEncoder& encoder, const Image& image, const EncodeSettings& settings) {
        const auto path = folder_ / "out.tiff";
        std::filesystem::remove(path);
        encoder.encode(image, path, settings);
        auto facts = readTIFF(path);
        EXPECT_TRUE(facts);
        return facts ? *facts : TIFFFacts{};
    }

    std::filesystem::path folder_;
};

TEST_F(TIFFEncoderTest, EightBitRGBCarriesEveryTag) {
    ImageProperties tiff;
    tiff["Copyright"] = "(c) Ketro";
    // An empty description is expected to produce no tag at all, as the check on `description`
    // below shows.
    tiff["ImageDescription"] = "";
    ImageProperties properties;
    properties["{TIFF}"] = tiff;
    EncodeSettings settings;
    settings.exifProperties = std::make_shared<const ImageProperties>(properties);
    settings.colorProfile = OutputColorProfile::adobeRGB;
    settings.tiffCompression = TIFFCompression::zip;
    settings.dpi = 300;
    const Image source = picture(3, SampleType::uint8);
    const TIFFFacts f = encode(TIFF8Encoder(), source, settings);
    EXPECT_EQ(f.width, 24u);
    EXPECT_EQ(f.height, 8u);
    EXPECT_EQ(f.bits, 8);
    EXPECT_EQ(f.samples, 3);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(f.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(f.orientation, ORIENTATION_TOPLEFT);
    // Eight rows per strip means the whole 8-row picture sits in a single strip.
    EXPECT_EQ(f.rowsPerStrip, 8u);
    EXPECT_EQ(f.compression, 32946);
    EXPECT_EQ(f.predictor, 2);
    EXPECT_EQ(f.xResolution, 300.0f);
    EXPECT_EQ(f.yResolution, 300.0f);
    EXPECT_EQ(f.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(f.icc, ColorSpace::adobeRGB()->iccData());
    EXPECT_EQ(f.copyright, "(c) Ketro");
    EXPECT_FALSE(f.artist);
    EXPECT_FALSE(f.description);
    EXPECT_EQ(f.directories, 1);
    EXPECT_TRUE(f.extraSamples.empty());
}

TEST_F(TIFFEncoderTest, CompressionCodesAndPredictor) {
    struct Case {
        TIFFCompression compression;
        std::uint16_t code;
        bool predictor;
    };
    // Each case pairs a setting with the compression code expected in the file and whether a
    // predictor tag must appear; no compression writes no predictor.
    for (const Case c : {Case{TIFFCompression::none, 1, false}, Case{TIFFCompression::lzw, 5, true},
                         Case{TIFFCompression::zip, 32946, true}}) {
        EncodeSettings settings;
        settings.tiffCompression = c.compression;
        for (const bool deep : {false, true}) {
            const TIFFFacts f = deep ? encode(TIFF16Encoder(), picture(3, SampleType::uint16), settings)
                                     : encode(TIFF8Encoder(), picture(3, SampleType::uint8), settings);
            EXPECT_EQ(f.compression, c.code) << deep;
            if (c.predictor) {
                EXPECT_EQ(f.predictor, 2) << deep;
            } else {
                EXPECT_FALSE(f.predictor) << deep;
            }
            // The samples survive the compression.
            EXPECT_EQ(f.firstRow.size(), deep ? 24u * 6 : 24u * 3);
            if (deep) {
                std::uint16_t red1 = 0;
                // Each 16-bit RGB pixel takes 6 bytes, so bytes 6–7 hold pixel 1's red. libtiff
                // returns scanlines in host byte order, which lets memcpy read back 2500 directly.
                std::memcpy(&red1, f.firstRow.data() + 6, 2);
                EXPECT_EQ(red1, 2500);
            } else {
                // In 8-bit RGB, byte 3 is pixel 1's red, i.e. 1*10+0 = 10.
                EXPECT_EQ(f.firstRow[3], 10);
            }
        }
    }
}

TEST_F(TIFFEncoderTest, ResolutionZeroWritesNoResolutionTags) {
    for (const bool deep : {false, true}) {
        // Default settings leave dpi at zero, and both depths must then omit the resolution tags.
        const TIFFFacts f = deep ? encode(TIFF16Encoder(), picture(3, SampleType::uint16), EncodeSettings{})
                                 : encode(TIFF8Encoder(), picture(3, SampleType::uint8), EncodeSettings{});
        EXPECT_EQ(f.xResolution, std::nullopt) << deep;
        EXPECT_EQ(f.resolutionUnit, std::nullopt) << deep;
    }
    EncodeSettings settings;
    // Expected back as 72, so the dpi is cut down to a whole number, not rounded.
    settings.dpi = 72.9f;
    EXPECT_EQ(encode(TIFF16Encoder(), picture(3, SampleType::uint16), settings).xResolution, 72.0f);
    // Whole dots per inch: below 1 there is none to write, so the common 72 stands in.
    settings.dpi = 0.5f;
    EXPECT_EQ(encode(TIFF16Encoder(), picture(3, SampleType::uint16), settings).xResolution, 72.0f);
}

TEST_F(TIFFEncoderTest, SixteenBitKeepsDepthAlphaAndProfile) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::displayP3;
    TIFFFacts f = encode(TIFF16Encoder(), picture(4, SampleType::uint16, 0x8000), settings);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.samples, 4);
    EXPECT_EQ(f.extraSamples, std::vector<std::uint16_t>{EXTRASAMPLE_UNASSALPHA});
    EXPECT_EQ(f.icc, ColorSpace::displayP3()->iccData());
    std::uint16_t alpha = 0;
    // Bytes 6–7 are sample 3 of pixel 0 (4 samples × 2 bytes per pixel), which is the 0x8000 alpha
    // set above.
    std::memcpy(&alpha, f.firstRow.data() + 6, 2);
    EXPECT_EQ(alpha, 0x8000);
    // Opaque sources give RGB16.
    f = encode(TIFF16Encoder(), picture(4, SampleType::uint16), settings);
    // With the default opaque alpha of 0xFFFF, the encoder drops the alpha channel.
    EXPECT_EQ(f.samples, 3);
    EXPECT_TRUE(f.extraSamples.empty());
}

TEST_F(TIFFEncoderTest, CMYKUsesThePressProfileAndWritesNoResolutionWithoutDPI) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::cmyk;
    settings.tiffCompression = TIFFCompression::zip;
    Image white = picture(3, SampleType::uint8);
    // Every byte set to 255 makes each pixel sRGB white, which should convert to near-zero ink.
    std::fill(white.data(), white.data() + white.byteSize(), 255);
    TIFFFacts f = encode(TIFF8Encoder(), white, settings);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(f.samples, 4);
    // For zip, CMYK output expects code 8, while RGB output expects 32946 in the tests above.
    EXPECT_EQ(f.compression, 8);
    EXPECT_FALSE(f.xResolution);
    const auto press = defaultCMYKColorSpace();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(f.icc, press->iccData());
    for (int c = 0; c < 4; ++c) {
        // Allows up to 2 per ink for rounding in the colour conversion.
        EXPECT_LE(f.firstRow[c], 2) << "sRGB white needs no ink";
    }
    settings.dpi = 150;
    f = encode(TIFF8Encoder(), white, settings);
    EXPECT_EQ(f.xResolution, 150.0f);
}

TEST_F(TIFFEncoderTest, CMYKRequestThatCannotBeMetFails) {
    EncodeSettings settings;
    settings.colorProfile = OutputColorProfile::cmyk;
    // The failure must surface as a ConversionError before any file is created, as the next check
    // confirms.
    settings.cmykColorSpace = ColorSpace::sRGB();  // not a CMYK profile
    EXPECT_THROW(TIFF8Encoder().encode(picture(3, SampleType::uint8), folder_ / "x.tiff", settings),
                 ConversionError);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x.tiff"));
}

TEST_F(TIFFEncoderTest, UnwritableFolderFailsWithTheWrapperError) {
    try {
        // The subfolder "missing" does not exist, so creating the file fails and the OS reason
        // ends up in the message.
        TIFF8Encoder().encode(picture(3, SampleType::uint8), folder_ / "missing" / "x.tiff",
                              EncodeSettings{});
        FAIL();
    } catch (const CodecError& error) {
        EXPECT_EQ(error.domain(), "TIFFProcessor");
        EXPECT_EQ(error.code(), 4);
        EXPECT_EQ(error.message(), "Cannot create TIFF: No such file or directory");
    }
}

// A step libtiff refuses fails with the writer's code and libtiff's own reason, leaving nothing.
TEST_F(TIFFEncoderTest, RefusedTagKeepsLibtiffsReason) {
    struct Case {
        bool deep;
        int code;
    };
    // The 8-bit writer reports code 4 and the 16-bit writer code 5 for the same refused step.
    for (const Case c : {Case{false, 4}, Case{true, 5}}) {
        const auto path = folder_ / "refused.tiff";
        const Image image = picture(3, c.deep ? SampleType::uint16 : SampleType::uint8);
        // A compression number the test expects libtiff to reject when it is set as a tag.
        const std::uint16_t unknownCompression = 60000;
        const auto error =
            c.deep ? TIFFProcessor::write16bitImage(image, path, unknownCompression, std::nullopt, {}, {})
                   : TIFFProcessor::write8bitImage(image, path, unknownCompression, std::nullopt, {}, {});
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "TIFFProcessor");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(),
                  "Cannot create TIFF: TIFFSetField: " + path.string() + ": Unknown tag 317");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Rows handed over one at a time write the very file the whole image writes; a row source that
// fails leaves nothing behind and its exception passes through.
TEST_F(TIFFEncoderTest, RowsHandedOverWriteTheSameFile) {
    // Reads the whole file as bytes; a missing file reads as an empty vector, which then differs
    // from any written file.
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const bool deep : {false, true}) {
        for (const int channels : {3, 4}) {
            if (!deep && channels == 4) {
                continue;  // 8-bit output has no alpha
            }
            const Image image = picture(channels, deep ? SampleType::uint16 : SampleType::uint8, 0x8000);
            const auto whole = folder_ / "whole.tiff";
            const auto rowed = folder_ / "rowed.tiff";
            const TIFFTextTags text{"(c) Someone", "", ""};
            // Both paths use the same compression, dpi and texts, so any byte difference can only
            // come from feeding rows one at a time.
            const auto error = deep ? TIFFProcessor::write16bitImage(image, whole, 5, 300.0f, {}, text)
                                    : TIFFProcessor::write8bitImage(image, whole, 5, 300.0f, {}, text);
            ASSERT_FALSE(error);
            TIFFRows rows;
            rows.width = image.width();
            rows.height = image.height();
            rows.channels = channels;
            // writeRows calls this for each y and copies from the returned pointer, which points
            // into `image`.
            rows.row = [&](std::uint32_t y) { return image.row(y); };
            ASSERT_FALSE(TIFFProcessor::writeRows(rows, deep, rowed, 5, 300.0f, {}, text));
            EXPECT_EQ(bytesOf(rowed), bytesOf(whole)) << "16-bit " << deep << ", channels " << channels;
        }
    }
    const Image samples = picture(4, SampleType::uint8, 0x8000);
    // The RGBA sample bytes are reused as CMYK values under the press profile; only the
    // byte-for-byte equality of the two files matters here.
    Image cmyk(samples.width(), samples.height(), 4, SampleType::uint8, AlphaMode::none,
               defaultCMYKColorSpace());
    std::copy_n(samples.data(), samples.byteSize(), cmyk.data());
    ASSERT_FALSE(TIFFProcessor::write8bitImage(cmyk, folder_ / "whole.tiff", 8, std::nullopt,
                                               cmyk.colorSpace()->iccData(), {}));
    TIFFRows cmykRows;
    cmykRows.width = cmyk.width();
    cmykRows.height = cmyk.height();
    cmykRows.channels = 4;
    // Marks the rows as CMYK, which the width, height and channels alone cannot express.
    cmykRows.cmyk = true;
    cmykRows.row = [&](std::uint32_t y) { return cmyk.row(y); };
    ASSERT_FALSE(TIFFProcessor::writeRows(cmykRows, false, folder_ / "rowed.tiff", 8, std::nullopt,
                                          cmyk.colorSpace()->iccData(), {}));
    EXPECT_EQ(bytesOf(folder_ / "rowed.tiff"), bytesOf(folder_ / "whole.tiff")) << "CMYK";
    struct SourceFailed {};
    TIFFRows failing;
    failing.width = 8;
    failing.height = 8;
    // Throws on the first row requested, so no row is ever written.
    failing.row = [](std::uint32_t) -> const std::uint8_t* { throw SourceFailed{}; };
    EXPECT_THROW(
        (void)TIFFProcessor::writeRows(failing, false, folder_ / "failed.tiff", 5, std::nullopt, {}, {}),
        SourceFailed);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "failed.tiff"));
    // Only whole.tiff and rowed.tiff should remain; the failed write must leave neither its target
    // nor any temporary file.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2)
        << "no temporary left beside the files written";
}

/// A camera JPEG's metadata, written with Exiv2: IFD0 texts, dates with sub-seconds and offsets,
/// a Unicode user comment, the lens, a GPS position, XMP keywords and UTF-8 IPTC.
std::filesystem::path makeCameraSource(const std::filesystem::path& folder) {
    // Exiv2 creates the JPEG at `path`, and writeMetadata stores the tags set below. Orientation 6
    // is set so the tests can check that the TIFF says 1 instead.
    const auto path = folder / "camera.jpg";
    auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, path.string());
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model X 100";
    exif["Exif.Image.Artist"] = "Ann Artist";
    exif["Exif.Image.Copyright"] = "(c) Ann";
    exif["Exif.Image.ImageDescription"] = "A lake";
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:17 14:03:22";
    exif["Exif.Photo.SubSecTimeOriginal"] = "345";
    exif["Exif.Photo.OffsetTimeOriginal"] = "+02:00";
    // The "charset=Unicode" prefix picks the comment's encoding; reading back through
    // CommentValue::comment() gives the text without it.
    exif["Exif.Photo.UserComment"] = "charset=Unicode Comment with \xC3\xBCmlaut";
    exif["Exif.Photo.LensModel"] = "Lens 24-70mm F2.8";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    // Degrees, minutes and seconds as three rationals: 48° 30′ 0″, which exiftool reports as 48.5.
    latitude.read("48/1 30/1 0/1");
    exif["Exif.GPSInfo.GPSLatitude"].setValue(&latitude);
    image->xmpData()["Xmp.dc.subject"] = "lake";
    image->iptcData()["Iptc.Envelope.CharacterSet"] = "\x1b%G";
    image->iptcData()["Iptc.Application2.City"] = "T\xC5\x8Dky\xC5\x8D";  // Tōkyō
    image->iptcData()["Iptc.Application2.Keywords"] = "lake";
    image->writeMetadata();
    return path;
}

/// The encoder roads that write a TIFF, each with the picture it is given.
struct TIFFRoad {
    // Label shown through SCOPED_TRACE, so a failure names the road it came from.
    const char* name;
    // Encodes the road's own fixed picture to the given path with the given settings.
    std::function<void(const std::filesystem::path&, const EncodeSettings&)> encode;
};

// The pictures are function statics, built once and shared by every call; the lambdas reach them
// without capturing. Every byte is 90, so a 16-bit sample reads as 0x5A5A. The rows road passes
// false, for 8-bit, to encodeTIFFRows along with a per-row callback.
std::vector<TIFFRoad> tiffRoads() {
    static const Image rgb8 = [] {
        Image image(24, 8, 3, SampleType::uint8, AlphaMode::none, ColorSpace::sRGB());
        std::fill_n(image.data(), image.byteSize(), std::uint8_t{90});
        return image;
    }();
    static const Image rgb16 = [] {
        Image image(24, 8, 3, SampleType::uint16, AlphaMode::none, ColorSpace::sRGB());
        std::fill_n(image.data(), image.byteSize(), std::uint8_t{90});
        return image;
    }();
    return {
        {"8-bit",
         [](const auto& path, const auto& settings) { TIFF8Encoder().encode(rgb8, path, settings); }},
        {"16-bit",
         [](const auto& path, const auto& settings) { TIFF16Encoder().encode(rgb16, path, settings); }},
        {"8-bit rows",
         [](const auto& path, const auto& settings) {
             encodeTIFFRows(
                 false, rgb8.width(), rgb8.height(), [](std::uint32_t y) { return rgb8.row(y); }, path,
                 settings);
         }},
    };
}

/// The settings a conversion of `source` gives a TIFF encoder: the filtered properties and the
/// edited tree, both made by the metadata library.
EncodeSettings metadataSettings(const std::filesystem::path& source, bool removeGPS) {
    EncodeSettings settings;
    // 300 dpi lets the metadata tests check that resolution survives alongside the copied
    // metadata.
    settings.dpi = 300;
    MetadataSettings edits;
    edits.removeGPS = removeGPS;
    const auto properties = metadata::readImageProperties(source);
    EXPECT_TRUE(properties.has_value());
    if (properties) {
        // `!removeGPS` decides whether GPS properties are kept; the test always passes true for
        // the other four flags.
        settings.exifProperties = std::make_shared<const ImageProperties>(
            filterImageProperties(*properties, !removeGPS, true, true, true, true));
    }
    settings.imageMetadata = metadata::copyEditedXMPMetadata(source, edits);
    // A null tree only records a failure, so the test goes on with whatever settings it has.
    EXPECT_NE(settings.imageMetadata, nullptr);
    return settings;
}

TEST_F(TIFFEncoderTest, CameraExifAndGPSTravelAsTIFFDirectories) {
    const auto source = makeCameraSource(folder_);
    for (const TIFFRoad& road : tiffRoads()) {
        SCOPED_TRACE(road.name);
        const auto bare = folder_ / "bare.tiff";
        const auto path = folder_ / "out.tiff";
        // The bare file gives the baseline layout and samples that the metadata must leave
        // unchanged.
        road.encode(bare, EncodeSettings{});
        road.encode(path, metadataSettings(source, false));

        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // Missing keys read as "(none)", so a failure message shows the absence instead of an
        // empty string.
        const auto text = [&](const char* key) {
            const auto found = exif.findKey(Exiv2::ExifKey(key));
            return found == exif.end() ? std::string("(none)") : found->toString();
        };
        EXPECT_EQ(text("Exif.Image.Make"), "Maker");
        EXPECT_EQ(text("Exif.Image.Model"), "Model X 100");
        EXPECT_EQ(text("Exif.Image.Artist"), "Ann Artist");
        EXPECT_EQ(text("Exif.Image.Copyright"), "(c) Ann");
        EXPECT_EQ(text("Exif.Image.ImageDescription"), "A lake");
        // The source says 6, but the TIFF must say 1.
        EXPECT_EQ(text("Exif.Image.Orientation"), "1");
        EXPECT_EQ(text("Exif.Photo.DateTimeOriginal"), "2024:05:17 14:03:22");
        EXPECT_EQ(text("Exif.Photo.SubSecTimeOriginal"), "345");
        EXPECT_EQ(text("Exif.Photo.OffsetTimeOriginal"), "+02:00");
        EXPECT_EQ(text("Exif.Photo.LensModel"), "Lens 24-70mm F2.8");
        const auto comment = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment"));
        ASSERT_NE(comment, exif.end());
        EXPECT_EQ(dynamic_cast<const Exiv2::CommentValue&>(comment->value()).comment(),
                  "Comment with \xC3\xBCmlaut");
        EXPECT_EQ(text("Exif.GPSInfo.GPSLatitudeRef"), "N");
        // Rationals print as numerator/denominator triples, so this is the same 48° 30′ written in
        // the source.
        EXPECT_EQ(text("Exif.GPSInfo.GPSLatitude"), "48/1 30/1 0/1");
        // A TIFF states its size in IFD0, not in the Exif directory.
        EXPECT_EQ(text("Exif.Photo.PixelXDimension"), "(none)");
        const auto subject = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.subject"));
        ASSERT_NE(subject, image->xmpData().end());
        EXPECT_EQ(subject->toString(), "lake");
        const Exiv2::IptcData& iptc = image->iptcData();
        const auto city = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.City"));
        ASSERT_NE(city, iptc.end());
        EXPECT_EQ(city->toString(), "T\xC5\x8Dky\xC5\x8D");
        // Only the presence of the character set record is checked here, not its value.
        EXPECT_NE(iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet")), iptc.end());

        // The image and its layout are what the encoder wrote without metadata.
        const auto written = readTIFF(path);
        const auto plain = readTIFF(bare);
        ASSERT_TRUE(written && plain);
        EXPECT_EQ(written->width, plain->width);
        EXPECT_EQ(written->bits, plain->bits);
        EXPECT_EQ(written->xResolution, 300.0f);
        EXPECT_EQ(written->orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(written->firstRow, plain->firstRow);
        EXPECT_EQ(written->directories, 1);
    }
}

// Removing GPS must clear the whole GPSInfo group, every XMP key that contains "GPS", and the IPTC
// city. Keywords and the lens model must stay, so the removal is limited to location data.
TEST_F(TIFFEncoderTest, RemovingTheLocationReachesTheGPSDirectory) {
    const auto source = makeCameraSource(folder_);
    const auto path = folder_ / "out.tiff";
    TIFF8Encoder().encode(picture(3, SampleType::uint8), path, metadataSettings(source, true));
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
        EXPECT_NE(datum.groupName(), "GPSInfo") << datum.key();
    }
    for (const Exiv2::Xmpdatum& datum : image->xmpData()) {
        EXPECT_EQ(datum.key().find("GPS"), std::string::npos) << datum.key();
    }
    EXPECT_EQ(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.City")), image->iptcData().end());
    EXPECT_NE(image->iptcData().findKey(Exiv2::IptcKey("Iptc.Application2.Keywords")),
              image->iptcData().end());
    EXPECT_NE(image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.LensModel")), image->exifData().end());
}

TEST_F(TIFFEncoderTest, ExiftoolFindsTheCameraTagsWhereTIFFKeepsThem) {
    // A non-zero exit status from std::system means the exiftool command is not available, and the
    // test is skipped instead of failing.
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) {  // NOLINT: test helper
        GTEST_SKIP() << "exiftool is not installed";
    }
    const auto source = makeCameraSource(folder_);
    for (const TIFFRoad& road : tiffRoads()) {
        SCOPED_TRACE(road.name);
        const auto path = folder_ / "out.tiff";
        road.encode(path, metadataSettings(source, false));
        // The expected values are listed in the same order as the tags requested, and each tag is
        // asked for in the directory where a TIFF keeps it: IFD0 for camera texts, the Exif
        // directory for times and lens, and GPS for the latitude.
        EXPECT_EQ(
            test::exiftoolReadAll(
                path, {"-IFD0:Make", "-IFD0:Model", "-IFD0:Artist", "-IFD0:Orientation",
                       "-ExifIFD:SubSecTimeOriginal", "-ExifIFD:OffsetTimeOriginal", "-ExifIFD:UserComment",
                       "-ExifIFD:LensModel", "-GPS:GPSLatitude", "-XMP-dc:Subject", "-IPTC:City"}),
            (std::vector<std::string>{"Maker", "Model X 100", "Ann Artist", "1", "345", "+02:00",
                                      "Comment with \xC3\xBCmlaut", "Lens 24-70mm F2.8", "48.5", "lake",
                                      "T\xC5\x8Dky\xC5\x8D"}));
    }
}

}  // namespace
}  // namespace ketro
