#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "presets/preset_bundle.h"

namespace ketro {

class PresetFileDialogs;
class PresetStore;

/// The "Export…" action: encodes every preset as a bundle, asks for a location proposing
/// "Ketro Presets.json" and writes the file atomically (an earlier file there stays intact when the
/// write fails). An encoding failure asks nothing; a cancelled dialog or a failed write ends
/// silently. GUI thread.
void exportPresets(const PresetStore& store, PresetFileDialogs& dialogs);

/// Reads a bundle file whole and decodes it (PresetBundle::decodeChecked()); a file larger than
/// kMaxBundleBytes is refused without being read. None when the file could not be read. Any thread.
[[nodiscard]] std::optional<PresetBundleDecoding> readPresetImportFile(const std::filesystem::path& file);

/// Merges a decoded file into the store (PresetStore::importPresets()) and gives the library's import
/// message: "Imported N", "Nothing imported", or for a refused file "Nothing imported: " and the
/// reason (one of the file's limits, or the store's limit on the number of presets). GUI thread.
[[nodiscard]] QString finishPresetImport(PresetStore& store, PresetBundleDecoding decoding);

/// The "Import…" action at once: asks for a file, reads it (readPresetImportFile()) and merges it
/// (finishPresetImport()), giving the message; none, leaving the message as it was, when the dialog
/// was cancelled or the file could not be read. GUI thread.
[[nodiscard]] std::optional<QString> importPresets(PresetStore& store, PresetFileDialogs& dialogs);

}  // namespace ketro
