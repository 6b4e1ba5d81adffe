#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/core/c_handles.h"

struct _cmsContext_struct;  // LittleCMS's context, as its header declares it

namespace ketro {

/// A LittleCMS transform of 16-bit RGB pixels into 8- or 16-bit RGB, built so that its conversion
/// may run here without LittleCMS's per-pixel calls, with exactly LittleCMS's results.
///
/// LittleCMS turns such a transform between two RGB profiles into one table of 3-D grid points
/// read by tetrahedral interpolation in 16-bit fixed point. `build` makes the transform in a
/// LittleCMS context of its own whose transform plug-in keeps a copy of the linked pipeline, lets
/// LittleCMS's optimiser make the same table from it, and keeps that table when it is the whole
/// pipeline. It then converts a set of probe pixels both ways (corners and edges of the grid cells,
/// the ends of the range and pseudo-random ones) and keeps its own way only when every output
/// sample is the same; otherwise, or for any other kind of pipeline, `convert` calls LittleCMS.
///
/// Built once per image; `convert` may then run on several threads at once. Move-only.
class GridTableTransform final {
  public:
    /// A transform from `input` to `output` with LittleCMS's `inputFormat` (16-bit RGB),
    /// `outputFormat` (8- or 16-bit RGB), `intent` and `flags`. Null when LittleCMS cannot build it.
    [[nodiscard]] static std::unique_ptr<GridTableTransform> build(void* input, void* output,
                                                                   std::uint32_t inputFormat,
                                                                   std::uint32_t outputFormat,
                                                                   std::uint32_t intent, std::uint32_t flags);

    GridTableTransform(const GridTableTransform&) = delete;
    GridTableTransform& operator=(const GridTableTransform&) = delete;
    ~GridTableTransform();

    /// Converts `rows` rows of `width` pixels, as `cmsDoTransformLineStride` does. Any thread.
    void convert(const std::uint8_t* input, std::size_t inStride, std::uint8_t* output, std::size_t outStride,
                 std::uint32_t width, std::uint32_t rows) const noexcept;

    /// Whether the table is evaluated here (false: every pixel goes through LittleCMS).
    [[nodiscard]] bool evaluatesTable() const noexcept { return !table_.empty(); }

  private:
    GridTableTransform() = default;
    /// The table's outputs for one 16-bit RGB pixel.
    void interpolate(const std::uint16_t in[3], std::uint16_t out[3]) const noexcept;
    /// Converts one row, eight pixels at a time with AVX2 where the processor has it.
    void convertRow(const std::uint8_t* input, std::uint8_t* output, std::uint32_t width) const noexcept;
    /// Converts pixels `from` to `to` of a row one at a time.
    void convertPixels(const std::uint8_t* input, std::uint8_t* output, std::uint32_t from,
                       std::uint32_t to) const noexcept;
    /// Converts whole groups of eight pixels from the start of a row, leaving at least one pixel
    /// after them (the loads read two bytes past a group's last sample); returns the pixels done.
    std::uint32_t convertEights(const std::uint8_t* input, std::uint8_t* output,
                                std::uint32_t width) const noexcept;
    [[nodiscard]] bool matchesLittleCMS(bool eights) const;

    struct ContextDeleter {
        void operator()(_cmsContext_struct* context) const noexcept;
    };

    /// Declared first: the transform made in it goes before it.
    std::unique_ptr<_cmsContext_struct, ContextDeleter> context_;
    CmsTransform transform_;
    /// The transform's own pipeline while the table is evaluated here (the transform owns it).
    const void* pipeline_ = nullptr;
    bool sixteenBitOutput_ = false;
    /// Grid points, three 16-bit outputs each, and one spare sample (the eight-pixel loads read
    /// 32 bits at a sample); empty when LittleCMS converts.
    std::vector<std::uint16_t> table_;
    /// Whether rows go eight pixels at a time (the processor has AVX2 and the results matched).
    bool eights_ = false;
    /// Per input channel: the grid's last index and the table offset of one step.
    std::uint32_t domain_[3] = {};
    std::uint32_t stride_[3] = {};
};

}  // namespace ketro
