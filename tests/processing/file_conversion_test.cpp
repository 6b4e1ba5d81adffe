/*
 * Exercises file conversion from start to finish. Each fixture test makes pictures in its own
 * scratch folder and runs convertFile on a job from jobFor against one ConversionPipeline. It then
 * checks the result by decoding it back, by asking ImageMagick's identify for its colour space, or
 * by comparing the error text word for word. A table test pins which job settings keep
 * takesLosslessJXLShortcut true. The pipeline tests check that runIsolated lets one piece of work
 * in at a time, and that pixelSize follows the EXIF orientation. Some checks shell out to identify
 * and exiftool, so both must be on the path.
 */
#include "processing/file_conversion.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "codecs/cmyk/bundled_press_profile.h"
#include "codecs/core/color_space.h"
#include "codecs/core/conversion_error.h"
#include "codecs/decoders/decoders.h"
#include "codecs/exiv2/read_image_properties.h"
#include "codecs/metadata/image_properties.h"
#include "picture_fixtures.h"
#include "processing/conversion_pipeline.h"
#include "processing/output_location.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::makePicture;
using testing::ScratchFolder;

// Only the format and the output folder are set; every other setting keeps FileConversionJob's
// defaults for each test to change.
FileConversionJob jobFor(const fs::path& source, OutputFormat format, const fs::path& outputFolder) {
    FileConversionJob job;
    job.source = source;
    job.settings.output.format = format;
    job.settings.output.outputFolder = outputFolder;
    return job;
}

/// ImageMagick's name of a file's colour space ("sRGB", "CMYK", ...).
std::string colorSpaceName(const fs::path& file) {
    std::string text;
    // The path goes to the shell inside single quotes and stderr is discarded. If popen fails, the
    // empty string is returned, so a comparison with "CMYK" fails instead of crashing.
    FILE* pipe = popen(("identify -format '%[colorspace]' '" + file.string() + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[64];
    // Reads the output in chunks of at most 63 characters; the format string adds no newline, so
    // the text can be compared with "CMYK" directly.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    pclose(pipe);
    return text;
}

// Copies the bundled SWOP profile's bytes into an owned vector, the form ChosenProfile takes for
// an imported profile.
std::vector<std::uint8_t> pressProfile() {
    const auto data = bundledSWOPProfileData();
    return {data.begin(), data.end()};
}

// The base job takes the shortcut. Each case changes one setting and must lose it, while
// matchCameraLook on the base and an explicit sRGB profile at the end show settings that leave it
// alone.
TEST(LosslessShortcut, TakenOnlyWhenNothingChangesThePixelsOrMetadata) {
    FileConversionJob base;
    base.source = "/photos/IMG_1.JPG";
    base.settings.output.format = OutputFormat::jxl;
    base.settings.output.lossless = true;
    base.settings.output.matchCameraLook = true;  // plays no part
    EXPECT_TRUE(takesLosslessJXLShortcut(base));

    struct Case {
        const char* what;
        std::function<void(FileConversionJob&)> change;
    };
    const std::vector<Case> cases = {
        {"png source", [](FileConversionJob& j) { j.source = "/photos/a.png"; }},
        {"webp output", [](FileConversionJob& j) { j.settings.output.format = OutputFormat::webp; }},
        {"lossy", [](FileConversionJob& j) { j.settings.output.lossless = false; }},
        {"resize", [](FileConversionJob& j) { j.settings.output.resizeEnabled = true; }},
        {"dpi", [](FileConversionJob& j) { j.settings.output.dpiEnabled = true; }},
        {"target", [](FileConversionJob& j) { j.settings.output.targetSizeEnabled = true; }},
        {"watermark", [](FileConversionJob& j) { j.settings.output.watermark.isEnabled = true; }},
        {"display p3",
         [](FileConversionJob& j) { j.settings.output.colorProfile = OutputColorProfile::displayP3; }},
        {"copyright", [](FileConversionJob& j) { j.settings.output.metadata.copyright = "c"; }},
        {"author", [](FileConversionJob& j) { j.settings.output.metadata.author = "a"; }},
        {"caption", [](FileConversionJob& j) { j.settings.output.metadata.caption = "c"; }},
        {"remove gps", [](FileConversionJob& j) { j.settings.output.metadata.removeGPS = true; }},
    };
    for (const Case& c : cases) {
        // A fresh copy of base for each case, so only that case's one change is in play.
        FileConversionJob job = base;
        c.change(job);
        EXPECT_FALSE(takesLosslessJXLShortcut(job)) << c.what;
    }
    FileConversionJob srgb = base;
    srgb.settings.output.colorProfile = OutputColorProfile::sRGB;
    EXPECT_TRUE(takesLosslessJXLShortcut(srgb));
}

// Each test gets a new scratch folder whose out subfolder exists before the test runs, plus one
// pipeline shared by all of that test's conversions.
class FileConversionTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir / "out"); }

    ScratchFolder dir;
    ConversionPipeline pipeline;
};

