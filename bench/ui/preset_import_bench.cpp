// The "My Presets" library of a real main window with many presets. Three phases, each measured as
// the longest stall of the GUI thread's event loop and the growth of the resident memory:
//   idle    nothing happens for two seconds: the stalls the machine itself causes (a loaded machine
//           keeps a thread that is ready to run waiting for a processor);
//   open    the store holds N presets; the library is opened and shown until it has settled;
//   import  the store is empty; a bundle of N presets (each with every setting a captured preset
//           has) is imported through the library's "Import…" action, until its message shows and
//           the list has settled.
// Goal: the longest stall of each phase stays under 100 ms at the stored limit (N = 10000).
//
// Usage: preset_import_bench [--count N]   (QT_QPA_PLATFORM=offscreen when no display)

#include <time.h>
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

qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// The resident memory of the process in MB (VmRSS).
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

/// Longest gap between two ticks of a 5 ms timer, minus the interval, with the processor time the
/// GUI thread used in that gap (which tells work on the GUI thread from waiting for a processor).
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (last_ >= 0 && now - last_ - 5'000'000 > longestNs_) {
                longestNs_ = now - last_ - 5'000'000;
                longestCpuNs_ = cpu - lastCpu_;
            }
            last_ = now;
            lastCpu_ = cpu;
        });
        clock_.start();
    }
    /// Starts measuring and turns the event loop 50 ms, so that a stall at the very start counts.
    void start() {
        longestNs_ = 0;
        longestCpuNs_ = 0;
        last_ = -1;
        timer_.start();
        turnFor(50);
    }
    void stop() { timer_.stop(); }
    [[nodiscard]] double longestMs() const { return static_cast<double>(longestNs_) / 1e6; }
    [[nodiscard]] double longestCpuMs() const { return static_cast<double>(longestCpuNs_) / 1e6; }

    static void turnFor(qint64 ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 lastCpu_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestCpuNs_ = 0;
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

void report(const char* phase, const StallMeter& meter, double elapsedMs, double mbBefore) {
    std::printf(
        "%-7s longest GUI stall %6.0f ms (GUI thread busy %6.0f ms of it), %6.0f ms in all, "
        "resident memory %+6.0f MB\n",
        phase, meter.longestMs(), meter.longestCpuMs(), elapsedMs, residentMb() - mbBefore);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10000;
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

    ketro::PresetBundle bundle;
    for (int i = 0; i < count; ++i) {
        bundle.presets.push_back(
            ketro::PresetStore::makePreset(window.viewModel(), "Preset " + std::to_string(i), "star"));
    }
    std::ofstream(bundleFile, std::ios::binary) << bundle.encode().value();
    std::printf("%d presets; bundle file %.1f MB\n", count,
                static_cast<double>(std::filesystem::file_size(bundleFile)) / 1e6);

    StallMeter meter;
    QElapsedTimer clock;

    meter.start();
    clock.start();
    StallMeter::turnFor(2000);
    meter.stop();
    report("idle", meter, static_cast<double>(clock.nsecsElapsed()) / 1e6, residentMb());

    // Opening with the store full.
    if (!store.setPresets(bundle.presets)) {
        std::printf("the store refused the presets\n");
        return 1;
    }
    store.save();
    StallMeter::turnFor(200);
    double mbBefore = residentMb();
    meter.start();
    clock.start();
    window.presetsView()->libraryButton()->click();
    ketro::PresetLibraryView* library = window.presetLibrary();
    if (library == nullptr) {
        std::printf("the library did not open\n");
        return 1;
    }
    StallMeter::turnFor(300);
    meter.stop();
    report("open", meter, static_cast<double>(clock.nsecsElapsed()) / 1e6 - 300, mbBefore);
    library->close();
    StallMeter::turnFor(200);

    // Importing into an empty store.
    if (!store.setPresets({})) {
        return 1;
    }
    store.save();
    window.presetsView()->libraryButton()->click();
    library = window.presetLibrary();
    StallMeter::turnFor(200);
    mbBefore = residentMb();
    meter.start();
    clock.start();
    library->model().importPresets();
    while (!library->model().importMessage()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double untilMessage = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    StallMeter::turnFor(300);
    meter.stop();
    report("import", meter, untilMessage, mbBefore);
    std::printf("import message \"%s\"\n", library->model().importMessage()->toUtf8().constData());
    std::filesystem::remove_all(root);
    return 0;
}
