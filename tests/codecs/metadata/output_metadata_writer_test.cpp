/*
 * Checks embedOutputMetadata and rewriteMetadataInPlace by reading their results back with
 * exiftool. makeJPEGWithLocation builds a source with an orientation, model, date, thumbnail and
 * location data in GPS, IPTC and XMP. Its properties and an edited tree from copyEditedXMPMetadata
 * are embedded into a stripped ImageMagick output, with and without removeGPS. The in-place tests
 * check that pixels, file mode and folder contents survive a rewrite, and that a mismatched type
 * or a non-image is left alone. They also check that a failed write leaves the file unchanged,
 * whether caused by a file-size limit or by a read-only folder under WithoutAccessOverride.
 */
#include "codecs/exiv2/output_metadata_writer.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "codecs/exiv2/copy_edited_xmp_metadata.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/filter_image_properties.h"
#include "metadata_fixtures.h"

namespace ketro {
namespace {

using test::ScratchFolder;

// Builds a 32x16 JPEG with orientation 6 and a location in the GPS, IPTC and XMP stores, so tests
// can check each store being kept or removed. Its own bytes become its IFD1 thumbnail.
std::filesystem::path makeJPEGWithLocation(const ScratchFolder& folder) {
    const auto path = folder / "source.jpg";
    EXPECT_TRUE(test::makeJPEG(path, 32, 16));
    EXPECT_TRUE(test::exiftool(
        path, {"-Orientation#=6", "-Model=Model X 100", "-DateTimeOriginal=2024:05:17 14:03:22",
               "-GPSLatitude=48.5", "-GPSLatitudeRef=N", "-GPSLongitude=2.25", "-GPSLongitudeRef=E",
               "-IPTC:City=Paris", "-IPTC:Keywords=museum", "-XMP-photoshop:City=Paris",
               "-XMP-iptcCore:Location=Louvre", "-ThumbnailImage<=" + path.string()}));
    return path;
}

/// Takes the file-access overrides (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) out of the calling
/// thread's effective capabilities while it lives, so that folder permissions bind a superuser too
/// (CI runs as root). They stay permitted, so the destructor can raise them again.
class WithoutAccessOverride {
  public:
    // If capget fails, nothing is lowered and lowered_ stays false, so the destructor leaves the
    // capabilities untouched.
    WithoutAccessOverride() {
        if (::syscall(SYS_capget, &header_, saved_.data()) != 0) {
            return;
        }
        auto lowered = saved_;
        // Both capability numbers are below 32, so they sit in the first of the two data words.
        // Only the effective set is cleared, and the permitted set keeps them.
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        lowered_ = ::syscall(SYS_capset, &header_, lowered.data()) == 0;
    }
    // Restores the saved sets only if they were lowered.
    ~WithoutAccessOverride() {
        if (lowered_) {
            (void)::syscall(SYS_capset, &header_, saved_.data());
        }
    }
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;

  private:
    // A version 3 header for the calling thread (pid 0), paired with _LINUX_CAPABILITY_U32S_3 data
    // words.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> saved_{};
    bool lowered_ = false;
};

// Counts the entries directly inside folder. The tests compare this count with the files they made
// themselves, to show that no temporary file was left behind.
std::size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

TEST(EmbedOutputMetadata, JPEGGetsFilteredPropertiesAndTheEditedTree) {
    ScratchFolder folder;
    const auto source = makeJPEGWithLocation(folder);
    const auto output = folder / "out.jpg";
    // -strip gives an output with no metadata of its own, so everything exiftool reads afterwards
    // came from the embed.
    ASSERT_TRUE(test::run({"convert", "-size", "16x32", "xc:gray", "-strip", output.string()}));

    MetadataSettings settings;
    settings.removeGPS = true;
    settings.author = "Ann";
    settings.copyright = "C 2024";
    const auto properties = readImageProperties(source);
    ASSERT_TRUE(properties.has_value());
    const auto filtered = filterImageProperties(*properties, false, true, true, true, true);
    const auto tree = copyEditedXMPMetadata(source, settings);
    ASSERT_TRUE(tree.has_value());

    auto bytes = test::readBytes(output);
    // The geometry 16x32 at 240 appears below as ExifImageWidth 16 and XResolution 240, in place
    // of the source's values.
    ASSERT_TRUE(embedOutputMetadata(bytes, &filtered, &*tree, ExifOutputGeometry{16, 32, 240.0}));
    test::writeBytes(output, bytes);

    // The source's orientation 6 is written as 1 in both EXIF and XMP.
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:Orientation"), "1");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-tiff:Orientation"), "1");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:Model"), "Model X 100");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:DateTimeOriginal"), "2024:05:17 14:03:22");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:Artist"), "Ann");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-dc:Creator"), "Ann");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-dc:Rights"), "C 2024");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:XResolution"), "240");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:ExifImageWidth"), "16");
    EXPECT_EQ(test::exiftoolRead(output, "-IPTC:Keywords"), "museum");
    // With removeGPS set, every location store is empty and the IFD1 thumbnail is gone too.
    // exiftool prints nothing for a tag the file lacks.
    for (const char* tag : {"-GPS:all", "-XMP-exif:GPSLatitude", "-IPTC:City", "-XMP-photoshop:City",
                            "-XMP-iptcCore:Location", "-IFD1:all"}) {
        EXPECT_EQ(test::exiftoolRead(output, tag), "") << tag;
    }
    // The image data is untouched.
    EXPECT_EQ(test::exiftoolRead(output, "-ImageSize"), "16 32");
}

