#pragma once

#include <array>
#include <string_view>

#include "model/enum_table.h"
#include "model/output_format.h"

namespace ketro {

/// The output formats an action offers as a choice, stored by raw value ("jpeg", "tiff8") and
/// shown by display name. JPEG XL is not offered. The order (HEIC, WebP and AVIF before the TIFF
/// formats) differs from `OutputFormat`, so conversion goes by case, never by position.
enum class ConvertFormatAppEnum { jpeg, png, heic, webp, avif, tiff8, tiff16 };

template <>
struct EnumTable<ConvertFormatAppEnum> {
    static constexpr std::string_view typeName = "ConvertFormatAppEnum";
    static constexpr std::array<EnumCase<ConvertFormatAppEnum>, 7> cases{{
        {ConvertFormatAppEnum::jpeg, "jpeg", "JPEG"},
        {ConvertFormatAppEnum::png, "png", "PNG"},
        {ConvertFormatAppEnum::heic, "heic", "HEIC"},
        {ConvertFormatAppEnum::webp, "webp", "WebP"},
        {ConvertFormatAppEnum::avif, "avif", "AVIF"},
        {ConvertFormatAppEnum::tiff8, "tiff8", "TIFF 8-bit"},
        {ConvertFormatAppEnum::tiff16, "tiff16", "TIFF 16-bit"},
    }};
};

/// The name of the list itself.
inline constexpr std::string_view kConvertFormatListName = "Format";

/// The `OutputFormat` of the same name. Pure; any thread.
[[nodiscard]] constexpr OutputFormat toOutputFormat(ConvertFormatAppEnum format) {
    switch (format) {
        case ConvertFormatAppEnum::jpeg:
            return OutputFormat::jpeg;
        case ConvertFormatAppEnum::png:
            return OutputFormat::png;
        case ConvertFormatAppEnum::heic:
            return OutputFormat::heic;
        case ConvertFormatAppEnum::webp:
            return OutputFormat::webp;
        case ConvertFormatAppEnum::avif:
            return OutputFormat::avif;
        case ConvertFormatAppEnum::tiff8:
            return OutputFormat::tiff8;
        case ConvertFormatAppEnum::tiff16:
            return OutputFormat::tiff16;
    }
    return OutputFormat::jpeg;
}

}  // namespace ketro
