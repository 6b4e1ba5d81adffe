#pragma once

#include <array>

#include "model/enum_table.hpp"

namespace ketro {

/// The output file format. Identified by its raw string, which is also the picker label.
enum class OutputFormat { jpeg, png, tiff8, tiff16, heic, webp, avif, jxl };

template <>
struct EnumTable<OutputFormat> {
    static constexpr std::string_view typeName = "OutputFormat";
    static constexpr std::array<EnumCase<OutputFormat>, 8> cases{{
        {OutputFormat::jpeg, "JPEG", "JPEG"},
        {OutputFormat::png, "PNG", "PNG"},
        {OutputFormat::tiff8, "TIFF 8-bit", "TIFF 8-bit"},
        {OutputFormat::tiff16, "TIFF 16-bit", "TIFF 16-bit"},
        {OutputFormat::heic, "HEIC", "HEIC"},
        {OutputFormat::webp, "WebP", "WebP"},
        {OutputFormat::avif, "AVIF", "AVIF"},
        {OutputFormat::jxl, "JPEG XL", "JPEG XL"},
    }};
};

/// Whether the format can carry a CMYK output profile: only JPEG and 8-bit TIFF. Pure; any thread.
[[nodiscard]] constexpr bool supportsCMYK(OutputFormat format) {
    return format == OutputFormat::jpeg || format == OutputFormat::tiff8;
}

}  // namespace ketro
