#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "codecs/core/image.h"
#include "codecs/encoding/format_encoder.h"
#include "model/output_format.h"
#include "platform/memory_budget.h"
#include "platform/thread_budget.h"

namespace ketro {

/// The place where conversions run. Work handed to `runIsolated` runs on the caller's thread,
/// admitted in the order it arrived (first come, first served), at most `concurrentConversions`
/// pieces at once. Thumbnail and pixel-size requests have their own places, admitted the same way,
/// so a long batch never starves them and they never hold up a conversion.
///
/// Each conversion runs with a thread budget (ScopedThreadBudget) that is the machine's threads
/// shared among the conversions that run side by side at the moment it is asked, itself included
/// (ThreadShare): those running, or as many as there are places while a driver still has files to
/// start (ExpectedConversions). A file converted alone gets the whole machine; four side by side
/// get a quarter each, so that their codec pools neither oversubscribe the cores nor leave them
/// idle; and once a batch has started its last files, a file's share grows as the others finish.
/// Previews keep a fixed share of the machine's threads divided by the number of places.
///
/// Conversions are admitted by memory as well: each brings an estimate of the bytes it will hold
/// (estimatedConversionBytes), and it is admitted only once that fits what the conversions
/// running leave of the memory budget (platform/memory_budget.h). A file whose estimate exceeds
/// the whole budget is admitted alone, once nothing else runs, and nothing else is admitted
/// beside it; its decoder then refuses it cleanly if its pixels alone do not fit. Each conversion
/// runs with the whole budget as its memory budget (ScopedMemoryBudget), not with what the others
/// happen to leave, so whether a file converts never depends on what runs beside it. The order stays first
/// come, first served: a file waiting for memory holds up the files behind it, so names, report lines and the
/// summary are those of a one-at-a-time run.
///
/// One pipeline serves a whole program: the application and the command-line program each create
/// one and pass it to whatever converts. Any thread.
class ConversionPipeline final {
  public:
    /// `concurrentConversions` pieces of work may run at once (at least 1); more wait in order.
    /// Thumbnails and pixel sizes get as many places of their own.
    explicit ConversionPipeline(int concurrentConversions = 1);

    /// As above with the memory budget of the conversions given in bytes (at least 1) instead of
    /// the machine's.
    ConversionPipeline(int concurrentConversions, std::uint64_t memoryBudgetBytes);

    /// The bytes the conversions running at once may hold together.
    [[nodiscard]] std::uint64_t memoryBudgetBytes() const noexcept { return conversions_.budgetBytes; }

    /// How many conversions may run at once.
    [[nodiscard]] int concurrentConversions() const noexcept { return conversions_.capacity; }

    /// How many memory-heavy conversions may run at once: one per 2 GiB of physical memory (the
    /// cgroup limit included), at least 1 and at most concurrentConversions().
    [[nodiscard]] int concurrentHeavyConversions() const noexcept { return heavy_.capacity; }

    /// How many conversions have asked for their turn and wait for it at this moment: a snapshot
    /// for observers (a test waits on it to see work held back). Any thread.
    [[nodiscard]] std::uint64_t waitingConversions() const;

    ConversionPipeline(const ConversionPipeline&) = delete;
    ConversionPipeline& operator=(const ConversionPipeline&) = delete;

    /// Runs `work` on the calling thread once every earlier call has started and a place is free
    /// (with one place: once every earlier call has finished), within the machine's threads shared
    /// among the conversions running once it is admitted, and returns what it returns; exceptions pass
    /// through unchanged and still let the next call in. Never call it from inside `work`: that may wait for
    /// itself.
    ///
    /// `memoryHeavy` work (AV1 and HEVC encodes, about 1.2 GB for 20 megapixels) first waits for
    /// one of `concurrentHeavyConversions()` places, so that the memory of a batch stays within
    /// the machine's.
    ///
    /// `estimatedBytes` is what the work is expected to hold at its peak (0: nothing known); the
    /// work is admitted by memory as the class says and runs with the memory budget it was granted.
    template <typename Work>
    decltype(auto) runIsolated(Work&& work, bool memoryHeavy = false, std::uint64_t estimatedBytes = 0) {
        std::optional<Turn> heavy;
        if (memoryHeavy) {
            heavy.emplace(heavy_);
        }
        const Turn turn(conversions_, estimatedBytes);
        const ScopedThreadBudget budget(conversionShare_);
        const ScopedMemoryBudget memory(conversions_.budgetBytes);
        return std::forward<Work>(work)();
    }

