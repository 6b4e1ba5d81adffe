/*
 * Tests the ICC profile checks. It covers validateICCProfile's acceptance and its two error kinds,
 * convertsToSRGB on profiles that open but may not convert, the user-facing error texts, the
 * printer-class test on raw header bytes, and classifyICCFile reading a file's header from disk.
 * Profiles are built in memory with LittleCMS or by patching bytes of a real profile. The file
 * tests write into a temporary folder that the ClassifyICCFile fixture creates for each test and
 * removes afterwards.
 */
#include "codecs/core/icc_profile_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "codecs/core/color_space.h"
#include "codecs/core/test_profiles.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

TEST(ValidateICCProfile, AcceptsRGBAndCMYKProfilesWithTheirSpace) {
    // An accepted sRGB profile must also give back a colour space equal to the named sRGB one,
    // while the CMYK result is checked only for its model.
    const auto srgb = validateICCProfile(ColorSpace::sRGB()->iccData());
    ASSERT_TRUE(srgb.ok());
    EXPECT_EQ(srgb.space(), OutputProfileSpace::rgb);
    ASSERT_TRUE(srgb.colorSpace());
    EXPECT_TRUE(srgb.colorSpace()->sameAs(*ColorSpace::sRGB()));

    const auto cmykBytes = test::makeTestCMYKProfile();
    const auto cmyk = validateICCProfile(cmykBytes);
    ASSERT_TRUE(cmyk.ok());
    EXPECT_EQ(cmyk.space(), OutputProfileSpace::cmyk);
    EXPECT_EQ(cmyk.colorSpace()->model(), ColorModel::cmyk);
}

TEST(ValidateICCProfile, RefusesWhatIsNotAnUsableICCProfile) {
    // One byte short of the 128-byte ICC header plus its four-byte tag count, but with the 'acsp'
    // signature in place at offset 36, so only the length can make it fail.
    std::vector<std::uint8_t> shortData(131, 0);
    std::memcpy(shortData.data() + 36, "acsp", 4);
    // A complete, real sRGB profile whose header signature is spoiled, so the length and tags are
    // fine and only the signature check can refuse it.
    std::vector<std::uint8_t> noSignature = ColorSpace::sRGB()->iccData();
    noSignature[36] = 'x';
    // The right signature followed by spaces, so the header passes the signature test but the rest
    // cannot be read as a profile.
    std::vector<std::uint8_t> garbage(400, 0x20);
    std::memcpy(garbage.data() + 36, "acsp", 4);
    // An RGB input profile without tables back from the connection space cannot be converted into.
    cmsHPROFILE inputOnly = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(inputOnly, cmsSigInputClass);
    cmsSetColorSpace(inputOnly, cmsSigRgbData);
    cmsSetPCS(inputOnly, cmsSigLabData);
    // Only the AToB0 direction is written: a CLUT with 2 grid points per axis, 3 inputs and 3
    // outputs and no table data, so the profile opens but offers nothing to convert into it.
    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 3, nullptr));
    cmsWriteTag(inputOnly, cmsSigAToB0Tag, aToB);
    cmsPipelineFree(aToB);
    const auto inputOnlyBytes = test::saveAndClose(inputOnly);
    ASSERT_FALSE(inputOnlyBytes.empty());

    // Each of the four inputs fails in its own way, yet all must report the same notValidICC kind
    // and carry no colour space.
    for (const auto& data : {shortData, noSignature, garbage, inputOnlyBytes}) {
        const auto result = validateICCProfile(data);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error(), ICCProfileError::notValidICC);
        EXPECT_FALSE(result.colorSpace());
    }
}

TEST(ValidateICCProfile, RefusesGreyAndLabProfilesAsNotCMYKOrRGB) {
    const auto lab = test::saveAndClose(cmsCreateLab4Profile(nullptr));
    // Grey and Lab profiles are well-formed, so they must get the second error kind, notCMYKOrRGB,
    // rather than notValidICC.
    for (const auto& data : {ColorSpace::graySRGB()->iccData(), lab}) {
        const auto result = validateICCProfile(data);
        EXPECT_EQ(result.error(), ICCProfileError::notCMYKOrRGB);
        EXPECT_FALSE(result.ok());
    }
}

