/*
 * Tests a temporary file type that creates a uniquely named file, readable and writable only by
 * its owner, inside a folder. It holds the file's descriptor and removes the file when it goes out
 * of scope, including during stack unwinding. release hands the path to the caller and leaves the
 * file in place. A move transfers ownership, and a move assignment removes the file the target
 * held. Creation reports failure through an error_code and an empty optional rather than by
 * throwing.
 */
#include "platform/temporary_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

// Wraps create so each test gets an optional file and sees the error message when creation fails.
// The caller still has to check the result before using it.
std::optional<TemporaryFile> makeIn(const fs::path& folder, std::string_view suffix = ".tif") {
    std::error_code error;
    std::optional<TemporaryFile> file = TemporaryFile::create(folder, suffix, error);
    EXPECT_TRUE(file) << error.message();
    return file;
}

// Two files in one folder get different names, both starting with "ketro-" and ending in the
// suffix, with mode 0600. Bytes written through fd() are visible under path(), and the folder is
// empty after the scope ends.
TEST(TemporaryFile, IsPrivateUniqueAndRemovedAtScopeEnd) {
    testing::ScratchFolder folder;
    fs::path firstPath;
    {
        std::optional<TemporaryFile> first = makeIn(folder.path());
        std::optional<TemporaryFile> second = makeIn(folder.path());
        ASSERT_TRUE(first && second);
        firstPath = first->path();

        EXPECT_EQ(firstPath.parent_path(), folder.path());
        EXPECT_TRUE(firstPath.filename().string().starts_with("ketro-"));
        EXPECT_EQ(firstPath.extension(), ".tif");
        EXPECT_NE(firstPath, second->path());
        EXPECT_EQ(testing::permissionsOf(firstPath), 0600U);
        EXPECT_EQ(::write(first->fd(), "abc", 3), 3);
        EXPECT_EQ(testing::readText(firstPath), "abc");
    }
    EXPECT_FALSE(fs::exists(firstPath));
    EXPECT_TRUE(folder.entries().empty());
}

// Unwinding destroys the optional, which removes the file.
TEST(TemporaryFile, IsRemovedWhenAnExceptionLeavesTheScope) {
    testing::ScratchFolder folder;
    EXPECT_THROW(
        {
            std::optional<TemporaryFile> file = makeIn(folder.path());
            throw std::runtime_error("decoder failed");
        },
        std::runtime_error);
    EXPECT_TRUE(folder.entries().empty());
}

// The destructor must cope when the file has already been removed.
TEST(TemporaryFile, RemovalFailureIsIgnored) {
    testing::ScratchFolder folder;
    {
        std::optional<TemporaryFile> file = makeIn(folder.path());
        ASSERT_TRUE(file);
        fs::remove(file->path());  // already gone: the destructor must cope
    }
    EXPECT_TRUE(folder.entries().empty());
}

// After release, path() is empty, so the destructor has nothing to remove.
TEST(TemporaryFile, ReleaseKeepsTheFile) {
    testing::ScratchFolder folder;
    fs::path kept;
    {
        std::optional<TemporaryFile> file = makeIn(folder.path(), ".heic");
        ASSERT_TRUE(file);
        kept = file->release();
        EXPECT_TRUE(file->path().empty());
    }
    EXPECT_TRUE(fs::exists(kept));
}

// After the move, a holds nothing, so resetting a keeps aPath. Assigning b into moved removes
// aPath and takes over bPath, which resetting b then leaves alone.
TEST(TemporaryFile, MoveTransfersOwnershipAndAssignmentRemovesTheOldFile) {
    testing::ScratchFolder folder;
    std::optional<TemporaryFile> a = makeIn(folder.path());
    std::optional<TemporaryFile> b = makeIn(folder.path());
    ASSERT_TRUE(a && b);
    const fs::path aPath = a->path();
    const fs::path bPath = b->path();

    TemporaryFile moved = std::move(*a);
    a.reset();
    EXPECT_TRUE(fs::exists(aPath));
    EXPECT_EQ(moved.path(), aPath);

    moved = std::move(*b);
    EXPECT_FALSE(fs::exists(aPath));
    EXPECT_TRUE(fs::exists(bPath));
    b.reset();
    EXPECT_TRUE(fs::exists(bPath));
}

// The destructor leaves in place a file that replaced its own under the same name.
TEST(TemporaryFile, AFileThatTookItsNameStays) {
    testing::ScratchFolder folder;
    fs::path path;
    {
        std::optional<TemporaryFile> file = makeIn(folder.path());
        ASSERT_TRUE(file);
        path = file->path();
        testing::writeText(folder / "theirs", "another program's");
        fs::rename(folder / "theirs", path);
    }
    EXPECT_EQ(testing::readText(path), "another program's");
}

// A missing folder gives no_such_file_or_directory, and a suffix containing a slash gives
// invalid_argument. Neither failure leaves anything in the folder.
TEST(TemporaryFile, ReportsErrors) {
    testing::ScratchFolder folder;
    std::error_code error;
    EXPECT_FALSE(TemporaryFile::create(folder / "missing", ".tif", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(TemporaryFile::create(folder.path(), "/../x", error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    EXPECT_TRUE(folder.entries().empty());
}

// The overload without a folder creates the file in the system temporary folder.
TEST(TemporaryFile, DefaultsToTheSystemTemporaryFolder) {
    std::error_code error;
    std::optional<TemporaryFile> file = TemporaryFile::create(".png", error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_TRUE(fs::is_regular_file(file->path()));
}

}  // namespace
}  // namespace ketro