    /// Files one run of a driver still has to convert, counted in the threads' share of every
    /// conversion (see the class comment): made with the run's number of files, each file counted
    /// off once its conversion is over (converted, failed or stopped); what is left goes with the
    /// object. The pipeline must outlive it. Any thread; one object belongs to one run.
    class ExpectedConversions final {
      public:
        ExpectedConversions(ConversionPipeline& pipeline, std::int64_t files) noexcept
            : share_(pipeline.conversionShare_), left_(std::max<std::int64_t>(0, files)) {
            share_.addExpected(left_);
        }
        ~ExpectedConversions() { share_.addExpected(-left_.load()); }
        ExpectedConversions(const ExpectedConversions&) = delete;
        ExpectedConversions& operator=(const ExpectedConversions&) = delete;

        /// One file's conversion is over.
        void fileDone() noexcept {
            std::int64_t left = left_.load();
            while (left > 0 && !left_.compare_exchange_weak(left, left - 1)) {
            }
            if (left > 0) {
                share_.addExpected(-1);
            }
        }

      private:
        ThreadShare& share_;
        std::atomic<std::int64_t> left_;
    };

    /// A new stateless encoder for the format; never fails.
    [[nodiscard]] static std::unique_ptr<FormatEncoder> encoderForFormat(OutputFormat format);

    /// A small upright picture of the file whose longer side is at most `maxPixelSize` (8-bit
    /// sRGB RGBA), from an embedded preview where the file has one; none when the file cannot be
    /// read. Runs on the thumbnail places.
    [[nodiscard]] std::optional<Image> makeThumbnail(const std::filesystem::path& file, double maxPixelSize);

    /// Width and height as the picture is meant to be shown (a quarter-turn orientation swaps
    /// them), from the header where it gives them, else from decoding the file. Throws
    /// ConversionError::readFailed when neither works. Runs on the thumbnail places.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> pixelSize(const std::filesystem::path& file);

  private:
    /// Places admitted first come, first served.
    struct Lane {
        Lane(int places, std::uint64_t bytes, ThreadShare* threads = nullptr)
            : capacity(places), budgetBytes(bytes), share(threads) {}
        mutable std::mutex mutex;
        std::condition_variable turnChanged;
        std::uint64_t nextTicket = 0;
        std::uint64_t admitted = 0;
        int active = 0;
        /// The bytes the running pieces of work reserved; at most budgetBytes.
        std::uint64_t heldBytes = 0;
        const int capacity;
        const std::uint64_t budgetBytes;
        /// Follows `active`, where the lane's work shares the machine's threads by it.
        ThreadShare* const share;
    };

    class Turn final {
      public:
        /// Waits for the turn of work that will hold about `bytes` (see the class comment).
        explicit Turn(Lane& lane, std::uint64_t bytes = 0);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

      private:
        Lane& lane_;
        std::uint64_t reserved_ = 0;
    };

    template <typename Work>
    decltype(auto) runPreview(Work&& work) {
        const Turn turn(previews_);
        const ScopedThreadBudget budget(threadsPerPlace_);
        return std::forward<Work>(work)();
    }

    /// The threads of the conversions running; declared before the lane that updates it.
    ThreadShare conversionShare_;
    Lane conversions_;
    Lane previews_;
    Lane heavy_;
    /// The machine's threads divided by the number of places, at least 1: the smallest budget a
    /// conversion runs with (every place busy), and the budget of previews.
    unsigned threadsPerPlace_ = 1;
};

}  // namespace ketro