// A profile that opens is not yet one pixels convert from: its tags are read only then.
TEST(ConvertsToSRGB, OnlyProfilesWhoseTagsGiveAConversion) {
    // The header and the tag table, without the tags' data.
    const auto cut = [](std::vector<std::uint8_t> bytes) {
        // The tag count is the big-endian 32-bit value at bytes 128..131, and each tag table entry
        // is 12 bytes, so the resize keeps the header and the table and drops all tag data; for
        // example, a count of 9 keeps 132 + 108 = 240 bytes.
        const std::size_t tags = (std::size_t{bytes[128]} << 24U) | (std::size_t{bytes[129]} << 16U) |
                                 (std::size_t{bytes[130]} << 8U) | bytes[131];
        bytes.resize(132 + 12 * tags);
        return bytes;
    };
    // A CMYK profile with tables only from the connection space to the inks.
    cmsHPROFILE outputOnly = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(outputOnly, cmsSigOutputClass);
    cmsSetColorSpace(outputOnly, cmsSigCmykData);
    cmsSetPCS(outputOnly, cmsSigLabData);
    // The mirror of the RGB input-only profile: only BToA0, from 3 connection-space values to 4
    // inks, so nothing leads from CMYK back to the connection space.
    cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
    cmsPipelineInsertStage(bToA, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 4, nullptr));
    cmsWriteTag(outputOnly, cmsSigBToA0Tag, bToA);
    cmsPipelineFree(bToA);
    const auto outputOnlyBytes = test::saveAndClose(outputOnly);
    const std::vector<std::uint8_t> cmyk = test::makeTestCMYKProfile();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> icc;
        bool converts;
    };
    const std::vector<Case> cases = {
        {"sRGB", ColorSpace::sRGB()->iccData(), true},
        {"grey", ColorSpace::graySRGB()->iccData(), true},
        {"CMYK", cmyk, true},
        {"sRGB cut after its tag table", cut(ColorSpace::sRGB()->iccData()), false},
        {"CMYK cut after its tag table", cut(cmyk), false},
        {"CMYK without tables to the connection space", outputOnlyBytes, false},
    };
    // Every case must open through fromICC, so a false result comes from convertsToSRGB reading
    // the tags, not from loading the profile.
    for (const Case& c : cases) {
        const auto space = ColorSpace::fromICC(c.icc);
        ASSERT_NE(space, nullptr) << c.what << ": opens";
        EXPECT_EQ(convertsToSRGB(*space), c.converts) << c.what;
    }
}

TEST(ICCProfileError, HasTheUserFacingTexts) {
    EXPECT_EQ(describe(ICCProfileError::notValidICC), "Not a valid ICC profile.");
    EXPECT_EQ(describe(ICCProfileError::notCMYKOrRGB), "Not a CMYK or RGB output profile.");
}

// The device class is the four bytes at offset 12, matched case-sensitively. A header shorter than
// 16 bytes cannot hold the whole field and is refused.
TEST(IsPrinterClassProfile, LooksOnlyAtTheClassField) {
    std::vector<std::uint8_t> header(16, 0);
    std::memcpy(header.data() + 12, "prtr", 4);
    EXPECT_TRUE(isPrinterClassProfile(header));
    EXPECT_FALSE(isPrinterClassProfile(std::span(header).first(15)));
    EXPECT_TRUE(isPrinterClassProfile(test::makeTestCMYKProfile()));
    EXPECT_FALSE(isPrinterClassProfile(ColorSpace::sRGB()->iccData())) << "a display profile";
    std::memcpy(header.data() + 12, "PRTR", 4);
    EXPECT_FALSE(isPrinterClassProfile(header));
}

// The folder name joins the process id and the test name, so concurrent test processes and tests
// in this fixture never share files.
class ClassifyICCFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("ketro-classify-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& bytes) const {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Sixteen filler bytes put the given space at offsets 16..19, the data colour space field. The
    // default size of 20 ends exactly there; a smaller size cuts that field, and a larger one pads
    // with 'y'.
    static std::string header(const char space[4], std::size_t size = 20) {
        std::string bytes(16, 'x');
        bytes.append(space, 4);
        bytes.resize(size, 'y');
        return bytes;
    }

    fs::path folder_;
};

TEST_F(ClassifyICCFile, ReadsTheDataColourSpaceFromTheHeader) {
    EXPECT_EQ(classifyICCFile(write("a.icc", header("CMYK"))), OutputProfileSpace::cmyk);
    EXPECT_EQ(classifyICCFile(write("b.icc", header("RGB "))), OutputProfileSpace::rgb);
    EXPECT_EQ(classifyICCFile(write("c.icc", header("RGB ", 500))), OutputProfileSpace::rgb);
    EXPECT_EQ(classifyICCFile(write("d.icc", header("GRAY"))), std::nullopt);
    EXPECT_EQ(classifyICCFile(write("e.icc", header("Lab "))), std::nullopt);
    // At 19 bytes the colour space field is incomplete, so even a CMYK tag must give no answer;
    // the empty file, the missing path and the directory must also give none.
    EXPECT_EQ(classifyICCFile(write("f.icc", header("CMYK", 19))), std::nullopt);
    EXPECT_EQ(classifyICCFile(write("g.icc", "")), std::nullopt);
    EXPECT_EQ(classifyICCFile(folder_ / "missing.icc"), std::nullopt);
    EXPECT_EQ(classifyICCFile(folder_), std::nullopt);
}

TEST_F(ClassifyICCFile, DoesNotWaitOnAFifo) {
    const fs::path fifo = folder_ / "pipe.icc";
    // Opening a FIFO for reading blocks until a writer appears, so the result only arrives if
    // classifyICCFile avoids waiting on a file that is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(classifyICCFile(fifo), std::nullopt);
}

}  // namespace
}  // namespace ketro
