// Faults while an output is written: a write that fails (a full disk, an I/O error) or an
// allocation that fails at any step of any encoder or of the claim must fail that file with a
// line of its own and leave nothing in the output folder, neither under a final name nor as a
// temporary, and no memory behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codecs/core/color_space.h"
#include "codecs/tiff/tiff_processor.h"
#include "failing_allocations.h"
#include "picture_fixtures.h"
#include "platform/write_fault_injection.h"
#include "processing/conversion_pipeline.h"
#include "processing/file_conversion.h"
#include "support/child_process.h"

namespace ketro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

struct WriteCase {
    const char* name;
    OutputFormat format;
    /// Adds an edited author, which makes TIFF outputs take a metadata rewrite after the encoder.
    bool withAuthor = false;
    /// The lossless JPEG recompression: a failure there falls back to the ordinary conversion.
    bool losslessShortcut = false;
    /// The codec library does not survive a failed allocation in-process: Debian's x265 goes on
    /// after failing to allocate its scaling lists and crashes on an encoder thread; libavif (0.11)
    /// calls abort() when an allocation fails; libjxl (0.7) stops on an assertion (SIGILL) when
    /// LittleCMS cannot allocate while it checks the colour profile, and a failed allocation in its
    /// JPEG recompression unwinds through its frames and leaks what it held (2.6 MB each time);
    /// libaom and libjxl also crash at some points. Each failed allocation then runs in a child
    /// process: whether the file fails with its line or the library ends the process, nothing may be
    /// left in the output folder.
    bool libraryFailsWithoutMemory = false;
    /// The encoder runs its library on a thread of its own, which the allocations counted and
    /// failed follow (the threads the library starts there are left out, as on the caller's).
    bool encodesOnAThreadOfItsOwn = false;
};

const WriteCase kCases[] = {
    {"jpeg", OutputFormat::jpeg},
    {"png", OutputFormat::png},
    {"tiff8", OutputFormat::tiff8, true},
    {"tiff16", OutputFormat::tiff16, true},
    {"heic", OutputFormat::heic, false, false, true, true},
    {"webp", OutputFormat::webp, true},
    {"avif", OutputFormat::avif, false, false, true},
    {"jxl", OutputFormat::jxl, false, false, true},
    {"jxl_lossless_jpeg", OutputFormat::jxl, false, true, true},
};

const char* stepName(WriteStep step) {
    switch (step) {
        case WriteStep::create:
            return "create";
        case WriteStep::write:
            return "write";
        case WriteStep::flush:
            return "flush";
        case WriteStep::name:
            return "name";
    }
    return "?";
}

class WriteFaults : public ::testing::TestWithParam<WriteCase> {
  protected:
    void SetUp() override {
        source_ = folder_ / "in" / "photo.jpg";
        ASSERT_TRUE(testing::makePicture(source_, "48x32", "-quality 90"));
        fs::create_directories(output());
        job_ = job();
    }

    [[nodiscard]] fs::path output() const { return folder_ / "out"; }

    [[nodiscard]] FileConversionJob job() const {
        FileConversionJob job;
        job.source = source_;
        job.settings.output.format = GetParam().format;
        job.settings.output.outputFolder = output();
        job.settings.output.lossless = GetParam().losslessShortcut;
        if (GetParam().withAuthor) {
            job.settings.output.metadata.author = "Ann";
        }
        return job;
    }

    /// Converts the prepared job (made before any fault is armed, so that only the conversion meets it).
    FileConversionOutcome convert() { return convertFile(job_, pipeline_, {}); }

    /// The threads whose allocations count with the test's.
    [[nodiscard]] static testing::StartedThreads counted() {
        return GetParam().encodesOnAThreadOfItsOwn ? testing::StartedThreads::countToo
                                                   : testing::StartedThreads::leftOut;
    }

    /// What the folder holds after a run: nothing after a failure, only the output after a success.
    void expectCleanOutcome(const FileConversionOutcome& outcome, const std::string& what) {
        const auto entries = ScratchFolder::entriesOf(output());
        if (outcome.output) {
            EXPECT_EQ(entries, std::vector<std::string>{outcome.output->filename().string()}) << what;
            fs::remove(*outcome.output);
        } else {
            ASSERT_TRUE(outcome.errorText.has_value()) << what;
            EXPECT_FALSE(outcome.errorText->empty()) << what;
            EXPECT_TRUE(entries.empty()) << what << ": " << (entries.empty() ? "" : entries.front());
        }
    }

