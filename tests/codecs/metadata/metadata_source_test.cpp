/*
 * Checks that a metadata-only read of a file, from readMetadataSource, gives the same results as
 * the whole read from readSourceFile. readMetadataSource leaves stretches of the file unread and
 * counts them in skippedBytes. Both reads must give the same image properties, the same edited XMP
 * tree and the same bytes once embedded into an output. The fixtures are ImageMagick pictures
 * tagged by exiftool with richTags, a hand-built TIFF from craftedTIFF whose Artist text can sit
 * inside its pixel strip, and a PNG whose metadata chunks moveMetadataAfterImageData places after
 * the image data. SetUp must run first, since it writes the ICC file that picture() embeds and the
 * two blank outputs that every case writes into.
 */
#include "codecs/exiv2/metadata_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "codecs/core/color_space.h"
#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/output_metadata_writer.h"
#include "codecs/exiv2/read_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// Stores value little-endian, low byte first, as the "II" header of craftedTIFF declares: 0x1234
// at offset 10 gives bytes[10] = 0x34 and bytes[11] = 0x12. The caller must keep at + 1 inside the
// vector.
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Two little-endian halves, the low half first, so 0x00020001 is written as the bytes 01 00 02 00.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

/// A little-endian 8-bit RGB TIFF of 200 x 200 pixels in one strip at 8192, its directory right
/// after the header, an Exif directory with a capture date, and its Artist text stored at
/// `artistAt` — inside the strip when asked, so that bytes are pixel data and a value at once.
std::vector<std::uint8_t> craftedTIFF(std::uint32_t artistAt) {
    // The layout is the header at 0, the main directory at 8, the Exif directory at 1024, the
    // out-of-line values at 2048 and the strip at 8192. The strip is kStripBytes = 200 * 200 * 3 =
    // 120000 bytes, so the file is 128192 bytes long, mostly pixel data.
    constexpr std::uint32_t kSide = 200;
    constexpr std::uint32_t kStrip = 8192;
    constexpr std::uint32_t kStripBytes = kSide * kSide * 3;
    std::vector<std::uint8_t> bytes(kStrip + kStripBytes);
    // Fills the strip with a repeating pattern of 1..251, which never contains a zero byte.
    for (std::size_t i = kStrip; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(1 + i % 251);
    }
    // The TIFF header is "II" for little-endian, then the magic 42, then the offset 8 of the first
    // directory.
    bytes[0] = 'I';
    bytes[1] = 'I';
    put16(bytes, 2, 42);
    put32(bytes, 4, 8);
    const std::string artist = "Crafted Artist";
    const std::string date = "2024:05:17 14:03:22";
    constexpr std::uint32_t kExif = 1024;
    constexpr std::uint32_t kValues = 2048;
    // One 12-byte directory entry. Type 2 is ASCII, 3 is SHORT and 4 is LONG. value holds the
    // number itself when it fits in four bytes, and otherwise the offset of the data.
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    // The entries are in ascending tag order. BitsPerSample holds three SHORTs (6 bytes), which is
    // more than the value field holds, so it points at kValues. The Artist count includes the
    // terminating zero.
    const Entry entries[] = {
        {256, 4, 1, kSide},
        {257, 4, 1, kSide},
        {258, 3, 3, kValues},  // 8, 8, 8
        {259, 3, 1, 1},
        {262, 3, 1, 2},
        {273, 4, 1, kStrip},
        {277, 3, 1, 3},
        {278, 4, 1, kSide},
        {279, 4, 1, kStripBytes},
        {315, 2, static_cast<std::uint32_t>(artist.size() + 1), artistAt},
        {34665, 4, 1, kExif},
    };
    // The main directory has its count at 8, then 11 entries of 12 bytes each from 10 to 142, then
    // the zero next-directory offset at 142.
    put16(bytes, 8, static_cast<std::uint16_t>(std::size(entries)));
    std::size_t at = 10;
    for (const Entry& entry : entries) {
        put16(bytes, at, entry.tag);
        put16(bytes, at + 2, entry.type);
        put32(bytes, at + 4, entry.count);
        put32(bytes, at + 8, entry.value);
        at += 12;
    }
    put32(bytes, at, 0);
    // The three BitsPerSample values, 8 each, occupy 2048..2053.
    for (int i = 0; i < 3; ++i) {
        put16(bytes, kValues + 2 * static_cast<std::size_t>(i), 8);
    }
    // Writes the Artist text and its zero byte, 15 bytes at artistAt, matching the count of size +
    // 1. The caller keeps artistAt + 15 within the file.
    std::copy(artist.begin(), artist.end() + 1, bytes.begin() + artistAt);
    // The Exif directory at 1024 has one entry, the capture date, whose 20 ASCII bytes are stored
    // at 2064, past the BitsPerSample values. A zero next-directory offset follows it.
    put16(bytes, kExif, 1);
    put16(bytes, kExif + 2, 36867);
    put16(bytes, kExif + 4, 2);
    put32(bytes, kExif + 6, static_cast<std::uint32_t>(date.size() + 1));
    put32(bytes, kExif + 10, kValues + 16);
    put32(bytes, kExif + 14, 0);
    std::copy(date.begin(), date.end() + 1, bytes.begin() + kValues + 16);
    return bytes;
}

