#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "settings/settings_keys.h"
#include "settings/user_settings.h"

namespace ketro {

class ConversionViewModel;

/// Asks the user for one logo file (PNG or JPEG, files only, one at a time). The window implements
/// it with a modal file dialog; tests with a fake. GUI thread only.
class LogoFilePicker {
  public:
    virtual ~LogoFilePicker() = default;
    /// The chosen file, or none when the user cancelled.
    [[nodiscard]] virtual std::optional<std::filesystem::path> pickLogoFile() = 0;

  protected:
    LogoFilePicker() = default;
    LogoFilePicker(const LogoFilePicker&) = default;
    LogoFilePicker& operator=(const LogoFilePicker&) = default;
};

/// Puts a logo file chosen by the user into a view model's watermark settings and keeps its bytes
/// under "watermarkLogoData" in the user settings (nothing reads them back). GUI thread only.
class WatermarkLogoStore final {
  public:
    /// The settings key.
    static constexpr std::string_view key = settings_keys::watermarkLogoData;

    explicit WatermarkLogoStore(UserSettings& settings) : settings_(settings) {}

    /// The store over UserSettings::standard(), created on first use.
    [[nodiscard]] static WatermarkLogoStore& shared();

    /// Runs `picker`; when a file was chosen and could be read whole, stores its bytes under `key`
    /// and then sets them as the logo (`imageData`) of `model`'s watermark settings, leaving every
    /// other watermark field as it is. When the user cancels or the file cannot be read, the current
    /// logo and the stored bytes stay as they are. Never throws except std::bad_alloc.
    void chooseLogo(ConversionViewModel& model, LogoFilePicker& picker);

  private:
    UserSettings& settings_;
};

}  // namespace ketro
