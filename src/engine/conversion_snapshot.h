#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/output_settings.h"

namespace ketro {

/// What a batch run copies when it starts and hands unchanged to each per-file worker: every output
/// setting, the effective name template and the bytes of the chosen imported profiles. Plain value;
/// free of Qt; safe to copy to any thread.
struct ConversionSnapshot {
    OutputSettings settings;
    /// The effective output-name template when the run started.
    std::string nameTemplate = "{original}";
    /// Bytes of the imported CMYK profile file; only when the colour profile is `cmyk`, the chosen
    /// CMYK profile is an imported one and its file could be read. None for the built-in press
    /// profile. A chosen imported profile without bytes fails its items (the id stays in
    /// `settings`) instead of silently writing the built-in one.
    std::optional<std::vector<std::uint8_t>> cmykProfileData;
    /// Bytes of the imported custom RGB profile; only when the colour profile is `customRGB` and the
    /// file could be read.
    std::optional<std::vector<std::uint8_t>> customRGBProfileData;
};

}  // namespace ketro
