#include "shortcuts/private_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "abandoned_staging_folder.h"
#include "platform/private_temporary_name.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

TEST(PrivateFolder, IsMarkedLockedAndRemovedWithItsContents) {
    ScratchFolder scratch;
    fs::path path;
    {
        std::error_code error;
        const std::optional<PrivateFolder> folder =
            PrivateFolder::create(scratch.path(), kStagingFolderPrefix, error);
        ASSERT_TRUE(folder) << error.message();
        path = folder->path();
        EXPECT_TRUE(isStagingFolderName(path.filename().string())) << path;
        EXPECT_EQ(ScratchFolder::entriesOf(path),
                  std::vector<std::string>{std::string(kPrivateFolderMarkerName)});
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        testing::writeText(path / newPrivateTemporaryName("jpg"), "result");
        // Its own process sweeping the parent leaves a live folder alone.
        PrivateFolder::removeAbandoned(scratch.path());
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

// The folder goes with what the program made in it; a file anything else put there keeps it. A
// link put in its place is not followed.
TEST(PrivateFolder, GoesOnlyWithWhatTheProgramMadeInIt) {
    ScratchFolder scratch;
    fs::path kept;
    fs::path replaced;
    {
        std::error_code error;
        const std::optional<PrivateFolder> adopted =
            PrivateFolder::create(scratch.path(), "ketro-intent-", error);
        const std::optional<PrivateFolder> swapped =
            PrivateFolder::create(scratch.path(), "ketro-intent-", error);
        ASSERT_TRUE(adopted && swapped) << error.message();
        kept = adopted->path();
        replaced = swapped->path();
        testing::writeText(kept / newPrivateTemporaryName("jpg"), "a result");
        testing::writeText(kept / "notes.txt", "the user's");
        testing::writeText(scratch / "Pictures" / kPrivateFolderMarkerName, "the user's");
        fs::rename(replaced, scratch / "moved");
        fs::create_directory_symlink(scratch / "Pictures", replaced);
    }
    EXPECT_EQ(ScratchFolder::entriesOf(kept), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(fs::is_symlink(replaced));
    EXPECT_EQ(ScratchFolder::entriesOf(scratch / "Pictures"),
              std::vector<std::string>{std::string(kPrivateFolderMarkerName)});
}

TEST(PrivateFolder, TheSweepRemovesOnlyAbandonedFoldersOfItsOwnMaking) {
    ScratchFolder scratch;
    const fs::path parent = scratch / "out";
    const auto abandoned = testing::makeAbandonedStagingFolder(parent, "left behind");
    ASSERT_TRUE(abandoned);
    // Abandoned too, but the user has put a file of theirs in it since.
    const auto adopted = testing::makeAbandonedStagingFolder(parent, "left behind");
    ASSERT_TRUE(adopted);
    testing::writeText(*adopted / "notes.txt", "the user's");
    // Alike in name only: the user's own folders, one of them holding nothing but a file named as
    // the program's temporaries (so is a folder of a version that made no marker).
    testing::writeText(parent / ".ketroconvert-backup" / "photo.jpg", "the user's");
    const std::string temporary = newPrivateTemporaryName("jpg");
    testing::writeText(parent / ".ketroconvert-oldrun" / temporary, "the user's?");
    fs::create_directories(parent / ".ketroconvert-empty0");
    // A marker that is no regular file, and a link to an abandoned folder elsewhere.
    fs::create_directories(parent / ".ketroconvert-dirmrk" / kPrivateFolderMarkerName);
    const auto elsewhere = testing::makeAbandonedStagingFolder(scratch / "elsewhere", "not here");
    ASSERT_TRUE(elsewhere);
    fs::create_directory_symlink(*elsewhere, parent / ".ketroconvert-link00");

    PrivateFolder::removeAbandoned(parent);

    EXPECT_FALSE(fs::exists(*abandoned));
    EXPECT_EQ(testing::readText(*adopted / "notes.txt"), "the user's");
    EXPECT_TRUE(fs::exists(*adopted / kPrivateFolderMarkerName));
    EXPECT_EQ(testing::readText(parent / ".ketroconvert-backup" / "photo.jpg"), "the user's");
    EXPECT_EQ(testing::readText(parent / ".ketroconvert-oldrun" / temporary), "the user's?");
    EXPECT_TRUE(fs::is_directory(parent / ".ketroconvert-empty0"));
    EXPECT_TRUE(fs::is_directory(parent / ".ketroconvert-dirmrk" / kPrivateFolderMarkerName));
    EXPECT_TRUE(fs::is_symlink(parent / ".ketroconvert-link00"));
    EXPECT_TRUE(fs::exists(*elsewhere / kPrivateFolderMarkerName));
}

}  // namespace
}  // namespace ketro
