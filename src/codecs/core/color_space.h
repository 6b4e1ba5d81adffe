#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/core/c_handles.h"

namespace ketro {

/// The colour model of a profile's data (device) side.
enum class ColorModel : std::uint8_t { rgb, cmyk, gray, other };

/// A white point and three primaries as CIE 1931 xy chromaticities.
struct Chromaticities {
    double whiteX;
    double whiteY;
    double redX;
    double redY;
    double greenX;
    double greenY;
    double blueX;
    double blueY;
};

/// sRGB's white point (D65) and primaries.
inline constexpr Chromaticities kSRGBChromaticities{0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};

/// How device values become linear light: the sRGB curve, or value^exponent.
struct TransferCurve {
    bool sRGB;
    double exponent;

    [[nodiscard]] static constexpr TransferCurve sRGBCurve() noexcept { return {true, 1.0}; }
    [[nodiscard]] static constexpr TransferCurve power(double exponent) noexcept { return {false, exponent}; }
};

/// A colour space described by ICC bytes. Immutable and shared between threads.
///
/// Every space, the named ones included, is held as ICC bytes; a LittleCMS profile handle is
/// opened per use with `openProfile()`, so no LittleCMS object is shared between threads.
class ColorSpace final {
  public:
    /// The space described by `icc`, or null when LittleCMS cannot open the bytes.
    [[nodiscard]] static std::shared_ptr<const ColorSpace> fromICC(std::vector<std::uint8_t> icc);

    /// The named spaces, built once per process from their published primaries, white points
    /// and transfer curves. Their ICC bytes are the same in every process and on every machine
    /// (the header's creation date is fixed at 2025-01-01 00:00:00).
    [[nodiscard]] static std::shared_ptr<const ColorSpace> sRGB();
    [[nodiscard]] static std::shared_ptr<const ColorSpace> displayP3();
    [[nodiscard]] static std::shared_ptr<const ColorSpace> adobeRGB();
    [[nodiscard]] static std::shared_ptr<const ColorSpace> dciP3();
    [[nodiscard]] static std::shared_ptr<const ColorSpace> proPhotoRGB();
    /// sRGB primaries with a linear transfer curve: the wide working space of the steps.
    [[nodiscard]] static std::shared_ptr<const ColorSpace> linearSRGB();
    /// Grey with the sRGB curve, for grey sources without a profile.
    [[nodiscard]] static std::shared_ptr<const ColorSpace> graySRGB();

    /// An RGB matrix-shaper space of `chromaticities` and `curve`, described as `name`, built afresh
    /// with the named spaces' fixed creation date (the same inputs give the same bytes); null when
    /// LittleCMS cannot build it (primaries on one line, a white point of zero luminance, a curve
    /// it refuses). Callers check the chromaticities are plausible: this takes any it can invert.
    [[nodiscard]] static std::shared_ptr<const ColorSpace> rgb(const Chromaticities& chromaticities,
                                                               const TransferCurve& curve,
                                                               const std::string& name);
    /// A grey space with a D65 white and `curve`, built as `rgb` builds; null when LittleCMS refuses.
    [[nodiscard]] static std::shared_ptr<const ColorSpace> gray(const TransferCurve& curve,
                                                                const std::string& name);

    [[nodiscard]] const std::vector<std::uint8_t>& iccData() const noexcept { return icc_; }
    [[nodiscard]] ColorModel model() const noexcept { return model_; }
    /// The profile's description text (may be empty).
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    /// A fresh LittleCMS handle for this space; never null for a constructed ColorSpace.
    [[nodiscard]] CmsProfile openProfile() const;
    /// True for a grey space built by `gray` with a power curve: transforms from it keep the curves
    /// of both sides apart from LittleCMS's resampled table (see `transformFlagsFor`).
    [[nodiscard]] bool curvesApart() const noexcept { return curvesApart_; }
    /// True when both describe the same ICC bytes.
    [[nodiscard]] bool sameAs(const ColorSpace& other) const noexcept { return icc_ == other.icc_; }

    ColorSpace(std::vector<std::uint8_t> icc, ColorModel model, std::string name, bool curvesApart = false);

  private:
    std::vector<std::uint8_t> icc_;
    ColorModel model_;
    std::string name_;
    bool curvesApart_;
};

}  // namespace ketro
