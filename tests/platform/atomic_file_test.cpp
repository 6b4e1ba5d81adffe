/*
 * Tests atomic writing. A write goes to a temporary, either a hidden named file beside the target
 * or an unnamed file. A commit then either replaces the target or claims a free name, never
 * replacing or following what already sits there. After each step the tests list the folder, so no
 * stray temporary or placeholder goes unnoticed, and they check file modes under a set umask.
 * OccupiedName runs the claiming tests against four kinds of occupant, and WriteFaultInjection
 * records the order of a write's steps.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rename_without_replacing.h"
#include "platform/write_fault_injection.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

/// Sets the process umask for one test and restores it afterwards.
class UmaskGuard {
  public:
    // umask returns the old mask, which the destructor puts back so later tests see it unchanged.
    // Copying is deleted so the mask is restored only once.
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
    ~UmaskGuard() { ::umask(previous_); }

  private:
    mode_t previous_;
};

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
    testing::ScratchFolder folder;
    testing::writeText(folder / "settings.json", "old");

    // An empty error_code means success, hence ASSERT_FALSE.
    ASSERT_FALSE(writeFileAtomically(folder / "settings.json", std::string_view("new contents")));

    EXPECT_EQ(testing::readText(folder / "settings.json"), "new contents");
    // Only the target remains: the temporary became it and was not left beside it.
    EXPECT_EQ(folder.entries(), Entries{"settings.json"});
}

TEST(WriteFileAtomically, FailsIntoAMissingFolderWithoutCreatingAnything) {
    testing::ScratchFolder folder;
    const std::error_code error =
        writeFileAtomically(folder / "missing/settings.json", std::string_view("x"));
    // Failure comes before any temporary exists, so the folder stays empty.
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(folder.entries(), Entries{});
}

TEST(AtomicFile, TemporaryIsHiddenInTheTargetFolderWithUmaskedMode) {
    // 027 clears group write and every bit for others; the expected 0640 is 0666 with those bits
    // cleared.
    const UmaskGuard mask(027);
    testing::ScratchFolder folder;
    std::error_code error;
    std::optional<AtomicFile> file = AtomicFile::create(folder / "out.jpg", error, TemporaryKind::named);
    ASSERT_TRUE(file) << error.message();
    EXPECT_FALSE(file->isUnnamed());

    // Keeping the temporary in the target's folder places it on the same file system as the
    // target; its leading dot hides it from ordinary listings.
    EXPECT_EQ(file->temporaryPath().parent_path(), folder.path());
    EXPECT_EQ(file->temporaryPath().filename().string().front(), '.');
    EXPECT_EQ(testing::permissionsOf(file->temporaryPath()), 0640U);
    // Close-on-exec keeps the descriptor out of any child process the program starts.
    EXPECT_TRUE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC);

    ASSERT_FALSE(file->write(std::string_view("jpeg bytes")));
    // Without an argument, commitClaiming claims the path given to create.
    ASSERT_TRUE(file->commitClaiming().claimed());
    EXPECT_EQ(testing::permissionsOf(folder / "out.jpg"), 0640U);
    EXPECT_EQ(testing::readText(folder / "out.jpg"), "jpeg bytes");
    EXPECT_EQ(folder.entries(), Entries{"out.jpg"});
}

TEST(AtomicFile, UnnamedTemporaryHasNoNameUntilItsCommit) {
    const UmaskGuard mask(027);
    testing::ScratchFolder folder;  // /tmp: a file system with O_TMPFILE (tmpfs or ext4)
    std::error_code error;
    std::optional<AtomicFile> file = AtomicFile::create(folder / "out.jpg", error);
    ASSERT_TRUE(file) << error.message();
    ASSERT_TRUE(file->isUnnamed());
    EXPECT_EQ(folder.entries(), Entries{});
    EXPECT_EQ(testing::permissionsOf(file->temporaryPath()), 0640U);
    EXPECT_TRUE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC);

    // A library that writes by name reaches the same file.
    {
        // A writer that only knows the temporary's path reaches the unnamed file, and no entry
        // appears in the folder.
        std::ofstream byName(file->temporaryPath(), std::ios::binary | std::ios::trunc);
        byName << "tiff bytes";
    }
    EXPECT_EQ(folder.entries(), Entries{});
    // The target is taken between create and commit. The claim reports the name taken, and the
    // same file can then be committed under another name.
    testing::writeText(folder / "out.jpg", "the user's photo");
    const ClaimResult taken = file->commitClaiming();
    EXPECT_TRUE(taken.nameTaken());
    ASSERT_TRUE(file->commitClaiming(folder / "out_2.jpg").claimed());
    EXPECT_EQ(testing::readText(folder / "out.jpg"), "the user's photo");
    EXPECT_EQ(testing::readText(folder / "out_2.jpg"), "tiff bytes");
    EXPECT_EQ(testing::permissionsOf(folder / "out_2.jpg"), 0640U);
    EXPECT_EQ(folder.entries(), (Entries{"out.jpg", "out_2.jpg"}));
}

TEST(AtomicFile, WritesToAnUnnamedFileHappenInPlaceAndNameNothing) {
    testing::ScratchFolder folder;
    std::error_code error;
    std::optional<AtomicFile> output =
        AtomicFile::create(folder / "out.tiff", error, TemporaryKind::unnamedOnly);
    ASSERT_TRUE(output && output->isUnnamed()) << error.message();
    // isUnnamedFile tells the unnamed file's path apart from an ordinary one, as the check on
    // named.txt shows.
    ASSERT_TRUE(isUnnamedFile(output->temporaryPath()));
    testing::writeText(folder / "named.txt", "x");
    EXPECT_FALSE(isUnnamedFile(folder / "named.txt"));

    // An encoder's atomic write, and a later rewrite of the same file, land in the unnamed file.
    ASSERT_FALSE(writeFileAtomically(output->temporaryPath(), std::string_view("first, longer contents")));
    ASSERT_FALSE(writeFileAtomically(output->temporaryPath(), std::string_view("second")));
    EXPECT_EQ(folder.entries(), Entries{"named.txt"});
    EXPECT_EQ(testing::readText(output->temporaryPath()), "second");

    // A rewrite that fails before its commit empties the file, so it is never taken as finished.
    {
        // A second AtomicFile on that path writes in place. Dropped without a commit, it leaves
        // the file empty.
        std::optional<AtomicFile> rewrite = AtomicFile::create(output->temporaryPath(), error);
        ASSERT_TRUE(rewrite && rewrite->writesInPlace()) << error.message();
        ASSERT_FALSE(rewrite->write(std::string_view("half")));
    }
    EXPECT_EQ(testing::readText(output->temporaryPath()), "");
    EXPECT_EQ(folder.entries(), Entries{"named.txt"});

    // The writes in place are flushed once, by the commit that names the file, before its name.
    std::vector<WriteStep> steps;
    {
        // The hook records each step and returns 0, injecting no fault. Only one flush is expected
        // across the write and the commit, and it comes before the name step.
        const WriteFaultInjection record([&](WriteStep step) {
            steps.push_back(step);
            return 0;
        });
        ASSERT_FALSE(writeFileAtomically(output->temporaryPath(), std::string_view("final")));
        ASSERT_TRUE(output->commitClaiming().claimed());
    }
    EXPECT_EQ(steps, (std::vector<WriteStep>{WriteStep::create, WriteStep::write, WriteStep::flush,
                                             WriteStep::name}));
    EXPECT_EQ(testing::readText(folder / "out.tiff"), "final");
    EXPECT_EQ(folder.entries(), (Entries{"named.txt", "out.tiff"}));
}

// commitReplacing overwrites an existing target and creates a missing one, each with an unnamed
// temporary.
TEST(AtomicFile, UnnamedTemporaryReplacesOrCreatesTheTarget) {
    testing::ScratchFolder folder;
    testing::writeText(folder / "settings.json", "old");
    for (const char* name : {"settings.json", "new.json"}) {
        std::error_code error;
        std::optional<AtomicFile> file = AtomicFile::create(folder / name, error);
        ASSERT_TRUE(file && file->isUnnamed()) << error.message();
        ASSERT_FALSE(file->write(std::string_view("new contents")));
        ASSERT_FALSE(file->commitReplacing()) << name;
        EXPECT_EQ(testing::readText(folder / name), "new contents") << name;
    }
    EXPECT_EQ(folder.entries(), (Entries{"new.json", "settings.json"}));
}

TEST(AtomicFile, UncommittedTemporaryIsRemovedAndTargetNeverAppears) {
    // While open, a named temporary counts as one entry and an unnamed one as none. Once the
    // object is gone, both leave nothing.
    for (const TemporaryKind kind : {TemporaryKind::named, TemporaryKind::unnamed}) {
        testing::ScratchFolder folder;
        {
            std::error_code error;
            std::optional<AtomicFile> file = AtomicFile::create(folder / "out.png", error, kind);
            ASSERT_TRUE(file);
            ASSERT_FALSE(file->write(std::string_view("partial")));
            EXPECT_EQ(folder.entries().size(), kind == TemporaryKind::named ? 1U : 0U);
        }
        EXPECT_EQ(folder.entries(), Entries{});
    }
}

TEST(AtomicFile, TemporaryIsRemovedWhenAnExceptionLeavesTheScope) {
    testing::ScratchFolder folder;
    testing::writeText(folder / "profile.icc", "original");
    // Leaving the scope by the exception runs the destructor. The temporary goes, and the original
    // target keeps its contents.
    EXPECT_THROW(
        {
            std::error_code error;
            std::optional<AtomicFile> file = AtomicFile::create(folder / "profile.icc", error);
            ASSERT_TRUE(file);
            (void)file->write(std::string_view("half written"));
            throw std::runtime_error("encoder failed");
        },
        std::runtime_error);
    EXPECT_EQ(folder.entries(), Entries{"profile.icc"});
    EXPECT_EQ(testing::readText(folder / "profile.icc"), "original");
}

// The temporary goes with its writer, but only the file it made: one another program renamed into
// its place meanwhile stays.
TEST(AtomicFile, AFileThatTookTheTemporaryNameStays) {
    testing::ScratchFolder folder;
    fs::path temporary;
    {
        std::error_code error;
        std::optional<AtomicFile> file = AtomicFile::create(folder / "out.jpg", error, TemporaryKind::named);
        ASSERT_TRUE(file) << error.message();
        temporary = file->temporaryPath();
        testing::writeText(folder / "theirs", "another program's");
        // Another program's file now holds the temporary name. The destructor must remove only the
        // file it created, not whatever has that name.
        fs::rename(folder / "theirs", temporary);
    }
    EXPECT_EQ(testing::readText(temporary), "another program's");
}

TEST(AtomicFile, MovedFileCommitsAndMovedFromRemovesNothing) {
    testing::ScratchFolder folder;
    std::error_code error;
    std::optional<AtomicFile> first = AtomicFile::create(folder / "a.txt", error);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->write(std::string_view("moved")));
    // The move hands the temporary to second, which alone commits it.
    AtomicFile second = std::move(*first);
    first.reset();  // the moved-from object must not remove the temporary
    ASSERT_FALSE(second.commitReplacing());
    EXPECT_EQ(testing::readText(folder / "a.txt"), "moved");
    EXPECT_EQ(folder.entries(), Entries{"a.txt"});
}

// What may already sit at a claimed name: none of it is ever replaced or followed.
enum class Occupant { file, folder, danglingSymlink, symlinkToFile };

// Gives the instantiated tests readable names. "Unknown" is reached only for a value outside the
// enumeration.
std::string occupantName(const ::testing::TestParamInfo<Occupant>& info) {
    switch (info.param) {
        case Occupant::file:
            return "File";
        case Occupant::folder:
            return "Folder";
        case Occupant::danglingSymlink:
            return "DanglingSymlink";
        case Occupant::symlinkToFile:
            return "SymlinkToFile";
    }
    return "Unknown";
}

/// A folder where "photo.jpg" is taken by the occupant, plus a way to prove it was left alone.
class OccupiedName : public ::testing::TestWithParam<Occupant> {
  protected:
    // elsewhere_ lies in a separate scratch folder. A claim that followed the dangling link would
    // create victim.jpg there, which expectUntouched checks for.
    void SetUp() override {
        name_ = folder_ / "photo.jpg";
        elsewhere_ = outside_ / "victim.jpg";
        switch (GetParam()) {
            case Occupant::file:
                testing::writeText(name_, "the user's photo");
                break;
            case Occupant::folder:
                fs::create_directory(name_);
                testing::writeText(name_ / "inside.txt", "kept");
                break;
            case Occupant::danglingSymlink:
                fs::create_symlink(elsewhere_, name_);
                break;
            case Occupant::symlinkToFile:
                testing::writeText(elsewhere_, "the user's photo");
                fs::create_symlink(elsewhere_, name_);
                break;
        }
    }

    // Uses symlink_status so the link itself is examined, not what it points to.
    void expectUntouched() const {
        switch (GetParam()) {
            case Occupant::file:
                EXPECT_EQ(testing::readText(name_), "the user's photo");
                break;
            case Occupant::folder:
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(name_)));
                EXPECT_EQ(testing::readText(name_ / "inside.txt"), "kept");
                break;
            case Occupant::danglingSymlink:
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name_)));
                EXPECT_EQ(fs::read_symlink(name_), elsewhere_);
                EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere_)));
                break;
            case Occupant::symlinkToFile:
                EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name_)));
                EXPECT_EQ(fs::read_symlink(name_), elsewhere_);
                EXPECT_EQ(testing::readText(elsewhere_), "the user's photo");
                break;
        }
    }

    // Two scratch folders keep the link target out of the folder whose entries are compared.
    testing::ScratchFolder folder_;
    testing::ScratchFolder outside_;
    fs::path name_;
    fs::path elsewhere_;
};

// After a taken name, the error is file_exists. The file stays committable and takes the next
// name, and the occupant is unchanged at both steps.
TEST_P(OccupiedName, ClaimingCommitKeepsTheOccupantAndMayTryAnotherName) {
    std::error_code error;
    std::optional<AtomicFile> file = AtomicFile::create(name_, error);
    ASSERT_TRUE(file);
    ASSERT_FALSE(file->write(std::string_view("new photo")));

    const ClaimResult taken = file->commitClaiming();
    EXPECT_TRUE(taken.nameTaken());
    EXPECT_EQ(taken.error, std::errc::file_exists);
    expectUntouched();

    const ClaimResult next = file->commitClaiming(folder_ / "photo (2).jpg");
    ASSERT_TRUE(next.claimed()) << next.error.message();
    EXPECT_EQ(testing::readText(folder_ / "photo (2).jpg"), "new photo");
    expectUntouched();
    EXPECT_EQ(folder_.entries(), (Entries{"photo (2).jpg", "photo.jpg"}));
}

TEST_P(OccupiedName, EveryClaimMethodKeepsTheOccupant) {
    // Each method in turn must report the name taken and leave the source file with its contents,
    // so a caller can still use it. The source is rewritten each round.
    for (const ClaimMethod method :
         {ClaimMethod::renameNoReplace, ClaimMethod::linkThenUnlink, ClaimMethod::placeholderThenRename}) {
        const fs::path source = folder_ / "source.tmp";
        testing::writeText(source, "new photo");

        const ClaimResult result = renameWithoutReplacing(source, name_, method);

        EXPECT_TRUE(result.nameTaken()) << static_cast<int>(method);
        EXPECT_EQ(testing::readText(source), "new photo");
        expectUntouched();
    }
}

TEST_P(OccupiedName, ClaimPathReportsTheNameTaken) {
    EXPECT_TRUE(claimPath(name_).nameTaken());
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Occupants, OccupiedName,
                         ::testing::Values(Occupant::file, Occupant::folder, Occupant::danglingSymlink,
                                           Occupant::symlinkToFile),
                         occupantName);

// Each method must leave only final.bin, with neither the source nor a placeholder remaining. The
// file is then removed for the next method.
TEST(RenameWithoutReplacing, EveryMethodMovesTheFileToAFreeName) {
    testing::ScratchFolder folder;
    for (const ClaimMethod method :
         {ClaimMethod::renameNoReplace, ClaimMethod::linkThenUnlink, ClaimMethod::placeholderThenRename}) {
        testing::writeText(folder / "source.tmp", "bytes");
        const ClaimResult result =
            renameWithoutReplacing(folder / "source.tmp", folder / "final.bin", method);
        ASSERT_TRUE(result.claimed()) << static_cast<int>(method) << ": " << result.error.message();
        EXPECT_EQ(testing::readText(folder / "final.bin"), "bytes");
        EXPECT_EQ(folder.entries(), Entries{"final.bin"});
        fs::remove(folder / "final.bin");
    }
}

// A missing source gives failed with no_such_file_or_directory, and the placeholder this method
// creates is removed.
TEST(RenameWithoutReplacing, PlaceholderIsRemovedWhenTheRenameFails) {
    testing::ScratchFolder folder;
    const ClaimResult result = renameWithoutReplacing(folder / "missing.tmp", folder / "final.bin",
                                                      ClaimMethod::placeholderThenRename);
    EXPECT_EQ(result.status, ClaimStatus::failed);
    EXPECT_EQ(result.error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(folder.entries(), Entries{});
}

// A claim is an empty regular file, so a second claim on the same path finds it and reports the
// name taken.
TEST(ClaimPath, CreatesAnEmptyPlaceholderOnce) {
    testing::ScratchFolder folder;
    ASSERT_TRUE(claimPath(folder / "name.jpg").claimed());
    EXPECT_TRUE(fs::is_regular_file(folder / "name.jpg"));
    EXPECT_EQ(fs::file_size(folder / "name.jpg"), 0U);
    EXPECT_TRUE(claimPath(folder / "name.jpg").nameTaken());
}

// A missing parent folder reports failed with no_such_file_or_directory rather than nameTaken,
// since no other name in that folder could succeed.
TEST(ClaimPath, MissingFolderIsAFailureNotATakenName) {
    testing::ScratchFolder folder;
    const ClaimResult result = claimPath(folder / "missing/name.jpg");
    EXPECT_EQ(result.status, ClaimStatus::failed);
    EXPECT_EQ(result.error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace ketro
