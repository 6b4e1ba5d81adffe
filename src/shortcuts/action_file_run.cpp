#include "shortcuts/action_file_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "codecs/core/conversion_error.h"
#include "platform/atomic_file.h"
#include "platform/open_file_limit.h"
#include "platform/own_folder.h"
#include "platform/private_temporary_name.h"
#include "processing/conversion_pipeline.h"
#include "processing/descriptor_budget.h"
#include "processing/ordered_run.h"
#include "processing/output_location.h"
#include "shortcuts/private_folder.h"

namespace ketro {

namespace fs = std::filesystem;

namespace {

fs::path destinationFor(const fs::path& input, const std::optional<fs::path>& outputFolder) {
    if (outputFolder) {
        return *outputFolder;
    }
    fs::path parent = input.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

/// Whether the file system of `folder` holds files without a name (so results can wait there
/// unnamed and a killed run leaves nothing).
bool holdsUnnamedFiles(const fs::path& folder) {
    std::error_code error;
    return AtomicFile::create(folder / "probe", error, TemporaryKind::unnamedOnly).has_value();
}

/// How one run spends the descriptors it leased: its reach (few converted files run ahead of the
/// names, two per worker at most: the results wait anyway) and the open files its waiting results
/// may hold, which is the rest. An unknown lease: a worker's reach and no waiting results (each
/// result then takes its name as soon as it is converted).
struct RunDescriptors {
    RunReach reach;
    std::size_t waitingResults = 0;
};

RunDescriptors spendLease(int workers, std::optional<std::size_t> leased) {
    RunDescriptors spent;
    spent.reach = runReachWithin(workers, leased);
    spent.reach.waiting =
        std::min(spent.reach.waiting / 2, 2 * static_cast<std::size_t>(spent.reach.workers));
    if (leased) {
        const std::size_t reach =
            static_cast<std::size_t>(spent.reach.workers) * kDescriptorsPerConversion + spent.reach.waiting;
        spent.waitingResults = *leased - std::min(*leased, reach);
    }
    return spent;
}

/// Final names claimed so far; removed again unless the whole run succeeds. Only the files the run
/// named are removed: each is known by its identity, read as soon as the claim named it, and
/// anything that took its name since stays.
class ClaimedResults final {
  public:
    ClaimedResults() = default;
    ClaimedResults(const ClaimedResults&) = delete;
    ClaimedResults& operator=(const ClaimedResults&) = delete;
    ~ClaimedResults() {
        for (const Claimed& claimed : claimed_) {
            if (claimed.made) {
                removeMadeFile(claimed.path, *claimed.made);
            }
        }
    }
    void add(fs::path path) {
        struct stat status {};
        std::optional<FileIdentity> made;
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            made = FileIdentity{status.st_dev, status.st_ino};
        }
        claimed_.push_back({std::move(path), made});
    }
    /// Keeps the files and hands their paths over.
    [[nodiscard]] std::vector<fs::path> commit() {
        std::vector<fs::path> paths;
        paths.reserve(claimed_.size());
        for (Claimed& claimed : claimed_) {
            paths.push_back(std::move(claimed.path));
        }
        claimed_.clear();
        return paths;
    }

  private:
    struct Claimed {
        fs::path path;
        std::optional<FileIdentity> made;
    };
    std::vector<Claimed> claimed_;
};

/// The results of one run until they take their final names, in input order. Each waits unnamed in
/// its destination where the file system allows, else in a locked private staging folder there.
/// An unnamed result and a staging folder each hold an open file; once the run's descriptor budget
/// is spent, the waiting results take their final names and every later result takes its name as
/// soon as it is converted, so a run of any size keeps to the open-file limit. Names are claimed in
/// input order either way; claimed names are removed again unless the run succeeds.
class WaitingResults final {
  public:
    explicit WaitingResults(std::size_t descriptorBudget) : budget_(descriptorBudget) {}

    /// The folder the next result for `destination` is converted into. Before the first result
    /// into a destination, what earlier runs abandoned there is swept. Throws ConversionError
    /// when no staging folder can be made.
    [[nodiscard]] fs::path folderFor(const fs::path& destination) {
        auto known = destinations_.find(destination);
        if (known != destinations_.end()) {
            return known->second ? known->second->path() : destination;
        }
        PrivateFolder::removeAbandoned(destination);
        std::optional<PrivateFolder> staging;
        if (!namingAtOnce_ && !holdsUnnamedFiles(destination)) {
            if (held_ + 1 > budget_) {
                nameWaitingResults();
            } else {
                std::error_code error;
                staging = PrivateFolder::create(destination, kStagingFolderPrefix, error);
                if (!staging) {
                    throw ConversionError::writeFailed("Could not write into the folder \"" +
                                                       destination.string() + "\": " + error.message());
                }
                ++held_;
            }
        }
        known = destinations_.emplace(destination, std::move(staging)).first;
        return known->second ? known->second->path() : destination;
    }

    /// Adds the next result in input order. Throws ConversionError when a name cannot be claimed.
    void add(UnclaimedOutput output, const fs::path& destination, std::string baseName) {
        if (!namingAtOnce_ && output.isUnnamed()) {
            if (held_ + 1 > budget_) {
                nameWaitingResults();
            } else {
                ++held_;
            }
        }
        if (namingAtOnce_) {
            claimed_.add(output.claim(destination, baseName));
            return;
        }
        waiting_.push_back({std::move(output), destination, std::move(baseName)});
    }

    /// Gives every result its final name and hands the paths over, in input order. Throws
    /// ConversionError when a name cannot be claimed; then nothing is kept.
    [[nodiscard]] std::vector<fs::path> nameAll() {
        nameWaitingResults();
        return claimed_.commit();
    }

