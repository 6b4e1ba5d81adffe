// Drives the application's main windows over one shared pipeline, as a user with several windows
// does, for the process-wide figures of a batch: open files and the end of the process.
//
//   ketro_windows_bench peers OUTPUT_BASE WINDOWS FILE...
//     opens WINDOWS main windows (as New Window does), adds FILE... to each, chooses WebP and an
//     output folder OUTPUT_BASE/wN of its own for each, presses Convert in all of them in one turn
//     of the event loop and waits for every run to end. Prints
//       FAILED PEAK_OPEN_FILES SECONDS
//     the rows that failed over all windows (each failure's text on the standard error), the most
//     descriptors the process held at once (sampled every millisecond) and the seconds to the end.
//
//   ketro_windows_bench quit OUTPUT SECONDS FILE...
//     one window, FILE... to WebP into OUTPUT; SECONDS after Convert chooses Quit from the window's
//     menu and waits for the window manager to say the process may end. Prints
//       QUIT_TO_END OUTPUTS_AT_QUIT OUTPUTS_AT_END
//     the seconds from Quit to that moment and the files in OUTPUT at Quit and then.
//
// Links the programs' malloc, as the application does.

#include <dirent.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window_manager.h"
#include "engine/conversion_view_model.h"
#include "engine/pipeline_backend.h"
#include "engine/thread_dispatch.h"
#include "presets/preset_store.h"
#include "settings/user_settings.h"
#include "ui/add_files_actions.h"
#include "ui/main_window.h"
#include "window_driver_support.h"

