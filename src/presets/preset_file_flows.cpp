#include "presets/preset_file_flows.h"

#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
#include "presets/preset_bundle.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_store.h"

namespace ketro {

void exportPresets(const PresetStore& store, PresetFileDialogs& dialogs) {
    const std::optional<QByteArray> bytes = store.exportData();
    if (!bytes) {
        return;
    }
    const std::optional<std::filesystem::path> location =
        dialogs.chooseExportLocation(PresetBundle::kDefaultFileName);
    if (!location) {
        return;
    }
    // A failed write is not reported; the atomic write leaves an earlier file untouched.
    [[maybe_unused]] const std::error_code error = writeFileAtomically(
        *location, std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
}

std::optional<QString> importPresets(PresetStore& store, PresetFileDialogs& dialogs) {
    const std::optional<std::filesystem::path> location = dialogs.chooseImportFile();
    if (!location) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(*location);
    if (!bytes) {
        return std::nullopt;
    }
    const int imported = store.importData(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
    if (imported < 1) {
        return QStringLiteral("Nothing imported");
    }
    return QStringLiteral("Imported ") + QString::number(imported);
}

}  // namespace ketro
