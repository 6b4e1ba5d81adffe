#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_budget.h"

namespace ketro {

/// How many bands `parallelRows` uses for `rows` rows and about `work` operations: 1 for small
/// jobs (below about two million operations), else up to `maxThreads` (at most the calling
/// thread's budget, threadBudget()) with at least 16 rows each.
[[nodiscard]] inline unsigned rowBands(std::uint32_t rows, std::uint64_t work, unsigned maxThreads = 8) {
    if (work < 2'000'000) {
        return 1;
    }
    const unsigned threads = std::clamp(threadBudget(), 1u, std::max(1u, maxThreads));
    return std::max(1u, std::min<unsigned>(threads, rows / 16));
}

/// Splits the rows [0, rows) into `bands` contiguous bands and calls `body(band, begin, end)` for
/// each, one thread per band (the calling thread takes band 0; a band whose thread cannot be
/// started runs on the calling thread). Returns when every band is done. `body` must not throw;
/// callers allocate what a band needs before calling.
inline void parallelRows(std::uint32_t rows, unsigned bands,
                         const std::function<void(unsigned, std::uint32_t, std::uint32_t)>& body) {
    bands = std::max(1u, bands);
    const auto bandStart = [&](unsigned i) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(rows) * i / bands);
    };
    std::vector<std::thread> pool;
    std::vector<unsigned> leftOver;
    for (unsigned i = 1; i < bands; ++i) {
        try {
            pool.emplace_back([&body, i, b = bandStart(i), e = bandStart(i + 1)] { body(i, b, e); });
        } catch (const std::system_error&) {
            leftOver.push_back(i);
        } catch (const std::bad_alloc&) {
            leftOver.push_back(i);
        }
    }
    body(0, bandStart(0), bandStart(1));
    for (const unsigned i : leftOver) {
        body(i, bandStart(i), bandStart(i + 1));
    }
    for (std::thread& t : pool) {
        t.join();
    }
}

}  // namespace ketro
