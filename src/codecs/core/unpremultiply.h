#pragma once

namespace ketro {

class Image;

/// Divides the colour samples of a premultiplied 8- or 16-bit RGBA `image` by their alpha, rounding
/// to nearest, and marks it straight. A pixel with alpha 0 gets colour 0: it shows nothing, and a
/// premultiplied pixel with alpha 0 has no colour to recover. Images of any other layout, or
/// already straight, are left as they are. Any thread.
void unpremultiply(Image& image) noexcept;

}  // namespace ketro
