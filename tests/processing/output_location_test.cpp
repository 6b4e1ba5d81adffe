/*
 * Tests how an output's folder and file name are chosen. resolveOutputDirectory builds the folder
 * from an optional output folder, the source and a relative path. candidateOutputName builds the
 * name for one attempt within a byte limit. uniqueOutputURL returns the first free candidate, and
 * claimOutputName claims one for a file already written. Each test works in its own ScratchFolder,
 * and the counter tests fill it with taken names first.
 */
#include "processing/output_location.h"

#include <gtest/gtest.h>

#include "codecs/core/conversion_error.h"
#include "picture_fixtures.h"
#include "platform/private_temporary_name.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::writeText;

TEST(OutputLocation, DirectoryBesideTheSourceOrBelowTheOutputFolder) {
    ScratchFolder dir;
    const fs::path source = dir / "Trip/Day1/x.jpg";
    fs::create_directories(dir / "Out");
    // Without an output folder, the source's own folder is used and the relative path plays no
    // part. With one, the relative path is added below it and made on disk.
    EXPECT_EQ(resolveOutputDirectory(std::nullopt, source, std::string("Trip/Day1")), dir / "Trip/Day1");
    const auto nested = resolveOutputDirectory(dir / "Out", source, std::string("Trip/Day1"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, dir / "Out/Trip/Day1");
    EXPECT_TRUE(fs::is_directory(*nested));
    // An empty relative path and an absent one both give the output folder itself.
    EXPECT_EQ(resolveOutputDirectory(dir / "Out", source, std::string()), dir / "Out");
    EXPECT_EQ(resolveOutputDirectory(dir / "Out", source, std::nullopt), dir / "Out");
}

// The folders below the chosen output folder are made as needed; the chosen folder itself never:
// once it is gone (removed or renamed during a run), the write into it fails.
TEST(OutputLocation, TheChosenOutputFolderIsNeverMadeAgain) {
    ScratchFolder dir;
    const fs::path source = dir / "Trip/Day1/x.jpg";
    for (const std::optional<std::string>& relative :
         {std::optional<std::string>("Trip/Day1"), std::optional<std::string>(),
          std::optional<std::string>("")}) {
        // The call succeeds even though Out is missing, and it still makes no folder.
        EXPECT_TRUE(resolveOutputDirectory(dir / "Out", source, relative));
        EXPECT_FALSE(fs::exists(dir / "Out"));
    }
    // Once Out exists, the missing Day1 below Out/Trip is made.
    fs::create_directories(dir / "Out" / "Trip");
    EXPECT_EQ(resolveOutputDirectory(dir / "Out", source, std::string("Trip/Day1")), dir / "Out/Trip/Day1");
    EXPECT_TRUE(fs::is_directory(dir / "Out/Trip/Day1"));
}

TEST(OutputLocation, RelativePathsThatWouldLeaveTheOutputFolderAreRefused) {
    ScratchFolder dir;
    const fs::path source = dir / "x.jpg";
    for (const char* relative :
         {"../escape", "Trip/../../escape", "/etc", "Trip//Day", "Trip/./Day", "a\nb", "Trip/"}) {
        EXPECT_FALSE(resolveOutputDirectory(dir / "Out", source, std::string(relative))) << relative;
    }
    // A refused path also makes nothing outside the output folder.
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

TEST(OutputLocation, ExtensionsOfEveryFormat) {
    EXPECT_EQ(outputFileExtension(OutputFormat::jpeg), "jpg");
    EXPECT_EQ(outputFileExtension(OutputFormat::tiff8), "tiff");
    EXPECT_EQ(outputFileExtension(OutputFormat::tiff16), "tiff");
    EXPECT_EQ(outputFileExtension(OutputFormat::jxl), "jxl");
}

TEST(OutputLocation, TakenNamesOfEveryKindGetTheNextCounter) {
    ScratchFolder dir;
    writeText(dir / "a.webp", "file");
    fs::create_directory(dir / "a_2.webp");
    fs::create_symlink(dir / "nowhere", dir / "a_3.webp");  // dangling
    // A file, a folder and a dangling link all count as taken. The first attempt has no counter
    // and the second is "_2", so the free one is a_4.
    EXPECT_EQ(uniqueOutputURL(dir.path(), "a", "webp"), dir / "a_4.webp");

    writeText(dir / "written.tmp", "new picture");
    // Claiming picks the same a_4. The directory and the link stay, and no file appears at the
    // link's target.
    EXPECT_EQ(claimOutputName(dir / "written.tmp", dir.path(), "a", "webp"), dir / "a_4.webp");
    EXPECT_TRUE(fs::is_symlink(dir / "a_3.webp"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_directory(dir / "a_2.webp"));
}

TEST(OutputLocation, TheTenThousandthNameIsTheLastOneTried) {
    ScratchFolder dir;
    writeText(dir / "b.jpg", "");
    // Together with b.jpg, this takes every name from attempt 1 through 9999.
    for (int n = 2; n < 10'000; ++n) {
        writeText(dir / ("b_" + std::to_string(n) + ".jpg"), "");
    }
    // Only the last allowed candidate is free.
    EXPECT_EQ(uniqueOutputURL(dir.path(), "b", "jpg"), dir / "b_10000.jpg");
    writeText(dir / "first.tmp", "first");
    // Attempt 10000 is the last one tried.
    EXPECT_EQ(claimOutputName(dir / "first.tmp", dir.path(), "b", "jpg"), dir / "b_10000.jpg");

    // Now every candidate is taken.
    writeText(dir / "written.tmp", "new");
    try {
        (void)claimOutputName(dir / "written.tmp", dir.path(), "b", "jpg");
        FAIL() << "expected a failure";
    } catch (const ConversionError& error) {
        // When every candidate is taken, a ConversionError names the base and extension. The
        // written file is left in place and no name beyond the limit is tried.
        EXPECT_EQ(error.description(), "No free output name for b.jpg");
    }
    EXPECT_TRUE(fs::exists(dir / "written.tmp"));
    EXPECT_FALSE(fs::exists(dir / "b_10001.jpg"));
    EXPECT_THROW((void)uniqueOutputURL(dir.path(), "b", "jpg"), ConversionError);
}

}  // namespace
}  // namespace ketro

namespace ketro {
namespace {

// what labels the case; attempt is the counter (1 gives no suffix); limit is the byte limit for
// the whole name.
struct NameCase {
    const char* what;
    std::string base;
    const char* extension;
    int attempt;
    std::size_t limit;
    std::string expected;
};

TEST(OutputLocation, LongBaseNamesAreShortenedOnACharacterBoundary) {
    const std::string e = "\xc3\xa9";               // é, 2 bytes
    const std::string camera = "\xf0\x9f\x93\xb7";  // 📷, 4 bytes
    // With limit 12, "abcdefgh" at attempt 2 needs "_2.jpg" (6 bytes), which leaves 6 bytes, so
    // "abcdef". For "ab" plus two é (6 bytes), limit 10 leaves 4 bytes, "abé", but limit 9 leaves
    // 3, which would split é, so only "ab" stays. When even the suffix does not fit, the first
    // whole character is still kept, past the limit.
    const NameCase cases[] = {
        {"fits exactly", "abcdefgh", "jpg", 1, 12, "abcdefgh.jpg"},
        {"counter makes room", "abcdefgh", "jpg", 2, 12, "abcdef_2.jpg"},
        {"longer extension", "abcdefgh", "webp", 1, 12, "abcdefg.webp"},
        {"two-digit counter", "abcdefgh", "jpg", 10, 12, "abcde_10.jpg"},
        {"cut falls after a whole character", "ab" + e + e, "jpg", 2, 10, "ab" + e + "_2.jpg"},
        {"cut would split a character", "ab" + e + e, "jpg", 2, 9, "ab_2.jpg"},
        {"cut would split a 4-byte character", "a" + camera + "b", "jpg", 1, 7, "a.jpg"},
        {"not even the suffix fits", camera + "xyz", "jpg", 2, 4, camera + "_2.jpg"},
        {"short names untouched", "a", "tiff", 3, 255, "a_3.tiff"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(candidateOutputName(c.base, c.extension, c.attempt, c.limit), c.expected) << c.what;
    }
}

TEST(OutputLocation, FullLengthNamesStillGetACounter) {
    ScratchFolder dir;
    // The lengths below assume a 255-byte name limit on the scratch folder's file system.
    ASSERT_EQ(fileNameLimit(dir.path()), 255U);
    // 251 + ".jpg" makes 255 bytes. ".webp" needs one more, so 250 x's are kept; "_2.jpg" needs 6,
    // leaving 249.
    const std::string stem(251, 'x');
    // The source's own name is 255 bytes; the WebP output must not fail for want of 1 byte.
    writeText(dir / "written.tmp", "picture");
    const fs::path first = claimOutputName(dir / "written.tmp", dir.path(), stem, "webp");
    EXPECT_EQ(first.filename().string(), std::string(250, 'x') + ".webp");
    // A taken 255-byte name gets its "_2" from a shortened stem.
    writeText(dir / (stem + ".jpg"), "taken");
    writeText(dir / "written.tmp", "picture");
    const fs::path second = claimOutputName(dir / "written.tmp", dir.path(), stem, "jpg");
    EXPECT_EQ(second.filename().string(), std::string(249, 'x') + "_2.jpg");
    // With both the stem's .jpg name and the "_2" name taken, the next is "_3", from the same
    // 249-byte cut.
    EXPECT_EQ(uniqueOutputURL(dir.path(), stem, "jpg").filename().string(), std::string(249, 'x') + "_3.jpg");
}

TEST(OutputLocation, PrivateOutputNamesFitAndAreRecognised) {
    ScratchFolder dir;
    const fs::path path = privateOutputPath(dir.path(), "tiff");
    EXPECT_LE(path.filename().string().size(), 255U);
    // The private name must fit the limit and be one isPrivateTemporaryName accepts.
    EXPECT_TRUE(isPrivateTemporaryName(path.filename().string())) << path;
}

}  // namespace
}  // namespace ketro
