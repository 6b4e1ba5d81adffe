#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace ketro {

/// Writes the image at `quality` (1-100 scale) to `path`. Returns false when the trial could not be
/// written; may also throw, which counts as a failed trial.
using TrialWriter = std::function<bool(const std::filesystem::path& path, double quality)>;
/// The same with an integer quality.
using IntegerTrialWriter = std::function<bool(const std::filesystem::path& path, int quality)>;

/// The quality search for a target file size: lo = 1, hi = 100 and exactly eight bisection steps.
/// Each step writes a trial at mid = (lo + hi) / 2 to a new file in `folder` named by a new UUID
/// followed by `extension` (such as ".jpg"), reads its size (0 when unreadable), removes it and
/// sets lo = mid when the size fits (size <= target) or hi = mid otherwise. A failed trial ends the
/// search with the current lo. Returns lo: 1.0 when nothing fits, 99.61328125 when everything fits.
///
/// Never throws except std::bad_alloc; no trial file remains on any path. Any thread.
[[nodiscard]] double findQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                              const TrialWriter& writeTrial,
                                              const std::filesystem::path& folder);
/// As above, in the system temporary folder.
[[nodiscard]] double findQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                              const TrialWriter& writeTrial);

/// The integer variant: lo = 1, hi = 100, best = 1 and exactly seven steps at mid = (lo + hi) / 2
/// (rounded toward zero, no early stop). A fitting trial sets best = mid and lo = mid + 1, a
/// too-large one hi = mid - 1; a failed trial ends the search with best. Returns best (1 to 100).
/// Trials as above. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] int findIntegerQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                                  const IntegerTrialWriter& writeTrial,
                                                  const std::filesystem::path& folder);
[[nodiscard]] int findIntegerQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                                  const IntegerTrialWriter& writeTrial);

}  // namespace ketro
