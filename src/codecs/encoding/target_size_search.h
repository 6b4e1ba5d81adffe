#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace ketro {

/// Encodes the image at `quality` (1-100 scale) in memory and returns the encoded size in bytes;
/// nothing when the trial failed. May also throw, which counts as a failed trial. Trials never
/// touch the file system, so no trial can outlive an interrupted or killed conversion on disk.
using TrialEncoder = std::function<std::optional<std::uint64_t>(double quality)>;
/// The same with an integer quality.
using IntegerTrialEncoder = std::function<std::optional<std::uint64_t>(int quality)>;

/// The quality search for a target file size: lo = 1, hi = 100 and exactly eight bisection steps.
/// Each step encodes a trial at mid = (lo + hi) / 2 and sets lo = mid when its size fits
/// (size <= target) or hi = mid otherwise. A failed trial ends the search with the current lo.
/// Returns lo: 1.0 when nothing fits, 99.61328125 when everything fits.
///
/// Never throws except std::bad_alloc. Any thread.
[[nodiscard]] double findQualityForTargetSize(std::int64_t targetBytes, const TrialEncoder& encodeTrial);

/// The integer variant: lo = 1, hi = 100, best = 1 and exactly seven steps at mid = (lo + hi) / 2
/// (rounded toward zero, no early stop). A fitting trial sets best = mid and lo = mid + 1, a
/// too-large one hi = mid - 1; a failed trial ends the search with best. Returns best (1 to 100).
/// Trials as above. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] int findIntegerQualityForTargetSize(std::int64_t targetBytes,
                                                  const IntegerTrialEncoder& encodeTrial);

}  // namespace ketro
