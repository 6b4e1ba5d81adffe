#pragma once

// The owning handles of LibRaw's C interface. Only the RAW area includes this.

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>

#include "codecs/core/c_handles.h"
#include "platform/memory_budget.h"

namespace ketro {

using LibRawHandle = CHandle<libraw_data_t, libraw_close>;
using LibRawProcessedImage = CHandle<libraw_processed_image_t, libraw_dcraw_clear_mem>;

/// Lowers LibRaw's own cap on one raw buffer (2 GB by default) to the calling thread's memory
/// budget, so that a buffer LibRaw sizes from the file's claims and no size check here foresees
/// fails inside LibRaw as too large. Call before opening a file.
inline void limitLibRawMemory(libraw_data_t* raw) noexcept {
    const std::uint64_t megabytes = memoryBudget() >> 20U;
    raw->params.max_raw_memory_mb = static_cast<unsigned>(
        std::clamp<std::uint64_t>(megabytes, 1, static_cast<std::uint64_t>(raw->params.max_raw_memory_mb)));
}

}  // namespace ketro
