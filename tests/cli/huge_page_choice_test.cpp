// Which runs start the program again for malloc's huge pages: those whose conversions touch much
// fresh memory, not small files nor rows streamed a strip at a time.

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

TEST(HugePageChoice, OnlyLargeRunsOnTheWholeImageRoadRestart) {
    testing::ScratchFolder folder;
    const fs::path small = fileOf(folder / "small.jpg", 614);
    const fs::path large = fileOf(folder / "large.jpg", kHugePageInputBytes);
    const fs::path largeTiff = fileOf(folder / "large.tif", kHugePageInputBytes);
    const fs::path largeRaw = fileOf(folder / "large.cr2", kHugePageInputBytes);
    fs::create_directories(folder / "photos");

    CommandLineOptions webp;
    webp.settings.format = OutputFormat::webp;
    CommandLineOptions jpeg;  // JPEG from JPEG, PNG or TIFF without a whole-image step streams
    CommandLineOptions resized = jpeg;
    resized.settings.resizeEnabled = true;
    resized.settings.resizeLongEdge = 2048;
    resized.settings.resizeShortEdge = 1365;

    const struct {
        const char* what;
        const CommandLineOptions& options;
        std::vector<fs::path> inputs;
        bool expected;
    } cases[] = {
        {"one small file", webp, {small}, false},
        {"many small files", webp, std::vector<fs::path>(100, small), false},
        {"a large file to WebP", webp, {large}, true},
        {"small files adding up", webp, std::vector<fs::path>(kHugePageInputBytes / 614 + 1, small), true},
        {"a large JPEG streamed to JPEG", jpeg, {large}, false},
        {"a large TIFF streamed to JPEG", jpeg, {largeTiff}, false},
        {"a large TIFF resized", resized, {largeTiff}, true},
        {"a large RAW file, never streamed", jpeg, {largeRaw}, true},
        {"a folder", webp, {folder / "photos"}, true},
        {"a folder streamed", jpeg, {folder / "photos"}, false},
        {"a missing file", webp, {folder / "missing.jpg"}, false},
    };
    for (const auto& c : cases) {
        CommandLineOptions options = c.options;
        for (const fs::path& input : c.inputs) {
            options.inputPaths.push_back(input.string());
        }
        EXPECT_EQ(hugePagesPay(options), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace ketro::cli