// exiftool assignments that fill every store: Exif, GPS, IPTC, XMP and an embedded ICC profile.
// "#=" writes the number as stored, and "<=" takes the value from the named file.
std::vector<std::string> richTags(const fs::path& icc) {
    return {"-Artist=Some Body",
            "-Copyright=Someone",
            "-Make=Maker",
            "-Model=Model X 100",
            "-Orientation#=1",
            "-XResolution=240",
            "-YResolution=240",
            "-ResolutionUnit=inches",
            "-DateTimeOriginal=2024:05:17 14:03:22",
            "-LensModel=Lens 50",
            "-GPSLatitude=48.5",
            "-GPSLatitudeRef=N",
            "-GPSLongitude=11.25",
            "-GPSLongitudeRef=E",
            "-IPTC:City=Munich",
            "-IPTC:Keywords=one",
            "-IPTC:Keywords=two",
            "-XMP-dc:Subject=art",
            "-XMP-photoshop:City=Munich",
            "-ICC_Profile<=" + icc.string()};
}

// Wraps each argument in single quotes as given and takes a vector, which is what richTags
// returns. Returns true only when exiftool exits with 0.
bool tag(const fs::path& path, const std::vector<std::string>& tags) {
    std::string command = "exiftool -q -q -overwrite_original";
    for (const std::string& t : tags) {
        command += " '" + t + "'";
    }
    return std::system((command + " '" + path.string() + "' >/dev/null 2>&1").c_str()) == 0;  // NOLINT
}

/// The PNG at `from` with its text and Exif chunks moved after its image data, before IEND.
void moveMetadataAfterImageData(const fs::path& from, const fs::path& to) {
    const std::vector<std::uint8_t> bytes = test::readBytes(from);
    // head starts with the 8-byte PNG signature and collects, in file order, every chunk that is
    // not moved.
    std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 8);
    std::vector<std::uint8_t> metadata;
    std::vector<std::uint8_t> end;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, its data and a 4-byte CRC, so it
    // spans 12 + length bytes. The loop stops once fewer than 12 bytes remain.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
        const auto chunk = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const auto next = chunk + static_cast<std::ptrdiff_t>(12 + length);
        // tEXt, iTXt and eXIf chunks go to metadata and IEND goes to end. Every other chunk stays
        // in head in its original order.
        std::vector<std::uint8_t>& into = type == "IEND"                                       ? end
                                          : type == "tEXt" || type == "iTXt" || type == "eXIf" ? metadata
                                                                                               : head;
        into.insert(into.end(), chunk, next);
        at += 12 + length;
    }
    // The file is reassembled as head, then the moved metadata, then IEND. Each chunk is copied
    // whole with its own CRC.
    head.insert(head.end(), metadata.begin(), metadata.end());
    head.insert(head.end(), end.begin(), end.end());
    test::writeBytes(to, head);
}

