#pragma once

// LibRaw's C interface: its functions and owning handles. Only the RAW area includes this.

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/memory_budget.h"
#include "platform/shared_library.h"

namespace ketro {

/// The LibRaw functions the area calls. The program does not link LibRaw (nor its OpenMP runtime):
/// it is opened when a RAW file is first read (SharedLibrary).
struct LibRawFunctions {
    SharedLibrary library{KETRO_LIBRAW_SONAME, "RAW files cannot be read"};
#define KETRO_LIBRAW_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name);
    KETRO_LIBRAW_FUNCTION(libraw_close)
    KETRO_LIBRAW_FUNCTION(libraw_dcraw_clear_mem)
    KETRO_LIBRAW_FUNCTION(libraw_dcraw_make_mem_image)
    KETRO_LIBRAW_FUNCTION(libraw_dcraw_make_mem_thumb)
    KETRO_LIBRAW_FUNCTION(libraw_dcraw_process)
    KETRO_LIBRAW_FUNCTION(libraw_init)
    KETRO_LIBRAW_FUNCTION(libraw_open_buffer)
    KETRO_LIBRAW_FUNCTION(libraw_open_file)
    KETRO_LIBRAW_FUNCTION(libraw_set_dataerror_handler)
    KETRO_LIBRAW_FUNCTION(libraw_set_memerror_handler)
    KETRO_LIBRAW_FUNCTION(libraw_unpack)
    KETRO_LIBRAW_FUNCTION(libraw_unpack_thumb)
#undef KETRO_LIBRAW_FUNCTION
};

/// LibRaw, opened on the first call; throws std::runtime_error when it cannot be opened (the call
/// after tries again). Any thread.
[[nodiscard]] inline const LibRawFunctions& libraw() {
    return loadedOnce<LibRawFunctions>();
}

using LibRawHandle =
    std::unique_ptr<libraw_data_t, LoadedDeleter<LibRawFunctions, &LibRawFunctions::libraw_close>>;
using LibRawProcessedImage =
    std::unique_ptr<libraw_processed_image_t,
                    LoadedDeleter<LibRawFunctions, &LibRawFunctions::libraw_dcraw_clear_mem>>;

/// Lowers LibRaw's own cap on one raw buffer (2 GB by default) to the calling thread's memory
/// budget, so that a buffer LibRaw sizes from the file's claims and no size check here foresees
/// fails inside LibRaw as too large. Call before opening a file.
inline void limitLibRawMemory(libraw_data_t* raw) noexcept {
    const std::uint64_t megabytes = memoryBudget() >> 20U;
    raw->params.max_raw_memory_mb = static_cast<unsigned>(
        std::clamp<std::uint64_t>(megabytes, 1, static_cast<std::uint64_t>(raw->params.max_raw_memory_mb)));
}

}  // namespace ketro
