#pragma once

#include "codecs/core/image.h"

namespace ketro {

/// The picture behind a queued item's thumbnail handle: 8-bit sRGB, upright, at most the requested
/// size on its longer side.
struct ThumbnailImage {
    Image image;
};

}  // namespace ketro
