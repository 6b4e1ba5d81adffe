#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ketro {

/// The two file choices of the preset export and import, shown modally by the window that owns
/// the flow. The application implements them with the toolkit's file dialogs; tests answer them.
class PresetFileDialogs {
  public:
    virtual ~PresetFileDialogs() = default;

    /// A save dialog for a JSON file proposing `proposedName`, creating folders allowed. None when
    /// the user cancels.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseExportLocation(
        std::string_view proposedName) = 0;

    /// An open dialog for one JSON file (folders cannot be chosen). None when the user cancels.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseImportFile() = 0;

  protected:
    PresetFileDialogs() = default;
    PresetFileDialogs(const PresetFileDialogs&) = default;
    PresetFileDialogs& operator=(const PresetFileDialogs&) = default;
};

}  // namespace ketro
