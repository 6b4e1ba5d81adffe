/*
 * Exposes the profile bytes compiled into the program and builds from them, once, the shared CMYK
 * colour space used when no press profile is chosen.
 */
#include "codecs/cmyk/bundled_press_profile.h"

#include <vector>

#include "codecs/core/color_space.h"

namespace ketro {

namespace detail {
// Defined in the source generated from resources/bundled-swop.icc at build time.
extern const std::uint8_t kBundledSWOPProfile[];
extern const std::size_t kBundledSWOPProfileSize;
}  // namespace detail

std::span<const std::uint8_t> bundledSWOPProfileData() noexcept {
    return {detail::kBundledSWOPProfile, detail::kBundledSWOPProfileSize};
}

std::shared_ptr<const ColorSpace> defaultCMYKColorSpace() {
    // The function-local static is initialised once, even under concurrent first calls; a null
    // result is kept too and never retried.
    static const std::shared_ptr<const ColorSpace> space = [] {
        const auto data = bundledSWOPProfileData();
        auto made = ColorSpace::fromICC(std::vector<std::uint8_t>(data.begin(), data.end()));
        return made && made->model() == ColorModel::cmyk ? made : nullptr;
    }();
    return space;
}

}  // namespace ketro
