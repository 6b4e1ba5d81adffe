#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ketro {

/// Edits to the output's descriptive metadata. An empty text leaves that item unedited.
struct MetadataSettings {
    std::string copyright;
    std::string author;
    std::string caption;
    bool removeGPS = false;

    friend bool operator==(const MetadataSettings&, const MetadataSettings&) = default;

    /// The JSON object with the four keys "copyright", "author", "caption" and "removeGPS". Never throws.
    [[nodiscard]] nlohmann::json toJson() const;

    /// Reads the four keys, each required with its exact JSON type; unknown keys are ignored.
    /// Throws DecodingError. `codingPath` names the object in error messages.
    [[nodiscard]] static MetadataSettings fromJson(const nlohmann::json& object,
                                                   const std::string& codingPath = {});
};

}  // namespace ketro

template <>
struct std::hash<ketro::MetadataSettings> {
    std::size_t operator()(const ketro::MetadataSettings& settings) const noexcept;
};