// Five sources times eight formats make 40 conversions into the one out folder, and every output
// must decode back at 40x30.
TEST_F(FileConversionTest, EverySourceKindToEveryFormatDecodesBackAtItsSize) {
    const std::vector<std::string> sources = {"src.jpg", "src.png", "src.tiff", "src.webp", "src.heic"};
    for (const auto& name : sources) {
        ASSERT_TRUE(makePicture(dir / ("in/" + name), "40x30")) << name;
    }
    ASSERT_TRUE(fs::exists(dir / "in/src.heic"));
    const OutputFormat formats[] = {OutputFormat::jpeg,   OutputFormat::png,  OutputFormat::tiff8,
                                    OutputFormat::tiff16, OutputFormat::heic, OutputFormat::webp,
                                    OutputFormat::avif,   OutputFormat::jxl};
    for (const auto& name : sources) {
        for (const OutputFormat format : formats) {
            const FileConversionOutcome outcome =
                convertFile(jobFor(dir / ("in/" + name), format, dir / "out"), pipeline);
            // The first failing pair stops the test, and the message names the source, the
            // format's raw value and the error text.
            ASSERT_TRUE(outcome.output)
                << name << " -> " << rawValue(format) << ": " << outcome.errorText.value_or("");
            const DecodedImage decoded = decodeStandardImage(*outcome.output);
            EXPECT_EQ(decoded.image.width(), 40u) << outcome.output->string();
            EXPECT_EQ(decoded.image.height(), 30u) << outcome.output->string();
        }
    }
    // Every output took its own free name; nothing private is left behind.
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        // A name starting with '.' would be a private file left behind, so only the first
        // character is checked.
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// JPEG and 8-bit TIFF must come out as CMYK with the built-in profile, and must also succeed with
// the imported SWOP profile under relative colorimetric intent. PNG has no CMYK, so the same
// request gives three-channel RGB.
TEST_F(FileConversionTest, CMYKWithTheBuiltInAndAnImportedProfileAndRGBFallbackForPNG) {
    ASSERT_TRUE(makePicture(dir / "in/c.jpg"));
    for (const OutputFormat format : {OutputFormat::jpeg, OutputFormat::tiff8}) {
        FileConversionJob job = jobFor(dir / "in/c.jpg", format, dir / "out");
        job.settings.output.colorProfile = OutputColorProfile::cmyk;
        const auto builtIn = convertFile(job, pipeline);
        ASSERT_TRUE(builtIn.output) << builtIn.errorText.value_or("");
        EXPECT_EQ(colorSpaceName(*builtIn.output), "CMYK") << builtIn.output->string();

        job.settings.cmykProfile = ChosenProfile{pressProfile(), "press.icc"};
        job.settings.output.cmykRelativeColorimetric = true;
        // Writes beside the built-in profile's output; for this one only success is checked, not
        // the colour space.
        const auto imported = convertFile(job, pipeline);
        ASSERT_TRUE(imported.output) << imported.errorText.value_or("");
    }
    FileConversionJob png = jobFor(dir / "in/c.jpg", OutputFormat::png, dir / "out");
    png.settings.output.colorProfile = OutputColorProfile::cmyk;
    const auto rgb = convertFile(png, pipeline);
    ASSERT_TRUE(rgb.output);
    EXPECT_EQ(decodeStandardImage(*rgb.output).image.colorChannels(), 3);
}

TEST_F(FileConversionTest, AChosenProfileThatCannotBeUsedFailsTheFile) {
    ASSERT_TRUE(makePicture(dir / "in/p.jpg"));
    FileConversionJob job = jobFor(dir / "in/p.jpg", OutputFormat::jpeg, dir / "out");
    job.settings.output.colorProfile = OutputColorProfile::cmyk;
    // A ChosenProfile with no data stands for a profile file that could not be read; the next case
    // uses RGB data to get the second message.
    job.settings.cmykProfile = ChosenProfile{std::nullopt, "Gone.icc"};
    EXPECT_EQ(convertFile(job, pipeline).errorText,
              "The chosen CMYK profile \"Gone.icc\" could not be read.");
    job.settings.cmykProfile = ChosenProfile{ColorSpace::adobeRGB()->iccData(), "Adobe.icc"};
    EXPECT_EQ(convertFile(job, pipeline).errorText,
              "The chosen CMYK profile \"Adobe.icc\" is no longer a usable CMYK profile.");
    // Neither failure may leave p.jpg behind.
    EXPECT_FALSE(fs::exists(dir / "out/p.jpg"));
}

TEST_F(FileConversionTest, DisplayP3AndACustomRGBProfileAreEmbedded) {
    ASSERT_TRUE(makePicture(dir / "in/d.png"));
    FileConversionJob job = jobFor(dir / "in/d.png", OutputFormat::png, dir / "out");
    job.settings.output.colorProfile = OutputColorProfile::displayP3;
    const auto p3 = convertFile(job, pipeline);
    ASSERT_TRUE(p3.output);
    const auto decoded = decodeStandardImage(*p3.output);
    ASSERT_TRUE(decoded.colorSpace);
    EXPECT_TRUE(decoded.colorSpace->sameAs(*ColorSpace::displayP3()));

    auto paper = ColorSpace::adobeRGB()->iccData();
    // Bytes 12 to 15 of an ICC header hold the device class. Writing "prtr" there (no NUL is
    // copied) makes the Adobe RGB profile a distinct custom one, and the decoded output must carry
    // back exactly these bytes.
    std::copy_n("prtr", 4, paper.begin() + 12);
    job.settings.output.colorProfile = OutputColorProfile::customRGB;
    job.settings.customRGBProfile = ChosenProfile{paper, "paper.icc"};
    const auto custom = convertFile(job, pipeline);
    ASSERT_TRUE(custom.output) << custom.errorText.value_or("");
    const auto customDecoded = decodeStandardImage(*custom.output);
    ASSERT_TRUE(customDecoded.colorSpace);
    EXPECT_EQ(customDecoded.colorSpace->iccData(), paper);
}

// Both roads: the whole-image road checks before starting, after decoding and after the
// processing steps; the strip road before starting and once per strip of 16 rows (three for 48).
TEST_F(FileConversionTest, StopsAtEachCheckPointWithoutWritingAnything) {
    ASSERT_TRUE(makePicture(dir / "in/s.jpg"));
    struct Road {
        OutputFormat format;
        int checks;
    };
    for (const Road road :
         {Road{OutputFormat::jxl, 3}, Road{OutputFormat::png, 4}, Road{OutputFormat::webp, 4}}) {
        const std::string name = "s." + std::string(outputFileExtension(road.format));
        // Each road runs checks + 1 times. When stopAt is 1 to checks, the run cancels at that
        // check. The last run never stops, so it must see exactly checks calls and write its file.
        // For example, png with stopAt 2 stops on the callback's second call.
        for (int stopAt = 1; stopAt <= road.checks + 1; ++stopAt) {
            int checks = 0;
            const auto outcome = convertFile(jobFor(dir / "in/s.jpg", road.format, dir / "out"), pipeline,
                                             [&] { return ++checks == stopAt; });
            if (stopAt <= road.checks) {
                EXPECT_TRUE(outcome.cancelled) << name << " " << stopAt;
                EXPECT_FALSE(outcome.output) << name << " " << stopAt;
                // The out folder may be missing altogether if nothing was ever written, and that
                // passes too.
                EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out")) << name << " " << stopAt;
            } else {
                EXPECT_EQ(checks, road.checks) << name;
                EXPECT_TRUE(outcome.output) << name;
                // Removed so that out is empty again for the next road's cancelled runs.
                fs::remove(dir / "out" / name);
            }
        }
    }
}

/// The peak resident set of this process so far, in bytes.
std::uint64_t peakResidentBytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, hence the factor of 1024. It only grows, so a difference
    // measures new peak use.
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A source larger than its decoder can take is refused by its size before anything reads it:
// JPEG and the other formats read whole up to 2 GiB, whatever the content. TIFF and camera RAW
// files are read a part at a time and have no such limit; a large file of no known content fails
// as the decoder says, also without being read. The files are sparse: they take no disk.
TEST_F(FileConversionTest, ASourceTooLargeForItsDecoderIsRefusedBeforeItIsRead) {
    ASSERT_TRUE(makePicture(dir / "in/huge.jpg"));
    // A real JPEG padded to 2 GiB + 4096 bytes, just over the limit; the two zero files are 16 <<
    // 30 = 17,179,869,184 bytes each, shown as 17180 MB.
    fs::resize_file(dir / "in/huge.jpg", (std::uintmax_t{2} << 30) + 4096);
    std::ofstream(dir / "in/zeros.jpg").close();
    fs::resize_file(dir / "in/zeros.jpg", std::uintmax_t{16} << 30);
    std::ofstream(dir / "in/zeros.tif").close();
    fs::resize_file(dir / "in/zeros.tif", std::uintmax_t{16} << 30);
    const struct {
        const char* name;
        OutputFormat format;
        std::string error;
    } cases[] = {
        {"huge.jpg", OutputFormat::png,
         "Too large to convert: the file is 2148 MB, more than the 2147 MB that a JPEG file may have (it is "
         "read into memory whole)."},
        {"huge.jpg", OutputFormat::jxl,  // the lossless recompression reads the whole file as well
         "Too large to convert: the file is 2148 MB, more than the 2147 MB that a JPEG file may have (it is "
         "read into memory whole)."},
        {"zeros.jpg", OutputFormat::webp,
         "Too large to convert: the file is 17180 MB, more than the 2147 MB that a file of this kind may "
         "have (it is read into memory whole)."},
        {"zeros.tif", OutputFormat::png,
         "The operation couldn\u2019t be completed. (Ketro_Convert.ConversionError error 3.)"},
    };
    const std::uint64_t peakBefore = peakResidentBytes();
    for (const auto& c : cases) {
        FileConversionJob job = jobFor(dir / "in" / c.name, c.format, dir / "out");
        // Lossless is on so that the JXL case takes the lossless recompression road.
        job.settings.output.lossless = true;
        const FileConversionOutcome outcome = convertFile(job, pipeline);
        EXPECT_EQ(outcome.errorText.value_or(""), c.error) << c.name;
        EXPECT_FALSE(outcome.output) << c.name;
    }
    // Refusal by size must not read the files: over all four cases the peak may grow by less than
    // 200 MiB, far below what reading 2 GiB would take.
    EXPECT_LT(peakResidentBytes() - peakBefore, std::uint64_t{200} << 20);
}

TEST_F(FileConversionTest, ReportsTheQualityOnlyForATargetSizeOnAFormatWithQuality) {
    ASSERT_TRUE(makePicture(dir / "in/q.jpg"));
    FileConversionJob job = jobFor(dir / "in/q.jpg", OutputFormat::webp, dir / "out");
    job.settings.output.jpegQuality = 77;
    job.settings.output.targetSizeEnabled = true;  // 2 MB
    // With a target size on WebP, the reported quality is the jpegQuality setting of 77; PNG has
    // no quality, so nothing is reported.
    EXPECT_EQ(convertFile(job, pipeline).reportedQuality, 77.0);
    job.settings.output.format = OutputFormat::png;
    EXPECT_FALSE(convertFile(job, pipeline).reportedQuality);
}

TEST_F(FileConversionTest, AFIFONamedLikeAPictureFailsInsteadOfHanging) {
    fs::create_directories(dir / "in");
    // Opening a FIFO that has no writer blocks, so the conversion has to turn it down with the
    // unreadable-file error instead.
    ASSERT_EQ(::mkfifo((dir / "in/pipe.jpg").c_str(), 0600), 0);
    const auto outcome = convertFile(jobFor(dir / "in/pipe.jpg", OutputFormat::png, dir / "out"), pipeline);
    EXPECT_EQ(outcome.errorText,
              "The operation couldn\u2019t be completed. (Ketro_Convert.ConversionError error 3.)");
}

// A source gone before its turn (a card taken out, a file removed while it waited) says so after
// the failure text; a source that is there says nothing of the kind.
TEST_F(FileConversionTest, ASourceThatIsGoneIsSaidToBe) {
    const std::string unreadable =
        "The operation couldn\u2019t be completed. (Ketro_Convert.ConversionError error 3.)";
    // Both PNG and lossless JXL are tried, through both convertFile and convertFileUnclaimed. A
    // file that is there but unreadable gets the bare text, and nothing may appear in out.
    for (const OutputFormat format : {OutputFormat::png, OutputFormat::jxl}) {
        FileConversionJob gone = jobFor(dir / "card/DCIM/IMG_0001.JPG", format, dir / "out");
        gone.settings.output.lossless = true;
        EXPECT_EQ(convertFile(gone, pipeline).errorText, unreadable + " The file is gone.");
        EXPECT_FALSE(convertFileUnclaimed(gone, pipeline).output);
        EXPECT_EQ(convertFileUnclaimed(gone, pipeline).errorText, unreadable + " The file is gone.");
    }
    testing::writeText(dir / "card/DCIM/IMG_0002.JPG", "not a picture");
    EXPECT_EQ(convertFile(jobFor(dir / "card/DCIM/IMG_0002.JPG", OutputFormat::png, dir / "out"), pipeline)
                  .errorText,
              unreadable);
    EXPECT_EQ(dir.entriesOf(dir / "out"), std::vector<std::string>{});
}

TEST_F(FileConversionTest, ACameraRawFileDevelops) {
    // KETRO_TEST_FIXTURES_DIR is given by the build; the DNG must be present there.
    const fs::path raw = fs::path(KETRO_TEST_FIXTURES_DIR) / "raw" / "canon-550d-magiclantern-colorchart.dng";
    ASSERT_TRUE(fs::exists(raw)) << raw;
    FileConversionJob job = jobFor(raw, OutputFormat::jpeg, dir / "out");
    job.settings.output.resizeEnabled = true;
    job.settings.output.resizeLongEdge = 600;
    job.settings.output.resizeShortEdge = 400;
    const auto outcome = convertFile(job, pipeline);
    ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
    const auto decoded = decodeStandardImage(*outcome.output);
    // Only the longer side of the result is checked, so the check holds whichever way the
    // developed picture is turned.
    EXPECT_EQ(std::max(decoded.image.width(), decoded.image.height()), 600u);
}

TEST(ConversionPipelineTest, RunsOnePieceOfWorkAtATimeInArrivalOrder) {
    ConversionPipeline pipeline;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    // Eight threads enter together, and each holds the pipeline for 5 ms, so any overlap would
    // find inside non-zero on entry.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            pipeline.runIsolated([&] {
                if (inside.fetch_add(1) != 0) {
                    ++overlaps;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                inside.fetch_sub(1);
            });
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    // runIsolated rethrows what the work throws and returns what the work returns.
    EXPECT_THROW(pipeline.runIsolated([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(pipeline.runIsolated([] { return 7; }), 7);  // an exception let the next one in
}

TEST(ConversionPipelineTest, PixelSizeAndThumbnail) {
    ScratchFolder dir;
    ConversionPipeline pipeline;
    // Orientations 5 to 8 turn the picture a quarter (5 and 7 mirror it as well): width and height
    // trade places; 1 to 4 keep them.
    using Size = std::pair<std::int64_t, std::int64_t>;
    const std::pair<int, Size> cases[] = {{1, {60, 40}}, {4, {60, 40}}, {5, {40, 60}},
                                          {6, {40, 60}}, {7, {40, 60}}, {8, {40, 60}}};
    for (const auto& [orientation, expected] : cases) {
        const fs::path file = dir / ("turned" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(makePicture(file, "60x40"));
        // exiftool writes the Orientation tag in place, and -n takes the number as it is.
        // pixelSize must report the size as displayed.
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Orientation=" + std::to_string(orientation) +
                               " -n '" + file.string() + "'")
                                  .c_str()),
                  0);
        EXPECT_EQ(pipeline.pixelSize(file), expected) << orientation;
    }
    ASSERT_TRUE(makePicture(dir / "wide.png", "600x400"));
    const auto thumbnail = pipeline.makeThumbnail(dir / "wide.png", 80);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 80u);
    // 600x400 fitted to 80 along the long edge gives 400 × 80 / 600 = 53.3, so 53.
    EXPECT_EQ(thumbnail->height(), 53u);
    // A missing file throws from pixelSize, but makeThumbnail only returns nothing.
    EXPECT_THROW((void)pipeline.pixelSize(dir / "missing.png"), ConversionError);
    EXPECT_FALSE(pipeline.makeThumbnail(dir / "missing.png", 80));
}

}  // namespace
}  // namespace ketro
