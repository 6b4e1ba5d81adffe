// A slow first file with many small ones behind it: the run keeps to the open-file limit, converts
// every file, and after a stop writes nothing that was not reported.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_conversion.h"
#include "cli_process.h"
#include "processing/conversion_pipeline.h"
#include "support/descriptor_budget.h"
#include "support/scratch_folder.h"

namespace ketro::cli {
namespace {

namespace fs = std::filesystem;
using ketro::testing::runShell;
using ketro::testing::ScratchFolder;
using ketro::testing::shellQuote;

/// `count` copies of one 8 x 8 JPEG, "p0000.jpg" ..., in `folder`.
std::vector<fs::path> tinyJpegs(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    const fs::path model = folder / "model.jpg";
    if (runShell("convert -size 8x8 gradient:orange-navy " + shellQuote(model.string())).exitCode != 0) {
        return paths;
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.jpg", i);
        fs::copy_file(model, folder / name);
        paths.push_back(folder / name);
    }
    fs::remove(model);
    return paths;
}

/// Holds the first file until the others stop converting (the run's reach is used up, or every
/// file is done), then lets it go.
class SlowFirstFile {
  public:
    void before(std::int64_t position) {
        std::unique_lock lock(mutex_);
        if (position != 0) {
            ++others_;
            return;
        }
        int last = -1;
        while (!released_ && others_ != last) {
            last = others_;
            changed_.wait_for(lock, std::chrono::milliseconds(300), [&] { return released_; });
        }
        heldBehind_ = others_;
        waited_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || !holdUntilReleased_; });
    }
    /// Keeps the first file until release() once the others have stopped.
    void holdUntilReleased() { holdUntilReleased_ = true; }
    /// At most 20 s: a first file that never starts fails the test instead of holding it.
    void waitUntilTheOthersStopped() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waited_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int heldBehind() {
        const std::lock_guard lock(mutex_);
        return heldBehind_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int others_ = 0;
    int heldBehind_ = 0;
    bool waited_ = false;
    bool released_ = false;
    bool holdUntilReleased_ = false;
};

class CliSlowFirstFile : public ::testing::Test {
  protected:
    CommandLineOptions options;
    CommandLineRun run;
    ScratchFolder scratch;
    fs::path out = scratch / "out";

    void prepare(int files) {
        run.files = tinyJpegs(scratch / "in", files);
        ASSERT_EQ(run.files.size(), static_cast<std::size_t>(files));
        run.settings.format = OutputFormat::webp;
        run.settings.outputFolder = out;
        fs::create_directories(out);
    }
    std::size_t outputs() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) {
            ++count;
        }
        return count;
    }
};

