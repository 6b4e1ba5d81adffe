#pragma once

#include <system_error>

namespace ketro {

/// Outcome of claiming a final file name without replacing anything.
enum class ClaimStatus {
    claimed,    ///< the name now refers to our file
    nameTaken,  ///< something (file, folder, symlink, even a dangling one) already has the name
    failed,     ///< another error; see ClaimResult::error
};

/// Result of claimPath() and AtomicFile::commitClaiming().
struct [[nodiscard]] ClaimResult {
    ClaimStatus status = ClaimStatus::failed;
    std::error_code error;  ///< empty when claimed; std::errc::file_exists when the name is taken

    [[nodiscard]] bool claimed() const noexcept { return status == ClaimStatus::claimed; }
    [[nodiscard]] bool nameTaken() const noexcept { return status == ClaimStatus::nameTaken; }

    [[nodiscard]] static ClaimResult success() noexcept { return {ClaimStatus::claimed, {}}; }
    [[nodiscard]] static ClaimResult taken() noexcept {
        return {ClaimStatus::nameTaken, std::make_error_code(std::errc::file_exists)};
    }
    [[nodiscard]] static ClaimResult failure(std::error_code code) noexcept {
        return {ClaimStatus::failed, code};
    }
    /// Maps an errno value from a create/link/rename attempt: EEXIST becomes nameTaken.
    [[nodiscard]] static ClaimResult fromErrno(int errnoValue) noexcept {
        if (errnoValue == EEXIST) {
            return taken();
        }
        return failure(std::error_code(errnoValue, std::generic_category()));
    }
};

}  // namespace ketro
