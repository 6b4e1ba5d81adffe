#pragma once

#include <cstdint>

#include "cli/command_line_options.h"

namespace ketro::cli {

/// The input bytes from which a run's conversions touch enough fresh memory for malloc's huge
/// pages to pay for the program's restart (platform/huge_page_malloc.h): a photograph's decoded
/// frame and the encoders' buffers are hundreds of times its file, while a restart costs about
/// what converting a few small files costs.
inline constexpr std::uintmax_t kHugePageInputBytes = std::uintmax_t{256} << 10U;

/// Whether a run with `options` starts the program again for huge pages: its inputs hold at least
/// kHugePageInputBytes (a folder counts as enough). A run over a few small files would only add
/// the restart to its start. Reads the inputs' types and sizes only; never throws except
/// std::bad_alloc.
[[nodiscard]] bool hugePagesPay(const CommandLineOptions& options);

}  // namespace ketro::cli
