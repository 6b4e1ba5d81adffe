#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The colour profile written into the output. The colour space that realises a case is resolved
/// by the codecs layer; the model only names the choice.
enum class OutputColorProfile { original, sRGB, displayP3, adobeRGB, dciP3, proPhotoRGB, cmyk, customRGB };

template <>
struct EnumTable<OutputColorProfile> {
    static constexpr std::string_view typeName = "OutputColorProfile";
    static constexpr std::array<EnumCase<OutputColorProfile>, 8> cases{{
        {OutputColorProfile::original, "Original", "Original (Keep Embedded)"},
        {OutputColorProfile::sRGB, "sRGB", "sRGB"},
        {OutputColorProfile::displayP3, "Display P3", "Display P3"},
        {OutputColorProfile::adobeRGB, "Adobe RGB", "Adobe RGB"},
        {OutputColorProfile::dciP3, "DCI-P3", "DCI-P3"},
        {OutputColorProfile::proPhotoRGB, "ProPhoto RGB", "ProPhoto RGB"},
        {OutputColorProfile::cmyk, "CMYK", "CMYK (US Web Coated SWOP v2)"},
        {OutputColorProfile::customRGB, "Custom RGB", "Custom RGB profile"},
    }};
};

}  // namespace ketro
