#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/conversion_backend.h"
#include "engine/conversion_view_model.h"
#include "engine/thread_dispatch.h"
#include "model/user_preset.h"
#include "settings/user_settings.h"
#include "support/event_loop_wait.h"
#include "support/scratch_folder.h"

namespace ketro::testing {

/// A backend that converts nothing and answers every read at once.
class IdleBackend final : public ConversionBackend {
  public:
    WorkerResult convert(std::int64_t index, const std::filesystem::path& /*source*/,
                         const std::optional<std::string>& /*relativePath*/,
                         const ConversionSnapshot& /*snapshot*/, const CancelFlag& /*cancelFlag*/) override {
        return WorkerResult::cancelled(index);
    }
    ThumbnailHandle thumbnail(const std::filesystem::path& /*path*/, int /*maxSize*/) override { return {}; }
    std::optional<PixelSize> pixelSize(const std::filesystem::path& /*path*/) override {
        return std::nullopt;
    }
};

/// How the preset tests wait for the event loop.
inline const EventLoopWait kPresetsWait{.timeoutMs = 60000};

/// Handles what the event loop has queued now (one turn), e.g. the view model's format follow-up.
inline void turnEventLoop() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

/// Settings in a scratch folder and a view model over them; the engine's threads are drained at
/// the end so that no read outlives the test.
class PresetsHarness {
  public:
    PresetsHarness() {
        ConversionViewModelServices services;
        services.backend = std::make_shared<IdleBackend>();
        services.settings = &settings;
        services.workerCount = [] { return 1; };
        services.profilesDirectory = [this] { return std::optional(scratch.path() / "CMYKProfiles"); };
        model = std::make_unique<ConversionViewModel>(services);
        turnEventLoop();  // the model's own follow-up for its initial format
    }
    PresetsHarness(const PresetsHarness&) = delete;
    PresetsHarness& operator=(const PresetsHarness&) = delete;
    ~PresetsHarness() {
        engineThreadPool().waitForDone();
        turnEventLoop();
    }

    ScratchFolder scratch;
    UserSettings settings{scratch.path() / "settings.json"};
    std::unique_ptr<ConversionViewModel> model;
};

/// A preset with every optional field present and values that differ from the view model's
/// defaults, so that a field that is not applied or captured shows.
inline UserPreset fullPreset(const std::string& name = "Full") {
    UserPreset preset;
    preset.name = name;
    preset.icon = "star";
    preset.format = OutputFormat::png;
    preset.jpegQuality = 42.5;
    preset.tiffBitDepth = 16;
    preset.tiffCompression = TIFFCompression::none;
    preset.dpiEnabled = true;
    preset.dpiValue = 240;
    preset.resizeEnabled = true;
    preset.resizeLongEdge = 2048;
    preset.resizeShortEdge = 1365;
    preset.resizeUnit = ResizeUnit::cm;
    preset.targetSizeEnabled = true;
    preset.targetSizeValue = 500;
    preset.targetSizeUnit = TargetSizeUnit::kb;
    preset.colorProfile = OutputColorProfile::cmyk;
    preset.lossless = true;
    preset.progressive = true;
    preset.matchCameraLook = true;
    preset.jpegChroma444 = true;
    preset.pngHighBitDepth = true;
    preset.jxlForce8 = true;
    preset.cmykProfileID = "bundled.swop";
    preset.cmykRelativeColorimetric = true;
    preset.customRGBProfileID = "imported.printer.icc";
    WatermarkSettings watermark;
    watermark.isEnabled = true;
    watermark.text = "© Studio";
    watermark.imageData = std::vector<std::uint8_t>{1, 2, 3};
    preset.watermark = watermark;
    MetadataSettings metadata;
    metadata.copyright = "Studio";
    metadata.removeGPS = true;
    preset.metadata = metadata;
    preset.customTemplateEnabled = true;
    preset.customTemplate = "{date}_{original}";
    preset.enabledTokenKeys = std::vector<std::string>{"{date}", "{counter}"};
    return preset;
}

/// A preset with only the required fields.
inline UserPreset minimalPreset(const std::string& name = "Minimal") {
    UserPreset preset;
    preset.name = name;
    preset.format = OutputFormat::webp;
    preset.jpegQuality = 77;
    preset.tiffBitDepth = 8;
    preset.tiffCompression = TIFFCompression::lzw;
    preset.dpiValue = 72;
    preset.resizeUnit = ResizeUnit::pixels;
    preset.targetSizeValue = 3;
    preset.targetSizeUnit = TargetSizeUnit::mb;
    preset.colorProfile = OutputColorProfile::sRGB;
    return preset;
}

}  // namespace ketro::testing
