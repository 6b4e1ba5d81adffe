#include "engine/watermark_logo_store.h"

#include <QByteArray>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/conversion_view_model.h"

namespace ketro {
namespace {

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

WatermarkLogoStore& WatermarkLogoStore::shared() {
    static WatermarkLogoStore store(UserSettings::standard());
    return store;
}

void WatermarkLogoStore::chooseLogo(ConversionViewModel& model, LogoFilePicker& picker) {
    const std::optional<std::filesystem::path> chosen = picker.pickLogoFile();
    if (!chosen) {
        return;
    }
    std::optional<std::vector<std::uint8_t>> bytes = readWholeFile(*chosen);
    if (!bytes) {
        return;
    }
    settings_.setBytes(
        key, QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
    WatermarkSettings settings = model.watermarkSettings();
    settings.imageData = std::move(bytes);
    model.setWatermarkSettings(std::move(settings));
}

}  // namespace ketro