TEST(EmbedOutputMetadata, WithoutRemoveGPSTheLocationReachesAllStores) {
    ScratchFolder folder;
    const auto source = makeJPEGWithLocation(folder);
    const auto output = folder / "out.jpg";
    ASSERT_TRUE(test::run({"convert", "-size", "16x32", "xc:gray", "-strip", output.string()}));
    const auto properties = readImageProperties(source);
    const auto tree = copyEditedXMPMetadata(source, MetadataSettings{});
    ASSERT_TRUE(properties && tree);
    // Uses the overload that takes a path and no geometry, so it writes the file itself.
    ASSERT_TRUE(embedOutputMetadata(output, &*properties, &*tree));
    EXPECT_EQ(test::exiftoolRead(output, "-GPS:GPSLatitude"), "48.5");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-exif:GPSLatitude"), "48.5");
    EXPECT_EQ(test::exiftoolRead(output, "-IPTC:City"), "Paris");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-photoshop:City"), "Paris");
    EXPECT_EQ(test::exiftoolRead(output, "-EXIF:Orientation"), "1");
    // Only source.jpg and out.jpg remain, so no temporary file is left.
    EXPECT_EQ(entriesIn(folder.path()), 2U);
}

TEST(RewriteMetadataInPlace, MergesTheTreeIntoATIFFAndKeepsThePixelsAndMode) {
    ScratchFolder folder;
    const auto source = makeJPEGWithLocation(folder);
    const auto tiff = folder / "out.tiff";
    ASSERT_TRUE(test::run(
        {"convert", "-size", "8x6", "gradient:red-blue", "-strip", "-compress", "lzw", tiff.string()}));
    // Gives the file a distinctive mode that the rewrite must keep.
    ASSERT_EQ(::chmod(tiff.c_str(), 0640), 0);
    const auto pixelsBefore = test::exiftoolRead(tiff, "-ImageSize");
    MetadataSettings settings;
    settings.author = "Ann";
    settings.caption = "Caption";
    settings.removeGPS = true;
    const auto tree = copyEditedXMPMetadata(source, settings);
    ASSERT_TRUE(tree.has_value());

    // "public.tiff" matches the file's type, so the tree is merged into the file.
    EXPECT_TRUE(rewriteMetadataInPlace(tiff, *tree, "public.tiff"));

    EXPECT_EQ(test::exiftoolRead(tiff, "-XMP-dc:Creator"), "Ann");
    // The author and caption reach both the TIFF's own IFD0 tags and its XMP. removeGPS leaves no
    // latitude or city.
    EXPECT_EQ(test::exiftoolRead(tiff, "-IFD0:Artist"), "Ann");
    EXPECT_EQ(test::exiftoolRead(tiff, "-IFD0:ImageDescription"), "Caption");
    EXPECT_EQ(test::exiftoolRead(tiff, "-XMP-tiff:Model"), "Model X 100");
    EXPECT_EQ(test::exiftoolRead(tiff, "-XMP-exif:GPSLatitude"), "");
    EXPECT_EQ(test::exiftoolRead(tiff, "-XMP-photoshop:City"), "");
    EXPECT_EQ(test::exiftoolRead(tiff, "-ImageSize"), pixelsBefore);
    EXPECT_TRUE(test::run({"convert", tiff.string(), "null:"}));  // still a readable image
    struct stat info {};
    ASSERT_EQ(::stat(tiff.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777U, 0640U);
    EXPECT_EQ(entriesIn(folder.path()), 2U);  // no temporary file left
}

TEST(RewriteMetadataInPlace, FailuresLeaveTheFileAsItWas) {
    ScratchFolder folder;
    MetadataSettings settings;
    settings.author = "Ann";
    // A tree is still built when the source file does not exist, from the settings alone.
    const auto tree = copyEditedXMPMetadata(folder / "none.jpg", settings);
    ASSERT_TRUE(tree.has_value());
    const auto tiff = folder / "out.tiff";
    ASSERT_TRUE(test::run({"convert", "-size", "8x6", "xc:red", tiff.string()}));
    const auto before = test::readBytes(tiff);

    // Given a PNG type for a TIFF, the call reports success and changes nothing.
    EXPECT_TRUE(rewriteMetadataInPlace(tiff, *tree, "public.png"));  // not what the file is: left alone
    EXPECT_EQ(test::readBytes(tiff), before);
    const auto text = folder / "text.tiff";
    test::writeBytes(text, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // A non-image given a TIFF type also reports success and keeps its 12 bytes.
    EXPECT_TRUE(rewriteMetadataInPlace(text, *tree, "public.tiff"));
    EXPECT_EQ(test::readBytes(text).size(), 12U);

    // The temporary copy cannot be written: the file keeps its contents and nothing is left behind.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    // Files may now grow to only 16 bytes, so the temporary copy of the TIFF cannot be written.
    tiny.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool written = rewriteMetadataInPlace(tiff, *tree, "public.tiff");
    // The limit and the signal handler are restored before any assertion can end the test, so
    // later writes are not affected.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(test::readBytes(tiff), before);
    // Only out.tiff and text.tiff remain, so the partial temporary file was removed.
    EXPECT_EQ(entriesIn(folder.path()), 2U);
}

TEST(RewriteMetadataInPlace, UnwritableFolderLeavesTheFile) {
    ScratchFolder folder;
    MetadataSettings settings;
    settings.author = "Ann";
    const auto tree = copyEditedXMPMetadata(folder / "none.jpg", settings);
    const auto sub = folder / "locked";
    std::filesystem::create_directories(sub);
    const auto tiff = sub / "out.tiff";
    ASSERT_TRUE(test::run({"convert", "-size", "8x6", "xc:red", tiff.string()}));
    const auto before = test::readBytes(tiff);
    // With read and execute only, no new file such as a temporary copy can be created in sub.
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    {
        // Without this, a superuser could still create files in the locked folder.
        const WithoutAccessOverride asAnOrdinaryUser;
        // Confirms that the folder really refuses new files before the rewrite is tested.
        ASSERT_FALSE(std::ofstream(sub / "probe").is_open()) << "the folder must refuse new files";
        EXPECT_FALSE(rewriteMetadataInPlace(tiff, *tree, "public.tiff"));
    }
    // Write permission is restored so the scratch folder's contents can be removed afterwards.
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    EXPECT_EQ(test::readBytes(tiff), before);
}

}  // namespace
}  // namespace ketro

