#pragma once

// The owning handles of libtiff, its per-handle message capture and its one error translator.
// Only the TIFF area includes this.

#include <tiffio.h>

#include <cstdarg>
#include <string>
#include <string_view>

#include "codecs/core/c_handles.h"
#include "codecs/core/codec_error.h"

namespace ketro {

using TiffHandle = CHandle<TIFF, TIFFClose>;
using TiffOptions = CHandle<TIFFOpenOptions, TIFFOpenOptionsFree>;

/// libtiff's messages for one handle: nothing is printed, the first error is kept in libtiff's own
/// words. Warnings (unknown tags, odd ASCII values, common in camera and scanner files) are dropped.
struct TiffMessages {
    bool error = false;
    std::string firstError;
};

/// Open options whose error handler fills `messages` and whose warning handler drops warnings, so
/// nothing reaches libtiff's process-wide handlers. Null when libtiff cannot allocate them.
[[nodiscard]] TiffOptions silentTiffOptions(TiffMessages& messages);

/// The error of `domain` and `code` whose message is `message`, followed by ": " and libtiff's first
/// error message when libtiff reported one.
[[nodiscard]] CodecError tiffFailure(std::string_view domain, int code, std::string_view message,
                                     const TiffMessages& messages);

}  // namespace ketro
