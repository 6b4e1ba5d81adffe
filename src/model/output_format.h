#pragma once

#include <array>

#include "model/enum_table.h"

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

/// The short label of a format in one-line summaries: the raw string, but "TIFF 8" and "TIFF 16"
/// for the two TIFF formats. Pure; any thread.
[[nodiscard]] constexpr std::string_view shortFormatLabel(OutputFormat format) {
    switch (format) {
        case OutputFormat::jpeg:
            return "JPEG";
        case OutputFormat::png:
            return "PNG";
        case OutputFormat::tiff8:
            return "TIFF 8";
        case OutputFormat::tiff16:
            return "TIFF 16";
        case OutputFormat::heic:
            return "HEIC";
        case OutputFormat::webp:
            return "WebP";
        case OutputFormat::avif:
            return "AVIF";
        case OutputFormat::jxl:
            return "JPEG XL";
    }
    return {};
}

}  // namespace ketro