    /// Fails each allocation of `points` (of `total` in a clean run that writes `finalName`) in a
    /// child process of its own, which the codec library may end. What the user sees must be
    /// clean either way: the converted file alone under its final name, or the file failed with
    /// a line of its own (or the process ended by the library) and nothing in the output folder.
    void expectCleanEndsInChildren(const std::vector<std::uint64_t>& points, std::uint64_t total,
                                   const std::string& finalName) {
        // The child's exit codes.
        constexpr int kConverted = 0;
        constexpr int kFailedWithLine = 1;
        constexpr int kFailedSilently = 2;
        int failedFiles = 0;
        for (const std::uint64_t point : points) {
            const std::string what = "allocation " + std::to_string(point) + " of " + std::to_string(total);
            const testing::ChildEnd end = testing::runInChildProcess([&] {
                const testing::FailingAllocations failing(point, counted());
                const FileConversionOutcome outcome = convert();
                if (outcome.output) {
                    return kConverted;
                }
                return outcome.errorText && !outcome.errorText->empty() ? kFailedWithLine : kFailedSilently;
            });
            ASSERT_FALSE(end.lost) << what << ": " << std::strerror(errno);
            const auto entries = ScratchFolder::entriesOf(output());
            if (end.exited && end.code == kConverted) {
                EXPECT_EQ(entries, std::vector<std::string>{finalName}) << what;
            } else {
                ++failedFiles;
                if (end.exited) {
                    EXPECT_EQ(end.code, kFailedWithLine)
                        << what
                        << (end.code == testing::kChildThrew ? ": an exception escaped the conversion"
                                                             : ": the file failed without a line of its own");
                } else {
                    EXPECT_NE(end.signal, SIGALRM) << what << ": the conversion hung";
                    EXPECT_NE(end.signal, 0) << what;
                }
                EXPECT_TRUE(entries.empty()) << what << ": " << (entries.empty() ? "" : entries.front());
            }
            for (const std::string& name : entries) {
                fs::remove(output() / name);
            }
        }
        EXPECT_GT(failedFiles, 0) << "no failed allocation reached the conversion";
    }

    ScratchFolder folder_;
    fs::path source_;
    FileConversionJob job_;
    ConversionPipeline pipeline_{1};
};

TEST_P(WriteFaults, AFailedWriteAtAnyStepLeavesNothingAndFailsTheFile) {
    // Both ways an output is written: unnamed until its claim, and (where the file system has no
    // unnamed files, played here by refusing the first creation) a hidden file renamed by the claim.
    for (const bool unnamed : {true, false}) {
        const std::string mode = unnamed ? "unnamed: " : "hidden: ";
        // The creation of the output's own file, refused in the hidden mode.
        const auto refusedFirst = [unnamed](std::size_t index) { return !unnamed && index == 0; };

        // A clean run gives the steps, in order.
        std::vector<WriteStep> steps;
        {
            const WriteFaultInjection record([&](WriteStep step) {
                steps.push_back(step);
                return refusedFirst(steps.size() - 1) ? EOPNOTSUPP : 0;
            });
            const auto outcome = convert();
            ASSERT_TRUE(outcome.output) << mode << outcome.errorText.value_or("");
            ASSERT_EQ(ScratchFolder::entriesOf(output()).size(), 1U);
            fs::remove(*outcome.output);
        }
        ASSERT_GT(steps.size(), 3U) << mode;
        EXPECT_EQ(steps.front(), WriteStep::create) << mode;
        EXPECT_EQ(steps.back(), WriteStep::name) << mode << "the claim names the finished file last";

        for (const int fault : {ENOSPC, EIO}) {
            for (std::size_t at = refusedFirst(0) ? 1 : 0; at < steps.size(); ++at) {
                const std::string what =
                    mode + stepName(steps[at]) + " #" + std::to_string(at) + " " + std::strerror(fault);
                std::size_t seen = 0;
                bool namedNothingBeforeTheClaim = true;
                FileConversionOutcome outcome;
                {
                    const WriteFaultInjection inject([&](WriteStep step) {
                        const std::size_t index = seen++;
                        if (step == WriteStep::name && index + 1 == steps.size()) {
                            // The last step is the claim: until now the output had no name.
                            namedNothingBeforeTheClaim = ScratchFolder::entriesOf(output()).empty();
                        }
                        return refusedFirst(index) ? EOPNOTSUPP : index == at ? fault : 0;
                    });
                    outcome = convert();
                }
                if (unnamed && at > 0) {
                    EXPECT_TRUE(namedNothingBeforeTheClaim) << what;
                }
                // Nothing retries a failed write, except that an unnamed output that cannot be
                // made falls back to a hidden one, and the lossless recompression to the
                // ordinary conversion.
                if (!GetParam().losslessShortcut && !(unnamed && at == 0)) {
                    EXPECT_FALSE(outcome.output.has_value()) << what;
                }
                expectCleanOutcome(outcome, what);
            }
        }
    }
}

