#pragma once

#include <filesystem>

#include "model/extension_tables.h"

namespace ketro {

/// Extensions (lower-case, without the dot) of the still-image file types this program counts as
/// images when files are added: the common raster formats and the camera RAW set. Built once on
/// first use; any thread.
[[nodiscard]] const ExtensionSet& imageTypeExtensions();

/// The acceptance rule for a file added to the batch list or dropped on the window: its lower-cased
/// extension is an image type (imageTypeExtensions()) or one of extraRawExtensions(). Only the name
/// is examined, not the contents nor even whether the file exists. Pure; any thread.
[[nodiscard]] bool isAcceptedImageLocation(const std::filesystem::path& location);

}  // namespace ketro