  private:
    /// A converted file waiting for its final name.
    struct Waiting {
        UnclaimedOutput output;
        fs::path destination;
        std::string baseName;
    };

    /// Names the waiting results in order and drops the staging folders (empty now); every later
    /// result is named as soon as it is converted.
    void nameWaitingResults() {
        namingAtOnce_ = true;
        for (Waiting& item : waiting_) {
            claimed_.add(item.output.claim(item.destination, item.baseName));
        }
        waiting_.clear();
        for (auto& [destination, staging] : destinations_) {
            staging.reset();
        }
        held_ = 0;
    }

    std::size_t budget_;
    std::size_t held_ = 0;
    bool namingAtOnce_ = false;
    /// Each destination met so far with its staging folder, if it has one. Declared before the
    /// results, so that the results are dropped before their folders go.
    std::map<fs::path, std::optional<PrivateFolder>> destinations_;
    std::vector<Waiting> waiting_;
    ClaimedResults claimed_;
};

}  // namespace

ActionFileRunResult performActionOnFiles(ConversionAction action, const ActionParameterValues& values,
                                         const std::vector<fs::path>& inputs,
                                         const std::optional<fs::path>& outputFolder,
                                         ConversionPipeline& pipeline, const StopCheck& shouldStop,
                                         const std::function<void(std::int64_t)>& beforeFile,
                                         DescriptorBudget* descriptors) {
    ActionFileRunResult result;
    if (inputs.empty()) {
        result.dialog = actionDialog(action, values, 0);
        return result;
    }
    const IntentRunnerArguments arguments = runnerArguments(action, values);
    if (auto refused = checkIntentWidth(arguments)) {
        result.error = std::move(refused);
        return result;
    }
    if (outputFolder) {
        std::error_code error;
        fs::create_directories(*outputFolder, error);
        if (error) {
            result.error = IntentRunError{
                IntentRunError::Kind::failed,
                "Could not create the output folder \"" + outputFolder->string() + "\": " + error.message()};
            return result;
        }
    }

    try {
        // The conversions run side by side on the run's workers; the outcomes are taken and the
        // results named in input order. Outputs converted ahead hold open files as the waiting
        // results do, out of the same lease of the process's budget (or, without one, of a budget
        // of this run's own over what is spare now).
        const int workers = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(pipeline.concurrentConversions()), inputs.size()));
        std::optional<DescriptorBudget> ownBudget;
        if (descriptors == nullptr) {
            descriptors = &ownBudget.emplace(DescriptorBudget::ofSpare(spareFileDescriptors()));
        }
        // Each result may wait, and each destination may need a staging folder.
        const DescriptorBudget::Lease lease = descriptors->lease(
            kDescriptorsPerConversion,
            static_cast<std::size_t>(workers) * (kDescriptorsPerConversion + 2) + 2 * inputs.size());
        const RunDescriptors spent = spendLease(workers, lease.size());
        const RunReach reach = spent.reach;
        WaitingResults results(spent.waitingResults);
        // Each destination is met in input order before anything converts, so what earlier runs
        // abandoned there is swept first.
        std::vector<fs::path> folders;
        folders.reserve(inputs.size());
        for (const fs::path& input : inputs) {
            folders.push_back(results.folderFor(destinationFor(input, outputFolder)));
        }

        std::optional<IntentRunError> failure;  // the first, in input order
        std::atomic<bool> failed{false};
        const StopCheck runStop = [&] { return failed.load() || (shouldStop && shouldStop()); };
        OrderedRunOptions options;
        options.reach = reach;
        options.pipeline = &pipeline;
        options.shouldStop = runStop;
        OrderedRunSteps steps;
        steps.convert = [&](std::int64_t position) -> NamingStep {
            if (beforeFile) {
                beforeFile(position);
            }
            const auto index = static_cast<std::size_t>(position);
            auto step = std::make_shared<IntentStepOutcome>(
                convertIntentSource(inputs[index], arguments, folders[index], pipeline, runStop));
            return [&, index, step](bool stopped) {
                if (step->error && step->error->kind == IntentRunError::Kind::failed) {
                    result.failedFiles.push_back({inputs[index], step->error->message});
                }
                if (stopped) {
                    return;  // dropped with its result
                }
                if (step->error) {
                    failure = std::move(step->error);
                    failed = true;  // later files are dropped with their results
                    return;
                }
                // The result keeps the input's name as it is, only its last extension replaced: a
                // file name already holds no "/" or NUL, so nothing needs replacing.
                const fs::path& input = inputs[index];
                results.add(std::move(*step->output), destinationFor(input, outputFolder),
                            intentResultBaseName(input.filename().string()));
            };
        };
        steps.failed = [&](std::int64_t, const std::string& message) {
            if (!failure) {
                failure = IntentRunError{IntentRunError::Kind::failed, message};
            }
            failed = true;
        };
        {
            OrderedRun run(static_cast<std::int64_t>(inputs.size()), std::move(options), std::move(steps));
            run.wait();
        }
        if (failure) {
            result.error = std::move(failure);
            return result;
        }
        // A stop asked for after the last file still ends the run without results.
        if (shouldStop && shouldStop()) {
            result.error =
                IntentRunError{IntentRunError::Kind::cancelled, std::string(kIntentCancelledMessage)};
            return result;
        }
        result.written = results.nameAll();
    } catch (const ConversionError& error) {
        result.error = IntentRunError{IntentRunError::Kind::failed, error.description()};
        return result;
    }
    result.dialog = actionDialog(action, values, static_cast<std::int64_t>(inputs.size()));
    return result;
}

}  // namespace ketro
