#pragma once

#include <functional>
#include <set>
#include <string>

namespace ketro {

/// A set of lower-case file extensions without the dot; `contains` accepts a std::string_view.
using ExtensionSet = std::set<std::string, std::less<>>;

/// The 25 extensions whose files are decoded as camera RAW. Built once on first use; any thread.
[[nodiscard]] const ExtensionSet& rawExtensions();

/// The 25 further extensions accepted as camera RAW when files are added to the batch list, beside
/// every image type; not part of rawExtensions(). Built once on first use; any thread.
[[nodiscard]] const ExtensionSet& extraRawExtensions();

/// The 35 extensions the command-line program takes as input images: rawExtensions() plus
/// jpg, jpeg, png, heic, heif, tiff, tif, webp, avif and jxl. Built once on first use; any thread.
[[nodiscard]] const ExtensionSet& acceptedInputExtensions();

}  // namespace ketro
