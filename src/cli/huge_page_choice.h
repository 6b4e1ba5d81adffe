#pragma once

#include <cstdint>

#include "cli/command_line_options.h"

namespace ketro::cli {

/// The input bytes from which a run's conversions touch enough fresh memory for malloc's huge
/// pages to pay for the program's restart (platform/huge_page_malloc.h).
inline constexpr std::uintmax_t kHugePageInputBytes = std::uintmax_t{4} << 20U;

/// Whether a run with `options` starts the program again for huge pages: some input takes the
/// whole-image road (the settings need the whole image, or a source is not of a type read a strip
/// at a time: JPEG, PNG, TIFF), and the inputs hold at least kHugePageInputBytes (a folder counts
/// as enough). A run over small files, or one that streams rows, holds little fresh memory, and
/// the restart would only add to its start. Reads the inputs' types and sizes only; never throws
/// except std::bad_alloc.
[[nodiscard]] bool hugePagesPay(const CommandLineOptions& options);

}  // namespace ketro::cli
