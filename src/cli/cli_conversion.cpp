#include "cli/cli_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/report_format.h"
#include "model/printable_text.h"
#include "platform/open_file_limit.h"
#include "platform/worker_count.h"
#include "processing/conversion_pipeline.h"
#include "processing/ordered_run.h"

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

/// Converts the files on the run's workers (OrderedRun; with one, on the caller's thread as their
/// results are asked for) and hands the results over in input order to the caller's thread, which
/// prints them.
class ParallelConversions final {
  public:
    ParallelConversions(const std::vector<fs::path>& files, const FileConversionSettings& settings,
                        ConversionPipeline& pipeline, int workers, const StopCheck& shouldStop,
                        const std::function<void(std::int64_t)>& beforeFile)
        : results_(files.size()),
          run_(static_cast<std::int64_t>(files.size()), options(pipeline, workers, shouldStop),
               steps(files, settings, pipeline, shouldStop, beforeFile)) {}
    ParallelConversions(const ParallelConversions&) = delete;
    ParallelConversions& operator=(const ParallelConversions&) = delete;

    /// The result of the file at `position`, waiting for it. Without workers (one file at a time),
    /// the files convert here as their results are asked for.
    FileResult take(std::size_t position) {
        while (!ready(position) && run_.convertNext()) {
        }
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return results_[position].has_value(); });
        FileResult result = std::move(*results_[position]);
        results_[position].reset();
        return result;
    }

  private:
    bool ready(std::size_t position) {
        const std::lock_guard lock(mutex_);
        return results_[position].has_value();
    }

    static OrderedRunOptions options(ConversionPipeline& pipeline, int workers, const StopCheck& shouldStop) {
        OrderedRunOptions options;
        options.reach = runReachFor(workers, spareFileDescriptors());
        options.pipeline = &pipeline;
        options.shouldStop = shouldStop;
        return options;
    }

    OrderedRunSteps steps(const std::vector<fs::path>& files, const FileConversionSettings& settings,
                          ConversionPipeline& pipeline, const StopCheck& shouldStop,
                          const std::function<void(std::int64_t)>& beforeFile) {
        OrderedRunSteps steps;
        steps.convert = [this, &files, &settings, &pipeline, &shouldStop,
                         &beforeFile](std::int64_t position) -> NamingStep {
            if (beforeFile) {
                beforeFile(position);
            }
            const fs::path& file = files[static_cast<std::size_t>(position)];
            ConvertedFile converted = convertFileForNaming(
                FileConversionJob{file, std::nullopt, position + 1, settings}, pipeline, shouldStop);
            return [this, position, sourceBytes = fileSizeOrZero(file), converted](bool stopped) mutable {
                deliver(position, FileResult{sourceBytes, converted.name(stopped)});
            };
        };
        steps.skipped = [this](std::int64_t position) {
            FileResult result;
            result.outcome.cancelled = true;
            deliver(position, std::move(result));
        };
        steps.failed = [this](std::int64_t position, const std::string& message) {
            FileResult result;
            result.outcome.errorText = message;
            deliver(position, std::move(result));
        };
        return steps;
    }

    void deliver(std::int64_t position, FileResult result) {
        {
            const std::lock_guard lock(mutex_);
            std::optional<FileResult>& slot = results_[static_cast<std::size_t>(position)];
            if (slot) {
                return;  // reported already (a failing report falls back to `failed`)
            }
            slot = std::move(result);
        }
        ready_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<FileResult>> results_;
    /// Declared last: its workers are joined before the results go.
    OrderedRun run_;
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

int conversionWorkers(const char* override, std::size_t files) {
    const auto upTo = [files](int workers) {
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(workers), files));
    };
    if (files <= 1) {
        return 1;
    }
    if (override != nullptr) {
        const std::string_view text(override);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= 64) {
            return upTo(value);
        }
    }
    return upTo(workerCount());
}

std::int64_t convertAll(const CommandLineOptions& options, const CommandLineRun& run,
                        ConversionPipeline& pipeline, std::FILE* out, const StopCheck& shouldStop,
                        const std::function<void(std::int64_t)>& beforeFile) {
    const FileConversionSettings settings = fileSettingsFor(options, run);
    std::int64_t converted = 0;
    std::int64_t failed = 0;
    const int workers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(pipeline.concurrentConversions()),
                                               std::max<std::size_t>(1, run.files.size())));
    std::optional<ParallelConversions> parallel;
    if (!run.files.empty()) {
        parallel.emplace(run.files, settings, pipeline, workers, shouldStop, beforeFile);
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
        const FileResult result = parallel->take(position);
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