// Fixture that gives each test a fresh ScratchFolder, plus the files that SetUp writes into it.
class MetadataSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These files are written before each test. picture() tags its pictures with this ICC
        // file, and every case embeds into the 32x24 out.jpg and out.tif.
        test::writeBytes(dir / "prophoto.icc", ColorSpace::proPhotoRGB()->iccData());
        ASSERT_TRUE(test::makeJPEG(dir / "out.jpg", 32, 24));
        ASSERT_TRUE(test::run({"convert", "-size", "32x24", "xc:gray", (dir / "out.tif").string()}));
    }

    /// A picture made by ImageMagick from `arguments`, tagged with every kind of metadata.
    fs::path picture(const std::string& name, std::initializer_list<std::string> arguments) {
        const fs::path path = dir / name;
        // Arguments are joined with spaces and left unquoted, so a single string may carry several
        // ImageMagick options, as the cases below pass them.
        std::string command = "convert";
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        // Uses EXPECT because an ASSERT cannot appear in a function that returns a value. A
        // failure is reported under the case's name, and the path is still returned.
        EXPECT_EQ(std::system((command + " '" + path.string() + "' >/dev/null 2>&1").c_str()), 0)  // NOLINT
            << name;
        EXPECT_TRUE(tag(path, richTags(dir / "prophoto.icc"))) << name;
        return path;
    }

    ScratchFolder dir;
};

