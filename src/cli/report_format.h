#pragma once

#include <cstdint>
#include <string>

namespace ketro::cli {

/// "512B", "977KB", "3.2MB": below 1024 bytes the count, below 1 MiB whole KiB, else MiB with one
/// decimal. Locale-independent.
[[nodiscard]] std::string formatByteCountCompact(std::int64_t bytes);

/// "  (24.5MB → 3.2MB, -87%)", or empty when either size is 0 or less.
[[nodiscard]] std::string formatSizeChange(std::int64_t sourceBytes, std::int64_t outputBytes);

/// "\nDone: 2/3 files converted, 1 failed" (without the final newline).
[[nodiscard]] std::string formatSummary(std::int64_t converted, std::int64_t total, std::int64_t failed);

}  // namespace ketro::cli
