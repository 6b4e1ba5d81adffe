#pragma once

#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaMethod>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/conversion_backend.h"
#include "engine/conversion_view_model.h"
#include "processing/descriptor_budget.h"
#include "settings/user_settings.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"

namespace ketro::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

/// How the engine's tests wait for the event loop.
inline const EventLoopWait kEngineWait{.timeoutMs = 5000};

/// Lets the event loop handle what is queued now, for at most `ms`.
inline void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

/// A conversion backend whose calls block until the test releases them ("latches"), recording the
/// order in which conversions started. Unreleased calls are released with a cancellation when the
/// backend is shut down, so no worker thread is left waiting after a test.
class FakeBackend final : public ConversionBackend {
  public:
    WorkerResult convert(std::int64_t index, const std::filesystem::path& source,
                         const std::optional<std::string>& relativePath, const ConversionSnapshot& snapshot,
                         const CancelFlag& cancelFlag) override {
        std::unique_lock lock(mutex_);
        const std::size_t call = started_.size();
        started_.push_back(index);
        startedSources_.push_back(source);
        startedRelativePaths_.push_back(relativePath);
        lastSnapshot_ = snapshot;
        flags_.push_back(&cancelFlag);
        ++inFlight_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return shutDown_ || results_.contains(call) || autoComplete_; });
        --inFlight_;
        finished_.insert(call);
        if (results_.contains(call)) {
            return results_[call];
        }
        if (shutDown_ || cancelFlag.isSet()) {
            return WorkerResult::cancelled(index);
        }
        return WorkerResult::written(index, source.string() + ".out");
    }

    ThumbnailHandle thumbnail(const std::filesystem::path& path, int maxSize) override {
        std::lock_guard lock(mutex_);
        thumbnailRequests_.push_back({path, maxSize});
        auto marker = std::make_shared<const std::string>(path.string());
        return std::static_pointer_cast<const ThumbnailImage>(std::shared_ptr<const void>(marker));
    }

    std::optional<PixelSize> pixelSize(const std::filesystem::path& path) override {
        std::unique_lock lock(mutex_);
        pixelRequests_.push_back(path);
        changed_.notify_all();
        changed_.wait(lock, [&] { return shutDown_ || pixelAnswers_.contains(path.string()) || autoPixel_; });
        if (pixelAnswers_.contains(path.string())) {
            auto answer = pixelAnswers_[path.string()];
            pixelAnswers_.erase(path.string());
            return answer;
        }
        return autoPixel_ && !shutDown_ ? std::optional<PixelSize>(PixelSize{600, 400}) : std::nullopt;
    }

    /// Lets the earliest waiting conversion of position `result.index` finish with `result`.
    void release(const WorkerResult& result) {
        std::lock_guard lock(mutex_);
        for (std::size_t call = 0; call < started_.size(); ++call) {
            if (started_[call] == result.index && !finished_.contains(call) && !results_.contains(call)) {
                results_[call] = result;
                break;
            }
        }
        changed_.notify_all();
    }
    /// Lets the `call`-th conversion (counted from 0 in start order) finish with `result`.
    void releaseCall(std::size_t call, const WorkerResult& result) {
        std::lock_guard lock(mutex_);
        results_[call] = result;
        changed_.notify_all();
    }
    void releaseWritten(std::int64_t index, const std::filesystem::path& output) {
        release(WorkerResult::written(index, output));
    }
    /// From now on every conversion finishes at once: written, or cancelled when its flag is set.
    void completeAutomatically() {
        std::lock_guard lock(mutex_);
        autoComplete_ = true;
        changed_.notify_all();
    }
    /// Answers the pixel-size read of `path`.
    void answerPixelSize(const std::filesystem::path& path, std::optional<PixelSize> size) {
        std::lock_guard lock(mutex_);
        pixelAnswers_[path.string()] = size;
        changed_.notify_all();
    }
    void answerPixelSizesAutomatically() {
        std::lock_guard lock(mutex_);
        autoPixel_ = true;
        changed_.notify_all();
    }
    void shutDown() {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        changed_.notify_all();
    }

    /// From now on the runs on this backend share a descriptor budget of `descriptors`.
    void shareDescriptors(std::size_t descriptors) { budget_.emplace(descriptors); }
    DescriptorBudget* descriptorBudget() noexcept override { return budget_ ? &*budget_ : nullptr; }

    /// Runs the event loop until `count` conversions have started.
    bool waitForStarted(std::size_t count, int timeoutMs = 5000);
    /// Runs the event loop until `count` pixel-size reads have been asked for.
    bool waitForPixelRequests(std::size_t count, int timeoutMs = 5000);

    std::vector<std::int64_t> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::filesystem::path> startedSources() {
        std::lock_guard lock(mutex_);
        return startedSources_;
    }
    std::vector<std::optional<std::string>> startedRelativePaths() {
        std::lock_guard lock(mutex_);
        return startedRelativePaths_;
    }
    int maxInFlight() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    std::optional<ConversionSnapshot> lastSnapshot() {
        std::lock_guard lock(mutex_);
        return lastSnapshot_;
    }
    std::vector<const CancelFlag*> flags() {
        std::lock_guard lock(mutex_);
        return flags_;
    }
    std::vector<std::pair<std::filesystem::path, int>> thumbnailRequests() {
        std::lock_guard lock(mutex_);
        return thumbnailRequests_;
    }
    std::vector<std::filesystem::path> pixelRequests() {
        std::lock_guard lock(mutex_);
        return pixelRequests_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int64_t> started_;
    std::vector<std::filesystem::path> startedSources_;
    std::vector<std::optional<std::string>> startedRelativePaths_;
    std::vector<const CancelFlag*> flags_;
    std::optional<ConversionSnapshot> lastSnapshot_;
    std::map<std::size_t, WorkerResult> results_;
    std::set<std::size_t> finished_;
    std::map<std::string, std::optional<PixelSize>> pixelAnswers_;
    std::vector<std::pair<std::filesystem::path, int>> thumbnailRequests_;
    std::vector<std::filesystem::path> pixelRequests_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    bool autoComplete_ = false;
    bool autoPixel_ = false;
    bool shutDown_ = false;
    std::optional<DescriptorBudget> budget_;
};

