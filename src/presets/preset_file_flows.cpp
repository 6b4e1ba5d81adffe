/*
 * Carries out the preset export and import between the store, the file dialogs and the disk.
 * Export encodes the store, asks for a location and writes the file atomically. Import is split so
 * that its reading part, readPresetImportFile(), can run on any thread, while finishPresetImport()
 * turns a decoding into a store merge and a message on the GUI thread. importPresets() chains the
 * dialog, the read and the finish.
 */
#include "presets/preset_file_flows.h"

#include <string_view>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/file_bytes.h"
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

std::optional<PresetBundleDecoding> readPresetImportFile(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // When the size cannot be read this check is skipped and the read itself decides; a known size
    // over the limit is refused before any byte is read.
    if (!error && size > kMaxBundleBytes) {
        return PresetBundleDecoding{std::nullopt, BundleRefusal::tooLarge, std::nullopt};
    }
    const std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    return PresetBundle::decodeChecked(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

QString finishPresetImport(PresetStore& store, PresetBundleDecoding decoding) {
    const QString nothing = QStringLiteral("Nothing imported");
    switch (decoding.refusal) {
        case BundleRefusal::none:
        // An undecodable file has no bundle and no reason of its own, so it reaches the bundle
        // check below and gives the bare "Nothing imported".
        case BundleRefusal::notDecodable:
            break;
        case BundleRefusal::tooLarge:
            return nothing +
                   QStringLiteral(": the file is larger than %1 MB").arg(kMaxBundleBytes / (1024U * 1024U));
        case BundleRefusal::tooDeep:
            return nothing + QStringLiteral(": the file is nested too deeply");
        case BundleRefusal::tooManyPresets:
            return nothing + QStringLiteral(": the file holds more than %1 presets").arg(kMaxBundlePresets);
        case BundleRefusal::textTooLong:
            return nothing + QStringLiteral(": a preset's ") +
                   QString::fromStdString(decoding.overlong ? decoding.overlong->description()
                                                            : "text is too long");
    }
    if (!decoding.bundle) {
        return nothing;
    }
    // The count after the merge is checked before anything is written, so a file that would
    // overfill the store changes nothing.
    const std::size_t after = store.presetCountAfterImport(decoding.bundle->presets);
    if (!store.acceptsPresetCount(after)) {
        return nothing + QStringLiteral(
                             ": with this file you would have %1 presets, more than the %2 that can "
                             "be kept")
                             .arg(after)
                             .arg(PresetStore::maxStoredPresets);
    }
    const int imported = store.importPresets(std::move(decoding.bundle->presets));
    // A merge that adds no preset reports "Nothing imported" rather than "Imported 0".
    if (imported < 1) {
        return nothing;
    }
    return QStringLiteral("Imported ") + QString::number(imported);
}

std::optional<QString> importPresets(PresetStore& store, PresetFileDialogs& dialogs) {
    const std::optional<std::filesystem::path> location = dialogs.chooseImportFile();
    if (!location) {
        return std::nullopt;
    }
    std::optional<PresetBundleDecoding> decoding = readPresetImportFile(*location);
    // An unreadable file gives none, so the caller keeps its earlier message.
    if (!decoding) {
        return std::nullopt;
    }
    return finishPresetImport(store, std::move(*decoding));
}

}  // namespace ketro