/// How a failed write of each encoder's own file begins: its own text, before the system's reason.
std::vector<std::string> encoderWriteTexts(OutputFormat format) {
    switch (format) {
        case OutputFormat::jpeg:
            return {"JPEG: failed to write file"};
        case OutputFormat::png:
            return {"PNG finalize failed"};
        case OutputFormat::tiff8:
        case OutputFormat::tiff16:
            // libtiff writes the header when it opens the file, then the strips and the directory;
            // the edited metadata is merged in by a rewrite.
            return {"Cannot create TIFF: output: Error writing TIFF header",
                    "Cannot write TIFF: TIFFAppendToStrip: Write error at scanline",
                    "Cannot write TIFF: ", "Cannot write the TIFF metadata"};
        case OutputFormat::heic:
            return {"HEIC finalize failed"};
        case OutputFormat::webp:
            return {"The file couldn\u2019t be saved"};
        case OutputFormat::avif:
            return {"Failed to write AVIF file"};
        case OutputFormat::jxl:
            return {"JXL: failed to write file"};
    }
    return {};
}

// A full disk (or an I/O error) is named as the cause: whichever write step fails, the file's line
// keeps the failed step's own text first and ends with the system's reason.
TEST_P(WriteFaults, AFailedWriteEndsWithTheSystemsReason) {
    if (GetParam().losslessShortcut) {
        GTEST_SKIP() << "a failed recompression falls back to the ordinary conversion";
    }
    std::vector<WriteStep> steps;
    {
        const WriteFaultInjection record([&](WriteStep step) {
            steps.push_back(step);
            return 0;
        });
        const auto outcome = convert();
        ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
        fs::remove(*outcome.output);
    }
    const std::vector<std::string> ownTexts = encoderWriteTexts(GetParam().format);
    const std::string reason = ": No space left on device";
    // Step 0 makes the output's unnamed file, which falls back to a hidden one.
    for (std::size_t at = 1; at < steps.size(); ++at) {
        const std::string what = std::string(stepName(steps[at])) + " #" + std::to_string(at);
        std::size_t seen = 0;
        FileConversionOutcome outcome;
        {
            const WriteFaultInjection inject([&](WriteStep) { return seen++ == at ? ENOSPC : 0; });
            outcome = convert();
        }
        ASSERT_FALSE(outcome.output) << what;
        const std::string line = outcome.errorText.value_or("");
        EXPECT_TRUE(line.size() > reason.size() && line.ends_with(reason)) << what << ": " << line;
        if (steps[at] == WriteStep::write) {
            EXPECT_TRUE(std::any_of(ownTexts.begin(), ownTexts.end(),
                                    [&](const std::string& own) { return line.starts_with(own); }))
                << what << ": " << line;
        }
    }
    // The one line the user meets most: the encoder's bytes refused by a full disk.
    if (GetParam().format != OutputFormat::tiff8 && GetParam().format != OutputFormat::tiff16) {
        std::size_t seen = 0;
        const WriteFaultInjection inject(
            [&](WriteStep step) { return step == WriteStep::write && seen++ == 0 ? ENOSPC : 0; });
        EXPECT_EQ(convert().errorText.value_or(""), ownTexts.front() + ": No space left on device");
    }
}

// Where the output folder takes no unnamed file (a read-only folder or mount, FUSE, NFS, vfat, or no
// descriptor left), the encoder writes a hidden file that the claim renames. A failed write there
// names the output the user asked for or no file, never that hidden file: neither when the folder
// refuses every new file (as a read-only one does; permission bits do not bind root, so the refusal
// is injected) nor when any later step fails.
TEST_P(WriteFaults, AFailedWriteNeverNamesTheHiddenTemporary) {
    const auto hiddenName = [](const std::string& line) { return line.find(".ketro-") != std::string::npos; };
    {
        const WriteFaultInjection readOnly(
            [](WriteStep step) { return step == WriteStep::create ? EACCES : 0; });
        const FileConversionOutcome outcome = convert();
        ASSERT_FALSE(outcome.output);
        const std::string line = outcome.errorText.value_or("");
        EXPECT_TRUE(line.ends_with(": Permission denied")) << line;
        EXPECT_FALSE(hiddenName(line)) << line;
        if (GetParam().format == OutputFormat::webp) {
            EXPECT_EQ(line, "The file couldn\u2019t be saved: Permission denied");
        }
    }
    std::size_t steps = 0;
    {
        const WriteFaultInjection record([&](WriteStep) { return steps++ == 0 ? EACCES : 0; });
        const auto outcome = convert();
        ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
        fs::remove(*outcome.output);
    }
    for (std::size_t at = 1; at < steps; ++at) {
        std::size_t seen = 0;
        FileConversionOutcome outcome;
        {
            const WriteFaultInjection inject([&](WriteStep) {
                const std::size_t index = seen++;
                return index == 0 ? EACCES : index == at ? EIO : 0;
            });
            outcome = convert();
        }
        EXPECT_FALSE(hiddenName(outcome.errorText.value_or("")))
            << "step #" << at << ": " << *outcome.errorText;
        expectCleanOutcome(outcome, "step #" + std::to_string(at));
    }
}

