#pragma once

#include <cstdint>

namespace ketro {

/// Bytes of width × height pixels of `bytesPerPixel` bytes each, saturating instead of wrapping.
[[nodiscard]] std::uint64_t imageBytes(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t bytesPerPixel) noexcept;

/// Refuses, before anything is allocated, a block of width × height pixels of `bytesPerPixel`
/// bytes each (a decoder's output plus its library's working buffers per pixel) that exceeds the
/// calling thread's memory budget (platform/memory_budget.h). Throws a ConversionError whose
/// description names the size, the bytes it needs and the bytes available, so the file's failure
/// line says why. Any thread.
void checkImageMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel);

/// As above, with `heldBytes` more held at the same time in blocks of another size (a library's
/// buffers at the coded size while the pixels come at a scaled one, or an image already allocated
/// when a working buffer is added). The message names width × height and the bytes of both.
void checkImageMemory(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                      std::uint64_t heldBytes);

}  // namespace ketro
