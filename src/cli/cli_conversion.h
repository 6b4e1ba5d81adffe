#pragma once

#include <cstdio>
#include <filesystem>

#include "cli/command_line_options.h"
#include "cli/command_line_run.h"
#include "processing/file_conversion.h"

namespace ketro {
class ConversionPipeline;
}

namespace ketro::cli {

/// The output settings every file of a command-line run gets.
[[nodiscard]] FileConversionSettings fileSettingsFor(const CommandLineOptions& options,
                                                     const CommandLineRun& run);

/// The target size in bytes: the value times 1024 (KB) or 1,048,576 (MB), truncated after the
/// multiplication; none when the target is off, not finite or beyond the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> targetByteCount(const CommandLineOptions& options);

/// Converts every file of the run in order, printing one result line per file and the summary to
/// `out`. Returns the number of failed files.
[[nodiscard]] std::int64_t convertAll(const CommandLineOptions& options, const CommandLineRun& run,
                                      ConversionPipeline& pipeline, std::FILE* out);

}  // namespace ketro::cli
