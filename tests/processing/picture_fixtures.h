#pragma once

// Small pictures made with ImageMagick for the conversion tests.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace ketro::testing {

/// Makes a small picture with ImageMagick; `extra` goes before the output name.
inline bool makePicture(const std::filesystem::path& path, const std::string& size = "64x48",
                        const std::string& extra = "") {
    std::filesystem::create_directories(path.parent_path());
    const std::string command =
        "convert -size " + size + " gradient:orange-navy " + extra + " '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace ketro::testing
