#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ketro {

/// A file handed to or returned by an action: its bytes, its file name and its MIME type. The file
/// name comes from outside and is never used as a path as it stands.
struct IntentFile {
    std::vector<std::uint8_t> bytes;
    std::string fileName;
    /// The MIME type; empty for an input whose type is not known.
    std::string contentType;

    friend bool operator==(const IntentFile&, const IntentFile&) = default;
};

}  // namespace ketro
