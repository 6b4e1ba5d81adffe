// The batch run of ConversionViewModel: the run's files on OrderedRun, whose long-lived workers run
// on the batch workers' threads. A converted file's output takes its name in list order without
// holding up the next file, within the reach the run leased from the process's descriptor budget;
// after Stop nothing is named.

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <system_error>

#include "engine/conversion_view_model.h"
#include "engine/thread_dispatch.h"
#include "platform/open_file_limit.h"
#include "processing/descriptor_budget.h"
#include "processing/ordered_run.h"

namespace ketro {

/// One run's working state. Created on the GUI thread by startConversion(); everything but the
/// immutable parts handed to workers is touched on the GUI thread only. The run's workers keep it
/// alive until every file's result has been delivered, also after it has stopped being current.
struct ConversionViewModel::BatchRun {
    QPointer<ConversionViewModel> model;
    std::shared_ptr<ConversionBackend> backend;
    std::shared_ptr<CancelFlag> cancelFlag;

    // Fixed when the run's body starts.
    std::optional<std::filesystem::path> startFolder;
    std::shared_ptr<const ConversionSnapshot> snapshot;
    std::vector<Uuid> itemIDs;
    /// Native texts of the sources: a run copies thousands at its start, and a text copies in
    /// one allocation where a path copies each component.
    std::vector<std::string> sources;
    std::vector<std::optional<std::string>> relativePaths;
    std::int64_t total = 0;

    /// Results applied so far; every file of the run delivers exactly one.
    std::int64_t reported = 0;
    bool accessOpen = false;
    /// The open files the run may hold, given back when the last holder of the run (a worker or a
    /// result on its way) lets it go.
    DescriptorBudget::Lease descriptors;
};

namespace {

std::optional<std::int64_t> fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > static_cast<std::uintmax_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(size);
}

}  // namespace

void ConversionViewModel::startConversion() {
    if (items_.empty() || currentRun_) {
        return;
    }
    // Each run has its own stop request: a stopped run's workers stay stopped when a new run starts
    // before they have finished.
    cancelFlag_ = std::make_shared<CancelFlag>();
    auto run = std::make_shared<BatchRun>();
    run->model = this;
    run->backend = services_.backend;
    run->cancelFlag = cancelFlag_;
    currentRun_ = run;
    QMetaObject::invokeMethod(
        this, [this, run] { runConversion(run); }, Qt::QueuedConnection);
}

void ConversionViewModel::runConversion(const std::shared_ptr<BatchRun>& run) {
    if (currentRun_ != run) {
        return;  // stopped or cleared before its body began
    }
    setIsConverting(true);
    runStartedAt_ = steadyNow();
    setConversionStartTime(now());
    setCompletedCount(0);
    setTotalElapsed(0.0);

    run->startFolder = output_.outputFolder;
    if (run->startFolder) {
        run->accessOpen = bookmarks_.startAccessing(*run->startFolder);
    }
    run->total = static_cast<std::int64_t>(items_.size());
    run->snapshot = std::make_shared<const ConversionSnapshot>(makeSnapshot());
    run->itemIDs.reserve(items_.size());
    run->sources.reserve(items_.size());
    run->relativePaths.reserve(items_.size());
    // The files start in list order, as the rows show them converting.
    OrderedRunOptions options;
    for (ConversionItem& item : items_) {
        run->itemIDs.push_back(item.id());
        run->sources.push_back(item.sourceURL().native());
        run->relativePaths.push_back(item.relativePath);
        item.status = ConversionStatus::converting();
        item.progress = 0.0;
    }
    if (!items_.empty()) {
        emit itemsChanged(items_);
    }
    if (run->total == 0) {
        finishRun(run);
        return;
    }

    const int workers = static_cast<int>(std::min<std::int64_t>(workerCount(), run->total));
    // The runs of every window share the process's budget; a backend without one leaves the run a
    // budget of its own over what is spare now.
    std::optional<DescriptorBudget> ownBudget;
    DescriptorBudget* budget = run->backend->descriptorBudget();
    if (budget == nullptr) {
        budget = &ownBudget.emplace(DescriptorBudget::ofSpare(spareFileDescriptors()));
    }
    run->descriptors = budget->lease(kDescriptorsPerConversion, descriptorsWanted(workers, run->total));
    options.reach = runReachWithin(workers, run->descriptors.size());
    options.pipeline = run->backend->pipeline();
    options.shouldStop = [cancelFlag = run->cancelFlag] { return cancelFlag->isSet(); };
    options.startThread = [](std::function<void()> body) {
        batchWorkerThreadPool().start(std::move(body));
        return true;
    };
    // Each file's result reaches the GUI thread once, in list order.
    const auto deliver = [run](WorkerResult result) {
        postToGuiThread([run, result = std::move(result)] {
            if (ConversionViewModel* model = run->model.data()) {
                model->applyWorkerResult(run, result);
            }
        });
    };
    OrderedRunSteps steps;
    steps.convert = [run, deliver](std::int64_t index) -> NamingStep {
        const auto position = static_cast<std::size_t>(index);
        ConversionBackend::ResultNaming naming =
            run->backend->convertForNaming(index, std::filesystem::path(run->sources[position]),
                                           run->relativePaths[position], *run->snapshot, run->cancelFlag);
        return [index, naming = std::move(naming), deliver](bool stopped) {
            WorkerResult result = naming ? naming(stopped) : WorkerResult::failed(index, "Unknown error");
            result.index = index;  // results are applied by the run's own positions
            deliver(std::move(result));
        };
    };
    steps.skipped = [deliver](std::int64_t index) { deliver(WorkerResult::cancelled(index)); };
    steps.failed = [deliver](std::int64_t index, const std::string& message) {
        deliver(WorkerResult::failed(index, message));
    };
    // The workers hold the run; the object itself need not stay. Their results reach this thread
    // only after this returns.
    const OrderedRun ordered(run->total, std::move(options), std::move(steps));
    ++runsInFlight_;
}