TEST_P(WriteFaults, AFailedAllocationLeavesNothingAndNoMemoryBehind) {
    if (!testing::canFailAllocations()) {
        GTEST_SKIP() << "the sanitizers own the allocator here";
    }
    // Warm up (one-time set-ups of the libraries), then count the allocations of a clean run.
    for (int i = 0; i < 2; ++i) {
        const auto outcome = convert();
        ASSERT_TRUE(outcome.output) << outcome.errorText.value_or("");
        fs::remove(*outcome.output);
    }
    std::uint64_t total = 0;
    std::string finalName;
    {
        const testing::FailingAllocations counting(0, counted());
        const auto outcome = convert();
        total = counting.count();
        ASSERT_TRUE(outcome.output);
        finalName = outcome.output->filename().string();
        fs::remove(*outcome.output);
    }
    ASSERT_GT(total, 10U);

    // The first allocations, then points spread over the whole conversion, the encoder and the
    // claim at its end included.
    std::vector<std::uint64_t> points{1, 2, 3, 5, 8};
    constexpr std::uint64_t kSpread = 40;
    for (std::uint64_t i = 1; i <= kSpread; ++i) {
        points.push_back(std::max<std::uint64_t>(1, total * i / kSpread));
    }
    if (GetParam().libraryFailsWithoutMemory) {
        expectCleanEndsInChildren(points, total, finalName);
        return;
    }
    const std::int64_t before = testing::liveHeapBytes();
    for (const std::uint64_t point : points) {
        const std::string what = "allocation " + std::to_string(point) + " of " + std::to_string(total);
        FileConversionOutcome outcome;
        {
            const testing::FailingAllocations failing(point, counted());
            outcome = convert();
        }
        expectCleanOutcome(outcome, what);
    }
    // Memory the libraries keep between calls (pools, caches) stays well under this.
    constexpr std::int64_t kSlack = 1 << 20;
    EXPECT_LT(testing::liveHeapBytes() - before, kSlack);
}

// libtiff drops its whole tag table when it cannot grow it for a codec's tags; whichever
// allocation of the TIFF writer fails, the write fails with nothing at the destination, and the
// process never crashes.
TEST(TIFFWriteFaults, EveryFailedAllocationFailsTheWriteCleanly) {
    if (!testing::canFailAllocations()) {
        GTEST_SKIP() << "the sanitizers own the allocator here";
    }
    const ScratchFolder folder;
    const fs::path destination = folder / "out.tif";
    const auto icc = ColorSpace::displayP3()->iccData();
    const TIFFTextTags text{"(c) Ann", "Ann", "A test"};
    for (const std::uint16_t compression : {TIFFCompressionCode::forRGB(TIFFCompression::lzw),
                                            TIFFCompressionCode::forRGB(TIFFCompression::zip),
                                            TIFFCompressionCode::forRGB(TIFFCompression::none)}) {
        for (const bool sixteenBit : {false, true}) {
            const Image image(9, 5, 3, sixteenBit ? SampleType::uint16 : SampleType::uint8, AlphaMode::none);
            const auto write = [&] {
                return sixteenBit ? TIFFProcessor::write16bitImage(image, destination, compression, 300.0f,
                                                                   icc, text)
                                  : TIFFProcessor::write8bitImage(image, destination, compression, 300.0f,
                                                                  icc, text);
            };
            std::uint64_t total = 0;
            {
                const testing::FailingAllocations counting(0);
                ASSERT_FALSE(write().has_value());
                total = counting.count();
            }
            fs::remove(destination);
            ASSERT_GT(total, 5U);
            for (std::uint64_t point = 1; point <= total; ++point) {
                bool failed = false;
                {
                    const testing::FailingAllocations failing(point);
                    try {
                        failed = write().has_value();
                    } catch (const std::bad_alloc&) {
                        failed = true;  // our own allocations throw; the caller reports it
                    }
                }
                const std::string what = "compression " + std::to_string(compression) +
                                         (sixteenBit ? ", 16-bit" : ", 8-bit") + ", allocation " +
                                         std::to_string(point) + " of " + std::to_string(total);
                EXPECT_EQ(fs::exists(destination), !failed) << what;
                fs::remove(destination);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEncoder, WriteFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriteCase>& param) { return param.param.name; });

}  // namespace
}  // namespace ketro