// What the metadata readers make of a file read without its pixel data is what they make of the
// whole file: the properties, the edited tree, and the metadata they write into an output, for
// every kind of TIFF layout, the TIFF-based RAW files, JPEG (the scans left unread) and PNG (the
// image data left unread, metadata after it read). Other formats are read whole.
TEST_F(MetadataSourceTest, ReadsWithoutPixelDataGiveWhatTheWholeFileGives) {
    // -compress none gives a large uncompressed strip, so at least half of the file can be left
    // unread.
    const fs::path rich = picture("rich16.tif", {"-size 400x300 gradient:red-blue -depth 16 -compress none"});
    const fs::path truncated = dir / "truncated.tif";
    {
        std::vector<std::uint8_t> bytes = test::readBytes(rich);
        // Keeps the first 60% of the file, for example 600 of 1000 bytes, so the pixels are cut
        // off but the tags remain.
        bytes.resize(bytes.size() * 6 / 10);  // the tags come first in a file exiftool wrote
        test::writeBytes(truncated, bytes);
    }
    const fs::path crafted = dir / "crafted.tif";
    // Places the Artist at 8192 + 40000 = 48192, which is 40000 bytes into the 120000-byte strip.
    test::writeBytes(crafted, craftedTIFF(8192 + 40'000));
    const fs::path latePNG = dir / "late.png";
    moveMetadataAfterImageData(picture("early.png", {"-size 600x400 plasma:fractal -seed 5"}), latePNG);
    const fs::path trailing = picture("trailing.jpg", {"-size 400x300 plasma:fractal -seed 2"});
    // Appends 8 << 20 = 8388608 zero bytes, so the 0.9 share can be met only if the trailing zeros
    // are skipped.
    fs::resize_file(trailing, fs::file_size(trailing) + (std::uintmax_t{8} << 20));  // zeros after the image
    const fs::path fixtures = fs::path(KETRO_TEST_FIXTURES_DIR) / "raw";
    const struct {
        const char* what;
        fs::path path;
        double skippedShare;  ///< at least this share of the file is left unread; 0: read whole
    } cases[] = {
        {"16-bit with Exif, GPS, IPTC, XMP and ICC", rich, 0.5},
        {"big-endian LZW",
         picture("msb.tif", {"-size 300x300 plasma:fractal -seed 4 -endian MSB -compress lzw"}), 0.5},
        {"tiled", picture("tiled.tif", {"-size 400x300 gradient:red-blue -define tiff:tile-geometry=64x64"}),
         0.5},
        {"three pages",
         picture("pages.tif", {"-size 300x200 gradient:red-blue gradient:green-black xc:white -depth 16"}),
         0.5},
        {"truncated in its pixels", truncated, 0.5},
        {"a value stored inside the pixel data", crafted, 0.5},
        {"sub-image (NEF)", fixtures / "nikon-coolscan-iv-ed.nef", 0.5},
        {"DNG", fixtures / "canon-550d-magiclantern-colorchart.dng", 0.5},
        {"JPEG", picture("photo.jpg", {"-size 1200x900 plasma:fractal -seed 3 -quality 95"}), 0.5},
        {"progressive JPEG",
         picture("progressive.jpg", {"-size 1200x900 plasma:fractal -seed 3 -quality 95 -interlace JPEG"}),
         0.5},
        {"JPEG with 8 MB of zeros after it", trailing, 0.9},
        // ImageMagick's IDAT chunks are 8 KB: about one page of each is left unread.
        {"PNG", dir / "early.png", 0.3},
        {"PNG with its metadata after the image data", latePNG, 0.3},
        {"WebP, read whole", picture("photo.webp", {"-size 400x300 plasma:fractal -seed 6"}), 0.0},
    };
    // These settings change the tree, so the comparison of the XMP packets covers edits as well as
    // copies.
    MetadataSettings settings;
    settings.copyright = "Mine";
    settings.caption = "Caption";
    for (const auto& c : cases) {
        // whole reads every byte. sparse reads only what the metadata readers need and reports the
        // rest in skippedBytes.
        const SourceFile whole = readSourceFile(c.path);
        const SourceFile sparse = readMetadataSource(c.path);
        ASSERT_TRUE(whole.ok() && sparse.ok()) << c.what;
        // The sparse read keeps the file's full size, so offsets mean the same thing in both
        // reads.
        ASSERT_EQ(sparse.bytes.size(), whole.bytes.size()) << c.what;
        // For example, with a share of 0.5 and the 128192-byte crafted file, more than 64096 bytes
        // must be skipped.
        if (c.skippedShare > 0) {
            EXPECT_GT(static_cast<double>(sparse.skippedBytes),
                      c.skippedShare * static_cast<double>(whole.bytes.size()))
                << c.what;
        } else {
            // A file that is read whole must skip nothing, and both reads must hold the same
            // bytes.
            EXPECT_EQ(sparse.skippedBytes, 0U) << c.what;
            EXPECT_TRUE(std::equal(sparse.bytes.begin(), sparse.bytes.end(), whole.bytes.begin())) << c.what;
        }

        const std::optional<ImageProperties> properties = readImageProperties(whole);
        ASSERT_TRUE(properties.has_value()) << c.what;
        // A failed sparse read becomes empty properties through value_or, so it fails the
        // comparison instead of throwing.
        EXPECT_EQ(PropertyValue(*properties),
                  PropertyValue(readImageProperties(sparse).value_or(ImageProperties{})))
            << c.what;
        const std::optional<MetadataTree> tree = copyEditedXMPMetadata(whole, settings);
        const std::optional<MetadataTree> sparseTree = copyEditedXMPMetadata(sparse, settings);
        ASSERT_TRUE(tree.has_value() && sparseTree.has_value()) << c.what;
        EXPECT_EQ(tree->xmpPacket(), sparseTree->xmpPacket()) << c.what;
        // The whole and sparse results are embedded into two copies of the same output, so any
        // difference in the resulting bytes comes from the sparse read.
        for (const char* output : {"out.jpg", "out.tif"}) {
            std::vector<std::uint8_t> fromWhole = test::readBytes(dir / output);
            std::vector<std::uint8_t> fromSparse = fromWhole;
            const ExifOutputGeometry geometry{32, 24, 72.0};
            ASSERT_TRUE(embedOutputMetadata(fromWhole, &*properties, &*tree, geometry)) << c.what;
            const std::optional<ImageProperties> sparseProperties = readImageProperties(sparse);
            ASSERT_TRUE(embedOutputMetadata(fromSparse, &*sparseProperties, &*sparseTree, geometry))
                << c.what;
            EXPECT_TRUE(fromWhole == fromSparse) << c.what << " into " << output;
        }
    }
    // The crafted file's Artist lies inside its strip and is still read.
    const std::optional<ImageProperties> craftedProperties = readImageProperties(crafted);
    ASSERT_TRUE(craftedProperties.has_value());
    // The crafted file's Artist bytes are also pixel bytes, which a sparse read may skip, yet
    // reading by path must still find the text.
    const std::string* artist = craftedProperties->text(kPropTIFFDictionary, kPropTIFFArtist);
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(*artist, "Crafted Artist");
    // The PNG's metadata after its image data is read.
    const std::optional<ImageProperties> lateProperties = readImageProperties(latePNG);
    ASSERT_TRUE(lateProperties.has_value());
    // In latePNG the Artist comes from an eXIf or text chunk placed after the image data.
    const std::string* lateArtist = lateProperties->text(kPropTIFFDictionary, kPropTIFFArtist);
    ASSERT_NE(lateArtist, nullptr);
    EXPECT_EQ(*lateArtist, "Some Body");
    // The path readers take the sparse read.
    EXPECT_EQ(PropertyValue(*readImageProperties(rich)),
              PropertyValue(*readImageProperties(readSourceFile(rich))));
}

// A file of a type no metadata reader knows is not read at all: nothing of its size is held.
TEST_F(MetadataSourceTest, AFileOfNoKnownTypeIsNotRead) {
    // A file named .jpg with no JPEG content, made of 64 << 20 = 67108864 zero bytes.
    const fs::path zeros = dir / "zeros.jpg";
    test::writeBytes(zeros, {});
    fs::resize_file(zeros, std::uintmax_t{64} << 20);
    const SourceFile file = readMetadataSource(zeros);
    ASSERT_TRUE(file.ok());
    // Every byte counts as skipped, so none of the file's size is held in memory.
    EXPECT_EQ(file.skippedBytes, std::uint64_t{64} << 20);
    EXPECT_FALSE(readImageProperties(file).has_value());
    // Reading by path gives no properties either.
    EXPECT_FALSE(readImageProperties(zeros).has_value());
}

TEST_F(MetadataSourceTest, ATIFFChangedUnderneathFailsCleanly) {
    const fs::path path = dir / "crafted.tif";
    // Places the Artist at 2100, after the date at 2064..2083 and before the strip at 8192.
    const std::vector<std::uint8_t> bytes = craftedTIFF(2100);
    // The new sizes are empty, cut inside the strip (9000 of 128192 bytes), and grown past the end
    // (200000).
    for (const std::uintmax_t newSize : {std::uintmax_t{0}, std::uintmax_t{9000}, std::uintmax_t{200'000}}) {
        test::writeBytes(path, bytes);
        // The callback resizes the file, and with every size the result must be changedWhileRead
        // and yield no properties.
        const SourceFile file = readMetadataSource(path, [&] { fs::resize_file(path, newSize); });
        EXPECT_EQ(file.status, SourceFileStatus::changedWhileRead) << newSize;
        EXPECT_FALSE(readImageProperties(file).has_value()) << newSize;
    }
    // Left unchanged, the same file is read sparsely.
    test::writeBytes(path, bytes);
    EXPECT_GT(readMetadataSource(path).skippedBytes, 0U);
}

}  // namespace
}  // namespace ketro
