#include "processing/output_location.h"

#include <gtest/gtest.h>

#include "codecs/core/conversion_error.h"
#include "picture_fixtures.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::writeText;

TEST(OutputLocation, DirectoryBesideTheSourceOrBelowTheOutputFolder) {
    ScratchFolder dir;
    const fs::path source = dir / "Trip/Day1/x.jpg";
    EXPECT_EQ(resolveOutputDirectory(std::nullopt, source, std::string("Trip/Day1")), dir / "Trip/Day1");
    const auto nested = resolveOutputDirectory(dir / "Out", source, std::string("Trip/Day1"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, dir / "Out/Trip/Day1");
    EXPECT_TRUE(fs::is_directory(*nested));
    EXPECT_EQ(resolveOutputDirectory(dir / "Out", source, std::string()), dir / "Out");
    EXPECT_EQ(resolveOutputDirectory(dir / "Out", source, std::nullopt), dir / "Out");
}

TEST(OutputLocation, RelativePathsThatWouldLeaveTheOutputFolderAreRefused) {
    ScratchFolder dir;
    const fs::path source = dir / "x.jpg";
    for (const char* relative :
         {"../escape", "Trip/../../escape", "/etc", "Trip//Day", "Trip/./Day", "a\nb", "Trip/"}) {
        EXPECT_FALSE(resolveOutputDirectory(dir / "Out", source, std::string(relative))) << relative;
    }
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
    EXPECT_EQ(uniqueOutputURL(dir.path(), "a", "webp"), dir / "a_4.webp");

    writeText(dir / "written.tmp", "new picture");
    EXPECT_EQ(claimOutputName(dir / "written.tmp", dir.path(), "a", "webp"), dir / "a_4.webp");
    EXPECT_TRUE(fs::is_symlink(dir / "a_3.webp"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_directory(dir / "a_2.webp"));
}

TEST(OutputLocation, TheTenThousandthNameIsTheLastOneTried) {
    ScratchFolder dir;
    writeText(dir / "b.jpg", "");
    for (int n = 2; n < 10'000; ++n) {
        writeText(dir / ("b_" + std::to_string(n) + ".jpg"), "");
    }
    // Only the last allowed candidate is free.
    EXPECT_EQ(uniqueOutputURL(dir.path(), "b", "jpg"), dir / "b_10000.jpg");
    writeText(dir / "first.tmp", "first");
    EXPECT_EQ(claimOutputName(dir / "first.tmp", dir.path(), "b", "jpg"), dir / "b_10000.jpg");

    // Now every candidate is taken.
    writeText(dir / "written.tmp", "new");
    try {
        (void)claimOutputName(dir / "written.tmp", dir.path(), "b", "jpg");
        FAIL() << "expected a failure";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.description(), "No free output name for b.jpg");
    }
    EXPECT_TRUE(fs::exists(dir / "written.tmp"));
    EXPECT_FALSE(fs::exists(dir / "b_10001.jpg"));
    EXPECT_THROW((void)uniqueOutputURL(dir.path(), "b", "jpg"), ConversionError);
}

}  // namespace
}  // namespace ketro
