// One call over many files converts several at once, yet prints and names exactly what a
// one-at-a-time run (KETRO_WORKERS=1) does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "cli/cli_conversion.h"
#include "cli_process.h"

#ifdef KETRO_CLI_PATH

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using ketro::testing::ProcessResult;
using ketro::testing::runShell;
using ketro::testing::shellQuote;

TEST(ConversionWorkers, TheOverrideTakesWholeNumbersFromOneTo64) {
    EXPECT_EQ(conversionWorkers("1", 100), 1);
    EXPECT_EQ(conversionWorkers("64", 100), 64);
    const int machine = conversionWorkers(nullptr, 100);
    EXPECT_GE(machine, 1);
    for (const char* ignored : {"", "0", "65", "-2", "3x", " 3", "many"}) {
        EXPECT_EQ(conversionWorkers(ignored, 100), machine) << ignored;
    }
}

TEST(ConversionWorkers, NeverMoreThanTheFiles) {
    EXPECT_EQ(conversionWorkers("8", 3), 3);
    EXPECT_EQ(conversionWorkers("8", 1), 1);
    EXPECT_EQ(conversionWorkers("8", 0), 1);
    EXPECT_EQ(conversionWorkers(nullptr, 1), 1);
    EXPECT_EQ(conversionWorkers(nullptr, 2), std::min(2, conversionWorkers(nullptr, 100)));
}

class CliConcurrency : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ketro-cli-concurrency-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "scratch");
    }
    void TearDown() override { fs::remove_all(dir_); }

    /// Every file of `folder` with its pixel size, as ImageMagick reads it.
    std::map<std::string, std::string> namesAndSizes(const fs::path& folder) {
        std::map<std::string, std::string> result;
        for (const auto& entry : fs::directory_iterator(folder)) {
            result[entry.path().filename().string()] =
                runShell("identify -format '%wx%h' " + shellQuote(entry.path().string())).out;
        }
        return result;
    }

    fs::path dir_;
};

// Larger files first (so later ones finish first when run side by side), colliding base names,
// a broken file and a file named twice on the command line, all into one output folder.
TEST_F(CliConcurrency, ManyFilesSideBySidePrintAndNameAsOneAtATime) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 10; ++i) {
        const fs::path folder = dir_ / "in" / std::to_string(i);
        fs::create_directories(folder);
        const fs::path source = folder / (i % 3 == 0 ? "b.jpg" : "a.jpg");
        if (i == 4) {
            std::ofstream(source) << "not a picture";
        } else {
            const int width = 64 + 48 * (10 - i);
            const auto made =
                runShell("convert -size " + std::to_string(width) + "x" + std::to_string(width / 2) +
                         " gradient:red-blue " + shellQuote(source.string()));
            ASSERT_EQ(made.exitCode, 0);
        }
        inputs.push_back(source.string());
    }
    inputs.push_back(inputs[1]);

    const auto run = [&](const std::string& workers) {
        const fs::path out = dir_ / ("out" + workers);
        std::vector<std::string> arguments{"--format", "webp", "--output", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return std::pair{ketro::testing::runProgram(KETRO_CLI_PATH, arguments, dir_ / "scratch",
                                                    "KETRO_WORKERS=" + workers),
                         out};
    };
    const auto [serial, serialOut] = run("1");
    const auto [parallel, parallelOut] = run("4");

    EXPECT_EQ(serial.exitCode, 1);
    EXPECT_TRUE(serial.out.ends_with("\nDone: 10/11 files converted, 1 failed\n")) << serial.out;
    EXPECT_NE(serial.out.find("a_6.webp"), std::string::npos) << serial.out;
    EXPECT_EQ(parallel.exitCode, serial.exitCode);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(parallel.err, serial.err);
    const auto names = namesAndSizes(serialOut);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(namesAndSizes(parallelOut), names);
}

}  // namespace
}  // namespace ketro::cli

#endif
