// The batch run of ConversionViewModel: a sliding window of workers over the conversion backend.
// A worker's place in the window ends when its file is converted; its output then takes its name
// in list order without holding up the next file.

#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <algorithm>
#include <atomic>
#include <system_error>

#include "engine/conversion_view_model.h"
#include "engine/thread_dispatch.h"

namespace ketro {

/// One run's working state. Created on the GUI thread by startConversion(); everything but the
/// immutable parts handed to workers is touched on the GUI thread only. Workers keep the run alive
/// until their result has been delivered, also after the run has stopped being current.
struct ConversionViewModel::BatchRun {
    QPointer<ConversionViewModel> model;
    std::shared_ptr<ConversionBackend> backend;
    std::shared_ptr<CancelFlag> cancelFlag;
    /// Orders the output-name claims of the run's files by position; workers start in position
    /// order and each finishes its position, so no claim waits for a file that never runs.
    std::shared_ptr<ClaimSequencer> claimOrder = std::make_shared<ClaimSequencer>();

    // Fixed when the run's body starts.
    std::optional<std::filesystem::path> startFolder;
    std::shared_ptr<const ConversionSnapshot> snapshot;
    std::vector<Uuid> itemIDs;
    /// Native texts of the sources: a run copies thousands at its start, and a text copies in
    /// one allocation where a path copies each component.
    std::vector<std::string> sources;
    std::vector<std::optional<std::string>> relativePaths;
    std::int64_t total = 0;

    std::int64_t nextIndex = 0;
    /// Workers started whose result has not been applied yet.
    std::int64_t inFlight = 0;
    bool accessOpen = false;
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
    const std::int64_t limit = std::min<std::int64_t>(workerCount(), run->total);
    run->snapshot = std::make_shared<const ConversionSnapshot>(makeSnapshot());
    run->itemIDs.reserve(items_.size());
    run->sources.reserve(items_.size());
    run->relativePaths.reserve(items_.size());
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

    for (std::int64_t index = 0; index < limit; ++index) {
        startWorker(run, index);
    }
    run->nextIndex = limit;
    if (run->inFlight == 0) {
        finishRun(run);
    }
}

void ConversionViewModel::startWorker(const std::shared_ptr<BatchRun>& run, std::int64_t index) {
    const auto position = static_cast<std::size_t>(index);
    ++run->inFlight;
    engineThreadPool().start([run, index, source = std::filesystem::path(run->sources[position]),
                              relativePath = run->relativePaths[position], snapshot = run->snapshot,
                              backend = run->backend, cancelFlag = run->cancelFlag,
                              claimOrder = run->claimOrder] {
        // Each hook reaches the run once, also when the backend throws part-way. `seen` is the
        // worker's mark that its file counted as converted; only the GUI thread touches it.
        const auto convertedSent = std::make_shared<std::atomic<bool>>(false);
        const auto doneSent = std::make_shared<std::atomic<bool>>(false);
        const auto seen = std::make_shared<bool>(false);
        const auto converted = [run, convertedSent, seen] {
            if (!convertedSent->exchange(true)) {
                postToGuiThread([run, seen] {
                    if (ConversionViewModel* model = run->model.data()) {
                        model->workerConverted(run, *seen);
                    }
                });
            }
        };
        const auto done = [run, index, doneSent, seen](WorkerResult result) {
            if (!doneSent->exchange(true)) {
                postToGuiThread([run, index, seen, result = std::move(result)] {
                    if (ConversionViewModel* model = run->model.data()) {
                        model->applyWorkerResult(run, index, result, *seen);
                    }
                });
            }
        };
        const auto failed = [&](std::string text) {
            if (!doneSent->load()) {
                done(WorkerResult::failed(index, std::move(text)));
                claimOrder->finish(index);  // later files must not wait for this one
            }
        };
        try {
            backend->convertInTurn(index, source, relativePath, *snapshot, cancelFlag, *claimOrder,
                                   ConversionBackend::WorkerHooks{converted, done});
        } catch (const std::exception& error) {
            failed(error.what());
        } catch (...) {
            failed("Unknown error");
        }
    });
}

void ConversionViewModel::workerConverted(const std::shared_ptr<BatchRun>& run, bool& seen) {
    if (seen) {
        return;
    }
    seen = true;
    if (currentRun_ == run && run->nextIndex < run->total && !run->cancelFlag->isSet()) {
        startWorker(run, run->nextIndex);
        ++run->nextIndex;
    }
}

void ConversionViewModel::applyWorkerResult(const std::shared_ptr<BatchRun>& run, std::int64_t index,
                                            const WorkerResult& result, bool& seen) {
    --run->inFlight;
    if (currentRun_ != run) {
        // An ended run changes nothing; it only closes its own folder access after its last worker.
        if (run->inFlight == 0 && run->accessOpen) {
            bookmarks_.stopAccessing(*run->startFolder);
            run->accessOpen = false;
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

    workerConverted(run, seen);
    if (run->inFlight == 0) {
        finishRun(run);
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
