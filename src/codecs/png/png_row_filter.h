#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ketro {

/// Filters PNG scanlines for compression (filter method 0). Each row takes the filter (None, Sub,
/// Up, Average or Paeth) whose output has the smallest sum of absolute signed byte values, the
/// usual adaptive choice for photographs. Holds the scratch for the candidates; one instance per
/// thread.
class PNGRowFilter final {
  public:
    /// Rows of `rowBytes` bytes with `bytesPerPixel` (1 to 8) bytes between a byte and the
    /// corresponding byte of the pixel on its left. Throws std::bad_alloc.
    PNGRowFilter(std::size_t rowBytes, std::size_t bytesPerPixel);

    /// Writes the filter-type byte and the filtered `row` (samples in PNG byte order) to `out`,
    /// which holds row bytes + 1. `previous` is the row above in PNG byte order, null for the first.
    void filter(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out) noexcept;

  private:
    std::size_t rowBytes_;
    std::size_t bytesPerPixel_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace ketro
