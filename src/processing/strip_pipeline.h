#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ketro {

class RowReader;

/// Decodes and converts an image a strip of rows at a time while the caller encodes the strips
/// before: strips are read in order into a fixed ring of strip buffers, converted into the output
/// layout, and the caller takes the converted rows in order. Memory stays at the ring (a few strips
/// of input and output per thread) whatever the image's size.
///
/// Every thread works on whatever is there to do, so that none idles while another step has work:
/// helper threads and the caller alike convert read strips (the caller its own next strip first)
/// and read the next strip when no thread is reading it, and the caller encodes between its turns.
/// The threads are the caller and up to `threads() - 1` helpers, each with at least four strips
/// left to read when it starts; the budget is asked again at each strip and helpers are added as it
/// grows. With a budget of one thread, or a small image, everything runs on the caller's thread,
/// strip after strip. Create, use and destroy on one thread; the destructor stops
/// and joins the helpers.
class StripPipeline final {
  public:
    /// Polled once per strip on the caller's thread; true ends the run (`stopped()`).
    using StopCheck = std::function<bool()>;
    /// Converts `rows` rows from the reader's layout at `input` into the output layout at `output`
    /// (each at its own row stride). Called on several threads at once.
    using ConvertRows =
        std::function<void(const std::uint8_t* input, std::uint8_t* output, std::uint32_t rows)>;
    /// The threads the pipeline may use now, the caller's included; asked on the caller's thread.
    using ThreadBudget = std::function<unsigned()>;

    /// Runs `reader` through `convert` into rows of `outputRowBytes` bytes. `stripRows` is the
    /// height of a strip; requests to `rows` must not cross a strip boundary, which holds when
    /// their size divides it and they start on a multiple of their size.
    StripPipeline(RowReader& reader, ConvertRows convert, std::size_t outputRowBytes, ThreadBudget threads,
                  std::uint32_t stripRows, StopCheck shouldStop);
    ~StripPipeline();
    StripPipeline(const StripPipeline&) = delete;
    StripPipeline& operator=(const StripPipeline&) = delete;

    /// Points `rows[0..count)` at the converted rows `first` to `first + count - 1`, valid until
    /// the next call. Rows are asked for in order. False when the reader failed, a stop was asked
    /// for or the request crosses a strip; the strip pipeline then ends.
    [[nodiscard]] bool rows(std::uint32_t first, std::uint32_t count, std::uint8_t** rows) noexcept;

    /// Whether the run ended because a stop was asked for.
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }

    /// Rethrows the reader's error, if it failed. Call after a `rows` call returned false, or once
    /// every row was taken.
    void rethrowReadError() const;

  private:
    enum class SlotState { free, reading, read, converting, converted };
    struct Slot {
        /// Left uninitialised: every byte is written before it is read.
        std::unique_ptr<std::uint8_t[]> input;
        std::unique_ptr<std::uint8_t[]> output;
        std::uint32_t strip = 0;
        SlotState state = SlotState::free;
    };

    [[nodiscard]] std::uint32_t rowsOfStrip(std::uint32_t strip) const noexcept;
    [[nodiscard]] Slot& slotOf(std::uint32_t strip) noexcept { return slots_[strip % slots_.size()]; }
    /// Whether the next strip may be read now: nobody reads, its slot is free and the ring holds no
    /// more strips ahead of the caller than the threads can work on. The lock is held.
    [[nodiscard]] bool mayRead() const noexcept;
    /// The read strip waiting longest for its conversion, if any. The lock is held.
    [[nodiscard]] Slot* oldestRead() noexcept;
    /// Reads the next strip; called with `lock` held (mayRead()), returns with it held.
    void readNext(std::unique_lock<std::mutex>& lock) noexcept;
    /// Converts `slot`, which is read; called with `lock` held, returns with it held.
    void convertSlot(std::unique_lock<std::mutex>& lock, Slot& slot) noexcept;
    void helperLoop() noexcept;
    /// Adds helpers up to the budget while strips are left to read.
    void addHelpers() noexcept;
    void fail(std::exception_ptr error) noexcept;
    /// Wakes one waiting helper, if any, for one more strip to read or convert. The lock is held.
    void wakeHelper() noexcept;
    /// Wakes the caller if it waits for a strip. The lock is held.
    void wakeCaller() noexcept;
    [[nodiscard]] bool takeStrip(std::uint32_t strip) noexcept;

    RowReader& reader_;
    ConvertRows convert_;
    ThreadBudget threads_;
    StopCheck shouldStop_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t stripRows_;
    std::uint32_t strips_;
    std::size_t inRowBytes_;
    std::size_t outRowBytes_;
    /// The most helpers there is room for in the ring.
    unsigned maxHelpers_;

    mutable std::mutex mutex_;
    /// Each change wakes only a thread it gives work to: a helper for a strip read or a slot freed,
    /// the caller for a strip of its own done; a failure wakes all.
    std::condition_variable helperWake_;
    std::condition_variable callerWake_;
    unsigned idleHelpers_ = 0;  // helpers waiting on helperWake_
    bool callerWaits_ = false;  // the caller waits on callerWake_
    /// Buffers are allocated when a slot is first used.
    std::vector<Slot> slots_;
    std::uint32_t readNext_ = 0;          // the next strip to read
    bool reading_ = false;                // a thread is reading readNext_ - 1
    std::uint32_t released_ = 0;          // every strip before this one is taken and released
    std::uint32_t current_ = UINT32_MAX;  // the strip the caller holds
    unsigned helperCount_ = 0;            // helpers started (read by them under the lock)
    bool failed_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
    /// Helpers; declared last so that they are joined before anything they use goes.
    std::vector<std::jthread> helpers_;
};

}  // namespace ketro
