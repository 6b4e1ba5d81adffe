#include "platform/own_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

bool isOwnTestName(std::string_view name) {
    return name.starts_with("own-");
}

std::optional<FileIdentity> identityAt(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// The name shape and the kind of entry decide together: only a regular file of the caller's own
// shape goes; a link of that shape goes neither itself nor with what it leads to.
TEST(OwnFolder, RemovesOnlyRegularFilesOfTheOwnNameShape) {
    const ScratchFolder scratch;
    const fs::path folder = scratch / "own";
    testing::writeText(folder / "own-a.tmp", "own");
    testing::writeText(folder / "photo.jpg", "the user's");
    testing::writeText(scratch / "user" / "own-b.tmp", "the user's, reached by a link");
    fs::create_symlink(scratch / "user" / "own-b.tmp", folder / "own-b.tmp");
    fs::create_directories(folder / "own-c.tmp");
    ASSERT_EQ(::mkfifo((folder / "own-d.tmp").c_str(), 0600), 0);

    const std::optional<OwnFolder> own = OwnFolder::open(folder);
    ASSERT_TRUE(own);
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"own-a.tmp", true},         {"photo.jpg", false}, {"own-b.tmp", false},
        {"own-c.tmp", false},        {"own-d.tmp", false}, {"own-x.tmp", false},
        {"../own/own-a.tmp", false}, {"", false},          {"..", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(own->removeFile(c.name, isOwnTestName), c.removed) << c.name;
    }
    EXPECT_EQ(ScratchFolder::entriesOf(folder),
              (std::vector<std::string>{"own-b.tmp", "own-c.tmp", "own-d.tmp", "photo.jpg"}));
    EXPECT_EQ(testing::readText(scratch / "user" / "own-b.tmp"), "the user's, reached by a link");
}

// A folder of the program's own that a link stands in for is never opened: what the link leads to
// is the user's. A folder named by the user may be reached through one.
TEST(OwnFolder, NeverOpensALinkInTheFolderPlace) {
    const ScratchFolder scratch;
    testing::writeText(scratch / "Pictures" / "own-1.tmp", "the user's");
    fs::create_symlink(scratch / "Pictures", scratch / "own");

    EXPECT_FALSE(OwnFolder::open(scratch / "own"));
    const std::optional<OwnFolder> parent = OwnFolder::open(scratch.path());
    ASSERT_TRUE(parent);
    EXPECT_FALSE(parent->openSubfolder("own"));
    EXPECT_FALSE(parent->removeEmptyFolder("own"));
    EXPECT_TRUE(fs::is_symlink(scratch / "own"));
    EXPECT_TRUE(fs::exists(scratch / "Pictures" / "own-1.tmp"));

    EXPECT_TRUE(OwnFolder::openAsReached(scratch / "own"));
}

// A file this process made is removed only while its name still leads to it: a file another
// program put in its place (renamed over it) stays.
TEST(OwnFolder, RemovesAFileItMadeOnlyWhileTheNameStillLeadsToIt) {
    const ScratchFolder scratch;
    testing::writeText(scratch / "made", "made here");
    const std::optional<FileIdentity> made = identityAt(scratch / "made");
    ASSERT_TRUE(made);
    testing::writeText(scratch / "theirs", "another program's");
    fs::rename(scratch / "theirs", scratch / "made");

    EXPECT_FALSE(removeMadeFile(scratch / "made", *made));
    EXPECT_EQ(testing::readText(scratch / "made"), "another program's");

    const std::optional<FileIdentity> now = identityAt(scratch / "made");
    ASSERT_TRUE(now);
    EXPECT_TRUE(removeMadeFile(scratch / "made", *now));
    EXPECT_TRUE(scratch.entries().empty());
}

// A folder goes only once nothing is left in it: never with what it holds.
TEST(OwnFolder, RemovesAFolderOnlyWhenItIsEmpty) {
    const ScratchFolder scratch;
    testing::writeText(scratch / "full" / "sub" / "keep.txt", "the user's");
    fs::create_directories(scratch / "empty");
    const std::optional<OwnFolder> parent = OwnFolder::open(scratch.path());
    ASSERT_TRUE(parent);

    EXPECT_FALSE(parent->removeEmptyFolder("full"));
    EXPECT_TRUE(parent->removeEmptyFolder("empty"));
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"full"});
    EXPECT_EQ(testing::readText(scratch / "full" / "sub" / "keep.txt"), "the user's");
}

}  // namespace
}  // namespace ketro
