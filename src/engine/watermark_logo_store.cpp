/*
 * Reads a logo file the user picks and puts its bytes both into the user settings and into a view
 * model's watermark settings. The shared store lives until the process exits and is bound to the
 * standard user settings.
 */
#include "engine/watermark_logo_store.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "engine/conversion_view_model.h"
#include "platform/file_bytes.h"

namespace ketro {
WatermarkLogoStore& WatermarkLogoStore::shared() {
    static WatermarkLogoStore store(UserSettings::standard());
    return store;
}

void WatermarkLogoStore::chooseLogo(ConversionViewModel& model, LogoFilePicker& picker) {
    const std::optional<std::filesystem::path> chosen = picker.pickLogoFile();
    if (!chosen) {
        return;
    }
    // A file that cannot be read is treated like a cancel: neither the stored bytes nor the
    // model's logo change.
    std::optional<std::vector<std::uint8_t>> bytes = readFileBytes(*chosen);
    if (!bytes) {
        return;
    }
    // The bytes are copied into the QByteArray here because they are moved into the model's
    // settings below, after which `bytes` is empty.
    settings_.setWatermarkLogoData(
        QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
    // This starts from a copy of the current settings, so only `imageData` differs from what the
    // model held.
    WatermarkSettings settings = model.watermarkSettings();
    settings.imageData = std::move(bytes);
    model.setWatermarkSettings(std::move(settings));
}

}  // namespace ketro