namespace {

namespace fs = std::filesystem;
using ketro::bench::FixedChooser;
using ketro::bench::waitUntil;
using Clock = std::chrono::steady_clock;

/// Descriptors the process holds now; -1 when they cannot be counted (the table is full).
int openFiles() {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(folder);
    return count - 1;  // the listing's own
}

/// Samples openFiles() every millisecond on a thread of its own; a full table counts as the limit.
class PeakOpenFiles final {
  public:
    explicit PeakOpenFiles(int limit)
        : thread_([this, limit](const std::stop_token& stop) {
              while (!stop.stop_requested()) {
                  const int now = openFiles();
                  const int seen = now < 0 ? limit : now;
                  if (seen > peak_.load()) {
                      peak_ = seen;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    [[nodiscard]] int peak() const { return peak_.load(); }

  private:
    std::atomic<int> peak_{0};
    std::jthread thread_;
};

int filesIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            ++count;
        }
    }
    return count;
}

struct Case {
    std::unique_ptr<ketro::PresetStore> presets;
    std::unique_ptr<ketro::WindowManager> windows;
};

Case makeCase(const std::vector<fs::path>& files) {
    Case made;
    made.presets = std::make_unique<ketro::PresetStore>(ketro::UserSettings::standard(),
                                                        [](const std::string&) { return false; });
    ketro::ApplicationServices services;
    services.presets = made.presets.get();
    services.backend = std::make_shared<ketro::PipelineBackend>();
    services.desktop = ketro::standardDesktopServices();
    services.desktop.files = std::make_shared<FixedChooser>(files);
    made.windows = std::make_unique<ketro::WindowManager>(std::move(services));
    return made;
}

/// Opens a window, queues `count` files in it and chooses WebP into `output`; null when the files
/// were not queued.
ketro::MainWindow* queuedWindow(ketro::WindowManager& windows, std::size_t count, const fs::path& output) {
    ketro::MainWindow* window = windows.openMainWindow();
    if (window == nullptr) {
        return nullptr;
    }
    ketro::ConversionViewModel& vm = window->viewModel();
    window->addFilesActions().addFilesAction()->trigger();
    if (!waitUntil([&vm, count] { return !vm.isAddingFiles() && vm.items().size() == count; }, 300000)) {
        return nullptr;
    }
    vm.setSelectedFormat(ketro::OutputFormat::webp);
    fs::create_directories(output);
    vm.setOutputFolder(output);
    return window;
}

int runPeers(const fs::path& base, int count, const std::vector<fs::path>& files, int limit) {
    Case made = makeCase(files);
    std::vector<ketro::MainWindow*> windows;
    for (int i = 0; i < count; ++i) {
        ketro::MainWindow* window =
            queuedWindow(*made.windows, files.size(), base / ("w" + std::to_string(i + 1)));
        if (window == nullptr) {
            std::fprintf(stderr, "window %d: the files were not queued\n", i + 1);
            return 1;
        }
        windows.push_back(window);
    }
    (void)waitUntil([] { return false; }, 1000);  // the last thumbnail and size reads settle
    const PeakOpenFiles peak(limit);
    const auto start = Clock::now();
    for (ketro::MainWindow* window : windows) {
        window->viewModel().startConversion();
    }
    // The runs' bodies begin on the next turn of the event loop.
    const bool began = waitUntil(
        [&windows] {
            for (ketro::MainWindow* window : windows) {
                if (!window->viewModel().isConverting()) {
                    return false;
                }
            }
            return true;
        },
        10000);
    if (!began) {
        std::fprintf(stderr, "the runs did not begin\n");
        return 1;
    }
    const bool ended = waitUntil(
        [&windows] {
            for (ketro::MainWindow* window : windows) {
                if (window->viewModel().isConverting()) {
                    return false;
                }
            }
            return true;
        },
        3600000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ended) {
        std::fprintf(stderr, "the runs did not end\n");
        return 1;
    }
    int failed = 0;
    for (ketro::MainWindow* window : windows) {
        for (const ketro::ConversionItem& item : window->viewModel().items()) {
            if (item.status.kind() != ketro::ConversionStatus::Kind::done) {
                if (++failed <= 5) {
                    std::fprintf(stderr, "%s: %s\n", item.sourceURL().filename().c_str(),
                                 item.status.message().c_str());
                }
            }
        }
    }
    std::printf("%d %d %.2f\n", failed, peak.peak(), seconds);
    return 0;
}

int runQuit(const fs::path& output, double after, const std::vector<fs::path>& files) {
    Case made = makeCase(files);
    ketro::MainWindow* window = queuedWindow(*made.windows, files.size(), output);
    if (window == nullptr) {
        std::fprintf(stderr, "the files were not queued\n");
        return 1;
    }
    QAction* quit = nullptr;
    for (QAction* action : window->menuBar()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Quit")) {
            quit = action;
        }
    }
    if (quit == nullptr) {
        std::fprintf(stderr, "no Quit in the menu\n");
        return 1;
    }
    bool finished = false;
    QObject::connect(made.windows.get(), &ketro::WindowManager::finished, [&finished] { finished = true; });
    window->viewModel().startConversion();
    const auto start = Clock::now();
    (void)waitUntil([&] { return std::chrono::duration<double>(Clock::now() - start).count() >= after; },
                    static_cast<int>(after * 1000) + 1000);
    const int atQuit = filesIn(output);
    const auto quitAt = Clock::now();
    // From within the event loop, as a key press would: the closed window is deleted on that loop.
    QTimer::singleShot(0, quit, &QAction::trigger);
    const bool ended = waitUntil([&finished] { return finished; }, 3600000);
    const double seconds = std::chrono::duration<double>(Clock::now() - quitAt).count();
    if (!ended) {
        std::fprintf(stderr, "the process was never told to end\n");
        return 1;
    }
    std::printf("%.2f %d %d\n", seconds, atQuit, filesIn(output));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("Ketro Convert"));
    QApplication::setQuitOnLastWindowClosed(false);
    const auto usage = [argv] {
        std::fprintf(stderr, "usage: %s peers OUTPUT_BASE WINDOWS FILE... | %s quit OUTPUT SECONDS FILE...\n",
                     argv[0], argv[0]);
        return 2;
    };
    if (argc < 5) {
        return usage();
    }
    const std::string mode = argv[1];
    const std::vector<fs::path> files(argv + 4, argv + argc);
    int status = 2;
    if (mode == "peers") {
        rlimit limit{};
        (void)::getrlimit(RLIMIT_NOFILE, &limit);
        status = runPeers(argv[2], std::atoi(argv[3]), files, static_cast<int>(limit.rlim_cur));
    } else if (mode == "quit") {
        status = runQuit(argv[2], std::atof(argv[3]), files);
    } else {
        return usage();
    }
    // As the application does before its application object goes.
    ketro::waitForEngineThreads();
    return status;
}
