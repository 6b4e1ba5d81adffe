/*
 * Gives each TIFF output compression choice a pair of raw strings in the enum table, which the
 * preset's JSON encoding and decoding look up by enumeration type.
 */
#pragma once

#include <array>

#include "model/enum_table.h"

namespace ketro {

/// The compression of TIFF output.
enum class TIFFCompression { none, lzw, zip };

template <>
struct EnumTable<TIFFCompression> {
    static constexpr std::string_view typeName = "TIFFCompression";
    static constexpr std::array<EnumCase<TIFFCompression>, 3> cases{{
        {TIFFCompression::none, "none", "none"},
        {TIFFCompression::lzw, "lzw", "lzw"},
        {TIFFCompression::zip, "zip", "zip"},
    }};
};

}  // namespace ketro
