#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ketro {

class RowReader;
class RowColorTransform;

/// Decodes and converts an image a strip of rows at a time while the caller encodes the strips
/// before: the reader fills a fixed ring of strip buffers on a thread of its own, workers convert
/// filled strips into the output layout, and the caller takes the converted rows in order. Memory
/// stays at the ring (a few strips of input and output) whatever the image's size.
///
/// With a budget of one thread everything runs on the caller's thread, strip after strip.
/// Create, use and destroy on one thread; the destructor stops and joins the threads.
class StripPipeline final {
  public:
    /// Polled once per strip on the caller's thread; true ends the run (`stopped()`).
    using StopCheck = std::function<bool()>;

    /// Runs `reader` through `transform` with `threads` threads in all (the caller's included).
    /// `stripRows` is the height of a strip; requests to `rows` must not cross a strip boundary,
    /// which holds when their size divides it and they start on a multiple of their size.
    StripPipeline(RowReader& reader, const RowColorTransform& transform, unsigned threads,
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

    /// Rethrows the reader's error, if it failed. Call after the threads are done with: after a
    /// `rows` call returned false, or once every row was taken.
    void rethrowReadError() const;

  private:
    enum class SlotState { free, read, converting, converted };
    struct Slot {
        std::vector<std::uint8_t> input;
        std::vector<std::uint8_t> output;
        std::uint32_t strip = 0;
        SlotState state = SlotState::free;
    };

    [[nodiscard]] std::uint32_t rowsOfStrip(std::uint32_t strip) const noexcept;
    void readLoop() noexcept;
    void convertLoop() noexcept;
    void convert(Slot& slot) const noexcept;
    void fail(std::exception_ptr error) noexcept;
    [[nodiscard]] bool takeStrip(std::uint32_t strip) noexcept;
    [[nodiscard]] bool runInline(std::uint32_t strip) noexcept;

    RowReader& reader_;
    const RowColorTransform& transform_;
    StopCheck shouldStop_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t stripRows_;
    std::uint32_t strips_;
    std::size_t inRowBytes_;
    std::size_t outRowBytes_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::uint32_t readCount_ = 0;         // strips read so far
    std::uint32_t convertNext_ = 0;       // the next strip a worker takes
    std::uint32_t current_ = UINT32_MAX;  // the strip the caller holds
    bool failed_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
    std::vector<std::jthread> threads_;
};

}  // namespace ketro
