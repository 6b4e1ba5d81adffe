#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ketro {

class ImageProperties;

/// Expands an output-name template for one source file and makes the result safe as a file name.
///
/// The tokens are replaced one kind after the other, as plain text (text inserted by an earlier
/// token is subject to the later ones): "{original}" by the source's file name without its last
/// extension; "{counter}" by `counter` with at least three digits ("%03d"); "{date}" by the date
/// part of the Exif DateTimeOriginal text with ":" turned into "-" ("unknown" without one);
/// "{camera}" by the TIFF Model text with every white-space character (Unicode Zs and tab) turned
/// into "_" and everything but letters, marks, digits and "_" removed ("unknown" without one).
/// Then each of / \ : * ? " < > | and each control character (U+0000 to U+001F, U+007F) becomes
/// "_". An empty result gives the base name.
///
/// `properties` are the source's image properties, or null. Pure; any thread; never throws except
/// std::bad_alloc.
[[nodiscard]] std::string makeOutputBaseName(std::string_view nameTemplate,
                                             const std::filesystem::path& source, std::int64_t counter,
                                             const ImageProperties* properties);

/// Whether `makeOutputBaseName` reads the properties for this template and source (a "{date}" or
/// "{camera}" token, also one the source's name brings in): when not, they need not be read. Pure.
[[nodiscard]] bool outputBaseNameReadsProperties(std::string_view nameTemplate,
                                                 const std::filesystem::path& source);

}  // namespace ketro
