// One call over many files converts several at once, yet prints and names exactly what a
// one-at-a-time run (KETRO_WORKERS=1) does.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_conversion.h"
#include "cli_process.h"
#include "platform/system_topology.h"

#ifdef KETRO_CLI_PATH

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using ketro::testing::ProcessResult;
using ketro::testing::runShell;
using ketro::testing::shellQuote;

// KETRO_WORKERS from 1 to the usable CPUs is taken; anything else falls back with one warning that
// names the value and the number used: the CPUs for a number above them, else the machine's count.
TEST(ConversionWorkers, TheOverrideTakesWholeNumbersUpToTheUsableCpus) {
    const auto cpus = static_cast<int>(usableCpuCount({}, affinityCpus()));
    const int machine = conversionWorkers(nullptr, 1000).workers;
    ASSERT_GE(machine, 1);
    ASSERT_LE(machine, cpus);
    struct Case {
        std::string value;
        int workers;
        bool warned;
    };
    const std::vector<Case> cases{
        {"1", 1, false},
        {std::to_string(cpus), cpus, false},
        {std::to_string(cpus + 1), cpus, true},
        {"1000", cpus, true},
        {"99999999999999999999999", cpus, true},
        {"0", machine, true},
        {"-2", machine, true},
        {"", machine, true},
        {"3x", machine, true},
        {" 3", machine, true},
        {"2.5", machine, true},
        {"many", machine, true},
    };
    for (const Case& c : cases) {
        const WorkerChoice choice = conversionWorkers(c.value.c_str(), 1000);
        EXPECT_EQ(choice.workers, c.workers) << "'" << c.value << "'";
        if (c.warned) {
            EXPECT_EQ(choice.warning, "Warning: KETRO_WORKERS=" + c.value +
                                          " is not a whole number from 1 to " + std::to_string(cpus) +
                                          " (the CPUs this process may use); using " +
                                          std::to_string(c.workers) + ".\n");
        } else {
            EXPECT_EQ(choice.warning, "") << c.value;
        }
    }
    // A value that would break the line is shown escaped.
    EXPECT_TRUE(conversionWorkers("4\n\x1b[2J", 10)
                    .warning.starts_with("Warning: KETRO_WORKERS=4\\x0a\\x1b[2J is not a whole number"));
}

TEST(ConversionWorkers, NeverMoreThanTheFiles) {
    const std::string all = std::to_string(usableCpuCount({}, affinityCpus()));
    EXPECT_EQ(conversionWorkers("1", 3).workers, 1);
    EXPECT_EQ(conversionWorkers(all.c_str(), 1).workers, 1);
    EXPECT_EQ(conversionWorkers(all.c_str(), 0).workers, 1);
    EXPECT_EQ(conversionWorkers("0", 1).workers, 1);
    EXPECT_NE(conversionWorkers("0", 1).warning, "");
    EXPECT_EQ(conversionWorkers(nullptr, 1).workers, 1);
    EXPECT_EQ(conversionWorkers(nullptr, 2).workers, std::min(2, conversionWorkers(nullptr, 100).workers));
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
    // Four at once, or all the CPUs there are (more would be lowered with a warning).
    const auto [parallel, parallelOut] =
        run(std::to_string(std::min<std::int64_t>(4, usableCpuCount({}, affinityCpus()))));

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
