#pragma once

#include <string>

namespace ketro {

/// Returns a new random UUID (version 4) in lower-case text form, e.g.
/// "1b4e28ba-2fa1-4d2e-883f-0016d3cca427". Uses the kernel's random source (getrandom); falls back
/// to std::random_device when that is unavailable. Never throws except std::bad_alloc. Any thread.
[[nodiscard]] std::string newUuidString();

}  // namespace ketro
