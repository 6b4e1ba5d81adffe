#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ketro {

/// The error text of a worker that stopped because its run was stopped.
inline constexpr std::string_view kCancelledErrorText = "cancelled";

/// What one per-file worker hands back to its batch run. Exactly one outcome:
/// written (`outputURL` set, `errorText` none), stopped (`errorText` "cancelled") or failed
/// (`errorText` the failure's text). Plain value; free of Qt; any thread.
struct WorkerResult {
    /// The item's position in the run, as received by the worker.
    std::int64_t index = 0;
    /// The file written; none on failure or cancellation.
    std::optional<std::filesystem::path> outputURL;
    /// The reported quality (the run's `jpegQuality` when a target size applied to a format with a
    /// quality); none otherwise.
    std::optional<double> quality;
    /// None on success; "cancelled" when stopped; else the failure text.
    std::optional<std::string> errorText;

    [[nodiscard]] static WorkerResult written(std::int64_t position, std::filesystem::path output,
                                              std::optional<double> reportedQuality = std::nullopt) {
        return WorkerResult{position, std::move(output), reportedQuality, std::nullopt};
    }
    [[nodiscard]] static WorkerResult cancelled(std::int64_t position) {
        return WorkerResult{position, std::nullopt, std::nullopt, std::string(kCancelledErrorText)};
    }
    [[nodiscard]] static WorkerResult failed(std::int64_t position, std::string text) {
        return WorkerResult{position, std::nullopt, std::nullopt, std::move(text)};
    }

    [[nodiscard]] bool isCancelled() const { return errorText && *errorText == kCancelledErrorText; }
};

}  // namespace ketro
