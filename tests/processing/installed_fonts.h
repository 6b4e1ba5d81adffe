#pragma once

// What this machine's fontconfig says about installed faces, asked directly, so that tests of font
// choice hold on any machine (with or without the PostScript font set, other metric-compatible
// faces, or the real ones).

#include <optional>
#include <string>

namespace ketro::testing {

/// The family of the face fontconfig gives for "sans-serif".
[[nodiscard]] std::string systemSansFamily();

/// The face a font name must be drawn with when it stands for one: the installed family of that
/// name; else the first of the metric-compatible families fontconfig's rules put in the name's
/// place (bound as strongly as the name itself) that is installed. None when neither is installed.
[[nodiscard]] std::optional<std::string> expectedFamily(const std::string& name);

}  // namespace ketro::testing
