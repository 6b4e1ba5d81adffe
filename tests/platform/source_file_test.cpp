#include "platform/source_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;

TEST(SourceFile, ReadsTheWholeFileWithItsMode) {
    const testing::ScratchFolder dir;
    const std::string text(200'000, 'k');  // more than one read
    testing::writeText(dir / "a.jpg", text);
    fs::permissions(dir / "a.jpg", fs::perms(0640));
    const SourceFile file = readSourceFile(dir / "a.jpg");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), text);
    EXPECT_EQ(file.mode, 0640U);
}

TEST(SourceFile, AFileChangedWhileReadFailsInsteadOfCrashing) {
    const testing::ScratchFolder dir;
    const fs::path path = dir / "a.jpg";
    const struct {
        const char* what;
        std::uintmax_t newSize;
    } cases[] = {{"shortened to nothing", 0}, {"shortened", 1000}, {"grown", 300'000}};
    for (const auto& c : cases) {
        testing::writeText(path, std::string(100'000, 'k'));
        // Changed after the size was taken and before the first read: a mapping of the file
        // would now raise SIGBUS on access past the new end.
        const SourceFile file = readSourceFile(path, [&] { fs::resize_file(path, c.newSize); });
        EXPECT_EQ(file.status, SourceFileStatus::changedWhileRead) << c.what;
        EXPECT_TRUE(file.bytes.empty()) << c.what;
    }
}

TEST(SourceFile, OnlyRegularFilesAreRead) {
    const testing::ScratchFolder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.jpg");
    for (const char* name : {"fifo.jpg", "folder.jpg", "missing.jpg"}) {
        EXPECT_EQ(readSourceFile(dir / name).status, SourceFileStatus::notRegular) << name;
    }
    testing::writeText(dir / "empty.jpg", "");
    const SourceFile empty = readSourceFile(dir / "empty.jpg");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.bytes.empty());
}

}  // namespace
}  // namespace ketro
