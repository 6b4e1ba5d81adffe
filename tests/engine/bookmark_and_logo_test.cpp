/*
 * Tests BookmarkService and WatermarkLogoStore. BookmarkService saves an output folder into
 * UserSettings and restores it only while it still names an existing folder. WatermarkLogoStore
 * asks a LogoFilePicker for a file and copies its bytes into both the view model's watermark
 * settings and the settings store. The tests read the stored bytes directly, which shows that a
 * failed restore or a failed pick leaves them as they were.
 */
#include <gtest/gtest.h>

#include "engine/bookmark_service.h"
#include "engine/engine_test_support.h"
#include "engine/watermark_logo_store.h"
#include "settings/settings_keys.h"

namespace ketro {
namespace {

// Members are built in declaration order, so the settings file lives in the scratch folder and the
// service works on those settings.
class BookmarkServiceTest : public ::testing::Test {
  protected:
    testing::ScratchFolder scratch;
    UserSettings settings{scratch / "settings.json"};
    BookmarkService service{settings};
};

TEST_F(BookmarkServiceTest, RestoresTheLastSavedFolder) {
    EXPECT_EQ(service.restore(), std::nullopt);
    std::filesystem::create_directories(scratch / "first");
    std::filesystem::create_directories(scratch / "second");
    // save returns false when it stores the path and true when it refuses it, as the empty-path
    // check at the end shows.
    ASSERT_FALSE(service.save(scratch / "first"));
    ASSERT_FALSE(service.save(scratch / "second" / "."));
    // A fresh service over the same settings restores the later save, so the value lives in the
    // settings and not in the service. The trailing "." comes back as a trailing separator.
    EXPECT_EQ(BookmarkService(settings).restore(), scratch / "second" / "");
    EXPECT_TRUE(service.save({})) << "an empty path is refused";
}

TEST_F(BookmarkServiceTest, AFolderThatIsGoneOrNotAFolderGivesNoneAndKeepsTheStoredValue) {
    std::filesystem::create_directories(scratch / "out");
    ASSERT_FALSE(service.save(scratch / "out"));
    const auto stored = settings.bytesValue(BookmarkService::key);
    // Removing the folder, and then putting a file at the same path, each make restore give none
    // without rewriting the stored bytes.
    std::filesystem::remove(scratch / "out");
    EXPECT_EQ(service.restore(), std::nullopt);
    testing::writeFile(scratch / "out", "now a file");
    EXPECT_EQ(service.restore(), std::nullopt);
    EXPECT_EQ(settings.bytesValue(BookmarkService::key), stored);
}

TEST_F(BookmarkServiceTest, UnusableStoredValuesGiveNone) {
    settings.setBytes(BookmarkService::key, QByteArray("relative/path"));
    EXPECT_EQ(service.restore(), std::nullopt);
    // The explicit length 7 keeps the embedded NUL byte in the stored value.
    settings.setBytes(BookmarkService::key, QByteArray("/tmp\0/x", 7));
    EXPECT_EQ(service.restore(), std::nullopt);
    // Stored as a string rather than as bytes, the value is refused even though it names an
    // existing folder.
    settings.setString(BookmarkService::key, QString::fromStdString(scratch.path().string()));
    EXPECT_EQ(service.restore(), std::nullopt) << "a value of another kind is unreadable";
}

TEST(ViewModelBookmarkTest, TheModelRestoresItsOutputFolderAtCreation) {
    testing::ViewModelFixture f;
    std::filesystem::create_directories(f.scratch / "out");
    ASSERT_FALSE(BookmarkService(f.settings).save(f.scratch / "out"));
    auto model = f.makeModel();
    EXPECT_EQ(model->outputFolder(), f.scratch / "out");
}

// Answers every pick with a fixed path, and nullopt plays a cancelled dialog.
class FakePicker final : public LogoFilePicker {
  public:
    explicit FakePicker(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    std::optional<std::filesystem::path> pickLogoFile() override { return answer_; }

  private:
    std::optional<std::filesystem::path> answer_;
};

TEST(WatermarkLogoStoreTest, ChoosingStoresTheBytesAndSetsOnlyTheLogo) {
    testing::ViewModelFixture f;
    auto model = f.makeModel();
    WatermarkSettings watermark;
    // A non-default mode shows that choosing a logo replaces only the image data and leaves the
    // other fields, isEnabled included, as they were.
    watermark.mode = WatermarkMode::both;
    model->setWatermarkSettings(watermark);
    // The length 6 keeps the NUL and the byte after it, so the check below proves the file is
    // copied byte for byte.
    testing::writeFile(f.scratch / "logo.png", std::string("\x89PNG\0\1", 6));
    testing::writeFile(f.scratch / "second.jpg", "JPEG");
    WatermarkLogoStore store(f.settings);

    FakePicker first(f.scratch / "logo.png");
    store.chooseLogo(*model, first);
    const std::vector<std::uint8_t> logo{0x89, 'P', 'N', 'G', 0, 1};
    EXPECT_EQ(model->watermarkSettings().imageData, logo);
    EXPECT_FALSE(model->watermarkSettings().isEnabled);
    EXPECT_EQ(model->watermarkSettings().mode, WatermarkMode::both);
    EXPECT_EQ(f.settings.bytesValue(settings_keys::watermarkLogoData), QByteArray("\x89PNG\0\1", 6));

    FakePicker second(f.scratch / "second.jpg");
    store.chooseLogo(*model, second);
    EXPECT_EQ(model->watermarkSettings().imageData, (std::vector<std::uint8_t>{'J', 'P', 'E', 'G'}));
    EXPECT_EQ(f.settings.bytesValue(settings_keys::watermarkLogoData), QByteArray("JPEG"));
}

TEST(WatermarkLogoStoreTest, CancellingOrAnUnreadableFileKeepsTheCurrentLogo) {
    testing::ViewModelFixture f;
    auto model = f.makeModel();
    WatermarkSettings watermark;
    watermark.imageData = std::vector<std::uint8_t>{1, 2, 3};
    model->setWatermarkSettings(watermark);
    f.settings.setBytes(settings_keys::watermarkLogoData, QByteArray("old"));
    WatermarkLogoStore store(f.settings);
    int changes = 0;
    // Counts change signals to prove that no failed pick emits one.
    QObject::connect(model.get(), &ConversionViewModel::watermarkSettingsChanged, [&] { ++changes; });

    FakePicker cancelled(std::nullopt);
    store.chooseLogo(*model, cancelled);
    FakePicker missing(f.scratch / "missing.png");
    store.chooseLogo(*model, missing);
    // A folder with an image-like name is refused, like the missing file.
    std::filesystem::create_directories(f.scratch / "folder.png");
    FakePicker folder(f.scratch / "folder.png");
    store.chooseLogo(*model, folder);

    EXPECT_EQ(model->watermarkSettings().imageData, watermark.imageData);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.settings.bytesValue(settings_keys::watermarkLogoData), QByteArray("old"));
}

}  // namespace
}  // namespace ketro
