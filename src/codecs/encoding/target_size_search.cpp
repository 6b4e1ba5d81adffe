#include "codecs/encoding/target_size_search.h"

#include <new>

namespace ketro {

namespace {

/// Runs one trial: its size, or nothing when it failed (no result, or an exception other than
/// running out of memory).
template <typename Encoder, typename Quality>
std::optional<std::uint64_t> runTrial(const Encoder& encodeTrial, Quality quality) {
    try {
        return encodeTrial(quality);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

/// True when a trial of `size` bytes meets the target (a negative target meets nothing).
bool fits(std::int64_t targetBytes, std::uint64_t size) {
    return targetBytes >= 0 && static_cast<std::uint64_t>(targetBytes) >= size;
}

}  // namespace

double findQualityForTargetSize(std::int64_t targetBytes, const TrialEncoder& encodeTrial) {
    double lo = 1.0;
    double hi = 100.0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double mid = (lo + hi) * 0.5;
        const auto size = runTrial(encodeTrial, mid);
        if (!size) {
            return lo;
        }
        if (fits(targetBytes, *size)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

int findIntegerQualityForTargetSize(std::int64_t targetBytes, const IntegerTrialEncoder& encodeTrial) {
    int lo = 1;
    int hi = 100;
    int best = 1;
    for (int iteration = 0; iteration < 7; ++iteration) {
        const int mid = (lo + hi) / 2;
        const auto size = runTrial(encodeTrial, mid);
        if (!size) {
            return best;
        }
        if (fits(targetBytes, *size)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

}  // namespace ketro
