// The "action" sub-command of the built application, end to end on small files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string_view>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_process.h"
#include "codecs/core/image.h"
#include "codecs/decoders/decoders.h"
#include "codecs/encoding/encode_settings.h"
#include "model/extension_tables.h"
#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "processing/conversion_pipeline.h"
#include "processing/picture_fixtures.h"
#include "shortcuts/action_command_line.h"
#include "shortcuts/content_type.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using namespace std::chrono_literals;

/// Waits (at most a generous while) until `path` exists.
bool waitForPath(const fs::path& path) {
    // Polls once a millisecond against the steady clock, so a change of wall-clock time cannot
    // shorten or stretch the 120-second wait; returns false only when that deadline passes with
    // the path still absent.
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/// Whether process `pid` holds a file open inside `folder` (an unnamed one shows as
/// "FOLDER/#INODE (deleted)").
bool holdsFileIn(pid_t pid, const fs::path& folder) {
    // The error-code overloads keep a vanished process or an unreadable fd folder from throwing:
    // the loop just stops and the answer is false.
    std::error_code error;
    // Each entry under /proc/PID/fd is a symlink whose target names the open file, so reading the
    // targets lists what the process holds open.
    for (fs::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        std::error_code linkError;
        // On failure read_symlink leaves an empty path, which never matches; the trailing "/"
        // keeps a sibling such as "out2" from matching a folder named "out".
        if (fs::read_symlink(fd->path(), linkError).string().starts_with(folder.string() + "/")) {
            return true;
        }
    }
    return false;
}

// Each test gets its own scratch folder; pictures go under "in/" and results under folders the
// test names.
class ActionCommand : public ::testing::Test {
  protected:
    // Tests pass only the sub-command's own arguments; the word "action" is put in front here, and
    // the program is run with the scratch folder's path.
    testing::ProcessResult action(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "action");
        return testing::runProgram(KETRO_APP_PATH, arguments, scratch.path());
    }
    // Makes a picture of `size` ("WIDTHxHEIGHT", 64x48 unless given) under scratch/in; a failure
    // to make it is recorded, but the path is returned anyway so the test still runs.
    fs::path picture(const std::string& name, const std::string& size = "64x48") {
        const fs::path path = scratch / ("in/" + name);
        EXPECT_TRUE(testing::makePicture(path, size));
        return path;
    }
    // Results are checked by decoding them and comparing pixel sizes, not by comparing bytes, so
    // encoder details do not matter.
    std::pair<std::uint32_t, std::uint32_t> decodedSize(const fs::path& path) {
        const DecodedImage decoded = decodeSource(path, rawExtensions(), false);
        return {decoded.image.width(), decoded.image.height()};
    }

    ScratchFolder scratch;
};

