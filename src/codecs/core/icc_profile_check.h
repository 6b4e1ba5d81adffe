#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ketro {

class ColorSpace;

/// Colour model of an output profile.
enum class OutputProfileSpace : std::uint8_t { cmyk, rgb };

/// Why ICC data was refused.
enum class ICCProfileError : std::uint8_t { notValidICC, notCMYKOrRGB };

/// The user-facing text of a refusal: "Not a valid ICC profile." or
/// "Not a CMYK or RGB output profile.".
[[nodiscard]] std::string_view describe(ICCProfileError error) noexcept;

/// The outcome of `validateICCProfile`: a usable colour space with its model, or the refusal.
class ICCValidation final {
  public:
    ICCValidation(std::shared_ptr<const ColorSpace> colorSpace, OutputProfileSpace space) noexcept
        : colorSpace_(std::move(colorSpace)), space_(space) {}
    ICCValidation(ICCProfileError error) noexcept : error_(error) {}  // NOLINT: implicit by design

    [[nodiscard]] bool ok() const noexcept { return !error_.has_value(); }
    /// The refusal; only meaningful when !ok().
    [[nodiscard]] ICCProfileError error() const noexcept {
        return error_.value_or(ICCProfileError::notValidICC);
    }
    /// The colour space made from the data; null when !ok().
    [[nodiscard]] const std::shared_ptr<const ColorSpace>& colorSpace() const noexcept { return colorSpace_; }
    /// The model of the accepted profile; only meaningful when ok().
    [[nodiscard]] OutputProfileSpace space() const noexcept { return space_; }

  private:
    std::shared_ptr<const ColorSpace> colorSpace_;
    OutputProfileSpace space_ = OutputProfileSpace::rgb;
    std::optional<ICCProfileError> error_;
};

/// Checks profile bytes for use as an output profile: at least 132 bytes with the "acsp" signature
/// at offset 36, accepted by LittleCMS, with a CMYK (4 components) or RGB (3 components) data
/// space, and such that sRGB converts into it with the perceptual and the relative colorimetric
/// intent. Data that fails any check but the model is `notValidICC`; grey, Lab and other models
/// are `notCMYKOrRGB`. Never throws (except std::bad_alloc); holds no state; any thread.
[[nodiscard]] ICCValidation validateICCProfile(std::span<const std::uint8_t> data);

/// True when pixels in `space` (grey, RGB or CMYK) convert into the connection space, and so into
/// sRGB or any other working space, with the perceptual and with the relative colorimetric intent. LittleCMS
/// opens a profile from its header and tag table and reads the tags only when a transform is made, so a
/// profile cut short, or with a damaged tag, opens and fails only there. Never throws (except
/// std::bad_alloc); any thread.
[[nodiscard]] bool convertsToSRGB(const ColorSpace& space);

/// True when the data holds at least 16 bytes and its profile class (bytes 12-15) is "prtr".
/// Nothing else is checked. Any thread.
[[nodiscard]] bool isPrinterClassProfile(std::span<const std::uint8_t> data) noexcept;

/// The colour model named by the data colour space field (bytes 16-19) of a profile file's header:
/// text beginning "CMYK" gives cmyk, "RGB" gives rgb, anything else (or a file that cannot be
/// opened, is not a regular file or holds fewer than 20 bytes) nothing. Reads at most 20 bytes.
/// Any thread.
[[nodiscard]] std::optional<OutputProfileSpace> classifyICCFile(const std::filesystem::path& path) noexcept;

}  // namespace ketro
