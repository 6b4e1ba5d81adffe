/*
 * Tests the state kept by ConversionViewModel. Each test builds models from a ViewModelFixture,
 * which supplies scratch files, shared settings and a scripted backend. Format changes take effect
 * through a follow-up that runs on a later event-loop turn, so tests call processEvents before
 * checking what it moved.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>

#include "engine/engine_test_support.h"
#include "settings/settings_keys.h"
#include "support/added_files.h"

namespace ketro {
namespace {

using testing::SignalCounter;

class ViewModelStateTest : public ::testing::Test {
  protected:
    // Every model made from this fixture shares its settings, so a value written by one model is
    // in the store for the next model made.
    testing::ViewModelFixture f;
};

TEST_F(ViewModelStateTest, DefaultsAndPersistedChoicesAreReadButNotWrittenAtCreation) {
    auto model = f.makeModel();
    EXPECT_EQ(model->selectedFormat(), OutputFormat::jpeg);
    EXPECT_EQ(model->jpegQuality(), 85.0);
    EXPECT_EQ(model->tiffBitDepth(), 8);
    EXPECT_EQ(model->dpiValue(), 300);
    EXPECT_EQ(model->targetSizeValue(), 2);
    EXPECT_EQ(model->targetSizeUnit(), TargetSizeUnit::mb);
    EXPECT_EQ(model->tiffCompression(), TIFFCompression::lzw);
    EXPECT_EQ(model->customTemplate(), "{original}");
    EXPECT_EQ(model->outputFolder(), std::nullopt);
    EXPECT_EQ(model->watermarkSettings(), WatermarkSettings{});
    ASSERT_EQ(model->nameTokens().size(), 4U);
    EXPECT_EQ(model->nameTokens()[0].key, "{original}");
    EXPECT_TRUE(model->nameTokens()[0].enabled);
    // Each name token carries its own id, distinct from the others.
    EXPECT_NE(model->nameTokens()[0].id, model->nameTokens()[1].id);

    // The three profile choices are read at creation but not written, so the settings store has
    // none of their keys afterwards.
    EXPECT_EQ(model->cmykProfileID(), "bundled.swop");
    EXPECT_FALSE(model->cmykRelativeColorimetric());
    EXPECT_EQ(model->customRGBProfileID(), "");
    EXPECT_FALSE(f.settings.contains(settings_keys::cmykProfileID));
    EXPECT_FALSE(f.settings.contains(settings_keys::cmykRelativeColorimetric));
    EXPECT_FALSE(f.settings.contains(settings_keys::customRGBProfileID));
}

TEST_F(ViewModelStateTest, StoredChoicesAreReadAndUnreadableOnesGiveTheDefaults) {
    f.settings.setString(settings_keys::cmykProfileID, QStringLiteral("imported.press.icc"));
    f.settings.setBool(settings_keys::cmykRelativeColorimetric, true);
    // A bool stored under a string key is unreadable as a string, so the model falls back to the
    // default "".
    f.settings.setBool(settings_keys::customRGBProfileID, true);  // wrong kind
    auto model = f.makeModel();
    EXPECT_EQ(model->cmykProfileID(), "imported.press.icc");
    EXPECT_TRUE(model->cmykRelativeColorimetric());
    EXPECT_EQ(model->customRGBProfileID(), "");
}

TEST_F(ViewModelStateTest, PersistedChoicesAreWrittenOnEveryAssignmentAndOnlyReadAtCreation) {
    auto first = f.makeModel();
    auto second = f.makeModel();
    // The settings value is written even when it equals the current one.
    first->setCmykRelativeColorimetric(false);  // same value: still written
    EXPECT_EQ(f.settings.boolValue(settings_keys::cmykRelativeColorimetric), false);
    first->setCmykRelativeColorimetric(true);
    EXPECT_EQ(f.settings.boolValue(settings_keys::cmykRelativeColorimetric), true);
    first->setCmykProfileID("imported.a.icc");
    first->setCustomRGBProfileID("imported.rgb.icc");
    EXPECT_EQ(f.settings.stringValue(settings_keys::cmykProfileID), QStringLiteral("imported.a.icc"));
    EXPECT_EQ(f.settings.stringValue(settings_keys::customRGBProfileID), QStringLiteral("imported.rgb.icc"));

    // The other window keeps its own values until a new one is created.
    EXPECT_EQ(second->cmykProfileID(), "bundled.swop");
    // A new model reads the stored value, while the model made earlier keeps what it read at its
    // own creation.
    EXPECT_EQ(f.makeModel()->cmykProfileID(), "imported.a.icc");
}

TEST_F(ViewModelStateTest, EveryWritablePropertyNotifiesOnEveryAssignment) {
    auto model = f.makeModel();
    const QMetaObject* meta = model->metaObject();
    int writable = 0;
    // Starting at propertyOffset visits only the properties this class declares, not those of its
    // base.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        if (!property.isWritable()) {
            continue;
        }
        ++writable;
        // Each writable property is written twice with its current value and must notify both
        // times, so no equality check may suppress the signal.
        SignalCounter counter(model.get(), property.notifySignal());
        const QVariant value = property.read(model.get());
        ASSERT_TRUE(property.write(model.get(), value)) << property.name();
        ASSERT_TRUE(property.write(model.get(), value)) << property.name();
        EXPECT_EQ(counter.count(), 2) << property.name();
    }
    // These counts pin 39 declared properties, 32 of them writable; adding or removing one changes
    // them.
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 39);
    EXPECT_EQ(writable, 32);
}

// With one worker, item 0 finishes while items 1 and 2 are still converting. The format follow-up
// then moves only item 0, since items being converted are skipped.
TEST(ViewModelFollowUpTest, RunsOneTurnLaterAndSkipsConvertingItems) {
    testing::ViewModelFixture oneWorker(1);
    auto model = oneWorker.makeModel();
    ASSERT_TRUE(
        addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.png", "/p/b.png", "/p/c.png"}));
    model->startConversion();
    ASSERT_TRUE(oneWorker.backend->waitForStarted(1));
    // Completes backend call 0, which is item 0, with a written result.
    oneWorker.backend->releaseWritten(0, "/p/a.out");
    ASSERT_TRUE(testing::waitUntil([&] { return model->items()[0].status == ConversionStatus::done(); },
                                   testing::kEngineWait));
    // Item 0 is done; items 1 and 2 are converting (the whole list is marked when the run starts).
    model->setSelectedFormat(OutputFormat::tiff8);
    EXPECT_EQ(model->items()[0].outputFormat, OutputFormat::jpeg) << "applied before the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(model->items()[0].outputFormat, OutputFormat::tiff8);
    EXPECT_EQ(model->items()[1].outputFormat, OutputFormat::jpeg);
    EXPECT_EQ(model->items()[2].outputFormat, OutputFormat::jpeg);
    // The run is stopped so that no pending calls are left when the fixture ends.
    model->cancelConversion();
}

struct TiffCase {
    OutputFormat format;
    TIFFCompression before;
    TIFFCompression after;
};

// tiff16 turns lzw into zip, and tiff8 turns zip into lzw. none stays none, and other formats
// leave the compression alone. The rows run in order on one model, and each row sets its starting
// compression first.
TEST_F(ViewModelStateTest, TiffCompressionFollowsTheFormat) {
    const TiffCase cases[] = {
        {OutputFormat::tiff16, TIFFCompression::lzw, TIFFCompression::zip},
        {OutputFormat::tiff16, TIFFCompression::none, TIFFCompression::none},
        {OutputFormat::tiff16, TIFFCompression::zip, TIFFCompression::zip},
        {OutputFormat::tiff8, TIFFCompression::zip, TIFFCompression::lzw},
        {OutputFormat::tiff8, TIFFCompression::lzw, TIFFCompression::lzw},
        {OutputFormat::tiff8, TIFFCompression::none, TIFFCompression::none},
        {OutputFormat::png, TIFFCompression::zip, TIFFCompression::zip},
    };
    auto model = f.makeModel();
    for (const TiffCase& c : cases) {
        model->setTiffCompression(c.before);
        model->setSelectedFormat(c.format);
        // Before the follow-up's turn the compression is still unchanged.
        EXPECT_EQ(model->tiffCompression(), c.before);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->tiffCompression(), c.after) << rawValue(c.format) << " " << rawValue(c.before);
    }
}

TEST_F(ViewModelStateTest, FollowUpUsesTheWrittenValueOfEachWrite) {
    auto model = f.makeModel();
    model->setTiffCompression(TIFFCompression::lzw);
    model->setSelectedFormat(OutputFormat::tiff16);  // would switch lzw to zip
    model->setSelectedFormat(OutputFormat::tiff8);   // then zip back to lzw
    // The tiff16 follow-up turns lzw into zip, and the tiff8 follow-up turns that back into lzw.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->tiffCompression(), TIFFCompression::lzw);
}

TEST_F(ViewModelStateTest, AFollowUpOfADestroyedModelDoesNothing) {
    auto model = f.makeModel();
    model->setSelectedFormat(OutputFormat::tiff16);
    // The follow-up is queued and the model is destroyed before its turn comes.
    model.reset();
    QCoreApplication::processEvents();  // must not touch the destroyed model
    SUCCEED();
}

TEST_F(ViewModelStateTest, EnsureFormatAllowedFallsBackToJpegOnly) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    model->setSelectedFormat(OutputFormat::png);
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.JPG", "/p/b.jpeg"}));
    EXPECT_EQ(model->sourceMode(), SourceMode::jpeg);
    // png is allowed for JPEG sources, so adding JPEGs keeps it.
    EXPECT_EQ(model->selectedFormat(), OutputFormat::png);
    model->setSelectedFormat(OutputFormat::tiff16);
    // tiff16 is not allowed for JPEG sources, and the fallback is jpeg rather than another allowed
    // format.
    model->ensureFormatAllowed();
    EXPECT_EQ(model->selectedFormat(), OutputFormat::jpeg);
}

TEST_F(ViewModelStateTest, AddingAFileCanResetTheFormatAndTheFollowUpMovesEveryItem) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.jpg"}));
    model->setSelectedFormat(OutputFormat::tiff16);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->items()[0].outputFormat, OutputFormat::tiff16);
    std::optional<OutputFormat> appendedAs;
    QObject::connect(model.get(), &ConversionViewModel::itemsChanged,
                     [&](const std::vector<ConversionItem>& items) {
                         if (items.size() == 2 && !appendedAs) {
                             appendedAs = items[1].outputFormat;
                         }
                     });
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/b.jpg"}));
    // Adding the JPEG reset the format from tiff16, which JPEG sources don't allow, to jpeg.
    EXPECT_EQ(model->selectedFormat(), OutputFormat::jpeg);
    EXPECT_EQ(appendedAs, OutputFormat::tiff16);  // the format when the add was applied
    QCoreApplication::processEvents();
    // The follow-up on the next turn moves both the old and the new item to jpeg.
    EXPECT_EQ(model->items()[0].outputFormat, OutputFormat::jpeg);
    EXPECT_EQ(model->items()[1].outputFormat, OutputFormat::jpeg);
}

TEST_F(ViewModelStateTest, OutputNameTemplate) {
    auto model = f.makeModel();
    EXPECT_EQ(model->outputNameTemplate(), "{original}");
    auto tokens = model->nameTokens();
    tokens[1].enabled = true;
    tokens[2].enabled = true;
    model->setNameTokens(tokens);
    // Enabled tokens are joined with "_" in list order: tokens 0, 1 and 2 give three parts.
    EXPECT_EQ(model->outputNameTemplate(), "{original}_{date}_{camera}");
    for (auto& token : tokens) {
        token.enabled = false;
    }
    model->setNameTokens(tokens);
    // With every token disabled, the template still comes out as "{original}".
    EXPECT_EQ(model->outputNameTemplate(), "{original}");
    model->setCustomTemplateEnabled(true);
    model->setCustomTemplate("");
    // An enabled empty custom template gives an empty template; there is no fallback to
    // "{original}".
    EXPECT_EQ(model->outputNameTemplate(), "");
}

TEST_F(ViewModelStateTest, SummaryAddsCameraLookOnlyForAnAllRawQueue) {
    f.backend->answerPixelSizesAutomatically();
    auto model = f.makeModel();
    model->setMatchCameraLook(true);
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/a.CR2", "/p/b.nef"}));
    EXPECT_EQ(model->settingsSummary(), "JPEG \u00B7 Q85 \u00B7 Original \u00B7 camera-look");
    ASSERT_TRUE(addFilesAndWait(*model, std::vector<std::filesystem::path>{"/p/c.jpg"}));
    EXPECT_EQ(model->settingsSummary(), "JPEG \u00B7 Q85 \u00B7 Original");
}

TEST_F(ViewModelStateTest, AverageTimeNeedsTwoResultsAndAStartTime) {
    auto model = f.makeModel();
    // With no results and no run, both texts are empty.
    EXPECT_EQ(model->averageTimePerFile(), "");
    EXPECT_EQ(model->completionSummary(), "");
}

TEST_F(ViewModelStateTest, SnapshotReadsImportedProfileBytesOnlyForTheChosenProfile) {
    testing::writeFile(f.scratch / "CMYKProfiles" / "press.icc", "CMYKDATA");
    // This file lies outside CMYKProfiles, so the ".." id below must not reach it.
    testing::writeFile(f.scratch / "secret.icc", "SECRET");
    auto model = f.makeModel();
    model->setCmykProfileID("imported.press.icc");
    model->setCustomRGBProfileID("imported.press.icc");

    model->setColorProfile(OutputColorProfile::sRGB);
    // Profile bytes are read only for the colour profile that is chosen.
    EXPECT_EQ(model->makeSnapshot().cmykProfileData, std::nullopt);

    model->setColorProfile(OutputColorProfile::cmyk);
    const ConversionSnapshot cmyk = model->makeSnapshot();
    // The CMYK data is the imported file's bytes unchanged.
    EXPECT_EQ(cmyk.cmykProfileData, (std::vector<std::uint8_t>{'C', 'M', 'Y', 'K', 'D', 'A', 'T', 'A'}));
    EXPECT_EQ(cmyk.customRGBProfileData, std::nullopt);

    model->setColorProfile(OutputColorProfile::customRGB);
    EXPECT_TRUE(model->makeSnapshot().customRGBProfileData.has_value());
    EXPECT_EQ(model->makeSnapshot().cmykProfileData, std::nullopt);

    model->setColorProfile(OutputColorProfile::cmyk);
    // A bundled id, a missing file, an id with ".." or a slash, and an empty name all give no
    // bytes.
    for (const char* id : {"bundled.swop", "imported.missing.icc", "imported.../secret.icc", "imported.",
                           "imported.sub/press.icc"}) {
        model->setCmykProfileID(id);
        EXPECT_EQ(model->makeSnapshot().cmykProfileData, std::nullopt) << id;
    }
}

TEST_F(ViewModelStateTest, SnapshotCopiesTheSettings) {
    auto model = f.makeModel();
    model->setSelectedFormat(OutputFormat::webp);
    model->setJpegQuality(70.5);
    model->setResizeEnabled(true);
    model->setResizeLongEdge(1920);
    model->setResizeShortEdge(1080);
    model->setResizeUnit(ResizeUnit::cm);
    model->setTargetSizeEnabled(true);
    model->setTargetSizeValue(500);
    model->setTargetSizeUnit(TargetSizeUnit::kb);
    model->setCustomTemplateEnabled(true);
    model->setCustomTemplate("{original}_web");
    model->setOutputFolder(std::filesystem::path("/out"));
    model->setCmykRelativeColorimetric(true);
    WatermarkSettings watermark;
    watermark.isEnabled = true;
    watermark.text = "(c)";
    model->setWatermarkSettings(watermark);
    // The snapshot carries each setting unchanged, and the name template is the custom one because
    // it is enabled.
    const ConversionSnapshot snapshot = model->makeSnapshot();
    const OutputSettings& s = snapshot.settings;
    EXPECT_EQ(s.format, OutputFormat::webp);
    EXPECT_EQ(s.jpegQuality, 70.5);
    EXPECT_TRUE(s.resizeEnabled);
    EXPECT_EQ(s.resizeLongEdge, 1920);
    EXPECT_EQ(s.resizeShortEdge, 1080);
    EXPECT_EQ(s.resizeUnit, ResizeUnit::cm);
    EXPECT_TRUE(s.targetSizeEnabled);
    EXPECT_EQ(s.targetSizeValue, 500);
    EXPECT_EQ(s.targetSizeUnit, TargetSizeUnit::kb);
    EXPECT_EQ(snapshot.nameTemplate, "{original}_web");
    EXPECT_EQ(s.outputFolder, std::filesystem::path("/out"));
    EXPECT_TRUE(s.cmykRelativeColorimetric);
    EXPECT_EQ(s.watermark, watermark);
}

}  // namespace
}  // namespace ketro
