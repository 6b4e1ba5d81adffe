#include "codecs/encoding/target_size_search.h"

#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "model/uuid.h"

namespace ketro {

namespace {

/// A trial location that is removed when it goes out of scope, whatever happened to the trial.
class TrialLocation final {
  public:
    TrialLocation(const std::filesystem::path& folder, std::string_view extension)
        : path_(folder / (Uuid::random().uuidString() + std::string(extension))) {}
    TrialLocation(const TrialLocation&) = delete;
    TrialLocation& operator=(const TrialLocation&) = delete;
    ~TrialLocation() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  private:
    std::filesystem::path path_;
};

/// The trial's size in bytes; 0 when it cannot be read.
std::int64_t trialSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return 0;
    }
    if (size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(size);
}

/// Runs one trial; std::nullopt when it failed (a false result or an exception other than
/// running out of memory).
template <typename Writer, typename Quality>
std::optional<std::int64_t> runTrial(const std::filesystem::path& folder, std::string_view extension,
                                     const Writer& writeTrial, Quality quality) {
    const TrialLocation location(folder, extension);
    try {
        if (!writeTrial(location.path(), quality)) {
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
    return trialSize(location.path());
}

std::filesystem::path temporaryFolder() {
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

double findQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                const TrialWriter& writeTrial, const std::filesystem::path& folder) {
    double lo = 1.0;
    double hi = 100.0;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const double mid = (lo + hi) * 0.5;
        const auto size = runTrial(folder, extension, writeTrial, mid);
        if (!size) {
            return lo;
        }
        if (targetBytes >= *size) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

double findQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                const TrialWriter& writeTrial) {
    return findQualityForTargetSize(targetBytes, extension, writeTrial, temporaryFolder());
}

int findIntegerQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                    const IntegerTrialWriter& writeTrial,
                                    const std::filesystem::path& folder) {
    int lo = 1;
    int hi = 100;
    int best = 1;
    for (int iteration = 0; iteration < 7; ++iteration) {
        const int mid = (lo + hi) / 2;
        const auto size = runTrial(folder, extension, writeTrial, mid);
        if (!size) {
            return best;
        }
        if (targetBytes >= *size) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

int findIntegerQualityForTargetSize(std::int64_t targetBytes, std::string_view extension,
                                    const IntegerTrialWriter& writeTrial) {
    return findIntegerQualityForTargetSize(targetBytes, extension, writeTrial, temporaryFolder());
}

}  // namespace ketro
