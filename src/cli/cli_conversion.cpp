#include "cli/cli_conversion.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/report_format.h"
#include "model/printable_text.h"
#include "platform/open_file_limit.h"
#include "platform/worker_count.h"
#include "processing/claim_sequencer.h"
#include "processing/conversion_pipeline.h"

namespace ketro::cli {

namespace fs = std::filesystem;

namespace {

std::int64_t fileSizeOrZero(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > static_cast<std::uintmax_t>(INT64_MAX)) {
        return 0;
    }
    return static_cast<std::int64_t>(size);
}

void write(std::FILE* out, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

/// What a worker hands back for one file.
struct FileResult {
    std::int64_t sourceBytes = 0;
    FileConversionOutcome outcome;
};

FileResult convertOne(const fs::path& file, std::int64_t position, const FileConversionSettings& settings,
                      ConversionPipeline& pipeline, ClaimSequencer* claimOrder, const StopCheck& shouldStop) {
    FileResult result;
    try {
        result.sourceBytes = fileSizeOrZero(file);
        FileConversionJob job{file, std::nullopt, position + 1, settings, {}};
        if (claimOrder != nullptr) {
            job.claimTurn = claimOrder->turnFor(position);
        }
        result.outcome = convertFile(job, pipeline, shouldStop);
    } catch (const std::bad_alloc&) {
        result.outcome = {};
        result.outcome.errorText = "Not enough memory to convert this image.";
    }
    if (claimOrder != nullptr) {
        claimOrder->finish(position);  // also when the job could not even be made
    }
    return result;
}

/// How many positions past the last one named a worker may start: each converted file holds an
/// open file until it is named, and the descriptors must last (half of those spare, at least a
/// few per worker).
std::int64_t lookAheadFor(int workers) {
    constexpr std::size_t kReserve = 64;
    const std::int64_t least = 4 * static_cast<std::int64_t>(workers);
    const std::optional<std::size_t> spare = spareFileDescriptors();
    if (!spare || *spare <= kReserve) {
        return least;
    }
    return std::clamp<std::int64_t>(static_cast<std::int64_t>((*spare - kReserve) / 2), least, 4096);
}

/// Converts the files on up to `workers` threads and hands the results over in input order. The
/// outputs take their names in input order without holding up the threads: a worker hands its
/// converted file over (convertFileInTurn) and starts another. Of the files not yet started within
/// a look-ahead past the last named one, the largest starts first, so that the longest conversions
/// do not come last and leave CPUs idle.
class ParallelConversions final {
  public:
    ParallelConversions(const std::vector<fs::path>& files, const FileConversionSettings& settings,
                        ConversionPipeline& pipeline, int workers, const StopCheck& shouldStop)
        : files_(files),
          settings_(settings),
          pipeline_(pipeline),
          shouldStop_(shouldStop),
          lookAhead_(lookAheadFor(workers)),
          expected_(pipeline, static_cast<std::int64_t>(files.size())),
          sizes_(files.size()),
          started_(files.size(), false),
          results_(files.size()) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            sizes_[i] = fileSizeOrZero(files[i]);
        }
        for (int i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the caller's thread converts when there are none
            }
        }
    }
    ~ParallelConversions() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::jthread& thread : threads_) {
            thread.join();
        }
    }
    ParallelConversions(const ParallelConversions&) = delete;
    ParallelConversions& operator=(const ParallelConversions&) = delete;

    /// The result of the file at `position`, waiting for it.
    FileResult take(std::size_t position) {
        if (threads_.empty()) {
            FileResult result = convertOne(files_[position], static_cast<std::int64_t>(position), settings_,
                                           pipeline_, &claimOrder_, shouldStop_);
            expected_.fileDone();
            return result;
        }
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[position].has_value(); });
        FileResult result = std::move(*results_[position]);
        results_[position].reset();
        return result;
    }

  private:
    /// The next file to start, waiting while the look-ahead is used up; none when every file is
    /// started or the run is closing.
    std::optional<std::size_t> nextToStart() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (firstUnstarted_ < files_.size() && started_[firstUnstarted_]) {
                ++firstUnstarted_;
            }
            if (closing_ || firstUnstarted_ >= files_.size()) {
                return std::nullopt;
            }
            const std::size_t end =
                std::min(files_.size(), delivered_ + static_cast<std::size_t>(lookAhead_));
            std::optional<std::size_t> largest;
            for (std::size_t i = firstUnstarted_; i < end; ++i) {
                if (!started_[i] && (!largest || sizes_[i] > sizes_[*largest])) {
                    largest = i;
                }
            }
            if (largest) {
                started_[*largest] = true;
                return largest;
            }
            ready_.wait(lock);  // every file in reach is started: wait for results
        }
    }

    void work() {
        while (const std::optional<std::size_t> next = nextToStart()) {
            const std::size_t position = *next;
            const std::int64_t sourceBytes = sizes_[position];
            convertFileInTurn(
                FileConversionJob{
                    files_[position], std::nullopt, static_cast<std::int64_t>(position) + 1, settings_, {}},
                pipeline_, claimOrder_, static_cast<std::int64_t>(position),
                [this, position, sourceBytes](FileConversionOutcome outcome) {
                    {
                        const std::lock_guard lock(mutex_);
                        results_[position] = FileResult{sourceBytes, std::move(outcome)};
                        // Results arrive in input order (they pass through the claim turns).
                        delivered_ = std::max(delivered_, position + 1);
                    }
                    ready_.notify_all();
                },
                shouldStop_);
            expected_.fileDone();
        }
    }

    const std::vector<fs::path>& files_;
    const FileConversionSettings& settings_;
    ConversionPipeline& pipeline_;
    const StopCheck& shouldStop_;
    const std::int64_t lookAhead_;
    /// The files whose conversion is not over yet, for the threads' share of each.
    ConversionPipeline::ExpectedConversions expected_;
    ClaimSequencer claimOrder_;
    std::mutex mutex_;
    std::condition_variable ready_;
    /// Each file's size: what "largest" means when choosing the next file.
    std::vector<std::int64_t> sizes_;
    std::vector<bool> started_;
    /// Every file before this one is started.
    std::size_t firstUnstarted_ = 0;
    /// Every file before this one has its result (its output named, or its failure known).
    std::size_t delivered_ = 0;
    bool closing_ = false;
    std::vector<std::optional<FileResult>> results_;
    std::vector<std::jthread> threads_;
};

}  // namespace

