#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "presets/preset_file_dialogs.h"

namespace ketro {

/// Makes the preset export and import file dialogs, modal over `parent`.
using PresetFileDialogsFactory = std::function<std::unique_ptr<PresetFileDialogs>(QWidget* parent)>;

/// The preset export and import file choices as Qt's file dialogs, modal over `parent` (the preset
/// library), for JSON files. The export dialog proposes the given name, adds ".json" when the user
/// types a name without it and asks before replacing a file. Each call returns when the user has
/// chosen or cancelled. GUI thread.
class DialogPresetFileDialogs final : public PresetFileDialogs {
  public:
    explicit DialogPresetFileDialogs(QWidget* parent) : parent_(parent) {}

    [[nodiscard]] std::optional<std::filesystem::path> chooseExportLocation(
        std::string_view proposedName) override;
    [[nodiscard]] std::optional<std::filesystem::path> chooseImportFile() override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace ketro