inline bool FakeBackend::waitForStarted(std::size_t count, int timeoutMs) {
    return waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            return started_.size() >= count;
        },
        {.timeoutMs = timeoutMs});
}

inline bool FakeBackend::waitForPixelRequests(std::size_t count, int timeoutMs) {
    return waitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            return pixelRequests_.size() >= count;
        },
        {.timeoutMs = timeoutMs});
}

/// A view model over a fake backend and settings in a scratch folder. The backend is shut down and
/// the engine's threads drained at the end, so no test leaves a worker behind.
class ViewModelFixture {
  public:
    explicit ViewModelFixture(int workers = 4) : workers_(workers) {}
    ViewModelFixture(const ViewModelFixture&) = delete;
    ViewModelFixture& operator=(const ViewModelFixture&) = delete;
    ~ViewModelFixture() {
        backend->shutDown();
        drain();
    }

    [[nodiscard]] ConversionViewModelServices services() {
        ConversionViewModelServices services;
        services.backend = backend;
        services.settings = &settings;
        services.workerCount = [this] { return workers_; };
        services.profilesDirectory = [this] { return std::optional(scratch.path() / "CMYKProfiles"); };
        services.now = [this] { return clock; };
        services.steadyNow = [this] { return steadyClock; };
        return services;
    }

    [[nodiscard]] std::unique_ptr<ConversionViewModel> makeModel() {
        return std::make_unique<ConversionViewModel>(services());
    }

    /// Waits for the engine's threads and delivers what they posted.
    static void drain();

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    std::chrono::steady_clock::time_point steadyClock{std::chrono::hours(1)};

    /// Moves the wall clock (to the millisecond) and the monotonic clock forward by `step`.
    void advance(std::chrono::microseconds step) {
        clock = clock.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(step).count());
        steadyClock += step;
    }

  private:
    int workers_;
};

/// Counts emissions of one signal of `sender`, connected through the meta-object system so that
/// any NOTIFY signal can be watched.
class SignalCounter final : public QObject {
    Q_OBJECT
  public:
    SignalCounter(QObject* sender, const QMetaMethod& signal) {
        const int slot = metaObject()->indexOfSlot("hit()");
        QObject::connect(sender, signal, this, metaObject()->method(slot));
    }
    [[nodiscard]] int count() const { return count_; }

  public slots:
    void hit() { ++count_; }

  private:
    int count_ = 0;
};

}  // namespace ketro::testing
