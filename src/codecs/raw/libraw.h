#pragma once

// The owning handles of LibRaw's C interface. Only the RAW area includes this.

#include <libraw/libraw.h>

#include "codecs/core/c_handles.h"

namespace ketro {

using LibRawHandle = CHandle<libraw_data_t, libraw_close>;
using LibRawProcessedImage = CHandle<libraw_processed_image_t, libraw_dcraw_clear_mem>;

}  // namespace ketro
