#pragma once

#include <QString>
#include <optional>

namespace ketro {

class PresetFileDialogs;
class PresetStore;

/// The "Export…" action: encodes every preset as a bundle, asks for a location proposing
/// "Ketro Presets.json" and writes the file atomically (an earlier file there stays intact when the
/// write fails). An encoding failure asks nothing; a cancelled dialog or a failed write ends
/// silently. GUI thread.
void exportPresets(const PresetStore& store, PresetFileDialogs& dialogs);

/// The "Import…" action: asks for a file, reads it whole and merges it (PresetStore::importData).
/// Gives the library's new import message, "Nothing imported" or "Imported N"; none, leaving the
/// message as it was, when the dialog was cancelled or the file could not be read. GUI thread.
[[nodiscard]] std::optional<QString> importPresets(PresetStore& store, PresetFileDialogs& dialogs);

}  // namespace ketro