namespace ketro {
namespace {

// Embeds into a PNG, using properties built by hand with a single TIFF-dictionary entry and a tree
// that carries an author.
TEST(EmbedOutputMetadata, PNGGetsExifAndXMP) {
    test::ScratchFolder folder;
    const auto output = folder / "out.png";
    ASSERT_TRUE(test::run({"convert", "-size", "8x4", "xc:gray", "-strip", output.string()}));
    MetadataSettings settings;
    settings.author = "Ann";
    const auto tree = copyEditedXMPMetadata(folder / "none.jpg", settings);
    ASSERT_TRUE(tree.has_value());
    // A nested ImageProperties: the TIFF dictionary holding only Make.
    const ImageProperties properties{{std::string(kPropTIFFDictionary), ImageProperties{{"Make", "Maker"}}}};
    ASSERT_TRUE(embedOutputMetadata(output, &properties, &*tree, ExifOutputGeometry{8, 4, 72.0}));
    EXPECT_EQ(test::exiftoolRead(output, "-Make"), "Maker");
    EXPECT_EQ(test::exiftoolRead(output, "-XMP-dc:Creator"), "Ann");
    // The pixel size is still 8 x 4 after the embed.
    EXPECT_EQ(test::exiftoolRead(output, "-ImageSize"), "8 4");
}

}  // namespace
}  // namespace ketro
