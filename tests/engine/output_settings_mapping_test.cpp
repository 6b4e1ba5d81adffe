// The view model's settings properties are fields of its one settings record, and a run's snapshot
// reaches each file's conversion whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/pipeline_backend.h"

namespace ketro {
namespace {

/// The record as the property getters show it.
OutputSettings readThroughGetters(const ConversionViewModel& m) {
    // Rebuilds the record from the public getters one field at a time, so a getter that reads the
    // wrong field makes the comparison with outputSettings fail.
    OutputSettings s;
    s.format = m.selectedFormat();
    s.jpegQuality = m.jpegQuality();
    s.tiffBitDepth = m.tiffBitDepth();
    s.tiffCompression = m.tiffCompression();
    s.dpiEnabled = m.dpiEnabled();
    s.dpiValue = m.dpiValue();
    s.resizeEnabled = m.resizeEnabled();
    s.resizeLongEdge = m.resizeLongEdge();
    s.resizeShortEdge = m.resizeShortEdge();
    s.resizeUnit = m.resizeUnit();
    s.targetSizeEnabled = m.targetSizeEnabled();
    s.targetSizeValue = static_cast<double>(m.targetSizeValue());
    s.targetSizeUnit = m.targetSizeUnit();
    s.colorProfile = m.colorProfile();
    s.lossless = m.lossless();
    s.progressive = m.progressive();
    s.matchCameraLook = m.matchCameraLook();
    s.jpegChroma444 = m.jpegChroma444();
    s.pngHighBitDepth = m.pngHighBitDepth();
    s.jxlForce8 = m.jxlForce8();
    s.cmykProfileID = m.cmykProfileID();
    s.cmykRelativeColorimetric = m.cmykRelativeColorimetric();
    s.customRGBProfileID = m.customRGBProfileID();
    s.watermark = m.watermarkSettings();
    s.metadata = m.metadataSettings();
    s.outputFolder = m.outputFolder();
    return s;
}

// One row holds the setter call under test and the same change applied by hand to the expected
// record.
struct SetterCase {
    const char* name;
    std::function<void(ConversionViewModel&)> set;
    std::function<void(OutputSettings&)> expectedChange;
};

// Each test gets its own fake backend, scratch folder and settings.
class OutputSettingsMappingTest : public ::testing::Test {
  protected:
    testing::ViewModelFixture f;
};

// Each row sets one property on a fresh model and checks that only the matching field of the
// record changed.
TEST_F(OutputSettingsMappingTest, EachSetterWritesItsOwnFieldOfTheRecord) {
    // The watermark and metadata values differ from the defaults, so setting them shows up in the
    // record.
    WatermarkSettings watermark;
    watermark.isEnabled = true;
    watermark.text = "W";
    MetadataSettings metadata;
    metadata.author = "A";
    const std::vector<SetterCase> cases{
        {"selectedFormat", [](auto& m) { m.setSelectedFormat(OutputFormat::heic); },
         [](auto& s) { s.format = OutputFormat::heic; }},
        {"jpegQuality", [](auto& m) { m.setJpegQuality(64.5); }, [](auto& s) { s.jpegQuality = 64.5; }},
        {"tiffBitDepth", [](auto& m) { m.setTiffBitDepth(16); }, [](auto& s) { s.tiffBitDepth = 16; }},
        {"tiffCompression", [](auto& m) { m.setTiffCompression(TIFFCompression::none); },
         [](auto& s) { s.tiffCompression = TIFFCompression::none; }},
        {"dpiEnabled", [](auto& m) { m.setDpiEnabled(true); }, [](auto& s) { s.dpiEnabled = true; }},
        {"dpiValue", [](auto& m) { m.setDpiValue(150); }, [](auto& s) { s.dpiValue = 150; }},
        {"resizeEnabled", [](auto& m) { m.setResizeEnabled(true); }, [](auto& s) { s.resizeEnabled = true; }},
        {"resizeLongEdge", [](auto& m) { m.setResizeLongEdge(3000); },
         [](auto& s) { s.resizeLongEdge = 3000; }},
        {"resizeShortEdge", [](auto& m) { m.setResizeShortEdge(2000); },
         [](auto& s) { s.resizeShortEdge = 2000; }},
        {"resizeUnit", [](auto& m) { m.setResizeUnit(ResizeUnit::inch); },
         [](auto& s) { s.resizeUnit = ResizeUnit::inch; }},
        {"targetSizeEnabled", [](auto& m) { m.setTargetSizeEnabled(true); },
         [](auto& s) { s.targetSizeEnabled = true; }},
        {"targetSizeValue", [](auto& m) { m.setTargetSizeValue(900); },
         [](auto& s) { s.targetSizeValue = 900; }},
        {"targetSizeUnit", [](auto& m) { m.setTargetSizeUnit(TargetSizeUnit::kb); },
         [](auto& s) { s.targetSizeUnit = TargetSizeUnit::kb; }},
        {"colorProfile", [](auto& m) { m.setColorProfile(OutputColorProfile::proPhotoRGB); },
         [](auto& s) { s.colorProfile = OutputColorProfile::proPhotoRGB; }},
        {"lossless", [](auto& m) { m.setLossless(true); }, [](auto& s) { s.lossless = true; }},
        {"progressive", [](auto& m) { m.setProgressive(true); }, [](auto& s) { s.progressive = true; }},
        {"matchCameraLook", [](auto& m) { m.setMatchCameraLook(true); },
         [](auto& s) { s.matchCameraLook = true; }},
        {"jpegChroma444", [](auto& m) { m.setJpegChroma444(true); }, [](auto& s) { s.jpegChroma444 = true; }},
        {"pngHighBitDepth", [](auto& m) { m.setPngHighBitDepth(true); },
         [](auto& s) { s.pngHighBitDepth = true; }},
        {"jxlForce8", [](auto& m) { m.setJxlForce8(true); }, [](auto& s) { s.jxlForce8 = true; }},
        {"cmykProfileID", [](auto& m) { m.setCmykProfileID("imported.a.icc"); },
         [](auto& s) { s.cmykProfileID = "imported.a.icc"; }},
        {"cmykRelativeColorimetric", [](auto& m) { m.setCmykRelativeColorimetric(true); },
         [](auto& s) { s.cmykRelativeColorimetric = true; }},
        {"customRGBProfileID", [](auto& m) { m.setCustomRGBProfileID("imported.b.icc"); },
         [](auto& s) { s.customRGBProfileID = "imported.b.icc"; }},
        {"watermarkSettings", [&watermark](auto& m) { m.setWatermarkSettings(watermark); },
         [&watermark](auto& s) { s.watermark = watermark; }},
        {"metadataSettings", [&metadata](auto& m) { m.setMetadataSettings(metadata); },
         [&metadata](auto& s) { s.metadata = metadata; }},
        {"outputFolder", [](auto& m) { m.setOutputFolder(std::filesystem::path("/out")); },
         [](auto& s) { s.outputFolder = std::filesystem::path("/out"); }},
    };
    // A fresh model per row keeps earlier setters from leaking into later rows. The expected
    // record starts from that model's own defaults and gets only the row's change, so a setter
    // that also touched another field fails.
    for (const SetterCase& c : cases) {
        auto model = f.makeModel();
        OutputSettings expected = model->outputSettings();
        c.set(*model);
        c.expectedChange(expected);
        // The same record is checked three ways: the stored record, the getters, and the snapshot
        // a run takes.
        EXPECT_EQ(model->outputSettings(), expected) << c.name;
        EXPECT_EQ(readThroughGetters(*model), expected) << c.name;
        // The snapshot's settings must equal the live record, because that copy is what each
        // file's conversion receives.
        EXPECT_EQ(model->makeSnapshot().settings, expected) << c.name;
    }
}

// The profile file goes under CMYKProfiles in the scratch folder, which is the directory the
// fixture's services report for profiles.
TEST_F(OutputSettingsMappingTest, TheSnapshotReachesEachFileWithItsChosenProfileFile) {
    testing::writeFile(f.scratch / "CMYKProfiles" / "press.icc", "CMYKDATA");
    auto model = f.makeModel();
    model->setColorProfile(OutputColorProfile::cmyk);
    // The ID with the "imported." prefix is looked up as press.icc in that directory, as the name
    // and bytes checks below show.
    model->setCmykProfileID("imported.press.icc");
    // The custom RGB ID names the same file, but with CMYK chosen no custom RGB profile is
    // attached.
    model->setCustomRGBProfileID("imported.press.icc");
    model->setCustomTemplateEnabled(true);
    model->setCustomTemplate("{original}_print");
    // Target size is enabled without a value, so the default of 2 MB applies: 2 × 1,048,576 =
    // 2,097,152 bytes.
    model->setTargetSizeEnabled(true);

    // The file settings carry the snapshot's whole output record and name template, plus the
    // chosen profile's name and bytes.
    const FileConversionSettings file = fileSettingsFromSnapshot(model->makeSnapshot());
    EXPECT_EQ(file.output, model->outputSettings());
    EXPECT_EQ(file.nameTemplate, "{original}_print");
    ASSERT_TRUE(file.cmykProfile.has_value());
    EXPECT_EQ(file.cmykProfile->name, "press.icc");
    EXPECT_EQ(file.cmykProfile->bytes, (std::vector<std::uint8_t>{'C', 'M', 'Y', 'K', 'D', 'A', 'T', 'A'}));
    EXPECT_FALSE(file.customRGBProfile.has_value());
    // The expected size counts megabytes as 1,048,576 bytes each.
    EXPECT_EQ(file.output.targetFileSize(), 2 * 1'048'576);

    // An imported profile whose file is gone still names it, so the file fails instead of silently
    // using the built-in profile; the built-in profile names no file.
    model->setCmykProfileID("imported.gone.icc");
    // The name is still taken from the ID once its prefix is dropped, even though no file backs
    // it.
    const FileConversionSettings gone = fileSettingsFromSnapshot(model->makeSnapshot());
    ASSERT_TRUE(gone.cmykProfile.has_value());
    EXPECT_EQ(gone.cmykProfile->name, "gone.icc");
    EXPECT_FALSE(gone.cmykProfile->bytes.has_value());
    // The bundled ID attaches no profile file at all.
    model->setCmykProfileID("bundled.swop");
    EXPECT_FALSE(fileSettingsFromSnapshot(model->makeSnapshot()).cmykProfile.has_value());
}

}  // namespace
}  // namespace ketro
