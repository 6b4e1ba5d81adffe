// The strip ring: rows come out in order with any number of threads, and every thread of the budget
// converts when reading and encoding leave it idle.

#include "processing/strip_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "codecs/decoding/row_reader.h"

namespace ketro {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kStripRows = 16;

/// Grey rows whose every sample is the row's number (modulo 256).
class NumberedRows final : public RowReader {
  public:
    NumberedRows(std::uint32_t width, std::uint32_t height) {
        layout_.width = width;
        layout_.height = height;
        layout_.channels = 1;
    }
    void readRows(std::uint8_t* rows, std::size_t stride, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i, ++next_) {
            std::fill_n(rows + stride * i, layout_.rowBytes(), static_cast<std::uint8_t>(next_));
        }
    }

  private:
    std::uint32_t next_ = 0;
};

/// A conversion that adds one to every sample and notes the threads it ran on; with `meetAt`, the
/// call of that number (from 0) waits, up to a generous deadline, until another call runs beside it.
class CountingConversion {
  public:
    explicit CountingConversion(std::size_t rowBytes, std::optional<int> meetAt = std::nullopt)
        : rowBytes_(rowBytes), meetAt_(meetAt) {}

    StripPipeline::ConvertRows function() {
        return [this](const std::uint8_t* input, std::uint8_t* output, std::uint32_t rows) {
            {
                std::unique_lock lock(mutex_);
                threads_.insert(std::this_thread::get_id());
                const int call = entered_++;
                changed_.notify_all();
                if (meetAt_ && call == *meetAt_) {
                    // Any call entering while this one waits runs beside it.
                    met_ = changed_.wait_for(lock, 20s, [&] { return entered_ > call + 1; });
                }
            }
            for (std::size_t i = 0; i < rowBytes_ * rows; ++i) {
                output[i] = static_cast<std::uint8_t>(input[i] + 1);
            }
        };
    }
    std::size_t threadCount() {
        const std::lock_guard lock(mutex_);
        return threads_.size();
    }
    bool met() {
        const std::lock_guard lock(mutex_);
        return met_;
    }

  private:
    std::size_t rowBytes_;
    std::optional<int> meetAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::thread::id> threads_;
    int entered_ = 0;
    bool met_ = false;
};

/// Takes every row, 8 at a time, and checks each sample; false at the first wrong one.
bool takeAllRows(StripPipeline& strips, std::uint32_t width, std::uint32_t height) {
    for (std::uint32_t first = 0; first < height; first += 8) {
        const std::uint32_t count = std::min(8u, height - first);
        std::uint8_t* rows[8] = {};
        if (!strips.rows(first, count, rows)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (rows[i][x] != static_cast<std::uint8_t>(first + i + 1)) {
                    return false;
                }
            }
        }
    }
    return true;
}

TEST(StripPipeline, RowsComeOutInOrderWithAnyBudget) {
    for (const unsigned budget : {1u, 2u, 3u, 8u, 64u}) {
        for (const std::uint32_t height : {1u, 16u, 17u, 300u}) {
            NumberedRows reader(37, height);
            CountingConversion conversion(37);
            StripPipeline strips(reader, conversion.function(), 37, [=] { return budget; }, kStripRows, {});
            EXPECT_TRUE(takeAllRows(strips, 37, height)) << budget << " threads, " << height << " rows";
            if (budget == 1 || height <= 16 * 4) {
                EXPECT_EQ(conversion.threadCount(), 1u) << "one thread, or a few strips: all on the caller's";
            }
        }
    }
}

// With two threads, one reading ahead and the caller encoding leave most of their time to the
// colour conversion: both convert, so two strips are converted at once.
TEST(StripPipeline, ConvertsOnEveryThreadOfItsBudget) {
    NumberedRows reader(64, 16 * 12);
    CountingConversion conversion(64, 0);
    StripPipeline strips(reader, conversion.function(), 64, [] { return 2u; }, kStripRows, {});
    EXPECT_TRUE(takeAllRows(strips, 64, 16 * 12));
    EXPECT_TRUE(conversion.met()) << "only one strip was converted at a time";
}

// A budget that grows during the image (the other conversions of a batch have finished) adds
// threads to the conversion from the next strip on.
TEST(StripPipeline, AGrowingBudgetAddsThreads) {
    NumberedRows reader(64, 16 * 12);
    CountingConversion conversion(64, 2);  // strips 0 and 1 convert alone on the caller's thread
    std::atomic<int> asked{0};
    StripPipeline strips(reader, conversion.function(), 64, [&] { return asked++ < 2 ? 1u : 3u; }, kStripRows,
                         {});
    EXPECT_TRUE(takeAllRows(strips, 64, 16 * 12));
    EXPECT_TRUE(conversion.met());
    EXPECT_GE(conversion.threadCount(), 2u);
}

}  // namespace
}  // namespace ketro
