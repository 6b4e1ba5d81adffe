// Interrupts a running ketroconvert-cli at many moments and checks that it always ends cleanly:
// no hidden temporary left, every written output reported, the summary printed, exit status 1.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

#ifdef KETRO_CLI_PATH

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Interrupted {
    bool exited = false;
    int exitCode = -1;
    int killedBy = 0;  ///< The signal that ended the process, 0 when it exited.
    std::string out;
};

/// Starts the program with `arguments`, waits until it has begun its first file, waits `delay`
/// more, sends `signal` and collects the result.
Interrupted runAndInterrupt(const std::vector<std::string>& arguments, const fs::path& stdoutFile,
                            std::chrono::milliseconds delay, int signal) {
    const pid_t pid =
        testing::startProgram(KETRO_CLI_PATH, arguments, {.out = stdoutFile, .err = "/dev/null"});
    EXPECT_GT(pid, 0);
    Interrupted result;
    if (pid <= 0) {
        return result;
    }
    // The first "Converting" line shows the signal watcher is in place.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (testing::readText(stdoutFile).find("Converting") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    const testing::ChildEnd end = testing::waitForChild(pid);
    result.exited = end.exited;
    result.exitCode = end.code;
    result.killedBy = end.signal;
    result.out = testing::readText(stdoutFile);
    return result;
}

TEST(CliInterrupt, StopsCleanlyAtAnyMoment) {
    const testing::ScratchFolder scratch;
    const fs::path in = scratch / "in";
    fs::create_directories(in);
    constexpr int kFiles = 6;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path path = in / ("photo" + std::to_string(i) + ".jpg");
        const auto made = ketro::testing::runShell("convert -size 640x480 plasma:fractal -seed " +
                                                   std::to_string(i + 1) + " " + path.string());
        ASSERT_EQ(made.exitCode, 0);
    }
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int round = 0;
    for (int delayMs = 0; delayMs <= 420; delayMs += 35, ++round) {
        const int signal = signals[round % 3];
        const fs::path out = scratch / ("out" + std::to_string(round));
        const Interrupted r =
            runAndInterrupt({"--format", "avif", "--output", out.string(), in.string()},
                            scratch / "stdout.txt", std::chrono::milliseconds(delayMs), signal);
        const std::string context =
            "delay " + std::to_string(delayMs) + " ms, signal " + std::to_string(signal) + "\n" + r.out;
        // A signal that lands after the summary (the program is already returning from main and
        // has given the signal back its default action) may end the process; the work was done.
        if (!r.exited) {
            EXPECT_EQ(r.killedBy, signal) << context;
        }

        std::smatch summary;
        ASSERT_TRUE(std::regex_search(r.out, summary, std::regex("\nDone: (\\d+)/6 files converted\n$")))
            << context;
        const int converted = std::stoi(summary[1]);
        // A signal after the last file still ends with status 0 only when everything was done.
        if (converted < kFiles) {
            EXPECT_TRUE(r.exited) << context;
            EXPECT_EQ(r.exitCode, 1) << context;
        }

        std::vector<std::string> written;
        if (fs::exists(out)) {
            for (const auto& entry : fs::directory_iterator(out)) {
                written.push_back(entry.path().filename().string());
            }
        }
        for (const std::string& name : written) {
            EXPECT_FALSE(name.starts_with(".")) << name << " left behind; " << context;
            EXPECT_NE(r.out.find("\xE2\x86\x92  " + name + "  ("), std::string::npos)
                << name << " written but not reported; " << context;
        }
        EXPECT_EQ(static_cast<int>(written.size()), converted) << context;
        // Every line is complete: no "Converting" line is left without its result.
        EXPECT_FALSE(std::regex_search(r.out, std::regex("\\.\\.\\. \n"))) << context;
    }
}

}  // namespace
}  // namespace ketro::cli

#endif  // KETRO_CLI_PATH
