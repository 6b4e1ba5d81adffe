#pragma once

// A filesystem path as the QString that Qt's file APIs take.

#include <QString>
#include <filesystem>

namespace ketro::testing {

inline QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace ketro::testing
