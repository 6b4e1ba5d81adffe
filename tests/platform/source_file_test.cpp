#include "platform/source_file.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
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

/// Whether each page of `bytes` is resident, as the kernel says it (before anything reads them).
std::vector<bool> residentPages(const SourceBytes& bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((bytes.size() + page - 1) / page);
    // NOLINTNEXTLINE: mincore takes a non-const pointer it does not write through
    EXPECT_EQ(::mincore(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), flags.data()), 0);
    std::vector<bool> resident;
    for (const unsigned char flag : flags) {
        resident.push_back((flag & 1U) != 0);
    }
    return resident;
}

// Skipped ranges: their whole pages are never read nor backed by memory and read as zeros; every
// other byte, including the parts of a skipped range that share a page with read bytes, is the
// file's own.
TEST(SourceFile, SkippedRangesCostNoMemoryAndEverythingElseIsRead) {
    const testing::ScratchFolder dir;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::string text(20 * page + 123, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    testing::writeText(dir / "a.tif", text);
    const struct {
        const char* what;
        std::vector<FileRange> ranges;
        std::vector<std::uint64_t> skippedPages;  // page numbers
    } cases[] = {
        {"one range, unaligned ends", {{page + 10, 4 * page}}, {2, 3, 4}},
        {"overlapping and unsorted", {{9 * page, 2 * page}, {6 * page, 3 * page + 1}}, {6, 7, 8, 9, 10}},
        {"pieces too short alone make a page together", {{3 * page + 7, page}, {4 * page + 7, page}}, {4}},
        {"reaching past the end", {{18 * page, 100 * page}}, {18, 19}},
        {"less than a page", {{page + 1, page}}, {}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const SourceFile file = readSourceFileSkipping(dir / "a.tif", [&](const SourceFileReader& reader) {
            EXPECT_EQ(reader.size(), text.size());
            return c.ranges;
        });
        ASSERT_TRUE(file.ok()) << c.what;
        ASSERT_EQ(file.bytes.size(), text.size()) << c.what;
        EXPECT_EQ(file.skippedBytes, c.skippedPages.size() * page) << c.what;
        if (!c.skippedPages.empty()) {
            const std::vector<bool> resident = residentPages(file.bytes);
            for (const std::uint64_t p : c.skippedPages) {
                EXPECT_FALSE(resident[p]) << c.what << ", page " << p;
            }
            EXPECT_TRUE(resident[0]) << c.what;
        }
        std::string expected = text;
        for (const std::uint64_t p : c.skippedPages) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(p * page), page, '\0');
        }
        EXPECT_TRUE(std::string(file.bytes.begin(), file.bytes.end()) == expected) << c.what;
    }
}

// The limit counts what is left to read once the skipped whole pages are taken away; a read over
// it reads nothing.
TEST(SourceFile, AReadOverItsLimitReadsNothing) {
    const testing::ScratchFolder dir;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const fs::path path = dir / "a.webp";
    testing::writeText(path, std::string(10 * page, 'k'));
    const auto skipping = [&](std::uint64_t pages) {
        return [=](const SourceFileReader&) { return std::vector<FileRange>{{0, pages * page}}; };
    };
    const struct {
        const char* what;
        std::uint64_t skippedPages;
        std::uint64_t limit;
        SourceFileStatus status;
    } cases[] = {
        {"whole file at the limit", 0, 10 * page, SourceFileStatus::read},
        {"whole file over it", 0, 10 * page - 1, SourceFileStatus::tooLarge},
        {"under it once skipped", 4, 6 * page, SourceFileStatus::read},
        {"over it even so", 4, 6 * page - 1, SourceFileStatus::tooLarge},
    };
    for (const auto& c : cases) {
        bool opened = false;
        const SourceFile file = readSourceFileSkipping(
            path, skipping(c.skippedPages), [&] { opened = true; }, c.limit);
        EXPECT_TRUE(opened) << c.what;
        EXPECT_EQ(file.status, c.status) << c.what;
        EXPECT_EQ(file.bytes.size(), c.status == SourceFileStatus::read ? 10 * page : 0U) << c.what;
    }
}

TEST(SourceFile, ASkippingReadOfAFileChangedUnderneathFails) {
    const testing::ScratchFolder dir;
    const fs::path path = dir / "a.tif";
    // Whole pages, so the skipped part ends where the file ends and no read comes after it.
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t size = 25 * page;
    const auto skipToEnd = [&](const SourceFileReader&) { return std::vector<FileRange>{{2 * page, size}}; };
    const struct {
        const char* what;
        std::uintmax_t newSize;
        bool whileFinding;
    } cases[] = {
        {"shortened to nothing", 0, false},
        {"shortened", 1000, false},
        {"grown", 300'000, false},
        // The new end lies in the skipped part, where no read would notice it.
        {"shortened into the skipped part", 10 * page, true},
        {"grown while the ranges are found", 25 * page + 1, true},
    };
    for (const auto& c : cases) {
        testing::writeText(path, std::string(size, 'k'));
        const auto change = [&] { fs::resize_file(path, c.newSize); };
        const SourceFile file = readSourceFileSkipping(
            path,
            [&](const SourceFileReader& reader) {
                if (c.whileFinding) {
                    change();
                }
                return skipToEnd(reader);
            },
            [&] {
                if (!c.whileFinding) {
                    change();
                }
            });
        EXPECT_EQ(file.status, SourceFileStatus::changedWhileRead) << c.what;
        EXPECT_TRUE(file.bytes.empty()) << c.what;
        EXPECT_EQ(file.skippedBytes, 0U) << c.what;
    }
}

}  // namespace
}  // namespace ketro