FileConversionSettings fileSettingsFor(const CommandLineOptions& options, const CommandLineRun& run) {
    std::optional<ChosenProfile> cmykProfile;
    if (run.cmykProfileData) {
        cmykProfile = ChosenProfile{run.cmykProfileData, options.cmykProfilePath.value_or("")};
    }
    std::optional<ChosenProfile> rgbProfile;
    if (run.rgbProfileData) {
        rgbProfile = ChosenProfile{run.rgbProfileData, options.rgbProfilePath.value_or("")};
    }
    return resolveFileSettings(run.settings, "{original}", std::move(cmykProfile), std::move(rgbProfile));
}

int conversionWorkers(const char* override) {
    if (override != nullptr) {
        const std::string_view text(override);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= 64) {
            return value;
        }
    }
    return workerCount();
}

std::int64_t convertAll(const CommandLineOptions& options, const CommandLineRun& run,
                        ConversionPipeline& pipeline, std::FILE* out, const StopCheck& shouldStop) {
    const FileConversionSettings settings = fileSettingsFor(options, run);
    std::int64_t converted = 0;
    std::int64_t failed = 0;
    const int workers = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(pipeline.concurrentConversions()), run.files.size()));
    std::optional<ParallelConversions> parallel;
    if (workers > 1) {
        parallel.emplace(run.files, settings, pipeline, workers, shouldStop);
    }
    bool lineOpen = false;  // "Converting NAME ... " written, its result not yet
    for (std::size_t position = 0; position < run.files.size(); ++position) {
        const fs::path& file = run.files[position];
        const std::string converting = "Converting " + printableText(file.filename().string()) + " ... ";
        // After a stop, files that were never touched get no line; files that still finished or
        // failed are reported as usual.
        const bool stopping = shouldStop && shouldStop();
        if (!stopping) {
            write(out, converting);
            std::fflush(out);
            lineOpen = true;
        }
        const FileResult result = parallel ? parallel->take(position)
                                           : convertOne(file, static_cast<std::int64_t>(position), settings,
                                                        pipeline, nullptr, shouldStop);
        if (result.outcome.cancelled) {
            if (lineOpen) {
                write(out, "\u2717  (cancelled)\n");
                lineOpen = false;
            }
            continue;
        }
        if (!lineOpen) {
            write(out, converting);
        }
        lineOpen = false;
        if (result.outcome.output) {
            const std::int64_t outputBytes = fileSizeOrZero(*result.outcome.output);
            write(out, "\u2713  \u2192  " + printableText(result.outcome.output->filename().string()) +
                           formatSizeChange(result.sourceBytes, outputBytes) + "\n");
            ++converted;
        } else {
            write(out, "\u2717  (" + printableText(result.outcome.errorText.value_or("cancelled")) + ")\n");
            ++failed;
        }
        std::fflush(out);
    }
    parallel.reset();
    write(out, formatSummary(converted, static_cast<std::int64_t>(run.files.size()), failed) + "\n");
    std::fflush(out);
    return failed;
}

}  // namespace ketro::cli
