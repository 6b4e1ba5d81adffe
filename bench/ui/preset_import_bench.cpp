// Preset bundle import into an open "My Presets" library of a real main window: writes a bundle of
// N presets (each with every setting a captured preset has), imports it through the library's
// "Import…" action and reports the time until the import message shows and the longest stall of
// the GUI thread's event loop meanwhile.
//
// Usage: preset_import_bench [--count N]   (QT_QPA_PLATFORM=offscreen when no display)

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/pipeline_backend.h"
#include "presets/preset_bundle.h"
#include "presets/preset_file_dialogs.h"
#include "presets/preset_library_model.h"
#include "presets/preset_store.h"
#include "settings/user_settings.h"
#include "ui/main_window.h"
#include "ui/preset_library_view.h"
#include "ui/presets_view.h"

namespace {

/// Longest gap between two ticks of a 5 ms timer, minus the interval.
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) {
                longestNs_ = std::max(longestNs_, now - last_ - 5'000'000);
            }
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    [[nodiscard]] double longestMs() const { return static_cast<double>(longestNs_) / 1e6; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longestNs_ = 0;
};

class ChosenFile final : public ketro::PresetFileDialogs {
  public:
    explicit ChosenFile(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<std::filesystem::path> chooseExportLocation(std::string_view /*proposedName*/) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseImportFile() override { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace

int main(int argc, char** argv) {
    int count = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = std::stoi(argv[++i]);
        }
    }
    QApplication application(argc, argv);
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("ketro-preset-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    const std::filesystem::path bundleFile = root / "bundle.json";

    ketro::UserSettings settings(root / "settings.json");
    ketro::PresetStore store(settings, [](const std::string&) { return true; });
    ketro::MainWindowServices services;
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.settings = &settings;
    services.presets = &store;
    services.desktop = ketro::standardDesktopServices();
    services.presetFileDialogs = [&bundleFile](QWidget* /*parent*/) {
        return std::make_unique<ChosenFile>(bundleFile);
    };
    ketro::MainWindow window(services);
    window.show();
    QApplication::processEvents();

    {
        ketro::PresetBundle bundle;
        for (int i = 0; i < count; ++i) {
            bundle.presets.push_back(
                ketro::PresetStore::makePreset(window.viewModel(), "Preset " + std::to_string(i), "star"));
        }
        std::ofstream(bundleFile, std::ios::binary) << bundle.encode().value();
    }
    std::printf("bundle of %d presets: %.1f MB\n", count,
                static_cast<double>(std::filesystem::file_size(bundleFile)) / 1e6);

    window.presetsView()->libraryButton()->click();
    QApplication::processEvents();
    ketro::PresetLibraryView* library = window.presetLibrary();
    if (library == nullptr) {
        std::printf("the library did not open\n");
        return 1;
    }
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    // The meter ticks before the import starts, so that a stall at its very start counts.
    while (clock.elapsed() < 50) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    clock.restart();
    library->model().importPresets();
    while (!library->model().importMessage()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double untilMessage = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // Let the rows settle, then one more turn.
    QApplication::processEvents();
    std::printf("message \"%s\" after %.0f ms; longest GUI stall %.0f ms\n",
                library->model().importMessage()->toUtf8().constData(), untilMessage, stalls.longestMs());
    std::filesystem::remove_all(root);
    return 0;
}
