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

/// Converts the files on up to `workers` threads in input order and hands the results over in
/// input order.
class ParallelConversions final {
  public:
    ParallelConversions(const std::vector<fs::path>& files, const FileConversionSettings& settings,
                        ConversionPipeline& pipeline, int workers, const StopCheck& shouldStop)
        : files_(files),
          settings_(settings),
          pipeline_(pipeline),
          shouldStop_(shouldStop),
          results_(files.size()) {
        for (int i = 0; i < workers; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer workers; the caller's thread converts when there are none
            }
        }
    }
    ~ParallelConversions() {
        next_.store(files_.size());
        for (std::jthread& thread : threads_) {
            thread.join();
        }
    }
    ParallelConversions(const ParallelConversions&) = delete;
    ParallelConversions& operator=(const ParallelConversions&) = delete;

    /// The result of the file at `position`, waiting for it.
    FileResult take(std::size_t position) {
        if (threads_.empty()) {
            return convertOne(files_[position], static_cast<std::int64_t>(position), settings_, pipeline_,
                              &claimOrder_, shouldStop_);
        }
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[position].has_value(); });
        FileResult result = std::move(*results_[position]);
        results_[position].reset();
        return result;
    }

  private:
    void work() {
        for (;;) {
            const std::size_t position = next_.fetch_add(1);
            if (position >= files_.size()) {
                return;
            }
            FileResult result = convertOne(files_[position], static_cast<std::int64_t>(position), settings_,
                                           pipeline_, &claimOrder_, shouldStop_);
            {
                const std::lock_guard lock(mutex_);
                results_[position] = std::move(result);
            }
            ready_.notify_all();
        }
    }

    const std::vector<fs::path>& files_;
    const FileConversionSettings& settings_;
    ConversionPipeline& pipeline_;
    const StopCheck& shouldStop_;
    ClaimSequencer claimOrder_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable ready_;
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
