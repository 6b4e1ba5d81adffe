#include "cli/cli_conversion.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "platform/system_topology.h"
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

/// Writes the report. At a terminal a file's "Converting NAME ... " shows as soon as the file is
/// next, and its result completes the line once known. Anywhere else (a pipe, a file) each line is
/// written whole, in one write(2), once its file is done, and the summary likewise: several
/// processes that share one output (xargs -P, GNU parallel, a job array's log) then never splice
/// one file's name onto another file's result. A pipe keeps each write of up to PIPE_BUF bytes
/// whole; a longer line still goes in one call.
class Report {
  public:
    explicit Report(std::FILE* out)
        : out_(out), descriptor_(::fileno(out)), terminal_(descriptor_ >= 0 && ::isatty(descriptor_) == 1) {}

    /// Starts a line with `text`.
    void begin(const std::string& text) {
        if (terminal_) {
            std::fwrite(text.data(), 1, text.size(), out_);
            std::fflush(out_);
        } else {
            pending_ = text;
        }
    }

    /// Completes the line begun with `text` (which ends with its newline).
    void complete(const std::string& text) {
        if (terminal_) {
            std::fwrite(text.data(), 1, text.size(), out_);
            std::fflush(out_);
        } else {
            pending_ += text;
            whole(pending_);
            pending_.clear();
        }
    }

    /// Writes `text` at once, in one write where `out` has a descriptor.
    void whole(const std::string& text) {
        std::fflush(out_);
        if (descriptor_ < 0) {
            std::fwrite(text.data(), 1, text.size(), out_);
            std::fflush(out_);
            return;
        }
        // A full write is one call; only a signal or a full disk leaves part of it for another.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t wrote = ::write(descriptor_, text.data() + done, text.size() - done);
            if (wrote < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;  // a closed or failing output: the files themselves are still converted
            }
            done += static_cast<std::size_t>(wrote);
        }
    }

  private:
    std::FILE* out_;
    int descriptor_;
    bool terminal_;
    std::string pending_;
};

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

WorkerChoice conversionWorkers(const char* override, std::size_t files) {
    const auto upTo = [files](std::int64_t workers) {
        return static_cast<int>(
            std::max<std::int64_t>(1, std::min(workers, static_cast<std::int64_t>(files))));
    };
    if (override == nullptr) {
        // A call with one file reads none of the machine's topology.
        return {files <= 1 ? 1 : upTo(workerCount()), {}};
    }
    const std::string_view text(override);
    const std::int64_t cpus = usableCpuCount({}, affinityCpus());
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    const bool whole = end == text.data() + text.size();
    std::int64_t used = 0;
    if (error == std::errc{} && whole && value >= 1 && value <= cpus) {
        return {upTo(value), {}};
    }
    if ((error == std::errc{} && whole && value > cpus) ||
        (error == std::errc::result_out_of_range && digitsOnly)) {
        used = cpus;
    } else {
        used = workerCount();
    }
    const std::string warning = "Warning: KETRO_WORKERS=" + printableText(text) +
                                " is not a whole number from 1 to " + std::to_string(cpus) +
                                " (the CPUs this process may use); using " + std::to_string(used) + ".\n";
    return {upTo(used), warning};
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
    Report report(out);
    bool lineOpen = false;  // "Converting NAME ... " begun, its result not yet
    for (std::size_t position = 0; position < run.files.size(); ++position) {
        const fs::path& file = run.files[position];
        const std::string converting = "Converting " + printableText(file.filename().string()) + " ... ";
        // After a stop, files that were never touched get no line; files that still finished or
        // failed are reported as usual.
        const bool stopping = shouldStop && shouldStop();
        if (!stopping) {
            report.begin(converting);
            lineOpen = true;
        }
        const FileResult result = parallel->take(position);
        if (result.outcome.cancelled) {
            if (lineOpen) {
                report.complete("\u2717  (cancelled)\n");
                lineOpen = false;
            }
            continue;
        }
        if (!lineOpen) {
            report.begin(converting);
        }
        lineOpen = false;
        if (result.outcome.output) {
            const std::int64_t outputBytes = fileSizeOrZero(*result.outcome.output);
            report.complete("\u2713  \u2192  " + printableText(result.outcome.output->filename().string()) +
                            formatSizeChange(result.sourceBytes, outputBytes) + "\n");
            ++converted;
        } else {
            report.complete("\u2717  (" + printableText(result.outcome.errorText.value_or("cancelled")) +
                            ")\n");
            ++failed;
        }
    }
    parallel.reset();
    report.whole(formatSummary(converted, static_cast<std::int64_t>(run.files.size()), failed) + "\n");
    return failed;
}

}  // namespace ketro::cli
