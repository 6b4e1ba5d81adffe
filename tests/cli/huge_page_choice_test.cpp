// Which runs start the program again for malloc's huge pages: all but those over a few small files.

#include "cli/huge_page_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_folder.h"

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;

/// A file of `bytes` (sparse: only its size matters here).
fs::path fileOf(const fs::path& path, std::uintmax_t bytes) {
    testing::writeText(path, "");
    fs::resize_file(path, bytes);
    return path;
}

TEST(HugePageChoice, OnlyRunsOverAFewSmallFilesDoNotRestart) {
    testing::ScratchFolder folder;
    const fs::path small = fileOf(folder / "small.jpg", 614);
    const fs::path photo = fileOf(folder / "photo.jpg", kHugePageInputBytes);
    fs::create_directories(folder / "photos");

    const struct {
        const char* what;
        std::vector<fs::path> inputs;
        bool expected;
    } cases[] = {
        {"one small file", {small}, false},
        {"a hundred small files", std::vector<fs::path>(100, small), false},
        {"a photograph", {photo}, true},
        {"small files adding up", std::vector<fs::path>(kHugePageInputBytes / 614 + 1, small), true},
        {"a folder", {folder / "photos"}, true},
        {"a missing file", {folder / "missing.jpg"}, false},
    };
    for (const auto& c : cases) {
        CommandLineOptions options;
        for (const fs::path& input : c.inputs) {
            options.inputPaths.push_back(input.string());
        }
        EXPECT_EQ(hugePagesPay(options), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace ketro::cli