void ConversionViewModel::applyWorkerResult(const std::shared_ptr<BatchRun>& run,
                                            const WorkerResult& result) {
    ++run->reported;
    const std::int64_t index = result.index;
    if (currentRun_ != run) {
        // An ended run changes nothing; it only closes its own folder access after its last result.
        if (run->reported >= run->total) {
            if (run->accessOpen) {
                bookmarks_.stopAccessing(*run->startFolder);
                run->accessOpen = false;
            }
            runReported();
        }
        return;
    }

    // Results are addressed by the id of the item the worker was started for, never by position,
    // so removing items during the run cannot move a result onto another item.
    std::optional<std::size_t> position;
    if (index >= 0 && index < run->total) {
        position = indexOf(run->itemIDs[static_cast<std::size_t>(index)]);
    }
    const bool succeeded = !result.isCancelled() && !result.errorText;
    if (position && succeeded && result.quality) {
        setLastUsedQuality(result.quality);
        position =
            indexOf(run->itemIDs[static_cast<std::size_t>(index)]);  // in case a slot changed the queue
    }
    if (position) {
        ConversionItem* item = &items_[*position];
        if (result.isCancelled()) {
            item->status = ConversionStatus::pending();
            item->progress = 0.0;
        } else if (result.errorText) {
            item->status = ConversionStatus::failed(*result.errorText);
        } else {
            item->inputBytes = fileSize(std::filesystem::path(run->sources[static_cast<std::size_t>(index)]));
            item->outputBytes = result.outputURL ? fileSize(*result.outputURL) : std::nullopt;
            item->status = ConversionStatus::done();
            item->progress = 1.0;
        }
        emit itemChanged(*position);
        setCompletedCount(completedCount_ + 1);
    }

    if (run->reported >= run->total) {
        finishRun(run);
        runReported();
    }
}

void ConversionViewModel::runReported() {
    if (runsInFlight_ > 0 && --runsInFlight_ == 0) {
        emit workersFinished();
    }
}

void ConversionViewModel::finishRun(const std::shared_ptr<BatchRun>& run) {
    if (run->accessOpen) {
        bookmarks_.stopAccessing(*run->startFolder);
        run->accessOpen = false;
    }
    if (currentRun_ != run) {
        return;
    }
    if (conversionStartTime_) {
        setTotalElapsed(secondsSinceRunStart());
    }
    setIsConverting(false);
    run->cancelFlag->set(false);
    currentRun_.reset();
}

}  // namespace ketro
