/*
 * Tests removeAbandonedTemporaries on a scratch configuration folder. Each test creates entries
 * named by newPrivateTemporaryName or by hand, and moves their write times back with writtenAgo.
 * It then runs the sweep and compares the surviving entries. The cases vary age, entry type, exact
 * name shape, symbolic links both inside the folder and as the folder itself, and a subfolder.
 */
#include "platform/abandoned_temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/private_temporary_name.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

/// Sets the time `path` was last written to `age` before now (not following a link).
void writtenAgo(const fs::path& path, std::chrono::seconds age) {
    // The time since the epoch is split into whole seconds and leftover nanoseconds; 1000.25 s
    // becomes {1000, 250000000}. The first entry is UTIME_OMIT, so the access time stays; the
    // second is the modification time. AT_SYMLINK_NOFOLLOW ages a link itself rather than its
    // target.
    const auto when = std::chrono::system_clock::now() - age;
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()),
         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())},
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Twenty-five hours is past the day a temporary must sit unwritten, while the recent file at 23
// hours is not.
constexpr std::chrono::seconds kOld = std::chrono::hours(25);

// A sweep takes the one shape a write's temporary has, and only what no process can still be
// writing: a regular file left unwritten for a day. Every other entry stays.
TEST(AbandonedTemporaries, OnlyOldFilesOfTheExactShapeGo) {
    const ScratchFolder scratch;
    const fs::path folder = scratch / "config";
    const std::string abandoned = newPrivateTemporaryName("tmp");
    const std::string recent = newPrivateTemporaryName("tmp");
    const std::string linked = newPrivateTemporaryName("tmp");
    const std::string otherExtension = newPrivateTemporaryName("png");
    const std::string asFolder = newPrivateTemporaryName("tmp");
    // Built by hand with capital letters. It must survive, so the shape check is stricter than
    // prefix, length and extension.
    const std::string upperCase = ".ketro-" + std::string(36, 'A') + ".tmp";
    for (const std::string& name :
         {abandoned, recent, otherExtension, upperCase, std::string("settings.json")}) {
        testing::writeText(folder / name, "x");
    }
    testing::writeText(scratch / "user.txt", "the user's");
    fs::create_symlink(scratch / "user.txt", folder / linked);
    fs::create_directories(folder / asFolder);
    // This file is never aged. The test only checks that "sub" still holds one entry.
    testing::writeText(folder / "sub" / newPrivateTemporaryName("tmp"), "below: not swept");
    for (const std::string& name :
         {abandoned, linked, otherExtension, upperCase, asFolder, std::string("settings.json")}) {
        writtenAgo(folder / name, kOld);
    }
    // The link's target is aged too, so a sweep that followed the link would meet an old regular
    // file. Its unchanged text shows it did not.
    writtenAgo(scratch / "user.txt", kOld);
    writtenAgo(folder / recent, std::chrono::hours(23));

    removeAbandonedTemporaries(folder);

    // Everything except the abandoned file survives. The list is sorted to match entriesOf.
    std::vector<std::string> expected{recent,   linked,          otherExtension, upperCase,
                                      asFolder, "settings.json", "sub"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ScratchFolder::entriesOf(folder), expected);
    EXPECT_EQ(ScratchFolder::entriesOf(folder / "sub").size(), 1U);
    EXPECT_EQ(testing::readText(scratch / "user.txt"), "the user's");
}

// The configuration path is itself a link. An old temporary of the right shape behind it must
// still be there after the sweep.
TEST(AbandonedTemporaries, AFolderThatIsALinkIsNotSwept) {
    const ScratchFolder scratch;
    const std::string name = newPrivateTemporaryName("tmp");
    testing::writeText(scratch / "elsewhere" / name, "x");
    writtenAgo(scratch / "elsewhere" / name, kOld);
    fs::create_symlink(scratch / "elsewhere", scratch / "config");

    removeAbandonedTemporaries(scratch / "config");

    EXPECT_TRUE(fs::exists(scratch / "elsewhere" / name));
}

}  // namespace
}  // namespace ketro
