#pragma once

#include "codecs/metadata/metadata_functions.h"

namespace ketro {

/// The table of the metadata library (metadata_functions.h), made of this area's functions.
[[nodiscard]] const MetadataFunctions& exiv2MetadataFunctions() noexcept;

}  // namespace ketro