// A width of 32 keeps each aspect ratio: 64x48 becomes 32 x (48*32/64) = 32x24, and 30x60 is
// enlarged to 32 x (60*32/30) = 32x64.
TEST_F(ActionCommand, ConvertsIntoTheOutputFolderAndKeepsAnExistingFile) {
    const fs::path out = scratch / "out";
    // A file already holding the first result's name; it must stay as it is, with the new result
    // taking the name a_2.webp.
    testing::writeText(out / "a.webp", "kept");
    const auto result =
        action({"convert-and-resize", "--format", "webp", "--width", "32", "--quality", "70", "--output-dir",
                out.string(), picture("a.png", "64x48").string(), picture("b.jpg", "30x60").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Converted and resized 2 images\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::readText(out / "a.webp"), "kept");
    EXPECT_EQ(decodedSize(out / "a_2.webp"), (std::pair<std::uint32_t, std::uint32_t>{32, 24}));
    EXPECT_EQ(decodedSize(out / "b.webp"), (std::pair<std::uint32_t, std::uint32_t>{32, 64}));
    // Exactly three entries: the kept file and the two results, nothing left over from the
    // writing.
    EXPECT_EQ(ScratchFolder::entriesOf(out), (std::vector<std::string>{"a.webp", "a_2.webp", "b.webp"}));
}

TEST_F(ActionCommand, ResultsGoNextToTheirSourcesByDefault) {
    // "--" ends the options; with no --output-dir the PNG lands beside photo.jpg in in/, at its
    // 64x48 size.
    const auto result = action({"convert-to-png", "--", picture("photo.jpg").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Converted 1 image to PNG\n");
    EXPECT_EQ(decodedSize(scratch / "in/photo.png"), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
}

// One unreadable file among good ones: the whole run fails with exit code 1, and even good.png's
// result must not appear in the output folder.
TEST_F(ActionCommand, AFailedFileFailsTheRunAndWritesNothing) {
    testing::writeText(scratch / "in/broken.jpg", "not a picture");
    const fs::path out = scratch / "out";
    const auto result = action({"convert-images", "--format", "png", "--output-dir", out.string(),
                                picture("good.png").string(), (scratch / "in/broken.jpg").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The failed file is named with its reason; the run's one line comes last.
    const std::string named = "ketroconvert: " + (scratch / "in/broken.jpg").string() + ": ";
    ASSERT_TRUE(result.err.starts_with(named)) << result.err;
    // The reason is the text between the "ketroconvert: PATH: " prefix and the first newline; for
    // an error text "ketroconvert: P: R\nketroconvert: R\n" it is R, the final line repeats it,
    // and the text holds exactly two newlines.
    const std::string reason = result.err.substr(named.size(), result.err.find('\n') - named.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(result.err.ends_with("\nketroconvert: " + reason + "\n")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_TRUE(fs::is_empty(out));
}

// "--output-dir=..." after a file is taken as one more file name, not as an option, so the run
// fails.
TEST_F(ActionCommand, OptionsEndAtTheFirstFile) {
    // What a shell glob hands on when a folder holds a file named like an option.
    const fs::path source = picture("a.png");
    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    const auto result = action({"convert-to-png", source.string(), "--output-dir=" + elsewhere.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Neither the named folder nor the usual place beside the source (where a_2.png would be,
    // since a.png is taken) may get a result.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(scratch / "in/a_2.png"));
}

TEST_F(ActionCommand, AnOutputTooLargeForItsFormatIsRefusedFromTheHeader) {
    const fs::path out = scratch / "out";
    const fs::path wide = scratch / "in/wide.png";
    fs::create_directories(wide.parent_path());
    // A picture one pixel wider than WebP's 16383-pixel side, written straight through the
    // pipeline's PNG encoder so the program under test only has to read it.
    const Image image(16384, 1, 1, SampleType::uint8, AlphaMode::none);
    ConversionPipeline::encoderForFormat(OutputFormat::png)->encode(image, wide, EncodeSettings{});
    const auto result = action({"convert-to-webp", "--output-dir", out.string(), wide.string()});
    EXPECT_EQ(result.exitCode, 1);
    const std::string reason =
        "Too large for WebP: 16384 × 1 pixels, more than the 16383 pixels a side it can hold.";
    // The per-file line and the closing line carry the same reason, and no other text is written
    // to stderr.
    EXPECT_EQ(result.err,
              "ketroconvert: " + wide.string() + ": " + reason + "\nketroconvert: " + reason + "\n");
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ActionCommand, AStopSignalCancelsTheRunAndRemovesWhatItWrote) {
    // Eight 900x700 pictures encoded to AVIF keep the run busy long enough for a signal to arrive
    // while it works.
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) {
        inputs.push_back(picture("photo" + std::to_string(i) + ".png", "900x700").string());
    }
    // Each of the three stop signals gets its own run and its own output folder, named after the
    // signal's number.
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        const fs::path out = scratch / ("out" + std::to_string(signal));
        std::vector<std::string> arguments{"action", "convert-and-resize", "--format",  "avif", "--width",
                                           "800",    "--output-dir",       out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const pid_t pid = testing::startProgram(KETRO_APP_PATH, arguments,
                                                {.out = "/dev/null", .err = scratch / "stderr.txt"});
        ASSERT_GT(pid, 0);
        // The output folder is made once the signals are watched, before the first file.
        ASSERT_TRUE(waitForPath(out));
        ::kill(pid, signal);
        // The run must catch the signal and exit on its own with code 1; `exited` is false when
        // the signal's default action ended the process.
        const testing::ChildEnd end = testing::waitForChild(pid);
        ASSERT_TRUE(end.exited) << "signal " << signal << " ended the process";
        EXPECT_EQ(end.code, 1);
        EXPECT_EQ(testing::readText(scratch / "stderr.txt"), "ketroconvert: The conversion was cancelled.\n");
        // Whatever the run had written before the signal must be gone from its folder.
        EXPECT_EQ(ScratchFolder::entriesOf(out), std::vector<std::string>{}) << "signal " << signal;
    }
}

TEST_F(ActionCommand, AKilledRunLeavesNothingInItsOutputFolder) {
    std::vector<std::string> arguments{"action", "convert-and-resize", "--format", "avif", "--width",
                                       "800",    "--output-dir"};
    const fs::path out = scratch / "out";
    arguments.push_back(out.string());
    for (int i = 0; i < 4; ++i) {
        arguments.push_back(picture("photo" + std::to_string(i) + ".png", "900x700").string());
    }
    std::error_code error;
    // A probe for unnamed temporary files in this file system; without them a killed run could
    // leave a named partial file, so the test is skipped.
    if (!AtomicFile::create(scratch / "probe", error, TemporaryKind::unnamedOnly)) {
        GTEST_SKIP() << "this file system holds no unnamed files: " << error.message();
    }
    const pid_t pid =
        testing::startProgram(KETRO_APP_PATH, arguments, {.out = "/dev/null", .err = scratch / "stderr.txt"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForPath(out));
    // Killed while a result is being written or waits for its name.
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    // Waits until the run holds a file open in the output folder or a name has appeared there, so
    // the kill lands mid-write or while a finished result waits for its name.
    while (!holdsFileIn(pid, out) && ScratchFolder::entriesOf(out).empty() &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGKILL);
    // A nonzero signal shows that SIGKILL ended the process, not a normal finish that came first.
    ASSERT_NE(testing::waitForChild(pid).signal, 0);
    // Unnamed files vanish with the process, so a killed run leaves an empty folder.
    EXPECT_EQ(ScratchFolder::entriesOf(out), std::vector<std::string>{});
}

TEST_F(ActionCommand, ConvertsMoreFilesThanTheOpenFileLimit) {
    // A soft limit the program can raise, and one it cannot (the hard limit lowered too).
    const fs::path source = picture("p0.png", "16x12");
    std::vector<std::string> inputs;
    // p0.png is made once and p1..p99 are copies of it, giving 100 inputs, well past a limit of 64
    // open files.
    for (int i = 0; i < 100; ++i) {
        const fs::path input = scratch / ("in/p" + std::to_string(i) + ".png");
        if (i > 0) {
            fs::copy_file(source, input);
        }
        inputs.push_back(input.string());
    }
    // In bash "-Sn" lowers only the soft limit, while "-n" without -S or -H lowers soft and hard
    // together, leaving the program nothing to raise.
    for (const std::string limit : {"ulimit -Sn 64 &&", "ulimit -n 64 &&"}) {
        const fs::path out = scratch / "out";
        std::vector<std::string> arguments{"convert-to-jpeg", "--output-dir", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        arguments.insert(arguments.begin(), "action");
        const auto result = testing::runProgram(KETRO_APP_PATH, arguments, scratch.path(), limit);
        EXPECT_EQ(result.exitCode, 0) << limit << " " << result.err;
        // Both limits must still give all 100 results; p99.jpg is decoded to show it is whole, at
        // the source's 16x12.
        EXPECT_EQ(result.out, "Converted 100 images to JPEG\n") << limit;
        const std::vector<std::string> written = ScratchFolder::entriesOf(out);
        ASSERT_EQ(written.size(), 100u) << limit;
        EXPECT_EQ(written.front(), "p0.jpg");
        EXPECT_EQ(decodedSize(out / "p99.jpg"), (std::pair<std::uint32_t, std::uint32_t>{16, 12}));
        // Emptied so the second limit starts with no existing names; otherwise its results would
        // take suffixed names.
        fs::remove_all(out);
    }
}

// The run raises its soft limit on open files to the hard one (results waiting for their names hold
// files open). The files it writes cannot show that, since past a low limit the run names its
// results as they finish: the limit is read from the running program, which its last line holds
// at its end, written into a pipe the test has filled.
TEST_F(ActionCommand, RaisesItsOpenFileLimitForTheRun) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    constexpr rlim_t kLow = 64;
    // With a hard limit of 64 or less, lowering the soft limit to 64 and raising it again would
    // show nothing.
    if (own.rlim_max <= kLow) {
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    }
    const fs::path source = picture("p0.png", "16x12");
    const fs::path out = scratch / "out";
    const fs::path report = scratch / "report.fifo";
    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    // O_RDWR lets the FIFO open at once without another end open, and O_NONBLOCK lets the filling
    // loop stop instead of blocking once the pipe is full.
    const UniqueFd pipe(::open(report.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(pipe);
    std::array<char, 4096> block{};
    // Fills the pipe until a write fails; the program's final line then blocks until the test
    // reads, which keeps it alive for /proc/PID/limits to be read.
    while (::write(pipe.get(), block.data(), block.size()) > 0) {
    }

    rlimit low = own;
    low.rlim_cur = kLow;
    // The child inherits this lowered soft limit; the test's own limit is put back right after the
    // start.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const pid_t pid = testing::startProgram(
        KETRO_APP_PATH, {"action", "convert-to-jpeg", "--output-dir", out.string(), source.string()},
        {.out = report, .err = scratch / "stderr.txt"});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_GT(pid, 0);
    // The output folder is made after the limit is raised; the program cannot end before its
    // report is read.
    const bool started = waitForPath(out);
    const std::string limits = testing::readText("/proc/" + std::to_string(pid) + "/limits");
    std::string output;
    std::array<char, 4096> chunk{};
    std::optional<testing::ChildEnd> end;
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    while (!end && std::chrono::steady_clock::now() < giveUp) {
        // Drains the pipe without blocking: first the test's own filler bytes, then the program's
        // output, which is freed to finish.
        for (ssize_t got = 0; (got = ::read(pipe.get(), chunk.data(), chunk.size())) > 0;) {
            output.append(chunk.data(), static_cast<std::size_t>(got));
        }
        int status = 0;
        // WNOHANG lets the loop keep reading while the child runs; a blocking wait could stall
        // with the child stuck on a full pipe.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            end = testing::ChildEnd{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_TRUE(end) << "the program did not end";
    ASSERT_TRUE(started);
    EXPECT_TRUE(end->exited && end->code == 0) << testing::readText(scratch / "stderr.txt");
    // The output is the filler followed by the program's line; on failure only its last 40
    // characters are shown.
    EXPECT_TRUE(output.ends_with("Converted 1 image to JPEG\n"))
        << output.substr(output.size() > 40 ? output.size() - 40 : 0);

    const std::size_t line = limits.find("Max open files");
    ASSERT_NE(line, std::string::npos) << limits;
    // The "Max open files" line lists the soft limit, then the hard limit, then the units; the two
    // fields after the label are read.
    std::istringstream fields(limits.substr(line + std::string_view("Max open files").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << "soft limit " << soft << ", hard limit " << hard;
    // The hard limit was inherited unchanged, so a soft limit equal to it proves the program
    // raised its own.
    EXPECT_EQ(hard, std::to_string(own.rlim_max));
}

TEST_F(ActionCommand, ListsTheCatalogueAndAnswersZeroFiles) {
    auto result = action({"--list"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, actionListText());

    // With no files the run still succeeds and reports zero, naming JPEG for convert-images when
    // no format is given.
    result = action({"convert-images"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Converted 0 images to JPEG\n");
}

TEST_F(ActionCommand, UsageErrorsExitWithTwoAndTheUsage) {
    // A width given to optimize-for-web, an unknown action and no arguments at all are each usage
    // errors: exit code 2, nothing on stdout, the usage on stderr.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"optimize-for-web", "--width", "800"}, {"no-such-action"}, {}}) {
        const auto result = action(arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Usage: ketroconvert action"), std::string::npos) << result.err;
    }
}

TEST_F(ActionCommand, HelpPrintsTheUsageWhichTheManualPageListsInFull) {
    // Both spellings print the same usage text on stdout and exit with 0.
    for (const std::string flag : {"--help", "-h"}) {
        const auto result = action({flag});
        EXPECT_EQ(result.exitCode, 0) << flag;
        EXPECT_EQ(result.out, actionUsageText()) << flag;
        EXPECT_EQ(result.err, "") << flag;
    }

    const std::string page = testing::shellQuote(KETRO_APP_MANUAL_PATH);
    // -ww turns on every groff warning and -z throws away the formatted output, so with 2>&1 any
    // warning shows up as text.
    const auto warnings = testing::runShell("groff -man -Tutf8 -ww -z " + page + " 2>&1");
    EXPECT_EQ(warnings.exitCode, 0);
    EXPECT_EQ(warnings.out, "");
    // Words as the page sets them: runs of blanks as one, no line breaks, no hyphenation.
    const auto collapsed = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const char blank = c == '\n' ? ' ' : c;
            if (blank != ' ' || (!out.empty() && out.back() != ' ')) {
                out += blank;
            }
        }
        return out;
    };
    const std::string rendered =
        collapsed(testing::runShell("groff -man -rHY=0 -rLL=300n -Tascii -P-cbou " + page).out);
    const std::string section = rendered.substr(rendered.find("Options of ketroconvert action"));
    // Every option of the usage, its name and its whole description (over the lines that continue
    // it in the description's column), in the usage's order.
    std::vector<std::pair<std::string, std::string>> entries;  // name, description
    // The description column is taken once, from the first option line: the first non-blank after
    // the first double blank past the indent, so for "  --width N   Scale" it is where "Scale"
    // starts.
    std::size_t column = 0;
    std::istringstream usage(actionUsageText());
    for (std::string line; std::getline(usage, line);) {
        if (line.starts_with("  --")) {
            column = column != 0 ? column : line.find_first_not_of(' ', line.find("  ", 2));
            // The name runs from the indent to the first blank, such as "--width".
            entries.emplace_back(line.substr(2, line.find(' ', 2) - 2), line.substr(column));
        } else if (!entries.empty() && column != 0 && line.find_first_not_of(' ') == column) {
            entries.back().second += " " + line.substr(column);
        } else if (!line.empty() && line.front() == ' ' && line.find("--") == std::string::npos) {
            ADD_FAILURE() << "a usage line out of its column: " << line;
        }
    }
    std::size_t at = 0;
    int options = 0;
    for (const auto& [name, description] : entries) {
        ++options;
        // Each name is searched after the previous description, so the page must keep the usage's
        // order.
        const std::size_t named = section.find(name, at);
        ASSERT_NE(named, std::string::npos) << name;
        at = section.find(collapsed(description), named);
        EXPECT_NE(at, std::string::npos) << name << ": " << description;
        // After a missing description the search goes on from its name, so the later options are
        // still checked.
        at = at == std::string::npos ? named : at;
    }
    EXPECT_GE(options, 6);
}

TEST_F(ActionCommand, NeedsNoDisplay) {
    // A platform plugin that cannot start and no display at all: a GUI object created before the
    // dispatch would abort the process.
    const auto result = testing::runShell("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb " +
                                          testing::shellQuote(KETRO_APP_PATH) + " action --list");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("convert-images"), std::string::npos);
}

TEST_F(ActionCommand, ResolutionZeroWritesNoDensityInAnyFormat) {
    // The source states 300 dpi in its JFIF header and in its Exif (and so in the XMP made from
    // it); none of that may reach an output of resolution 0.
    const fs::path source = scratch / "in/dense.jpg";
    ASSERT_TRUE(testing::makePicture(source, "32x24", "-density 300 -units PixelsPerInch"));
    const auto tool = [](const std::string& command) { return testing::runShell(command).out; };
    ASSERT_EQ(testing::runShell("exiftool -q -overwrite_original -XResolution=300 -YResolution=300 "
                                "-ResolutionUnit=inches " +
                                testing::shellQuote(source.string()))
                  .exitCode,
              0);
    const std::string query =
        "exiftool -a -G1 -n -s -s -XResolution -YResolution -ResolutionUnit "
        "-PixelsPerUnitX -PixelsPerUnitY -PixelUnits ";
    // The source must really carry the density: JFIF unit 1 is dots per inch there, and IFD0 unit
    // 2 is inches in Exif.
    ASSERT_EQ(tool(query + testing::shellQuote(source.string())),
              "[JFIF] XResolution: 300\n[IFD0] XResolution: 300\n[JFIF] YResolution: 300\n"
              "[IFD0] YResolution: 300\n[JFIF] ResolutionUnit: 1\n[IFD0] ResolutionUnit: 2\n");
    // Every output format gets its own folder, so the one file written can be taken as the
    // folder's first entry.
    for (const std::string format : {"jpeg", "png", "tiff8", "tiff16", "heic", "webp", "avif"}) {
        const fs::path out = scratch / ("out-" + format);
        const auto result = action({"convert-images", "--dpi", "0", "--format", format, "--output-dir",
                                    out.string(), source.string()});
        ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
        const fs::path written = *fs::directory_iterator(out);
        // A JFIF header always has density fields: "no unit, 1:1" is its way of stating none.
        const std::string expected =
            format == "jpeg" ? "[JFIF] XResolution: 1\n[JFIF] YResolution: 1\n[JFIF] ResolutionUnit: 0\n"
                             : "";
        EXPECT_EQ(tool(query + testing::shellQuote(written.string())), expected) << format;
    }
}

TEST(DesktopEntry, ValidatesAndListsOneDesktopActionPerCatalogueEntry) {
    const std::string path = KETRO_DESKTOP_ENTRY_PATH;
    // Validation must pass with no output, not even warnings.
    const auto validation = testing::runShell("desktop-file-validate " + testing::shellQuote(path));
    EXPECT_EQ(validation.exitCode, 0);
    EXPECT_EQ(validation.out, "");
    const std::string text = testing::readAll(path);
    std::string actions = "Actions=";
    for (const ConversionActionInfo& info : conversionActions()) {
        actions += std::string(info.id) + ";";
        // Each catalogue entry needs its own group with name, icon and an Exec line that passes
        // the chosen files (%F) to its action.
        const std::string group = "[Desktop Action " + std::string(info.id) +
                                  "]\nName=" + std::string(info.shortTitle) +
                                  "\nIcon=" + std::string(info.iconName) + "\nExec=ketroconvert action " +
                                  std::string(info.id) + " %F\n";
        EXPECT_NE(text.find(group), std::string::npos) << group;
        EXPECT_NE(text.find(spokenPhrase(info) + ";"), std::string::npos);
    }
    // The Actions line lists every id, each followed by ";", in catalogue order, ending the line.
    EXPECT_NE(text.find(actions + "\n"), std::string::npos);
    // "Open With": the window takes the files, of every type the program reads.
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The main group is everything before the first action group.
    const std::string mainGroup = text.substr(0, text.find("[Desktop Action"));
    EXPECT_NE(mainGroup.find("\nExec=ketroconvert %F\n"), std::string::npos) << mainGroup;
    const std::size_t typesAt = mainGroup.find("\nMimeType=");
    ASSERT_NE(typesAt, std::string::npos) << mainGroup;
    // 10 is the length of "\nMimeType=", so `types` is the rest of that line.
    const std::string types =
        mainGroup.substr(typesAt + 10, mainGroup.find('\n', typesAt + 1) - typesAt - 10);
    const std::vector<fs::path> mimeFolders = sharedMimeFolders();
    for (const std::string& extension : acceptedInputExtensions()) {
        // The type the shared MIME database gives the extension, where it knows one.
        const std::string type = mimeTypeForExtension(extension, mimeFolders);
        // Extensions the MIME database does not know are not checked.
        if (!type.empty()) {
            // A leading ";" lets the first type match too; each type must be followed by ";".
            EXPECT_NE((";" + types).find(";" + type + ";"), std::string::npos) << extension << " " << type;
        }
    }
}

TEST(DesktopEntry, TheAppStreamMetainfoValidatesAndLaunchesTheEntry) {
    const std::string path = KETRO_METAINFO_PATH;
    // --no-net keeps validation from fetching anything over the network.
    const auto validation = testing::runShell("appstreamcli validate --no-net " + testing::shellQuote(path));
    EXPECT_EQ(validation.exitCode, 0) << validation.out;
    // The metainfo must launch the desktop entry by its file name.
    EXPECT_NE(
        testing::readAll(path).find("<launchable type=\"desktop-id\">" +
                                    fs::path(KETRO_DESKTOP_ENTRY_PATH).filename().string() + "</launchable>"),
        std::string::npos);
}

TEST(DesktopEntry, FileManagersOfferTheActionsOnImages) {
    // The KDE service menu: the same actions, on the same types.
    const std::string menu = testing::readAll(KETRO_SERVICE_MENU_PATH);
    // The service menu must begin with its Desktop Entry header and Service type, and its type
    // list with image/jpeg.
    ASSERT_TRUE(menu.starts_with("[Desktop Entry]\nType=Service\n")) << menu;
    EXPECT_NE(menu.find("\nMimeType=image/jpeg;"), std::string::npos) << menu;
    for (const ConversionActionInfo& info : conversionActions()) {
        const std::string exec = "Exec=ketroconvert action " + std::string(info.id) + " %F\n";
        EXPECT_NE(menu.find("[Desktop Action " + std::string(info.id) + "]\n"), std::string::npos) << info.id;
        EXPECT_NE(menu.find(exec), std::string::npos) << info.id;
        // Nemo: a file per action.
        const std::string nemo =
            testing::readAll(fs::path(KETRO_NEMO_ACTIONS_DIR) /
                             ("com.ketro.convert." + std::string(info.id) + ".nemo_action"));
        // Each Nemo file begins with its header, then the action's short title, then the same Exec
        // line as the service menu.
        EXPECT_TRUE(nemo.starts_with("[Nemo Action]\nName=" + std::string(info.shortTitle) + "\n" + exec))
            << nemo;
        // notnone offers the action only when at least one file is selected.
        EXPECT_NE(nemo.find("\nSelection=notnone\n"), std::string::npos) << nemo;
    }
}

}  // namespace
}  // namespace ketro