TEST_F(CliSlowFirstFile, ThirteenHundredFilesBehindItConvertUnderALimitOf1024) {
    prepare(1301);
    std::optional<ketro::testing::SoftOpenFileLimit> limit(std::in_place, 1024);
    ASSERT_TRUE(limit->ok());
    ConversionPipeline pipeline(4);
    SlowFirstFile slow;
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    const std::int64_t failed =
        convertAll(options, run, pipeline, report, {}, [&](std::int64_t position) { slow.before(position); });
    limit.reset();
    std::rewind(report);
    std::string text;
    for (int c = std::fgetc(report); c != EOF; c = std::fgetc(report)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(report);
    EXPECT_EQ(failed, 0) << text.substr(0, 2000);
    EXPECT_TRUE(text.ends_with("\nDone: 1301/1301 files converted\n")) << text.substr(text.size() - 200);
    EXPECT_GT(slow.heldBehind(), 100) << "the files behind the first one converted meanwhile";
    EXPECT_EQ(outputs(), 1301U);
}

TEST_F(CliSlowFirstFile, AStopWithFilesWaitingWritesNothingThatWasNotReported) {
    prepare(120);
    ConversionPipeline pipeline(4);
    SlowFirstFile slow;
    slow.holdUntilReleased();
    std::atomic<bool> stop{false};
    std::FILE* report = std::tmpfile();
    ASSERT_NE(report, nullptr);
    std::thread stopper([&] {
        slow.waitUntilTheOthersStopped();
        stop = true;
        slow.release();
    });
    const std::int64_t failed = convertAll(
        options, run, pipeline, report, [&] { return stop.load(); },
        [&](std::int64_t position) { slow.before(position); });
    stopper.join();
    std::rewind(report);
    std::string text;
    for (int c = std::fgetc(report); c != EOF; c = std::fgetc(report)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(report);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(slow.heldBehind(), 0);
    EXPECT_EQ(outputs(), 0U) << text;
    EXPECT_TRUE(text.ends_with("\nDone: 0/120 files converted\n")) << text;
}

/// What the report file open as `report` holds so far, read while another thread writes it.
std::string reportSoFar(int report) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(report, buffer, sizeof buffer, at);
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// Each line comes as soon as its file and those before it are done, though later files are
// larger (files start in input order, never the largest first), with one worker as with two; a
// stop then keeps every file reported and writes no other.
TEST_F(CliSlowFirstFile, EachLineComesAsItsFileIsDoneAndAStopKeepsWhatWasReported) {
    for (const int places : {1, 2}) {
        SCOPED_TRACE(std::to_string(places) + " at once");
        fs::remove_all(scratch / "in");
        fs::remove_all(out);
        prepare(8);
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            std::FILE* file = std::fopen(run.files[i].c_str(), "ab");  // larger and larger, as JPEGs still
            ASSERT_NE(file, nullptr);
            const std::string padding(2000 * i, '\0');
            std::fwrite(padding.data(), 1, padding.size(), file);
            std::fclose(file);
        }
        ConversionPipeline pipeline(places);
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<bool> stop{false};
        std::FILE* report = std::tmpfile();
        ASSERT_NE(report, nullptr);
        const int reportFile = ::fileno(report);
        std::int64_t failed = -1;
        std::thread converting([&] {
            failed = convertAll(
                options, run, pipeline, report, [&] { return stop.load(); },
                [&](std::int64_t position) {
                    std::unique_lock lock(mutex);
                    if (position == 3) {
                        changed.wait(lock, [&] { return released; });
                    }
                });
        });
        const auto release = [&] {
            const std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (reportSoFar(reportFile).find("p0002.webp") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string beforeStop = reportSoFar(reportFile);
        stop = true;
        release();
        converting.join();
        const std::string text = reportSoFar(reportFile);
        std::fclose(report);
        EXPECT_NE(beforeStop.find("p0002.webp"), std::string::npos)
            << "three lines while the fourth file converts: " << beforeStop;
        EXPECT_EQ(failed, 0) << text;
        EXPECT_EQ(ketro::testing::ScratchFolder::entriesOf(out),
                  (std::vector<std::string>{"p0000.webp", "p0001.webp", "p0002.webp"}))
            << text;
        EXPECT_TRUE(text.ends_with("\nDone: 3/8 files converted\n")) << text;
    }
}

#ifdef KETRO_CLI_PATH
// Far fewer open files than the workers would take at once: the run uses fewer at a time.
TEST_F(CliSlowFirstFile, EightWorkersUnderALimitOf32OpenFilesConvertEveryFile) {
    prepare(150);
    std::string command = "ulimit -n 32 && KETRO_WORKERS=8 " + shellQuote(KETRO_CLI_PATH) +
                          " --format png --output " + shellQuote(out.string());
    for (const fs::path& file : run.files) {
        command += " " + shellQuote(file.string());
    }
    const auto result = runShell(command + " </dev/null");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(result.out.ends_with("\nDone: 150/150 files converted\n")) << result.out;
    EXPECT_EQ(outputs(), 150U);
}
#endif

}  // namespace
}  // namespace ketro::cli
